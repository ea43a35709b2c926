/*
 * Carries out file operations on station paths, which are first mapped to host paths, with system
 * calls whose errno becomes the message text. Reads go through one of two gates: read_text_file
 * follows links and limits the size, while open_plain_at refuses links and serves the readers and
 * the verified copy. Writes and copies fill a temporary beside the target and rename it into place
 * as the last step, so earlier failures only have the temporary to remove. errno must be saved
 * before any clean-up call, since that call can change it.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace orvexa {

namespace {
// Every failure of a file operation is of the one kind; the text names the file.
Status io_fault(std::string text) { return Status::failure(std::move(text), Fault::io); }
// Name order with case ignored, ties broken by the exact names; no allocation.
bool name_less(const std::string& a, const std::string& b) {
  // Compares upper-case forms byte by byte, so "a_1" comes after "AB" ('_' is 95, 'B' is 66) and
  // "10" before "9". A name that is the start of another comes first. Names equal but for case,
  // such as "AB" and "ab", fall to the exact comparison, which keeps the order the same on each
  // run.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::toupper(static_cast<unsigned char>(a[i]));
    const int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}
// A fresh temporary name beside `target`, in the one pattern of temporaries.
fs::path temporary_beside(const fs::path& target) {
  // One generator per thread, so no lock is needed. The name stays in the target's folder because
  // rename cannot cross file systems. For a target x.dat, process 412 and number 83127 it is
  // ".orvexa-x.dat.412.83127.part". Should the name exist already, the callers' O_EXCL makes the
  // open fail instead of overwriting.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return target.parent_path() / (std::string(kTemporaryPrefix) + target.filename().string() + "." +
                                 std::to_string(::getpid()) + "." + std::to_string(rng() % 1000000) +
                                 kTemporarySuffix);
}

// Writes all of `n` bytes; false with errno set on a failure.
bool write_all(int fd, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    // A write may take fewer bytes than asked, so the loop goes on from `done`. With n of 0
    // nothing is written and the result is true.
    const ssize_t k = ::write(fd, data + done, n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(k);
  }
  return true;
}

// Reads up to `n` bytes, retrying interrupted reads; -1 with errno set on a failure.
ssize_t read_some(int fd, char* buf, size_t n) {
  for (;;) {
    // May return fewer than `n` bytes before the end of the file; only 0 means the end, so callers
    // loop.
    const ssize_t k = ::read(fd, buf, n);
    if (k < 0 && errno == EINTR) continue;
    return k;
  }
}

const char* const kNotPlain = "Cannot open file \"";
std::string not_plain_text(std::string_view path) {
  return std::string(kNotPlain) + std::string(path) + "\". It is not a plain file (a link, a pipe, a device or a folder).";
}

// Opens a plain file without following a link and without blocking on a
// FIFO; -1 with `*err` set otherwise. `name` is relative to the folder `dir`
// (AT_FDCWD: the current folder, or a whole path).
int open_plain_at(int dir, const char* name, std::string_view path, std::string* err) {
  // O_NOFOLLOW covers the last component only; links in earlier folders of `name` are followed.
  // For that reason open_reader_beneath passes a single name and a folder already opened step by
  // step.
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP is what O_NOFOLLOW reports for a link, so it gets the plain-file message instead of
    // the system's text about link levels.
    const int e = errno;
    if (err) *err = e == ELOOP ? not_plain_text(path) : Files::error_text("Cannot open file", path, e);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (err) *err = not_plain_text(path);
    return -1;
  }
  // Plain files never block; reads go on as ordinary blocking reads.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int open_plain(const fs::path& p, std::string_view path, std::string* err) {
  return open_plain_at(AT_FDCWD, p.c_str(), path, err);
}

// The components of a station path below a folder; "." and ".." are never
// names of entries, so they are kept to be refused.
std::vector<std::string> components(std::string_view relative) {
  // Both separators count and empty pieces vanish: "a\\b//c" gives a, b, c, and an empty path
  // gives no parts, which means the base folder itself. `part` is cleared after the move because a
  // moved-from string has no certain content.
  std::vector<std::string> out;
  std::string part;
  for (char c : relative) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) out.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) out.push_back(std::move(part));
  return out;
}

// Opens `base` as the installation has it, then each of `parts` inside the
// one before as a folder itself. The last folder's descriptor, or -1 with
// `*err` set (empty when the folder is simply not there) and errno kept.
int open_folder_beneath(const fs::path& base, std::string_view shown_base, const std::vector<std::string>& parts,
                        std::string* err) {
  // Without O_NOFOLLOW, unlike the parts below: the base may be a link.
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string shown(shown_base);
  if (fd < 0) {
    const int e = errno;
    if (err) *err = e == ENOENT ? std::string() : Files::error_text("Cannot open folder", shown, e);
    errno = e;
    return -1;
  }
  // Each part is opened relative to the descriptor of the folder before it, so renaming or
  // replacing a parent meanwhile cannot redirect the walk. One descriptor is held between rounds:
  // the old one is closed once the next is open.
  for (const std::string& part : parts) {
    shown += "\\" + part;
    int next = -1;
    // EINVAL stands for a refused "." or "..", for which openat is not called; below it also skips
    // the look at the entry.
    int e = EINVAL;
    if (part != "." && part != "..") {
      next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      e = errno;
    }
    if (next < 0) {
      struct stat st {};
      // With O_DIRECTORY the open error does not tell a link from a file reliably, so the entry
      // itself is looked at to choose the message. The open's own error is already kept in `e`.
      const bool there = e != EINVAL && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      ::close(fd);
      if (err) {
        // An empty text means "not there": list_beneath hands it on as an empty list, and
        // open_reader_beneath turns it into an ENOENT message.
        if (e == ENOENT) err->clear();
        else if (there && S_ISLNK(st.st_mode))
          *err = "Cannot open folder \"" + shown + "\". It is a link, not a folder; it is not followed.";
        else if (there && !S_ISDIR(st.st_mode))
          *err = "Cannot open folder \"" + shown + "\". It is not a folder.";
        else
          *err = Files::error_text("Cannot open folder", shown, e);
      }
      // Restored last, because the close and the look above may have changed it.
      errno = e;
      return -1;
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  // Strictly longer than both ends together: ".orvexa-.part", 13 characters with nothing between,
  // is not a temporary name.
  return name.size() > std::strlen(kTemporaryPrefix) + std::strlen(kTemporarySuffix) &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

std::string Files::error_text(std::string_view verb, std::string_view path, int err) {
  // The system's text usually lacks a full stop, so one is added: verb "Cannot open file" and
  // ENOENT give `Cannot open file "x". No such file or directory.`
  std::string t = std::string(verb) + " \"" + std::string(path) + "\". " + std::strerror(err);
  if (!t.empty() && t.back() != '.') t += '.';
  return t;
}

bool Files::exists(std::string_view path) const {
  // The error_code form keeps the check from throwing: a path that cannot be looked at counts as
  // absent. Links are followed, so one whose target is gone is absent too. The same holds for the
  // two checks below.
  std::error_code ec;
  return fs::exists(paths_.host(path), ec);
}

bool Files::file_exists(std::string_view path) const {
  std::error_code ec;
  return fs::is_regular_file(paths_.host(path), ec);
}

bool Files::folder_exists(std::string_view path) const {
  std::error_code ec;
  return fs::is_directory(paths_.host(path), ec);
}

std::int64_t Files::size(std::string_view path) const {
  struct stat st {};
  // Follows links; a folder or device gives -1 just like a missing file, while an empty file gives
  // 0.
  if (::stat(paths_.host(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::vector<DirEntry> Files::list(std::string_view folder) const {
  std::vector<DirEntry> out;
  std::error_code ec;
  const fs::path dir = paths_.host(folder);
  // An error ends the loop quietly, so an unreadable folder looks like an empty one and a failure
  // midway gives the entries found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // stat follows links: a link to a folder counts as a folder, and a link with no target is left
    // out. `regular` and `link` keep their defaults here; stat_entry fills them.
    if (::stat(it->path().c_str(), &st) != 0) continue;  // vanished while listing
    DirEntry e;
    e.name = it->path().filename().string();
    e.is_folder = S_ISDIR(st.st_mode);
    e.size = e.is_folder ? 0 : static_cast<std::int64_t>(st.st_size);
    e.write_time = static_cast<std::int64_t>(st.st_mtime);
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return name_less(a.name, b.name); });
  return out;
}


std::vector<DirEntry> Files::list_names(std::string_view folder) const {
  std::vector<DirEntry> out;
  DIR* d = ::opendir(paths_.host(folder).c_str());
  if (!d) return out;
  while (dirent* de = ::readdir(d)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    DirEntry e;
    e.name = de->d_name;
    e.is_folder = de->d_type == DT_DIR;
    // Only these two kinds need a stat: some file systems report no type, and a link counts as a
    // folder when its target is one. A link with no target stays in this list as a non-folder,
    // whereas list() drops it.
    if (de->d_type == DT_UNKNOWN || de->d_type == DT_LNK) {
      struct stat st {};
      e.is_folder = ::stat((paths_.host(folder) / e.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(e));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return name_less(a.name, b.name); });
  return out;
}

bool Files::stat_entry(std::string_view folder, DirEntry& e) const {
  struct stat st {};
  // Needs only e.name set. lstat describes a link itself, so is_folder can differ from what
  // list_names said about the same entry. On false, `e` is left as it was.
  if (::lstat((paths_.host(folder) / e.name).c_str(), &st) != 0) return false;
  e.is_folder = S_ISDIR(st.st_mode);
  e.regular = S_ISREG(st.st_mode);
  e.link = S_ISLNK(st.st_mode);
  e.size = e.is_folder ? 0 : static_cast<std::int64_t>(st.st_size);
  e.write_time = static_cast<std::int64_t>(st.st_mtime);
  return true;
}

std::vector<DirEntry> Files::list_beneath(std::string_view folder, std::string_view relative, std::string* err) const {
  std::vector<DirEntry> out;
  if (err) err->clear();
  const int fd = open_folder_beneath(paths_.host(folder), folder, components(relative), err);
  if (fd < 0) return out;
  // From here the stream owns the descriptor and closedir closes it; only when fdopendir fails
  // must it be closed by hand.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    if (err) *err = error_text("Cannot open folder", folder, errno);
    ::close(fd);
    return out;
  }
  while (dirent* de = ::readdir(d)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    struct stat st {};
    // Looked up through the open folder, not by its path, so the entries described are those of
    // the folder that was checked.
    if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished while listing
    DirEntry e;
    e.name = de->d_name;
    e.is_folder = S_ISDIR(st.st_mode);
    e.regular = S_ISREG(st.st_mode);
    e.link = S_ISLNK(st.st_mode);
    e.size = e.is_folder ? 0 : static_cast<std::int64_t>(st.st_size);
    e.write_time = static_cast<std::int64_t>(st.st_mtime);
    out.push_back(std::move(e));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return name_less(a.name, b.name); });
  return out;
}

Files::Reader Files::open_reader_beneath(std::string_view folder, std::string_view relative, std::string* err) const {
  Reader r;
  std::vector<std::string> parts = components(relative);
  const std::string shown = std::string(folder) + "\\" + std::string(relative);
  // A path that names no file, such as "" or "a\\..", is refused before anything is opened.
  if (parts.empty() || parts.back() == "." || parts.back() == "..") {
    if (err) *err = not_plain_text(shown);
    return r;
  }
  // The last part is the file and the rest are folders: "a\\b\\c.txt" walks a and b, then opens
  // c.txt in b. With a single name no parts remain and the base folder is used directly.
  const std::string name = std::move(parts.back());
  parts.pop_back();
  std::string why;
  const int dir = open_folder_beneath(paths_.host(folder), folder, parts, &why);
  if (dir < 0) {
    if (err) *err = why.empty() ? error_text("Cannot open file", shown, ENOENT) : why;
    return r;
  }
  r.fd_ = open_plain_at(dir, name.c_str(), shown, err);
  ::close(dir);
  return r;
}

std::vector<std::string> Files::subfolders(std::string_view folder) const {
  std::vector<std::string> out;
  // Built on list(), so links to folders are included and the order is the same.
  for (auto& e : list(folder))
    if (e.is_folder) out.push_back(e.name);
  return out;
}

namespace {
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of another kind";
}
std::string not_regular_text(std::string_view shown, mode_t mode) {
  return "Cannot read file \"" + std::string(shown) + "\". It is not a regular file (" + kind_of(mode) + ").";
}
std::string too_large_text(std::string_view shown, std::size_t limit) {
  // The usual limit has its own wording; another one is given in bytes, for example "4096 bytes".
  const std::string most = limit == kTextFileLimit ? std::string(kTextFileLimitText) : std::to_string(limit) + " bytes";
  return "Cannot read file \"" + std::string(shown) + "\". It is larger than " + most +
         ", the most read of a settings or text file.";
}
}  // namespace

std::optional<std::string> read_text_file(const fs::path& file, std::string_view shown, std::string* err,
                                          bool* missing, std::size_t limit) {
  // Cleared first, so refusals by kind or size leave it false; only fail_errno can set it.
  if (missing) *missing = false;
  auto fail = [&](std::string text) -> std::optional<std::string> {
    if (err) *err = std::move(text);
    return std::nullopt;
  };
  auto fail_errno = [&](const char* verb, int e) {
    // ENOTDIR also means nothing is there: a component above the file is not a folder.
    if (missing) *missing = e == ENOENT || e == ENOTDIR;
    return fail(Files::error_text(verb, shown, e));
  };
  // Looked at first, so a device is never opened at all (opening one can
  // have effects of its own); what is opened is checked again below.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return fail_errno("Cannot open file", errno);
  if (!S_ISREG(st.st_mode)) return fail(not_regular_text(shown, st.st_mode));
  // Without O_NONBLOCK a FIFO put in place after the look would hold the
  // open until a writer came, and no signal would end the wait.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail_errno("Cannot open file", errno);
  // Closes the descriptor on every return below. Error texts are built before it runs, so they
  // still see the errno of the failed call.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) return fail_errno("Cannot read file", errno);
  if (!S_ISREG(st.st_mode)) return fail(not_regular_text(shown, st.st_mode));
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(too_large_text(shown, limit));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The size is only a hint: the file may grow while it is read, so the
  // read itself stops one byte past the limit.
  std::string data(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    // The buffer starts one byte larger than the reported size. For 100 bytes it holds 101: one
    // read gets 100, the next finds the end in the spare byte, and nothing grows. Only a file
    // longer than reported fills it and comes here.
    if (got == data.size()) {
      if (got > limit) return fail(too_large_text(shown, limit));
      // Grows to at least 64 KiB, then doubles, but never past limit + 1. With the 1 MiB limit
      // that is 1048577 bytes; filling the last one proves the file too large.
      data.resize(std::min(limit + 1, std::max<std::size_t>(data.size() * 2, 65536)));
    }
    const ssize_t n = read_some(fd, data.data() + got, data.size() - got);
    if (n < 0) return fail_errno("Cannot read file", errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return fail(too_large_text(shown, limit));
  data.resize(got);
  return data;
}

Result<std::string> Files::read(std::string_view path) const {
  std::string why;
  if (auto content = read_text_file(paths_.host(path), path, &why)) return std::move(*content);
  return io_fault(std::move(why));
}

std::optional<std::string> Files::read_if_present(std::string_view path, std::string* err) const {
  bool missing = false;
  std::string why;
  auto content = read_text_file(paths_.host(path), path, &why, &missing);
  // After a success `why` is still empty, so `err` is cleared then as well. Without a value, an
  // empty `err` means absent and a text means unreadable.
  if (err) *err = missing ? std::string() : std::move(why);
  return content;
}

Files::Reader::~Reader() {
  // A reader that was moved from, or whose open failed, holds -1 and closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t Files::Reader::read(void* buf, std::size_t n) {
  for (;;) {
    // One read can return fewer than `n` bytes before the end, so a caller needing a full buffer
    // must loop as read_head does. Asking for 0 bytes returns 0, which looks like the end.
    const ssize_t r = ::read(fd_, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<std::int64_t>(r);
  }
}

Files::Reader Files::open_reader(std::string_view path, std::string* err) const {
  Reader r;
  r.fd_ = open_plain(paths_.host(path), path, err);
  return r;
}

Result<std::string> Files::read_head(std::string_view path, std::size_t n) const {
  std::string why;
  Reader r = open_reader(path, &why);
  if (!r) return io_fault(std::move(why));
  std::string out(n, '\0');
  std::size_t got = 0;
  // Goes on after short reads. For n of 16 and a file of 10 bytes it gets 10, then 0, and the
  // result is cut to 10.
  while (got < n) {
    const std::int64_t k = r.read(out.data() + got, n - got);
    if (k < 0) return io_fault(error_text("Cannot read file", path, errno));
    if (k == 0) break;
    got += static_cast<std::size_t>(k);
  }
  out.resize(got);
  return out;
}

Status Files::write_atomic(std::string_view path, std::string_view content) const {
  const fs::path target = paths_.host(path);
  // The content is written and synced under the temporary name, and only then does the rename make
  // it visible. The result is a new file, so it has mode 0644 less the umask, not the mode of the
  // file it replaces.
  const fs::path tmp = temporary_beside(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return io_fault(error_text("Cannot create file", path, errno));
  if (!write_all(fd, content.data(), content.size())) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return io_fault(error_text("Cannot write file", path, e));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return io_fault(error_text("Cannot write file", path, e));
  }
  struct stat st {};
  // stat follows links, so a link to a folder is refused here too; rename alone would replace that
  // link with the file.
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ::unlink(tmp.c_str());
    return io_fault(error_text("Cannot create file", path, EISDIR));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return io_fault(error_text("Cannot create file", path, e));
  }
  return {};
}

Status Files::can_write(std::string_view path) const {
  const fs::path target = paths_.host(path);
  const fs::path tmp = temporary_beside(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return io_fault(error_text("Cannot create file", path, errno));
  // One byte is really written, since a file can often still be created when there is no room for
  // data.
  bool written = write_all(fd, "x", 1);
  int e = errno;
  // A close error counts only if the write succeeded; otherwise the earlier write error in `e` is
  // the one reported.
  if (::close(fd) != 0 && written) {
    written = false;
    e = errno;
  }
  ::unlink(tmp.c_str());
  if (!written) return io_fault(error_text("Cannot write file", path, e));
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return io_fault(error_text("Cannot create file", path, EISDIR));
  return {};
}

// Each copy therefore reads the source twice and the new file once.
Status Files::copy(std::string_view from, std::string_view to) const { return copy_verified(from, to); }

Status Files::rename(std::string_view from, std::string_view to) const {
  const fs::path src = paths_.host(from);
  const fs::path dst = paths_.host(to);
  // Compared after mapping, so two station spellings of one host path count as the same and
  // nothing is done, not even a check that the file exists.
  if (src == dst) return {};
  // Windows' MoveFile refuses an existing target; keep that, callers rely on
  // it. The kernel checks and renames in one step, and a link standing at the
  // target counts as existing rather than being followed.
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These two errors mean the file system or the kernel does not offer the no-replace rename, so
  // the look and the plain rename below stand in for it. Any other error, EEXIST included, is
  // final.
  if (errno != EINVAL && errno != ENOSYS) return io_fault(error_text("Cannot rename file", from, errno));
  struct stat st {};
  if (::lstat(dst.c_str(), &st) == 0) return io_fault(error_text("Cannot rename file", from, EEXIST));
  if (::rename(src.c_str(), dst.c_str()) != 0)
    return io_fault(error_text("Cannot rename file", from, errno));
  return {};
}

Status Files::copy_verified(std::string_view from, std::string_view to) const {
  std::string err;
  Reader in;
  in.fd_ = open_plain(paths_.host(from), from, &err);
  if (!in) return io_fault(err);
  return copy_verified(std::move(in), from, to);
}

Status Files::copy_verified(Reader from_file, std::string_view from, std::string_view to) const {
  if (!from_file) return io_fault(error_text("Cannot open file", from, EBADF));
  const int in = from_file.fd_;
  // The reader is a by-value parameter and is destroyed on return; with -1 in it, its destructor
  // does not close the descriptor a second time.
  from_file.fd_ = -1;  // closed below on every path
  // The caller may have read part of the file already, so the copy starts again from the first
  // byte.
  if (::lseek(in, 0, SEEK_SET) != 0) {
    const int e = errno;
    ::close(in);
    return io_fault(error_text("Cannot read file", from, e));
  }
  struct stat before {};
  ::fstat(in, &before);
  const fs::path target = paths_.host(to);
  const fs::path tmp = temporary_beside(target);
  // Opened for reading as well, because the copy is read back through this same descriptor.
  const int out = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return io_fault(error_text("Cannot create file", to, e));
  }
  // Callers build the Status argument before this runs, so the errno in its text is from the
  // failed step, not from the clean-up.
  auto fail = [&](Status st) {
    ::close(in);
    ::close(out);
    ::unlink(tmp.c_str());
    return st;
  };
  std::vector<char> buf(1 << 20), back(1 << 20);
  std::int64_t copied = 0;
  for (;;) {
    const ssize_t n = read_some(in, buf.data(), buf.size());
    if (n < 0) return fail(io_fault(error_text("Cannot read file", from, errno)));
    if (n == 0) break;
    if (!write_all(out, buf.data(), static_cast<size_t>(n)))
      return fail(io_fault(error_text("Cannot write file", to, errno)));
    copied += n;
  }
  if (::fsync(out) != 0) return fail(io_fault(error_text("Cannot write file", to, errno)));
  // The copy is read back and compared with the source read again: a source
  // that changed while it was copied, or a copy the disk did not keep, fails.
  struct stat after {};
  ::fstat(in, &after);
  // Catches a source written to during the copy. If it grew from 5000 to 5200 bytes, the sizes
  // differ; if it was rewritten at the same length, the modification time normally does. The byte
  // count must match as well, so a read that ended early fails too.
  if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || copied != static_cast<std::int64_t>(after.st_size))
    return fail(io_fault("The copy of \"" + std::string(from) + "\" differs from it: the file changed while it was copied."));
  // Both descriptors stand at the end after the copy loop and must go back before the comparison.
  if (::lseek(in, 0, SEEK_SET) != 0 || ::lseek(out, 0, SEEK_SET) != 0)
    return fail(io_fault(error_text("Cannot read file", to, errno)));
  for (;;) {
    const ssize_t a = read_some(in, buf.data(), buf.size());
    if (a < 0) return fail(io_fault(error_text("Cannot read file", from, errno)));
    size_t got = 0;
    // The copy may come back in smaller pieces than the source, so it is read until it matches
    // this piece's length. If it ends or fails first, `got` stays below `a` and the comparison
    // fails.
    while (got < static_cast<size_t>(a)) {
      const ssize_t b = read_some(out, back.data() + got, static_cast<size_t>(a) - got);
      if (b <= 0) break;
      got += static_cast<size_t>(b);
    }
    if (got != static_cast<size_t>(a) || std::memcmp(buf.data(), back.data(), got) != 0)
      return fail(io_fault("The copy \"" + std::string(to) + "\" does not read back as \"" +
                                    std::string(from) + "\": it was not kept."));
    if (a == 0) break;
  }
  ::close(in);
  // Some file systems report a write error only on close, so this is checked before the rename
  // puts the copy in place.
  if (::close(out) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return io_fault(error_text("Cannot write file", to, e));
  }
  // rename acts on the name itself, so a link at the target is replaced and the file it pointed to
  // is left alone.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return io_fault(error_text("Cannot create file", to, e));
  }
  return {};
}

int Files::remove_temporaries(std::string_view folder) const {
  int n = 0;
  for (const DirEntry& e : list_names(folder)) {
    // Only the pattern decides; the process id in the name is not looked at. A temporary still
    // being written matches too, so call this when nothing is writing to the folder.
    if (!is_temporary_name(e.name)) continue;
    DirEntry d = e;
    // Folders with such a name are left, a link is removed as the link itself, and an entry that
    // cannot be deleted is skipped without being counted.
    if (stat_entry(folder, d) && !d.is_folder && ::unlink((paths_.host(folder) / e.name).c_str()) == 0) ++n;
  }
  return n;
}

Status Files::remove(std::string_view path) const {
  // Removes a link, not its target. A missing file is a failure here, so callers for whom absence
  // is fine must allow for it.
  if (::unlink(paths_.host(path).c_str()) != 0)
    return io_fault(error_text("Cannot delete file", path, errno));
  return {};
}

Status Files::make_folder(std::string_view path) const {
  std::error_code ec;
  const fs::path p = paths_.host(path);
  // A folder that exists already is a success, so this can be called before each use.
  fs::create_directories(p, ec);
  if (ec) return io_fault(error_text("Cannot create folder", path, ec.value()));
  return {};
}

Status Files::remove_folder(std::string_view path) const {
  if (::rmdir(paths_.host(path).c_str()) != 0)
    return io_fault(error_text("Cannot remove folder", path, errno));
  return {};
}

Status Files::link_to(std::string_view path, const std::filesystem::path& target) const {
  const fs::path p = paths_.host(path);
  std::error_code ec;
  // A relative link would be resolved from the folder it stands in, so the target is first made
  // absolute from the current folder. It need not exist.
  const fs::path absolute = fs::absolute(target, ec);
  if (ec) return io_fault(error_text("Cannot create", path, ec.value()));
  // Made beside the place and renamed over it, so a failure leaves what was there.
  const fs::path temporary = temporary_beside(p);
  fs::create_symlink(absolute, temporary, ec);
  if (ec) return io_fault(error_text("Cannot create", path, ec.value()));
  if (::rename(temporary.c_str(), p.c_str()) != 0) {
    // Saved first, because the removal below reuses `ec` and can change errno.
    const int err = errno;
    fs::remove(temporary, ec);
    return io_fault(error_text("Cannot create", path, err));
  }
  return {};
}

Status Files::set_write_time(std::string_view path, std::int64_t seconds) const {
  struct timespec ts[2];
  // Index 0 is the access time and index 1 the modification time; both get the same value. With no
  // nanoseconds, list() returns exactly these seconds as write_time. A link is followed, so its
  // target's times change.
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, paths_.host(path).c_str(), ts, 0) != 0)
    return io_fault(error_text("Cannot set the time of", path, errno));
  return {};
}

}  // namespace orvexa
