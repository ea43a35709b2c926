#include "engine/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/dbf_format.h"
#include "engine/error.h"

namespace orvexa::engine {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

bool try_lock(int fd, LockKind kind, std::int64_t start, std::int64_t length) {
  struct flock fl {};
  fl.l_type = kind == LockKind::read ? F_RDLCK : kind == LockKind::write ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw Error(std::string("file lock failed: ") + std::strerror(errno));
  }
}

std::uint64_t file_size(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw Error(name + ": " + std::strerror(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

void read_exactly(int fd, char* buffer, std::size_t size, std::uint64_t offset, const std::string& name) {
  while (size > 0) {
    ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(name + ": read failed: " + std::strerror(errno));
    if (n == 0) throw Error(name + ": the file ended early (it may have been cut short)");
    buffer += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

void write_exactly(int fd, const char* buffer, std::size_t size, std::uint64_t offset, const std::string& name) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(name + ": write failed: " + std::strerror(errno));
    buffer += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

std::vector<char> read_whole(int fd, const std::string& name) {
  std::vector<char> bytes(file_size(fd, name));
  read_exactly(fd, bytes.data(), bytes.size(), 0, name);
  return bytes;
}

namespace {
// Below this a block is ordinary heap memory, which a process reuses.
constexpr std::size_t kMappedRows = std::size_t{1} << 20;
// The size of a huge page on x86-64 and the usual arm64 kernels.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void* allocate_rows(std::size_t bytes) {
  if (bytes < kMappedRows) return ::operator new(bytes);
  // A table of tens of megabytes in 4 KiB pages is thousands of page faults to
  // fill and, read row by row (a tag build, a scan), a TLB miss every few
  // rows, which under a hypervisor costs more than the reading itself. So the
  // block starts on a huge-page boundary and asks for huge pages; the kernel
  // gives them where it can (and 4 KiB pages at the tail, and everywhere when
  // it has none). The block is filled in one call rather than fault by fault.
  const std::size_t span = bytes + kHugePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t end = aligned + (bytes + page - 1) / page * page;
  if (aligned > start) ::munmap(raw, aligned - start);
  if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(p, end - aligned, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  if (::madvise(p, end - aligned, MADV_POPULATE_WRITE) == 0) return p;
#endif
  // Older kernels: touch one byte a page, as MAP_POPULATE would.
  for (std::uintptr_t at = aligned; at < end; at += page) *reinterpret_cast<volatile char*>(at) = 0;
  return p;
}

void release_rows(void* block, std::size_t bytes) noexcept {
  if (bytes < kMappedRows) ::operator delete(block);
  else ::munmap(block, bytes);
}

ReplacementFile::ReplacementFile(const std::filesystem::path& target) : target_(target) {
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".new-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) throw Error(target.string() + ": cannot create a new file beside it: " + std::strerror(errno));
  fd_ = UniqueFd(fd);
  temp_ = tmpl;
  ::fchmod(fd, 0644);
  try_lock(fd, LockKind::write, 0, 0);  // nobody else knows the name yet: cannot fail
}

ReplacementFile::~ReplacementFile() {
  if (!committed_) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void ReplacementFile::write(const char* data, std::size_t size) {
  write_exactly(fd_.get(), data, size, written_, target_.string());
  written_ += size;
}

UniqueFd ReplacementFile::commit() {
  if (::fsync(fd_.get()) != 0) throw Error(target_.string() + ": cannot sync the new file: " + std::strerror(errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    throw Error(target_.string() + ": cannot put the new file in place: " + std::strerror(errno));
  committed_ = true;
  // The rename itself must reach the disk for the new table to survive a crash.
  UniqueFd dir(::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
  if (dir) ::fsync(dir.get());
  return std::move(fd_);
}

void write_file_atomically(const std::filesystem::path& target, std::span<const char> bytes) {
  ReplacementFile f(target);
  f.write(bytes.data(), bytes.size());
  f.commit();
}

std::filesystem::path find_ignoring_case(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::exists(folder / name, ec)) return folder / name;
  std::vector<std::filesystem::path> matches;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (same_name(it->path().filename().string(), name)) matches.push_back(it->path());
  if (matches.empty()) return {};
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace orvexa::engine
