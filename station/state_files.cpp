// "lastuser.txt" and "lastset.txt": what the station remembers between runs.

#include <algorithm>

#include "core/flag_words.h"
#include "platform/text.h"
#include "station/form1.h"

namespace orvexa {

namespace {

// Where a window may be put when no screen is known (a view that did not say,
// a test): larger than any desk screen, small enough to cost nothing.
constexpr int kNoScreenExtent = 8192;

// The file is outside input: a size or place far beyond the screens would cost
// memory for a window nobody can see, and be written back as it was. Keep the
// window on the screens' area and never below the design size the area allows.
void keep_on_screens(WindowModel& w, int design_width, int design_height) {
  const ScreenArea a = w.screen_area.empty() ? ScreenArea{0, 0, kNoScreenExtent, kNoScreenExtent} : w.screen_area;
  w.width = std::clamp(w.width, std::min(design_width, a.width), a.width);
  w.height = std::clamp(w.height, std::min(design_height, a.height), a.height);
  w.left = std::clamp(w.left, a.left, a.left + (a.width - w.width));
  w.top = std::clamp(w.top, a.top, a.top + (a.height - w.height));
}

}  // namespace

void TForm1::read_lastuser(const std::string& content) {
  const auto lines = split_lines(content);
  if (lines.empty()) return;
  const std::string name = trim_right(lines[0]);
  cb_user.select(name);  // a user that is no longer a folder leaves the first one selected
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string key;
    if (!parse_key_line(lines[i], key)) continue;
    auto value = [&]() -> std::string {
      // Known keys take the next line as their value; unknown ones leave it
      // to be read as an ordinary line.
      ++i;
      return i < lines.size() ? lines[i] : std::string();
    };
    if (key == "ISOADJ") bu_density.set_index(read_int(trim_right(value())));
    else if (key == "KVPADJ") bu_kvp.set_index(read_int(trim_right(value())));
    else if (key == "WIDTH") window.width = read_int(value());
    else if (key == "HEIGHT") window.height = read_int(value());
    else if (key == "LEFT") window.left = read_int(value());
    else if (key == "TOP") window.top = read_int(value());
    // Unlike the settings file's flags, anything but "NO" leaves the link on.
    else if (key == "IMAGEPRO") cb_ijon.checked = value() != kYesNo.off;
    else if (key == "CRVOLT") {
      ed_adjvolt.text = value();
      sl_adjvolt.set(read_real(ed_adjvolt.text));
    } else if (edition() == Edition::records && key == "OWNER") session_.cur_owner_id = value();
    else if (edition() == Edition::records && key == "ANIMAL") session_.cur_animal_id = value();
  }
  keep_on_screens(window, kDesignWidth, kDesignHeight);
}

std::string TForm1::lastuser_text() const {
  std::vector<std::string> l = {
      session_.user_name,
      "[ISOADJ]", std::to_string(bu_density.item_index),
      "[KVPADJ]", std::to_string(bu_kvp.item_index),
      "[WIDTH]", std::to_string(window.width),
      "[HEIGHT]", std::to_string(window.height),
      "[LEFT]", std::to_string(window.left),
      "[TOP]", std::to_string(window.top),
      "[IMAGEPRO]", flag_text(cb_ijon.checked),
      "[CRVOLT]", ed_adjvolt.text,
  };
  if (edition() == Edition::records) {
    l.insert(l.end(), {"[OWNER]", session_.cur_owner_id, "[ANIMAL]", session_.cur_animal_id});
  }
  return join_crlf(l);
}

void TForm1::read_lastset(const std::string& content) {
  const auto lines = split_lines(content);
  if (edition() == Edition::records) {
    // One line: the species index, a blank, the region index.
    if (lines.empty()) return;
    const std::string& l = lines[0];
    const int species = read_int(l);
    const size_t blank = l.find(' ', l.find_first_not_of(' '));
    const int region = blank == std::string::npos ? -1 : read_int(std::string_view(l).substr(blank));
    if (species >= 0 && species < static_cast<int>(cb_species.items.size())) cb_species.item_index = species;
    re_set();
    if (region >= 0 && region < static_cast<int>(cb_region.items.size())) cb_region.item_index = region;
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string key;
    if (!parse_key_line(lines[i], key)) continue;
    auto value = [&]() -> std::string {
      ++i;
      return i < lines.size() ? lines[i] : std::string();
    };
    if (key == "SPECIES") {
      const int idx = read_int(value());
      if (idx >= 0 && idx < static_cast<int>(cb_species.items.size())) cb_species.item_index = idx;
    } else if (key == "REGION") {
      const int idx = read_int(value());
      session_.pick_on = true;
      re_set();
      if (idx >= 0 && idx < static_cast<int>(cb_region.items.size())) cb_region.item_index = idx;
      if (edition() != Edition::earlier) session_.pick_on = false;
      te_set();
    } else if (key == "SIZE") {
      const std::string size = value();
      const std::uint32_t picked = tables.tech.active() ? tables.tech.recno() : 0;
      tech_first();
      bool found = tech_size() == size;
      while (!found && tech_next()) found = tech_size() == size;
      if (!found) tech_first();
      // The walk ran without picking (the earlier build picks each row it
      // passes): the row the grid now stands on must also be the one the
      // console, the generator and the recipe have.
      if (!session_.pick_on && tables.tech.active() && tables.tech.recno() != picked) te_pick();
    }
  }
}

std::string TForm1::lastset_text() {
  if (edition() == Edition::records)
    return join_crlf({std::to_string(cb_species.item_index) + " " + std::to_string(cb_region.item_index)});
  return join_crlf({"[SPECIES]", std::to_string(cb_species.item_index), "[REGION]",
                    std::to_string(cb_region.item_index), "[SIZE]", tech_size()});
}

}  // namespace orvexa
