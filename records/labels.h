#pragma once
// The words an installation may change for its practice ("Client" for
// "Owner", "Patient" for "Animal"): read from the labels file beside the
// program, defaults otherwise.

#include <string>
#include <string_view>

namespace orvexa::records {

inline constexpr const char* kLabelsFile = "OrvexLabels.ini";

struct RecordLabels {
  std::string owner = "Owner";
  std::string lastname = "Last Name";
  std::string firstname = "First Name";
  std::string animal = "Animal";
  std::string name = "Name";
  std::string species = "Species";
  std::string breed = "Breed";
  std::string doctor = "Doctor";
};

// Reads the labels file's text over the defaults. The file is edited by hand
// at a practice, so it may be anything: a label line that is missing, empty,
// or holds control characters or bytes that are not UTF-8 text keeps its
// default, and nothing in the file can make this fail.
RecordLabels read_labels(std::string_view content);

// True when `s` is well-formed UTF-8 without control characters.
bool printable_utf8(std::string_view s);

}  // namespace orvexa::records
