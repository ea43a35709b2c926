#pragma once
// Thin POSIX file helpers for the table files: whole reads and writes that report
// errors as engine::Error, open-file-description byte-range locks, and the
// write-beside-then-rename step that keeps a table whole through a crash.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvexa::engine {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A byte far past any table's data: a shared opener holds a read lock on it, so an
// exclusive opener's whole-file write lock and a shared opener exclude each other.
inline constexpr std::int64_t kOpenLockByte = std::int64_t{1} << 62;

enum class LockKind { read, write, unlock };

// Locks bytes [start, start+length) (length 0: to the end of all files) on the
// open file description, so two opens in one process exclude each other just as
// two processes do. Returns false when another holder is in the way.
bool try_lock(int fd, LockKind kind, std::int64_t start, std::int64_t length);

std::uint64_t file_size(int fd, const std::string& name);
void read_exactly(int fd, char* buffer, std::size_t size, std::uint64_t offset, const std::string& name);
void write_exactly(int fd, const char* buffer, std::size_t size, std::uint64_t offset, const std::string& name);
std::vector<char> read_whole(int fd, const std::string& name);

// Memory for a table's rows and its tag orders. A large block comes from the
// kernel in huge pages where it has them, already in place: one call instead
// of a fault per page, which is most of what reading a big table into fresh
// memory costs. Elements a resize adds are left as they are, since the file's
// bytes (or an order's entries) are written over them at once.
void* allocate_rows(std::size_t bytes);
void release_rows(void* block, std::size_t bytes) noexcept;

template <class T>
struct RowAllocator {
  using value_type = T;
  RowAllocator() = default;
  template <class U>
  RowAllocator(const RowAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_rows(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { release_rows(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const RowAllocator<U>&) const noexcept {
    return true;
  }
};

using RowBuffer = std::vector<char, RowAllocator<char>>;

// A new file beside `target`, written and synced, then renamed over it. The new
// file is locked for writing before it gets the target's name, so no other
// opener can slip in between the rename and the caller taking it over.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::filesystem::path& target);
  ~ReplacementFile();  // removes the temporary file when commit() was not reached
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void write(const char* data, std::size_t size);
  // Syncs, renames over the target and returns the open, write-locked descriptor.
  UniqueFd commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  UniqueFd fd_;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

void write_file_atomically(const std::filesystem::path& target, std::span<const char> bytes);

// The entry of `folder` named `name` ignoring case (an exact-case match wins),
// or empty when there is none.
std::filesystem::path find_ignoring_case(const std::filesystem::path& folder, const std::string& name);

}  // namespace orvexa::engine
