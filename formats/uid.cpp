#include "formats/uid.h"

#include <algorithm>

namespace orvexa::formats {

std::string uid_fault(std::string_view uid) {
  if (uid.empty()) return "is empty";
  if (uid.size() > kMaxUidLength) return "is longer than " + std::to_string(kMaxUidLength) + " characters";
  if (!std::all_of(uid.begin(), uid.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
    return "holds a character other than digits and dots";
  for (std::size_t start = 0;;) {
    const std::size_t dot = std::min(uid.find('.', start), uid.size());
    const std::string_view part = uid.substr(start, dot - start);
    if (part.empty()) return "has an empty component";
    if (part.size() > 1 && part.front() == '0') return "has a component with a leading zero";
    if (dot == uid.size()) return {};
    start = dot + 1;
  }
}

std::string uid_shown(std::string_view uid) {
  std::string out(uid.substr(0, kMaxUidLength));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (uid.size() > kMaxUidLength) out += "...";
  return out;
}

}  // namespace orvexa::formats
