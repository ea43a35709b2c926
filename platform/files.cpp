#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace orvexa {

std::string Files::error_text(std::string_view verb, std::string_view path, int err) {
  std::string t = std::string(verb) + " \"" + std::string(path) + "\". " + std::strerror(err);
  if (!t.empty() && t.back() != '.') t += '.';
  return t;
}

bool Files::exists(std::string_view path) const {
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
  if (::stat(paths_.host(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::vector<DirEntry> Files::list(std::string_view folder) const {
  std::vector<DirEntry> out;
  std::error_code ec;
  const fs::path dir = paths_.host(folder);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0) continue;  // vanished while listing
    DirEntry e;
    e.name = it->path().filename().string();
    e.is_folder = S_ISDIR(st.st_mode);
    e.size = e.is_folder ? 0 : static_cast<std::int64_t>(st.st_size);
    e.write_time = static_cast<std::int64_t>(st.st_mtime);
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    std::string ua = to_upper(a.name), ub = to_upper(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return out;
}

std::vector<std::string> Files::subfolders(std::string_view folder) const {
  std::vector<std::string> out;
  for (auto& e : list(folder))
    if (e.is_folder) out.push_back(e.name);
  return out;
}

std::optional<std::string> Files::read(std::string_view path, std::string* err) const {
  const fs::path p = paths_.host(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = error_text("Cannot open file", path, errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (err) *err = error_text("Cannot open file", path, EISDIR);
    return std::nullopt;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      if (err) *err = error_text("Cannot read file", path, e);
      return std::nullopt;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

IoStatus Files::write_atomic(std::string_view path, std::string_view content) const {
  const fs::path target = paths_.host(path);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const fs::path tmp = target.parent_path() /
                       ("." + target.filename().string() + ".tmp" + std::to_string(rng() % 1000000));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return IoStatus::failure(error_text("Cannot create file", path, errno));
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return IoStatus::failure(error_text("Cannot write file", path, e));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return IoStatus::failure(error_text("Cannot write file", path, e));
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ::unlink(tmp.c_str());
    return IoStatus::failure(error_text("Cannot create file", path, EISDIR));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return IoStatus::failure(error_text("Cannot create file", path, e));
  }
  return {};
}

IoStatus Files::copy(std::string_view from, std::string_view to) const {
  std::string err;
  auto data = read(from, &err);
  if (!data) return IoStatus::failure(err);
  return write_atomic(to, *data);
}

IoStatus Files::rename(std::string_view from, std::string_view to) const {
  const fs::path src = paths_.host(from);
  const fs::path dst = paths_.host(to);
  // Windows' MoveFile refuses an existing target; keep that, callers rely on it.
  struct stat st {};
  if (::stat(dst.c_str(), &st) == 0 && src != dst)
    return IoStatus::failure(error_text("Cannot rename file", from, EEXIST));
  if (::rename(src.c_str(), dst.c_str()) != 0)
    return IoStatus::failure(error_text("Cannot rename file", from, errno));
  return {};
}

IoStatus Files::remove(std::string_view path) const {
  if (::unlink(paths_.host(path).c_str()) != 0)
    return IoStatus::failure(error_text("Cannot delete file", path, errno));
  return {};
}

IoStatus Files::make_folder(std::string_view path) const {
  std::error_code ec;
  const fs::path p = paths_.host(path);
  fs::create_directories(p, ec);
  if (ec) return IoStatus::failure(error_text("Cannot create folder", path, ec.value()));
  return {};
}

IoStatus Files::remove_folder(std::string_view path) const {
  if (::rmdir(paths_.host(path).c_str()) != 0)
    return IoStatus::failure(error_text("Cannot remove folder", path, errno));
  return {};
}

IoStatus Files::set_write_time(std::string_view path, std::int64_t seconds) const {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, paths_.host(path).c_str(), ts, 0) != 0)
    return IoStatus::failure(error_text("Cannot set the time of", path, errno));
  return {};
}

}  // namespace orvexa
