#pragma once
// The names of a folder that changed since the last look, from the kernel's
// change notifications. A poll of a crowded folder then costs nothing while
// nothing happens in it, instead of a listing and a look at every entry.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace orvexa {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching a host folder (and stops watching any other); false when
  // the folder cannot be watched, and the caller lists it every time.
  bool watch(const std::filesystem::path& folder);
  void stop();
  bool active() const { return fd_ >= 0; }
  const std::filesystem::path& folder() const { return folder_; }

  // The names created, written, moved or removed since the last call, or
  // nothing when that is not known (the notification queue overflowed, the
  // folder itself went away): the caller then lists the whole folder. A
  // watch whose folder went away stops.
  std::optional<std::set<std::string>> changes();
  // Of the names of the last `changes()`, those whose writer closed them (or
  // that were moved in whole) and that were not written again after that.
  const std::set<std::string>& closed() const { return closed_; }

 private:
  std::set<std::string> closed_;
  int fd_ = -1;
  int wd_ = -1;
  std::filesystem::path folder_;
};

}  // namespace orvexa
