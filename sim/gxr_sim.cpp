// orvexa-sim gxr: the GXR generator's interface program as the station sees
// it. It listens on 127.0.0.1:5000, answers each console datagram with a
// console report of what it accepted (clamped to its own limits), answers a
// prep with status 1 and, after a delay, 3, and an exposure with 7, 15 and
// then 0. Every datagram in and out is printed in hex.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>

#include "devices/gxr/protocol.h"
#include "platform/event_loop.h"
#include "platform/udp.h"
#include "sims.h"

namespace {

namespace gxr = orvexa::devices::gxr;
using orvexa::LoopbackUdp;

// Reads its options once, then runs a single-threaded loop around one UDP socket and a queue of
// timed replies. Each pass sends the replies that have come due, waits for a datagram no longer
// than the next reply allows, decodes what came in and queues the answers. Handlers never send
// directly: even an immediate answer goes through the queue with delay 0 and leaves on the next
// pass. The signal handler only sets a flag, which the loop tests between passes.
volatile std::sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

struct Options {
  int port = 5000;
  int prep_ms = 1500;    // status 1 to status 3
  int expose_ms = 300;   // status 7 to 15, and 15 to 0
  int kv_min = 40, kv_max = 150;
  int ma_max = 16, time_max = 37;
};

const char* const kHelp =
    "usage: orvexa-sim gxr [--port N] [--prep-ms MS] [--expose-ms MS]\n"
    "                      [--kv MIN-MAX] [--ma-max INDEX] [--time-max INDEX]\n"
    "Listens on 127.0.0.1:PORT (5000) like the GXR interface program and answers\n"
    "the station at the port it sent from. Console values are clamped to the\n"
    "limits (kVp 40-150, mA step 0-16, time step 0-37) before they are reported\n"
    "back. A prep is answered with status 1, then 3 after --prep-ms (1500); an\n"
    "exposure with 7, then 15 and 0 each after --expose-ms (300); a cancel with 0.\n"
    "Every datagram is printed in hex, received ones with \"<-\", sent ones with \"->\".\n";

// Accepts the text only if strtol consumed all of it and the value lies in lo..hi, so "12x" and an
// empty string fail. An overflowing number saturates at the limits of long and fails the range
// test. On failure out keeps its old value.
bool number(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// Splits at the first dash: "40-150" gives 40 and 150. A leading minus leaves the first half empty
// and is refused. The outputs may already be changed when this returns false, so the caller must
// not go on with them.
bool range(const char* text, int lo, int hi, int& a, int& b) {
  const char* dash = std::strchr(text, '-');
  if (!dash) return false;
  const std::string first(text, dash);
  return number(first.c_str(), lo, hi, a) && number(dash + 1, lo, hi, b) && a <= b;
}

std::string describe(const gxr::Request& r) {
  switch (r.kind) {
    case gxr::Request::Kind::console:
      return "console " + std::to_string(r.kv) + " kVp, mA step " + std::to_string(r.ma_index) + ", time step " +
             std::to_string(r.time_index);
    case gxr::Request::Kind::command: {
      if (r.command != gxr::kControl) return "unknown command " + std::to_string(r.command);
      switch (r.argument) {
        case gxr::kPrep: return "prep";
        case gxr::kExpose: return "expose";
        case gxr::kCancel: return "cancel";
        case gxr::kCancelSecond: return "cancel (second)";
        default: return "control, unknown argument " + std::to_string(r.argument);
      }
    }
    case gxr::Request::Kind::invalid:
      break;
  }
  return "bad datagram";
}

// One reply waiting to be sent. due is in milliseconds of the steady clock, port is the sender
// being answered, and what is the text logged beside the hex.
struct Pending {
  std::int64_t due;
  std::uint16_t port;
  gxr::Datagram datagram;
  std::string what;
};

}  // namespace

int run_gxr_sim(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // v is null after the last argument; ok is then false and the && in each branch keeps the
    // parsers from being handed a null pointer.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = v != nullptr;
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (a == "--port") {
      ok = ok && number(v, 1, 65535, o.port);
    } else if (a == "--prep-ms") {
      ok = ok && number(v, 0, 600000, o.prep_ms);
    } else if (a == "--expose-ms") {
      ok = ok && number(v, 0, 600000, o.expose_ms);
    } else if (a == "--kv") {
      ok = ok && range(v, 0, 255, o.kv_min, o.kv_max);
    } else if (a == "--ma-max") {
      ok = ok && number(v, 0, 255, o.ma_max);
    } else if (a == "--time-max") {
      ok = ok && number(v, 0, 255, o.time_max);
    } else {
      std::cerr << "orvexa-sim gxr: unknown option: " << a << '\n' << kHelp;
      return 2;
    }
    if (!ok) {
      std::cerr << "orvexa-sim gxr: " << a << ": missing or bad value\n";
      return 2;
    }
    // Steps over the value just read, since every option that gets here takes one.
    ++i;
  }

  std::signal(SIGTERM, on_stop);
  std::signal(SIGINT, on_stop);
  std::signal(SIGPIPE, SIG_IGN);

  orvexa::VirtualClock unused_loop;  // the socket is polled here, never listened to
  // The cast loses nothing, as --port was held to 1-65535.
  LoopbackUdp udp(unused_loop, static_cast<std::uint16_t>(o.port), 0);
  if (const std::string err = udp.open(nullptr); !err.empty()) {
    std::cerr << "orvexa-sim gxr: " << err << '\n';
    return 1;
  }
  std::cout << "orvexa-sim gxr: listening on 127.0.0.1:" << o.port << std::endl;

  // The steady clock keeps the delays right when the system time is changed.
  const auto now = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  };
  std::deque<Pending> pending;
  auto schedule = [&](std::int64_t delay, std::uint16_t port, const gxr::Datagram& d, std::string what) {
    Pending p{now() + delay, port, d, std::move(what)};
    auto at = pending.begin();
    while (at != pending.end() && at->due <= p.due) ++at;
    pending.insert(at, std::move(p));
  };

  while (!g_stop) {
    while (!pending.empty() && pending.front().due <= now()) {
      const Pending p = pending.front();
      pending.pop_front();
      const std::string err = udp.send_to(p.port, p.datagram);
      std::cout << "-> " << gxr::hex(p.datagram) << "  " << p.what << (err.empty() ? "" : "  (" + err + ")")
                << std::endl;
    }
    // The 200 ms cap bounds how long a stop request can go unnoticed. A reply 300 ms away is
    // reached by waiting 200 and then about 100; one already overdue gives a wait of 0.
    int wait = 200;
    if (!pending.empty())
      wait = static_cast<int>(std::clamp<std::int64_t>(pending.front().due - now(), 0, wait));
    auto in = udp.receive(wait, 65535);
    if (!in) continue;
    const gxr::Request r = gxr::decode_request(in->bytes);
    std::cout << "<- " << gxr::hex(in->bytes) << "  " << describe(r) << std::endl;
    const std::uint16_t to = in->from_port;
    if (r.kind == gxr::Request::Kind::console) {
      const int kv = std::clamp(r.kv, o.kv_min, o.kv_max);
      const int ma = std::min(r.ma_index, o.ma_max);
      const int time = std::min(r.time_index, o.time_max);
      schedule(0, to, gxr::console_report(kv, ma, time),
               "console report " + std::to_string(kv) + " " + std::to_string(ma) + " " + std::to_string(time));
    } else if (r.kind == gxr::Request::Kind::command && r.command == gxr::kControl) {
      auto status = [&](std::int64_t delay, int value) {
        schedule(delay, to, gxr::status_report(value), "status " + std::to_string(value));
      };
      switch (r.argument) {
        case gxr::kPrep:
          // Drops the steps of an earlier sequence, so its late statuses cannot mix with the new
          // one. The queue is shared, so replies waiting for another port go too.
          pending.clear();
          status(0, gxr::kPrepping);
          status(o.prep_ms, gxr::kPrepped);
          break;
        case gxr::kExpose:
          pending.clear();
          status(0, gxr::kExposing);
          status(o.expose_ms, gxr::kExposed);
          // Counted from the command, not from the status before it: with 300 ms, 15 is due at 300
          // and 0 at 600.
          status(2LL * o.expose_ms, gxr::kIdle);
          break;
        case gxr::kCancel:
          pending.clear();
          status(0, gxr::kIdle);
          break;
        // The second cancel and unknown arguments get no reply and leave the queue as it is.
        default:
          break;
      }
    }
  }
  std::cout << "orvexa-sim gxr: stopped" << std::endl;
  return 0;
}
