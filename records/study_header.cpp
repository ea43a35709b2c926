/*
 * Turns a StudyFacts into the text of the study header. header_lines builds the lines in a fixed
 * order and header_text joins them, so callers fill in the facts first and then need only
 * header_text. Text copied from the facts passes through header_value, which keeps one value from
 * becoming two fields or two lines.
 */
#include "records/study_header.h"

#include <utility>

#include "platform/text.h"

namespace orvexa::records {

std::string short_date(const std::tm& day) {
  // tm_mon counts from 0 and tm_year from 1900, so month 6, day 4 and year 126 give "7/4/2026".
  return std::to_string(day.tm_mon + 1) + "/" + std::to_string(day.tm_mday) + "/" + std::to_string(day.tm_year + 1900);
}

std::string header_value(std::string_view v) { return bar_field(v); }

std::vector<std::string> header_lines(const StudyFacts& f) {
  const auto v = [](std::string_view s) { return header_value(s); };
  // An unknown birth date goes out as eight blanks, the width of YYYYMMDD.
  const std::string dob = f.dob.empty() ? std::string(8, ' ') : f.dob;
  // The region is upper-cased on its own line but stays as shown inside studydesc, as in
  // "Canine:Rex:Chest".
  std::vector<std::string> lines = {
      "patname|" + v(f.last_name) + "^" + v(f.first_name),
      "patid|" + v(f.owner_id),
      "animalid|" + v(f.animal_id),
      "patdob|" + v(dob),
      "studydt|" + v(f.study_date),
      "species|" + v(f.species),
      "breed|" + v(f.breed),
      "region|" + v(to_upper(f.region)),
      "studydesc|" + v(f.species) + ":" + v(f.animal_name) + ":" + v(f.region),
      "kvp|" + v(f.kvp),
      "mas|" + v(trim(f.mas)),
      "doctor|" + v(f.doctor),
      "clinic|" + v(f.clinic.empty() ? std::string("Not entered") : f.clinic),
      kPixelSpacingLine,
      std::string("modality|") + (f.cr_present ? "CR" : "DX"),
      std::string("neutered|") + (f.neutered == "Y" ? "ALTERED" : "UNALTERED"),
      "sex|" + v(f.sex),
  };
  const std::pair<const char*, const std::string*> picked[] = {
      {"accession|", &f.accession}, {"studyuid|", &f.study_uid},         {"seriesuid|", &f.series_uid},
      {"reqprocid|", &f.requested_procedure_id},
      {"reqproc|", &f.requested_procedure}, {"spsid|", &f.step_id}, {"spsdesc|", &f.step_description}};
  for (const auto& [key, value] : picked)
    if (!value->empty()) lines.push_back(key + v(*value));
  // Added beside the modality and pixelspacing lines, which are written either way.
  if (f.receptor_from_image) lines.push_back("receptor|image");
  if (!f.exposure_ms.empty()) lines.push_back("exptime|" + v(f.exposure_ms));
  if (!f.station_name.empty()) lines.push_back("station|" + v(f.station_name));
  return lines;
}

std::string header_text(const StudyFacts& f) { return join_crlf(header_lines(f)); }

}  // namespace orvexa::records
