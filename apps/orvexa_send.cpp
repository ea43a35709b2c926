// orvexa-send: the practice's PACS link. Sends the queue of results (a
// folder), queues a result, tests a peer and lists the worklist. See
// README.md ("Sending to the PACS") for the command line.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "net/dicom.h"
#include "net/outbox.h"
#include "net/sender.h"
#include "net/settings.h"
#include "platform/files.h"
#include "platform/stop_signals.h"

namespace {

using namespace orvexa;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: orvexa-send --config NETWORK.ini --outbox DIR [--once]\n"
    "       orvexa-send --config NETWORK.ini --outbox DIR --enqueue FILE\n"
    "       orvexa-send --config NETWORK.ini --echo [pacs|worklist]\n"
    "       orvexa-send --config NETWORK.ini --worklist [--date YYYYMMDD]\n"
    "Sends every file of the outbox to the PACS of the settings, moving each into\n"
    "\"sent\" on the PACS's success or \"failed\" (with the reason in <name>.txt) on\n"
    "its refusal; runs until stopped (--once: until nothing waits or the PACS is down).\n"
    "--enqueue takes only DICOM objects. --worklist prints one step a line, tab-separated,\n"
    "with tabs, line breaks and backslashes in values escaped as \\t \\n \\\\; it stops\n"
    "past 1000 steps or after [timeouts] worklist seconds (default 60), with status 3.\n"
    "Exit status: 0 done, 2 bad command line or settings, 3 peer or queue fault.\n";

std::int64_t now_s() { return static_cast<std::int64_t>(std::time(nullptr)); }

void say(const std::string& line) {
  std::cerr << "orvexa-send: " << line << std::endl;
}

// The settings, or nothing (told) when they cannot be used. A missing file
// (`present` false) means "no PACS" rather than a fault; one that is there
// but cannot be read (not a regular file, too large: `readable` false) is a
// fault whatever the step.
bool load(const std::string& path, net::NetworkSettings& out, bool& present, bool& readable) {
  std::string err;
  bool missing = false;
  const auto text = read_text_file(path, path, &err, &missing);
  present = !missing;
  readable = text.has_value();
  if (!text) {
    if (present) say(err);
    return !present;
  }
  auto parsed = net::parse_settings(*text);
  for (const auto& p : parsed.problems) say(path + ": " + p + "; the default is used");
  out = parsed.settings;
  const auto bad = net::problems(out);
  for (const auto& p : bad) say(path + ": " + p);
  return bad.empty();
}

// Waits `ms` or until a stop is asked; true when stopping.
bool pause_or_stop(int ms) {
  pollfd p{stop_signal_fd(), POLLIN, 0};
  const int r = ::poll(&p, 1, ms);
  return r > 0;
}

int run_sender(const net::NetworkSettings& s, const fs::path& outbox, bool once) {
  std::error_code ec;
  fs::create_directories(outbox, ec);
  if (ec) {
    say(outbox.string() + ": " + ec.message());
    return 3;
  }
  const fs::path lock_path = outbox / net::kLockFile;
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock < 0) {
    say(lock_path.string() + ": " + std::strerror(errno));
    return 3;
  }
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    say("another sender is already sending from " + outbox.string() + "; this one ends");
    return 0;
  }
  net::Sender sender(outbox, net::pacs_endpoint(s), say, now_s);
  int down = 0;
  std::int64_t last_prune = 0;
  for (;;) {
    if (now_s() - last_prune >= 3600) {
      // A "sent" that cannot be used is refused here and told by the pass.
      net::prune_sent(outbox, now_s());
      last_prune = now_s();
    }
    const auto r = sender.pass();
    if (r == net::Sender::Pass::peer_down || r == net::Sender::Pass::blocked) {
      if (once) return 3;
      if (pause_or_stop(net::Sender::pause_ms(++down))) break;
      continue;
    }
    down = 0;
    if (r == net::Sender::Pass::progressed) {
      if (pause_or_stop(0)) break;
      continue;
    }
    if (once) break;
    // Idle: the queue is looked at ten times a second (a listing of a
    // folder that holds only what waits).
    if (pause_or_stop(100)) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config, outbox, enqueue, echo_peer, date;
  bool once = false, echo = false, worklist = false, date_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--config") ok = value(config);
    else if (a == "--outbox") ok = value(outbox);
    else if (a == "--enqueue") ok = value(enqueue);
    else if (a == "--once") once = true;
    else if (a == "--date") ok = date_given = value(date);
    else if (a == "--worklist") worklist = true;
    else if (a == "--echo") {
      echo = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') echo_peer = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else ok = false;
    if (!ok) {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (config.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (date_given && !net::is_calendar_date(date)) {
    say("--date " + date + ": not a date; give the day as YYYYMMDD, for example 20240315");
    return 2;
  }
  // The sender runs until stopped and then finishes the file it is sending:
  // the stop signals are blocked and read from the fd before DCMTK is used.
  // The other modes end by themselves, and a stop ends them at once.
  if (enqueue.empty() && !echo && !worklist && !install_stop_signals())
    say(std::string("cannot watch for stop signals: ") + std::strerror(errno));
  // A file size limit is a failed write like a full disk, not a death.
  std::signal(SIGXFSZ, SIG_IGN);
  // A peer that closes the connection is a fault to report, not a death.
  std::signal(SIGPIPE, SIG_IGN);
  net::quiet_dicom_log();
  net::NetworkSettings s;
  bool present = false, readable = false;
  const bool usable = load(config, s, present, readable);
  // Nothing is known of what unreadable settings ask for, so no step
  // (queueing included) goes on as if no PACS were set up.
  if (present && !readable) return 2;

  if (!enqueue.empty()) {
    // Queued only when a PACS is set up; without one this is no fault.
    if (!present || !s.pacs.configured()) return 0;
    // Held for the operator's review: the station queues it once accepted.
    if (s.review_before_sending) return 0;
    if (outbox.empty()) {
      std::cerr << kUsage;
      return 2;
    }
    // A file the PACS cannot take is refused now, while the export that
    // made it can still say so, rather than found later in "failed".
    if (std::error_code ec; fs::is_regular_file(enqueue, ec)) {
      if (const auto inst = net::read_instance(enqueue); !inst) {
        say(enqueue + " is not queued for the PACS: " + inst.text());
        return 2;
      }
    }
    const auto q = net::enqueue(enqueue, outbox);
    if (!q) {
      say("the result cannot be queued for the PACS: " + q.text());
      return 3;
    }
    return 0;
  }
  if (!present) {
    say(config + ": no network settings");
    return 2;
  }
  if (!usable) return 2;
  if (echo) {
    const bool wl = echo_peer == "worklist";
    if (!echo_peer.empty() && echo_peer != "pacs" && !wl) {
      std::cerr << kUsage;
      return 2;
    }
    const auto o = net::echo(wl ? net::worklist_endpoint(s) : net::pacs_endpoint(s));
    (o.ok() ? std::cout : std::cerr) << o.text << '\n';
    return o.ok() ? 0 : 3;
  }
  if (worklist) {
    if (date.empty()) {
      char b[16];
      const std::time_t t = std::time(nullptr);
      std::tm tm{};
      localtime_r(&t, &tm);
      std::strftime(b, sizeof b, "%Y%m%d", &tm);
      date = b;
    }
    std::vector<net::WorklistItem> items;
    const auto o = net::find_worklist(net::worklist_endpoint(s), {date, s.modality, s.our_ae, s.station_name}, items);
    if (!o.ok()) {
      std::cerr << o.text << '\n';
      return 3;
    }
    for (const auto& w : items) std::cout << net::worklist_line(w) << '\n';
    return 0;
  }
  if (outbox.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (!s.pacs.configured()) {
    say(config + ": no PACS is set up; nothing to send to");
    return 2;
  }
  return run_sender(s, outbox, once);
}
