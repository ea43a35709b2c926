#pragma once
// Maps the station's Windows-style path texts onto a host folder, so the
// logic keeps its own paths ("c:\orvd\import") and only this class knows
// where they live. Drive X: is $ORVEXA_ROOT/drive_x; components are matched
// case-insensitively against what exists, as on the original platform.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvexa {

class Paths {
 public:
  explicit Paths(std::filesystem::path root);

  // $ORVEXA_ROOT, or $HOME/.local/share/orvexa when it is unset or empty.
  static std::filesystem::path default_root();

  const std::filesystem::path& root() const { return root_; }

  // Host path for a station path. Existing components are matched without
  // regard to case (an exact-case entry wins, else the first in name order);
  // the rest keep the case given. "." is dropped and ".." never climbs above
  // the drive's folder, so no path text can reach outside the drives.
  std::filesystem::path host(std::string_view station_path) const;

  // Folder of a drive letter ('c' for C:).
  std::filesystem::path drive_folder(char letter) const;

  // Host device for serial port COMn: the target of dosdevices/comN, else /dev/ttyS(n-1).
  std::filesystem::path serial_device(int port) const;

 private:
  std::filesystem::path root_;
};

}  // namespace orvexa
