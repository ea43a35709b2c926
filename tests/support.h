#pragma once
// A throw-away station root for tests: drive C: and friends under a fresh
// temporary folder, with helpers to lay files out by station path.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace orvexa::test {

class TempRoot {
 public:
  TempRoot() {
    const char* base = std::getenv("ORVEXA_TEST_TMP");
    std::filesystem::path b = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(b);
    std::string tmpl = (b / "orvexa-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    paths_ = std::make_unique<Paths>(dir_);
    files_ = std::make_unique<Files>(*paths_);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  Paths& paths() { return *paths_; }
  Files& files() { return *files_; }

  // Writes a file at a station path, creating its folders.
  void put(const std::string& station_path, const std::string& content) {
    auto host = paths_->host(station_path);
    std::filesystem::create_directories(host.parent_path());
    FILE* f = std::fopen(host.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // Whatever its size: a test reads back images as well as text files.
  std::string get(const std::string& station_path) {
    std::error_code ec;
    const auto host = paths_->host(station_path);
    if (!std::filesystem::is_regular_file(host, ec)) return "<missing>";
    std::ifstream in(host, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Paths> paths_;
  std::unique_ptr<Files> files_;
};

// A host folder in which nothing can be created while this lives, for this
// process too: permission bits stop an ordinary user; a privileged one, who
// ignores them, is stopped by the immutable attribute. `made()` is false
// where neither works (a file system without the attribute), and the test
// that needs it is skipped. Declared after the root it is in, so it is
// undone before the root is removed.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      made_ = ::chmod(folder_.c_str(), 0555) == 0;
      return;
    }
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      made_ = immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }
  ~ReadOnlyFolder() {
    if (!made_) return;
    if (!immutable_) {
      ::chmod(folder_.c_str(), 0755);
      return;
    }
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool made() const { return made_; }

 private:
  std::filesystem::path folder_;
  bool made_ = false;
  bool immutable_ = false;
};

// Runs the virtual clock alongside real time (its timers and posted calls,
// `step_ms` at a time) until `done`, for a real process or socket the station
// follows on its loop; false when `done` did not come within a generous
// deadline of real time.
template <typename Done>
bool run_until(VirtualClock& clock, Done done, int step_ms = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    clock.advance(step_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
  return true;
}

// A link's fault handler as the window wires it: the failure's text in a message box.
inline std::function<void(const Status&)> shown_in(Dialogs& dialogs) {
  return [&dialogs](const Status& st) { dialogs.show_message(st.text); };
}

}  // namespace orvexa::test
