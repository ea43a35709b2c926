#include "station/import_intake.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/texts.h"
#include "platform/text.h"

namespace orvexa {

namespace {

// One message for the entries of one kind refused in a poll, not one each.
std::string gathered(const char* one, const char* several, const std::vector<std::string>& names) {
  if (names.size() == 1) return one + names[0];
  std::string text = several;
  const size_t shown = std::min<size_t>(names.size(), 10);
  for (size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

}  // namespace

ImportIntake::ImportIntake(Services services, Wanted wanted) : svc_(services), wanted_(std::move(wanted)) {}

bool ImportIntake::refused(const DirEntry& e) const {
  auto it = refused_.find(e.name);
  return it != refused_.end() && it->second.size == e.size && it->second.time == e.write_time;
}

void ImportIntake::refuse(const DirEntry& e) { refused_[e.name] = {e.size, e.write_time}; }

void ImportIntake::refuse_stem(const std::string& folder, const std::string& stem) {
  for (const DirEntry& e : svc_.files.list(folder))
    if (!e.is_folder && istarts_with(e.name, stem) && e.name.size() == stem.size() + 4) refuse(e);
}

std::vector<std::string> ImportIntake::names_to_examine(const std::string& folder, std::set<std::string>& closed) {
  // Only what changed since the last poll, and what is still settling, is
  // looked at; without change notifications the whole folder is listed.
  const auto host = svc_.files.paths().host(folder);
  std::set<std::string> names;
  std::optional<std::set<std::string>> changed;
  if (watch_.active() && watch_.folder() == host) changed = watch_.changes();
  if (!changed) {
    watch_.watch(host);  // may fail: then the folder is listed every poll
    for (const DirEntry& e : svc_.files.list_names(folder))
      if (!e.is_folder) names.insert(e.name);
  } else {
    names = std::move(*changed);
    closed = watch_.closed();
  }
  for (const auto& [name, seen] : sightings_) names.insert(name);
  std::vector<std::string> ordered;
  for (const std::string& n : names)
    if (wanted_(n)) ordered.push_back(n);
  // Name order as the folder listing gives it: case ignored.
  std::sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = to_upper(a), ub = to_upper(b);
    return ua != ub ? ua < ub : a < b;
  });
  return ordered;
}

bool ImportIntake::settled(const Sighting& seen) const {
  if (tick_ - seen.tick >= rules_.settle_polls) return true;
  return rules_.closed_settle_ms >= 0 && seen.closed_ms >= 0 &&
         svc_.loop.now_ms() - seen.closed_ms >= rules_.closed_settle_ms;
}

void ImportIntake::poll(const std::string& folder, std::int32_t min_size, const Offer& offer) {
  ++tick_;
  if (min_size != judged_min_size_) {
    for (const auto& [name, seen] : too_small_) sightings_[name] = {seen.size, seen.time, tick_ - rules_.settle_polls};
    too_small_.clear();
    judged_min_size_ = min_size;
  }
  // Watching a folder that is not there would wait for ever without a word.
  if (!svc_.files.folder_exists(folder)) {
    if (missing_told_ != folder) {
      missing_told_ = folder;
      svc_.dialogs.show_message(texts::kNoWatchedFolderPrefix + folder + texts::kNoWatchedFolderEnd);
    }
    return;
  }
  missing_told_.clear();
  std::vector<std::string> backslashed, not_plain;
  std::set<std::string> closed;
  const std::int64_t now = svc_.loop.now_ms();
  // One image per poll, in name order: the others wait for the next polls
  // instead of being backed up and dropped when the last one becomes the job.
  for (const std::string& name : names_to_examine(folder, closed)) {
    DirEntry e;
    e.name = name;
    if (!svc_.files.stat_entry(folder, e)) {
      sightings_.erase(name);
      continue;
    }
    if (auto small = too_small_.find(name);
        small != too_small_.end() && small->second.size == e.size && small->second.time == e.write_time) {
      sightings_.erase(name);
      continue;
    }
    if (e.is_folder || refused(e)) {
      sightings_.erase(name);
      continue;
    }
    if (!e.regular) {
      // A link could lead outside the data folders, a FIFO would block the
      // station: only plain files are images.
      refuse(e);
      not_plain.push_back(name);
      continue;
    }
    if (name.find('\\') != std::string::npos) {
      // A backslash separates folders in the station's paths: such a name
      // could reach outside the import folder. Told once, never taken.
      refuse(e);
      backslashed.push_back(name);
      continue;
    }
    if (name.find('"') != std::string::npos) {
      // No command line can carry a double quote: the image is renamed with
      // single quotes in their place and taken at a later poll.
      std::string renamed = name;
      std::replace(renamed.begin(), renamed.end(), '"', '\'');
      sightings_.erase(name);
      if (!svc_.files.rename(folder + "\\" + name, folder + "\\" + renamed)) {
        refuse(e);
        svc_.dialogs.show_message(texts::kErrorRenaming);
      }
      continue;
    }
    const bool closed_now = closed.count(name) > 0;
    auto seen = sightings_.find(name);
    if (seen == sightings_.end() || seen->second.size != e.size || seen->second.time != e.write_time) {
      sightings_[name] = {e.size, e.write_time, tick_, closed_now ? now : -1};
      continue;
    }
    if (closed_now && seen->second.closed_ms < 0) seen->second.closed_ms = now;
    if (!settled(seen->second)) continue;
    const bool was_closed = seen->second.closed_ms >= 0;
    sightings_.erase(seen);
    const Verdict verdict = offer(e, was_closed);
    if (verdict == Verdict::taken) break;
    if (verdict == Verdict::too_small) too_small_[name] = {e.size, e.write_time};
    else refuse(e);
  }
  if (!backslashed.empty())
    svc_.dialogs.show_message(gathered(texts::kBadImageName, texts::kBadImageNames, backslashed));
  if (!not_plain.empty())
    svc_.dialogs.show_message(gathered(texts::kNotPlainEntry, texts::kNotPlainEntries, not_plain));
}

}  // namespace orvexa
