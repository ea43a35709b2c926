#pragma once
// The study header file: the current owner, animal, region and technique for
// the processing scripts, which turn them into the DICOM result's patient and
// study. Seventeen "key|value" lines, CR LF, then the lines of a step picked
// from the practice's worklist and the exposure time and station name, each
// only when it has a value.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/texts.h"

namespace orvexa::records {

inline constexpr const char* kHeaderFile = texts::kStudyHeaderFile;
inline constexpr const char* kPixelSpacingLine = "pixelspacing|0.06172\\0.06172";

struct StudyFacts {
  std::string last_name, first_name, owner_id;  // the current owner
  std::string animal_id, dob, species, breed, animal_name, doctor, sex, neutered;  // the current animal
  std::string region;  // the region list's text as shown
  std::string kvp, mas;  // the console's panels as shown
  std::string clinic;
  std::string exposure_ms;   // the console's time in milliseconds; empty when not known
  std::string station_name;  // the station as the results name it
  bool cr_present = false;
  std::string study_date;  // short_date() of today
  // A step picked from the worklist (empty otherwise).
  std::string accession, study_uid, requested_procedure_id, requested_procedure, step_id, step_description;
  // The station edition's series of the region picked (empty otherwise).
  std::string series_uid;
  // The station edition's header is written for whatever receptor takes the
  // next image: the image's own receptor then decides CR or DX and the
  // pixel spacing ("receptor|image").
  bool receptor_from_image = false;
};

// The date as the station's short date format: month/day/year, no leading
// zeros, four-digit year ("7/4/2026"), whatever the host's own locale says,
// so the scripts always read the same form.
std::string short_date(const std::tm& day);

// A value as it may go into a line: "|" would split the line and a line
// break would add one, so "|" becomes "/" and every control character
// (CR and LF among them) a blank.
std::string header_value(std::string_view v);

std::vector<std::string> header_lines(const StudyFacts& f);
std::string header_text(const StudyFacts& f);  // the lines, each ended by CR LF

}  // namespace orvexa::records
