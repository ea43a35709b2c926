// orvexa-admin: lays out installations and looks after their tables from the
// command line. This program itself only dumps tables; every other command is
// handed to orvexa-admin-qt beside it, which holds the commands that draw with
// Qt. Loading Qt's libraries costs several times what reading a big table does,
// so a dump must not pay for it.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "admin_dump.h"

int main(int argc, char** argv) {
  // The forms orvexa-admin-qt would take as a dump: [--edition NAME] dump FILE.
  int at = 1;
  if (argc >= 3 && std::string_view(argv[1]) == "--edition") {
    const std::string_view e = argv[2];
    if (e == "station" || e == "earlier" || e == "records") at = 3;
  }
  if (argc == at + 2 && std::string_view(argv[at]) == "dump" && std::string_view(argv[at + 1]) != "--generator")
    return orvexa::admin::dump_table(argv[at + 1]);

  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path tool = (ec ? std::filesystem::path(argv[0]).parent_path() : self.parent_path()) /
                                     "orvexa-admin-qt";
  ::execv(tool.c_str(), argv);
  std::cerr << "orvexa-admin: cannot start " << tool.string() << ": " << std::strerror(errno) << '\n';
  return 1;
}
