/*
 * Runs the PACS sender as a child process and words the state of its queue. The two sides meet in
 * the outbox folder: start names it on the sender's command line, and line looks into it anew at
 * each call. What start learns (whether a PACS is configured, why it failed) stays in the members
 * until the next start, and line adds it to the queue's figures.
 */
#include "station/pacs_link.h"

#include "net/outbox.h"
#include "net/settings.h"

namespace orvexa {

Status PacsLink::start(const std::string& inst_dir) {
  // A restart begins clean: the old sender is ended before another could work on the same outbox,
  // and the earlier error and exit status are forgotten.
  stop();
  configured_ = false;
  review_ = false;
  start_error_.clear();
  ended_.reset();
  const std::string ini = inst_dir + "\\" + net::kSettingsFile;
  std::string err;
  // An empty result has two meanings, told apart by err: left empty, there is no file and start
  // succeeds without a PACS.
  const auto text = svc_.files.read_if_present(ini, &err);
  if (!text) {
    // No network settings: no PACS. Settings that are there but cannot be
    // read are told, never taken for "no PACS" in silence.
    if (!err.empty()) {
      start_error_ = "PACS settings cannot be read: " + err;
      return Status::failure("The network settings cannot be read, so no image is sent to the PACS:\n" + err,
                             Fault::io);
    }
    return {};
  }
  const auto parsed = net::parse_settings(*text);
  if (!parsed.settings.pacs.configured()) return {};
  // Set before the settings are checked, so that line still speaks when they prove unusable and
  // the queue is empty.
  configured_ = true;
  review_ = parsed.settings.review_before_sending;
  auto problems = parsed.problems;
  // Adds what is wrong with the values to what the parser found, so the window can list everything
  // at once; the status line has room for the first only.
  for (auto& p : net::problems(parsed.settings)) problems.push_back(std::move(p));
  if (!problems.empty()) {
    std::string msg = "The network settings (" + ini + ") cannot be used, so no image is sent to the PACS:";
    for (const auto& p : problems) msg += "\n" + p;
    start_error_ = "PACS settings cannot be used: " + problems.front();
    return Status::failure(msg);
  }
  const auto& paths = svc_.files.paths();
  // Both paths are quoted because they may contain blanks.
  const std::string params = "--config \"" + paths.host(ini).string() + "\" --outbox \"" +
                             paths.host(net::kOutboxDir).string() + "\"";
  Started s = svc_.processes.start(inst_dir + "\\" + kSender, params, inst_dir);
  if (!s.child) {
    start_error_ = "The PACS sender cannot be started: " + s.status.text;
    return Status::failure(start_error_, Fault::not_started);
  }
  sender_ = std::move(s.child);
  return {};
}

void PacsLink::stop() {
  if (sender_) sender_->stop();
  // With the pointer cleared, a second stop does nothing, so start and the destructor can call it
  // whatever happened before.
  sender_.reset();
}

PacsLink::Line PacsLink::line(std::int64_t now) {
  const auto look = net::look(svc_.files.paths().host(net::kOutboxDir));
  // Once an exit status is known the child is not polled again; ended_ keeps it for later calls.
  if (sender_ && !ended_) ended_ = sender_->poll();
  Line l;
  // Without a PACS the line is still shown while the outbox holds something from earlier.
  if (!configured_ && look.waiting == 0 && look.failed == 0 && look.not_files == 0 && look.blocked.empty())
    return l;
  auto images = [](int n) { return std::to_string(n) + (n == 1 ? " image" : " images"); };
  if (look.waiting == 0) l.text = "PACS: all images sent";
  else l.text = "PACS: " + images(look.waiting) + " waiting";
  // An oldest time of 0 gives no age to reckon with. With oldest at 1000, the warning begins at
  // now = 1300 and reads "5 min"; the division drops part minutes.
  if (look.waiting > 0 && look.oldest > 0 && now - look.oldest >= kLateSeconds) {
    l.warning = true;
    l.text = "PACS: " + images(look.waiting) + " waiting for " + std::to_string((now - look.oldest) / 60) +
             " min" + (look.note.empty() ? "" : " (" + look.note + ")");
  }
  if (look.failed > 0) {
    l.warning = true;
    l.text += "; " + images(look.failed) + " refused, see " + std::string(net::kOutboxDir) + "\\" +
              net::kFailedFolder;
  }
  if (look.not_files > 0) {
    // The sender names each one once; the line keeps showing that they wait for a hand.
    l.warning = true;
    l.text += "; " + std::to_string(look.not_files) + (look.not_files == 1 ? " entry" : " entries") + " in " +
              net::kOutboxDir + " not sent (no image file)";
  }
  if (!look.blocked.empty()) {
    // The sender sends nothing while the queue's own folders cannot be used.
    l.warning = true;
    l.text += "; nothing is sent: " + look.blocked;
  }
  // A start error goes before the exit status, so one cause is named, not both.
  if (!start_error_.empty()) {
    l.warning = true;
    l.text += "; " + start_error_;
  } else if (configured_ && ended_) {
    l.warning = true;
    l.text += "; the PACS sender stopped (status " + std::to_string(*ended_) + ")";
  }
  return l;
}

}  // namespace orvexa
