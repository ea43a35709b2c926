/*
 * Keeps one item per result, logs the operator's verdict on it and, when results are held for
 * review, queues accepted files for the PACS or moves rejected ones aside. result_made() adds the
 * item, result_exported() records its DICOM file, and accept() or reject() settles the decision.
 * Verdict and export may come in either order: both paths end in act(), which does nothing until
 * the item has both. Items are only ever appended, so an index handed to on_result stays valid for
 * the later verdict.
 */
#include "station/review_desk.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/texts.h"
#include "net/dicom.h"
#include "net/outbox.h"
#include "platform/text.h"

namespace orvexa {

namespace {

// Written out by hand in the enum's order: a new RejectReason reaches callers of reject_reasons()
// only once it is added here as well.
constexpr std::array kReasons = {RejectReason::positioning, RejectReason::motion,   RejectReason::underexposed,
                                 RejectReason::overexposed, RejectReason::artefact, RejectReason::equipment,
                                 RejectReason::other};

std::string number(std::optional<double> v, const char* format) {
  // A missing, infinite or NaN value becomes an empty string, which leaves its log field empty
  // instead of printing "nan".
  if (!v || !std::isfinite(*v)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, format, *v);
  return buf;
}

// The deviation index as shown beside the picture: one decimal, signed, and
// never "-0.0".
std::string deviation(std::optional<double> di) {
  if (!di || !std::isfinite(*di)) return {};
  // -0.04 would print as "-0.0" and 0.04 as "+0.0"; both become "0.0". From 0.05 on the sign is
  // kept: 0.05 gives "+0.1".
  if (std::abs(*di) < 0.05) return "0.0";
  return number(di, "%+.1f");
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::span<const RejectReason> reject_reasons() { return kReasons; }

const char* word(Decision d) {
  switch (d) {
    case Decision::accepted: return "accepted";
    case Decision::rejected: return "rejected";
    case Decision::pending: break;
  }
  return "pending";
}

const char* word(RejectReason r) {
  switch (r) {
    case RejectReason::positioning: return "positioning";
    case RejectReason::motion: return "motion";
    case RejectReason::underexposed: return "underexposed";
    case RejectReason::overexposed: return "overexposed";
    case RejectReason::artefact: return "artefact";
    case RejectReason::equipment: return "equipment";
    case RejectReason::other: break;
  }
  return "other";
}

std::string exposure_log_line(const ExposureRecord& r) {
  // Only a rejection carries a reason. Other lines keep the field but leave it empty, so the
  // number of fields is the same for each decision; a pending line without text ends in
  // "pending||".
  const std::string reason = r.decision == Decision::rejected && r.reason ? word(*r.reason) : "";
  std::string line;
  for (const std::string* v : {&r.time, &r.user, &r.species, &r.region, &r.size, &r.receptor, &r.kvp, &r.mas, &r.ei,
                               &r.di}) {
    line += bar_field(*v);
    line += '|';
  }
  line += word(r.decision);
  line += '|' + reason + '|' + bar_field(r.text) + '\n';
  return line;
}

ReviewDesk::ReviewDesk(Edition edition, Services services, const Session& session)
    : edition_(edition), svc_(services), session_(session) {}

void ReviewDesk::configure(bool pacs, bool review_before_sending) {
  pacs_ = pacs;
  review_ = review_before_sending;
}

void ReviewDesk::result_made(const std::string& name, const std::string& picture, ExposureRecord base) {
  Item it;
  it.name = name;
  it.picture = picture;
  // If the facts cannot be read the item is still added, with default facts.
  if (auto f = review::read_facts(svc_.files.paths().host(picture))) it.facts = *f;
  base.ei = number(it.facts.ei, "%.0f");
  base.di = deviation(it.facts.di);
  base.decision = Decision::pending;
  it.record = std::move(base);
  // A DICOM result names its study; a TIFF result does not, and stays with
  // the study shown.
  if (!it.facts.study_uid.empty() && it.facts.study_uid != study_) {
    study_ = it.facts.study_uid;
    // Taken before the push, so this is the index of the item about to be added, the first of the
    // new study.
    study_begin_ = items_.size();
  }
  items_.push_back(std::move(it));
  if (on_result) on_result(items_.size() - 1);
}

void ReviewDesk::result_exported(const std::string& name) {
  // Searches from the newest item back and skips those already exported, so a job name used twice
  // matches its latest result still waiting for an export.
  for (auto i = items_.size(); i-- > 0;) {
    Item& it = items_[i];
    if (it.name != name || !it.exported.empty()) continue;
    it.exported = std::string(texts::kImagesDir) + "\\" + name + ".dcm";
    // The import folder's result is cleaned away after the export; the
    // images folder keeps the copy the pane shows from now on.
    if (it.record.decision != Decision::rejected || !holds_for_review())
      it.picture = std::string(texts::kImagesDir) + "\\" + name + (edition_ == Edition::records ? ".dcm" : ".tif");
    if (auto st = act(it); !st && on_fault) on_fault(st);
    return;
  }
}

Status ReviewDesk::accept(std::size_t index) {
  // An unknown index or an already decided item counts as success and changes nothing, so a
  // repeated click adds no second log line.
  if (index >= items_.size() || items_[index].record.decision != Decision::pending) return {};
  Item& it = items_[index];
  it.record.decision = Decision::accepted;
  it.record.reason.reset();
  it.record.text.clear();
  Status logged = append(it.record);
  // Set even when the append failed: the failure goes back to the caller, and close() does not
  // write this record again.
  it.logged = true;
  Status done = act(it);
  // If both steps fail, the caller hears of the queue or move failure rather than the log's.
  return done ? logged : done;
}

Status ReviewDesk::reject(std::size_t index, RejectReason reason, const std::string& text) {
  if (index >= items_.size() || items_[index].record.decision != Decision::pending) return {};
  Item& it = items_[index];
  it.record.decision = Decision::rejected;
  it.record.reason = reason;
  it.record.text = text;
  Status logged = append(it.record);
  it.logged = true;
  Status done = act(it);
  return done ? logged : done;
}

void ReviewDesk::close() {
  for (Item& it : items_)
    if (!it.logged) {
      append(it.record);
      it.logged = true;
    }
}

Status ReviewDesk::act(Item& it) {
  // A verdict given before the export stops here; result_exported() calls again once the file is
  // known. With nothing held for review, the verdict stays a log entry.
  if (!holds_for_review() || it.exported.empty()) return {};
  if (it.record.decision == Decision::accepted && !it.queued) {
    const auto file = svc_.files.paths().host(it.exported);
    // The file must read as a DICOM instance before it is queued, so an unreadable one is reported
    // here and never reaches the outbox.
    if (const auto inst = net::read_instance(file); !inst)
      return Status::failure(it.exported + " is not queued for the PACS: " + inst.text(), Fault::local);
    const auto q = net::enqueue(file, svc_.files.paths().host(net::kOutboxDir));
    if (!q) return Status::failure(it.name + " cannot be queued for the PACS: " + q.text(), q.fault());
    it.queued = true;
    return {};
  }
  if (it.record.decision == Decision::rejected) return move_rejected(it);
  return {};
}

// The result's files in the images folder go together under one free name
// ("-2", "-3" ... when the name is taken), with "<name>.txt" saying why.
Status ReviewDesk::move_rejected(Item& it) {
  if (auto st = svc_.files.make_folder(kRejectedDir); !st) return st;
  const std::string from = std::string(texts::kImagesDir) + "\\" + it.name;
  const std::string to = std::string(kRejectedDir) + "\\";
  std::string stem = it.name;
  // The stem must be free for all three extensions, so that the files and their note share one
  // name. If only "A.txt" is there, "A" is passed over and "A-2" tried next.
  for (int i = 2; svc_.files.exists(to + stem + ".dcm") || svc_.files.exists(to + stem + ".tif") ||
                  svc_.files.exists(to + stem + ".txt");
       ++i)
    stem = it.name + "-" + std::to_string(i);
  bool moved = false;
  for (const char* ext : {".dcm", ".tif"}) {
    if (!svc_.files.file_exists(from + ext)) continue;
    if (auto st = svc_.files.rename(from + ext, to + stem + ext); !st) return st;
    moved = true;
    if (folder_of(it.picture) == texts::kImagesDir) it.picture = to + stem + ext;
  }
  // One of the two files is enough; with neither there is a failure and no note is written.
  if (!moved) return Status::failure(it.name + ": no result to put aside in " + std::string(texts::kImagesDir), Fault::io);
  // The time is the record's own, set when the result was made, not the moment of the rejection.
  std::string why = it.record.time + " " + it.name + " rejected by " + it.record.user + ": " +
                    word(it.record.reason.value_or(RejectReason::other));
  if (!it.record.text.empty()) why += ": " + it.record.text;
  return svc_.files.write_atomic(to + stem + ".txt", join_crlf({why}));
}

Status ReviewDesk::append(const ExposureRecord& r) {
  const auto path = svc_.files.paths().host(session_.inst_dir + "\\" + kExposureLog);
  const std::string line = exposure_log_line(r);
  // One write of the whole line on an append-only descriptor: lines of two
  // stations sharing the folder never interleave.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Status::failure(Files::error_text("write", path.string(), errno), Fault::io);
  const ssize_t n = ::write(fd, line.data(), line.size());
  // Saved at once, because close() may overwrite errno before the message is built.
  const int err = errno;
  ::close(fd);
  // A short write sets no errno, so it is reported as a full disk (ENOSPC); a negative count
  // reports the saved error.
  if (n != static_cast<ssize_t>(line.size()))
    return Status::failure(Files::error_text("write", path.string(), n < 0 ? err : ENOSPC), Fault::io);
  return {};
}

}  // namespace orvexa
