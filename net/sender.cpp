#include "net/sender.h"

#include <ctime>
#include <utility>
#include <vector>

#include "net/outbox.h"

namespace orvexa::net {

namespace fs = std::filesystem;

namespace {

std::string local_time(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
  return b;
}

}  // namespace

Sender::Sender(fs::path outbox, Endpoint to, std::function<void(const std::string&)> tell,
               std::function<std::int64_t()> now)
    : outbox_(std::move(outbox)), to_(std::move(to)), tell_(std::move(tell)), now_(std::move(now)) {}

int Sender::pause_ms(int failures_in_a_row) {
  int s = 1;
  for (int i = 1; i < failures_in_a_row && s < 60; ++i) s *= 2;
  return (s > 60 ? 60 : s) * 1000;
}

void Sender::fault(const std::string& text) {
  if (text == fault_) return;
  fault_ = text;
  tell_(text);
  write_whole(outbox_ / kStatusFile, local_time(now_()) + ": " + text + "\n");
}

void Sender::healed() {
  if (fault_.empty()) return;
  fault_.clear();
  tell_("The PACS \"" + to_.peer.ae_title + "\" takes images again");
  write_whole(outbox_ / kStatusFile, "");
}

void Sender::moved_or_told(const std::string& name, const char* folder) {
  if (auto err = move_out(outbox_, name, folder, nullptr, nullptr, &syncer_); !err) {
    stuck_.insert(name);
    tell_(name + " cannot be moved into \"" + folder + "\" (" + err.text + "); it is not sent again while this sender runs");
  }
}

void Sender::put_aside(const std::string& name, const std::string& why, unsigned status) {
  ++refused_;
  // The reason follows the file's name as stored: two refused "dental.bmp"
  // become "dental.bmp" and "dental-2.bmp", each with its own reason. The
  // file moves first, so a sender killed between the two steps leaves an
  // image without its reason, never a reason without its image.
  std::string stored;
  if (auto err = move_out(outbox_, name, kFailedFolder, &stored, kReasonSuffix); !err) {
    stuck_.insert(name);
    tell_(name + " was not sent (" + why + ") and cannot be moved into \"" + kFailedFolder + "\" (" + err.text +
          "); it is not sent again while this sender runs");
    return;
  }
  tell_(name + " was not sent and is in \"failed\"" + (stored != name ? " as " + stored : std::string()) + ": " +
        why);
  std::string side = "When: " + local_time(now_()) + "\r\nFile: " + stored + "\r\n";
  if (stored != name) side += "Queued as: " + name + "\r\n";
  side += "Why: " + why + "\r\n";
  if (status) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (int shift = 12; shift >= 0; shift -= 4) hex += digits[(status >> shift) & 0xF];
    side += "Status: " + hex + "\r\n";
  }
  if (auto err = write_in_queue_folder(outbox_, kFailedFolder, stored + kReasonSuffix, side); !err)
    tell_("the reason for " + stored + " cannot be written beside it: " + err.text);
}

void Sender::tell_skipped(const std::vector<Skipped>& skipped) {
  std::set<std::string> now;
  for (const auto& s : skipped) {
    now.insert(s.name);
    if (skipped_told_.count(s.name)) continue;
    tell_("\"" + s.name + "\" in the outbox is " + s.kind +
          ", not a file: it is not sent (put the image file itself into the outbox)");
  }
  // An entry that went away and comes back is told again.
  skipped_told_ = std::move(now);
}

// An image is sent only when both places it can go to are folders of the
// queue's own: sent to the PACS and then unable to move, it would be sent
// again by every later sender. Told once; its end too.
bool Sender::folders_usable() {
  for (const char* folder : {kSentFolder, kFailedFolder}) {
    if (auto problem = queue_folder_problem(outbox_, folder, true); !problem.empty()) {
      fault(problem + ": no image is sent until it is a folder again (they wait in the outbox)");
      blocked_ = true;
      return false;
    }
  }
  if (blocked_) {
    blocked_ = false;
    fault_.clear();
    tell_("\"sent\" and \"failed\" in the outbox are folders again; the images are sent");
    write_whole(outbox_ / kStatusFile, "");
  }
  return true;
}

Sender::Pass Sender::pass() {
  // However the pass ends, the moves it made are synced when it returns.
  struct SyncedAtEnd {
    FolderSyncer& syncer;
    ~SyncedAtEnd() { syncer.wait(); }
  } synced_at_end{syncer_};
  if (!folders_usable()) return Pass::blocked;
  std::vector<std::pair<std::string, Instance>> batch;
  std::vector<Instance> instances;
  const int refused_before = refused_;
  std::vector<Skipped> skipped;
  const auto queued = waiting(outbox_, &skipped);
  tell_skipped(skipped);
  for (const auto& w : queued) {
    if (stuck_.count(w.name)) continue;
    auto inst = read_instance(outbox_ / w.name);
    if (!inst) {
      if (!fs::exists(outbox_ / w.name)) continue;  // taken away meanwhile
      put_aside(w.name, inst.text(), 0);
      continue;
    }
    instances.push_back(*inst);
    if (StoreAssociation::contexts_needed(instances) > StoreAssociation::kMaxContexts) break;
    batch.push_back({w.name, *inst});
  }
  if (batch.empty()) return refused_ != refused_before ? Pass::progressed : Pass::idle;
  instances.resize(batch.size());
  StoreAssociation assoc;
  if (Outcome o = assoc.open(to_, instances); !o.ok()) {
    fault("The PACS cannot be reached; " + std::to_string(batch.size()) + " image(s) wait: " + o.text);
    return Pass::peer_down;
  }
  for (const auto& [name, inst] : batch) {
    const fs::path file = outbox_ / name;
    if (!fs::exists(file)) continue;
    const StoreReply r = assoc.store(file, inst);
    if (r.kind == StoreReply::stored) {
      ++sent_;
      healed();
      moved_or_told(name, kSentFolder);
    } else if (r.kind == StoreReply::refused) {
      healed();
      put_aside(name, r.text, r.status);
    } else {
      fault("Sending stopped; the images wait and are sent again: " + r.text);
      return Pass::peer_down;
    }
  }
  assoc.release();
  return Pass::progressed;
}

}  // namespace orvexa::net
