/*
 * Reads a practice's own wording from hand-edited text by position: a section line in brackets is
 * found, and the lines right below it fill that section's labels in a fixed order. Each candidate
 * must pass the UTF-8 check before it may replace a default.
 */
#include "records/labels.h"

#include <vector>

#include "platform/text.h"

namespace orvexa::records {

bool printable_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || c == 0xC0 || c == 0xC1 || c > 0xF4 || i + static_cast<std::size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

RecordLabels read_labels(std::string_view content) {
  RecordLabels l;
  const std::vector<std::string> lines = split_lines(content);
  auto take = [&](std::size_t at, std::initializer_list<std::string*> targets) {
    for (std::string* t : targets) {
      // A blank or rejected line still uses up its place: in MASTER, an empty second line keeps
      // the default last name and the third line still sets the first name.
      ++at;
      if (at >= lines.size()) return;
      const std::string v = trim_right(lines[at]);
      if (!v.empty() && printable_utf8(v)) *t = v;
    }
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string t = trim_right(lines[i]);
    if (t.empty() || t[0] != '[') continue;
    const std::string section = t.size() >= 2 ? to_upper(std::string_view(t).substr(1, t.size() - 2)) : std::string();
    if (section == "MASTER") take(i, {&l.owner, &l.lastname, &l.firstname});
    else if (section == "SUB") take(i, {&l.animal, &l.name, &l.species, &l.breed, &l.doctor});
  }
  return l;
}

}  // namespace orvexa::records
