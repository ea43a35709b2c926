// The portable generator's far side: a pseudo-terminal that the station
// opens as its serial port. Every frame is checked and logged, one line each:
//   frame KV 070
//   bad frame 02 23 4b ...
// The pty's path is printed first ("pty /dev/pts/N"); with --link PATH a
// link to it is made there (e.g. $ORVEXA_ROOT/dosdevices/com3).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "devices/portable/protocol.h"
#include "sims.h"

namespace orvexa::sim {
namespace {

volatile sig_atomic_t g_stop = 0;
extern "C" void on_stop(int) { g_stop = 1; }

std::string hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: orvexa-sim portable --pty [--link PATH]\n");
  return 2;
}

// Logs every complete frame in `pending` and drops what cannot start one.
void take_frames(std::string& pending) {
  for (;;) {
    const size_t stx = pending.find(portable::kStx);
    if (stx == std::string::npos) {
      if (!pending.empty()) std::printf("bad frame %s\n", hex(pending).c_str());
      pending.clear();
      return;
    }
    if (stx > 0) {
      std::printf("bad frame %s\n", hex(pending.substr(0, stx)).c_str());
      pending.erase(0, stx);
    }
    const size_t etx = pending.find(portable::kEtx);
    if (etx == std::string::npos) {
      if (pending.size() > 64) {  // no end in sight: not a frame of this generator
        std::printf("bad frame %s\n", hex(pending).c_str());
        pending.clear();
      }
      return;
    }
    const std::string one = pending.substr(0, etx + 1);
    pending.erase(0, etx + 1);
    if (auto f = portable::decode(one)) std::printf("frame %s %s\n", f->command.c_str(), f->value.c_str());
    else std::printf("bad frame %s\n", hex(one).c_str());
  }
}

}  // namespace
}  // namespace orvexa::sim

using namespace orvexa;
using namespace orvexa::sim;

int run_portable_sim(int argc, char** argv) {
  bool pty = false;
  std::string link;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pty") pty = true;
    else if (a == "--link" && i + 1 < argc) link = argv[++i];
    else return usage();
  }
  if (!pty) return usage();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::fprintf(stderr, "orvexa-sim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const char* name = ::ptsname(master);
  if (!name) {
    std::fprintf(stderr, "orvexa-sim: cannot name the pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string slave_path = name;
  // Held open here too, so the pty lives on while the station closes and
  // opens its port; raw, so no byte of a frame is changed on the way.
  const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
    std::fprintf(stderr, "orvexa-sim: cannot open %s: %s\n", slave_path.c_str(), std::strerror(errno));
    return 1;
  }
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  if (!link.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path(), ec);
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(slave_path, link, ec);
    if (ec) {
      std::fprintf(stderr, "orvexa-sim: cannot link %s: %s\n", link.c_str(), ec.message().c_str());
      return 1;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("pty %s\n", slave_path.c_str());
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  std::string pending;
  while (!g_stop) {
    pollfd p{master, POLLIN, 0};
    const int r = ::poll(&p, 1, 200);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) continue;
    pending.append(buf, static_cast<size_t>(n));
    take_frames(pending);
  }
  if (!link.empty()) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
  }
  return 0;
}
