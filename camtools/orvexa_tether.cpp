// orvexa-tether: gets a tethered camera's pictures into the station's import
// folder on Linux, through libgphoto2.
//
//   orvexa-tether [--import FOLDER]
//       watches the first camera libgphoto2 detects and downloads every new
//       picture into the import folder ("c:\orvd\import" under $ORVEXA_ROOT
//       unless FOLDER is given), one log line per picture and per error. A
//       camera that is missing or goes away is looked for again every two
//       seconds. SIGTERM or SIGINT ends it.
//   orvexa-tether /preset nikon_dis /iso N
//   orvexa-tether /preset nikon_dis /capture
//       the digiCamControl client's two commands: set the sensitivity to the
//       choice named N, or take one picture and download it into the import
//       folder; then end (0 when done, 1 on a camera error, 2 on a command
//       line it does not know, before anything else is looked at).
//   orvexa-tether --help
//       these forms, on standard output.
//
// A picture is written as ".orvexa-<name>.part" beside its place, synced,
// and renamed to its name with the extension in capitals ("DSC_0001.NEF"),
// never over an existing file ("DSC_0001-2.NEF" then): the station never sees
// half a picture.

#include <fcntl.h>
#include <gphoto2/gphoto2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

void log(const std::string& line) {
  std::fprintf(stderr, "orvexa-tether: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string gp_text(int r) { return gp_result_as_string(r); }

struct Session {
  GPContext* context = gp_context_new();
  Camera* camera = nullptr;

  ~Session() { close(); }

  bool open() {
    if (camera) return true;
    Camera* c = nullptr;
    if (gp_camera_new(&c) < GP_OK) return false;
    // Without abilities or a port set, libgphoto2 takes the first camera it detects.
    const int r = gp_camera_init(c, context);
    if (r < GP_OK) {
      gp_camera_free(c);
      return false;
    }
    camera = c;
    return true;
  }

  void close() {
    if (!camera) return;
    gp_camera_exit(camera, context);
    gp_camera_unref(camera);
    camera = nullptr;
  }
};

// The name a picture gets in the import folder: its own, the extension in
// capitals, "-2", "-3" ... before it when the name is taken.
fs::path free_name(const fs::path& folder, const std::string& name) {
  std::string stem = name, ext;
  if (auto dot = name.find_last_of('.'); dot != std::string::npos) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  fs::path p = folder / (stem + ext);
  for (int n = 2; fs::exists(fs::symlink_status(p)); ++n) p = folder / (stem + "-" + std::to_string(n) + ext);
  return p;
}

bool write_atomic(const fs::path& folder, const std::string& name, const char* data, unsigned long size,
                  fs::path& written) {
  // Only plain names: a camera's file name never chooses the folder.
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
    log("refused the picture name \"" + name + "\"");
    return false;
  }
  const fs::path tmp = folder / (".orvexa-" + name + "." + std::to_string(getpid()) + ".part");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    log("cannot write into " + folder.string() + ": " + std::strerror(errno));
    return false;
  }
  unsigned long done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<unsigned long>(w);
  }
  bool ok = done == size && ::fsync(fd) == 0;
  const int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok) {
    written = free_name(folder, name);
    // link() never replaces a file that appeared meanwhile.
    ok = ::link(tmp.c_str(), written.c_str()) == 0;
  }
  if (!ok) log("cannot write " + name + ": " + std::strerror(err ? err : errno));
  ::unlink(tmp.c_str());
  return ok;
}

bool download(Session& s, const fs::path& folder, const CameraFilePath& path) {
  CameraFile* file = nullptr;
  if (gp_file_new(&file) < GP_OK) return false;
  const char* data = nullptr;
  unsigned long size = 0;
  int r = gp_camera_file_get(s.camera, path.folder, path.name, GP_FILE_TYPE_NORMAL, file, s.context);
  if (r >= GP_OK) r = gp_file_get_data_and_size(file, &data, &size);
  bool ok = false;
  if (r < GP_OK) {
    log(std::string("cannot download ") + path.folder + "/" + path.name + ": " + gp_text(r));
  } else {
    fs::path written;
    ok = write_atomic(folder, path.name, data, size, written);
    if (ok) log("picture " + std::string(path.name) + " -> " + written.string() + " (" + std::to_string(size) + " bytes)");
  }
  gp_file_unref(file);
  return ok;
}

constexpr const char* kUsage =
    "usage: orvexa-tether [--import FOLDER]\n"
    "         watch the first camera and download every new picture into the import folder\n"
    "       orvexa-tether [--import FOLDER] /preset NAME /iso N\n"
    "         set the camera's sensitivity to the choice named N\n"
    "       orvexa-tether [--import FOLDER] /preset NAME /capture\n"
    "         take one picture and download it into the import folder\n"
    "The import folder is c:\\orvd\\import under $ORVEXA_ROOT unless FOLDER is given.\n";

fs::path import_folder(int& argi, int argc, char** argv) {
  if (argi + 1 < argc && std::strcmp(argv[argi], "--import") == 0) {
    const fs::path p = argv[argi + 1];
    argi += 2;
    return p;
  }
  return orvexa::Paths(orvexa::Paths::default_root()).host("c:\\orvd\\import");
}

int watch(const fs::path& folder) {
  Session s;
  bool told_missing = false;
  while (!g_stop) {
    if (!s.open()) {
      if (!told_missing) log("no camera found; looking again every 2 seconds");
      told_missing = true;
      for (int i = 0; i < 20 && !g_stop; ++i) ::usleep(100000);
      continue;
    }
    log("watching the camera; pictures go to " + folder.string());
    told_missing = false;
    while (!g_stop) {
      CameraEventType type;
      void* data = nullptr;
      const int r = gp_camera_wait_for_event(s.camera, 1000, &type, &data, s.context);
      if (r < GP_OK) {
        log("the camera went away: " + gp_text(r));
        s.close();
        break;
      }
      if (type == GP_EVENT_FILE_ADDED && data) download(s, folder, *static_cast<CameraFilePath*>(data));
      std::free(data);
    }
  }
  return 0;
}

bool iso_form(const std::vector<std::string>& args) {
  return args.size() == 4 && args[0] == "/preset" && args[2] == "/iso";
}
bool capture_form(const std::vector<std::string>& args) {
  return args.size() == 3 && args[0] == "/preset" && args[2] == "/capture";
}

int client(const fs::path& folder, const std::vector<std::string>& args) {
  const bool iso = iso_form(args);
  Session s;
  if (!s.open()) {
    log("no camera found");
    return 1;
  }
  if (iso) {
    CameraWidget* w = nullptr;
    int r = gp_camera_get_single_config(s.camera, "iso", &w, s.context);
    if (r >= GP_OK) r = gp_widget_set_value(w, args[3].c_str());
    if (r >= GP_OK) r = gp_camera_set_single_config(s.camera, "iso", w, s.context);
    if (w) gp_widget_free(w);
    if (r < GP_OK) {
      log("cannot set the sensitivity to " + args[3] + ": " + gp_text(r));
      return 1;
    }
    log("sensitivity " + args[3]);
    return 0;
  }
  CameraFilePath path{};
  const int r = gp_camera_capture(s.camera, GP_CAPTURE_IMAGE, &path, s.context);
  if (r < GP_OK) {
    log("cannot capture: " + gp_text(r));
    return 1;
  }
  return download(s, folder, path) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  int argi = 1;
  const fs::path folder = import_folder(argi, argc, argv);
  const std::vector<std::string> args(argv + argi, argv + argc);
  if (!args.empty() && !iso_form(args) && !capture_form(args)) {
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    log("not a command line it knows: " + line);
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    log("the import folder " + folder.string() + " does not exist");
    return 1;
  }
  if (!args.empty()) return client(folder, args);
  return watch(folder);
}
