#pragma once
// What may name a user. A user name is a folder name on the station's paths
// and a line of "lastuser.txt", read back with trailing blanks removed; names
// starting with a dot are the hidden ones, which the user lists leave out (a
// user still being made is one). Every place that makes, copies or removes a
// user folder from a typed or listed name asks this first, so no name can
// reach outside the installation folder.

#include <string>

namespace orvexa {

// Why `name` cannot be a user, or empty when it can.
inline std::string unfit_user_name(const std::string& name) {
  if (name.empty()) return "it is empty";
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "it holds a control character";
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) return "it holds one of \\ / : * ? \" < > |";
  if (name.front() == '.') return "it begins with a dot";
  if (name.front() == ' ' || name.back() == ' ') return "it begins or ends with a blank";
  if (name.back() == '.') return "it ends with a dot";
  // One folder name: the host refuses longer ones, and says so less plainly.
  if (name.size() > 200) return "it is longer than 200 characters";
  return {};
}

}  // namespace orvexa
