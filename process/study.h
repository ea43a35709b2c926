#pragma once
// The records edition's study header (written by the station for the
// scripts) as the DICOM result uses it: who owns the animal, which animal,
// the region, the technique, clinic and doctor. And the file store of the
// practice's DICOM viewer, where the export files each result.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvexa::process {

struct Study {
  std::string owner_name;  // last^first
  std::string owner_id, animal_id;
  std::string dob;         // YYYYMMDD or empty
  std::string study_date;  // YYYYMMDD or empty when the header's date could not be read
  std::string species, breed, region, description, animal_name;
  std::string kvp, mas, doctor, clinic;
  std::string exposure_ms;   // the exposure time in whole milliseconds, or empty
  std::string station_name;  // the station that took the image, or empty
  double row_mm = 0, col_mm = 0;  // 0 when not given
  std::string modality;  // "CR" or "DX"
  std::string neutered, sex;
  // From a worklist pick (each empty when the study was not scheduled):
  // the practice system's accession number and study, the requested
  // procedure and the scheduled step. `study_uid` replaces the derived one.
  std::string accession, study_uid, requested_procedure_id, requested_procedure, step_id, step_description;
  // The station edition's series of the region (one per region of a
  // visit); empty gives each image a series of its own.
  std::string series_uid;
  // The header was written for no receptor in particular ("receptor|image",
  // the station edition's): the image's receptor decides CR or DX and the
  // spacing, as for an image without a header.
  bool receptor_from_image = false;
  // What of the header was passed over, one line each, for the run's warnings.
  std::vector<std::string> warnings;
};

// Parses the header's text. Lines are "key|value" (the value runs to the
// line's end); unknown keys are passed over, missing ones stay empty. Throws
// std::runtime_error naming what is wrong when the text is no study header
// (no "patid" or "animalid" line, a modality other than CR or DX).
Study parse_study(std::string_view text);

// DICOM's Body Part Examined for a region of the chart (its defined term
// and SNOMED CT code), or null when the region is no such term.
struct BodyPart {
  const char* term;
  const char* code;
  const char* meaning;
};
const BodyPart* body_part(std::string_view region);  // null when none

// DICOM's View Position for a region whose name says how the beam passed,
// in the terms DICOM defines for quadrupeds (the objects' anatomical
// orientation): "VD", "DV", "CDCR", ..., a right lateral "LERTL" (it lies on
// its right side, the beam passing left to right), a left one "RTLEL". Null
// when the name says none, a lateral without its side, or more than one.
const char* view_position(std::string_view region);

// Text for a DICOM value in UTF-8: well-formed UTF-8 stays, any other byte
// is taken as Latin-1 (what older tables hold).
std::string to_utf8(std::string_view s);

// The study's instance UID: the same for every image of one animal's study
// on one day with one description, so they file into one study folder.
std::string study_uid(const Study& s);

// Files a DICOM result into the viewer's file store: a folder per study
// (its Study Instance UID) holding the images (named by SOP Instance UID)
// and "studyXml.xml" with the patient ID, study date, study time and study
// description in the markers the export window reads. Every file is written
// beside its target and renamed into place. Throws on any failure, and
// before anything is written when either UID is not well formed or the
// study's entry in the store is not a folder itself (a link is never
// followed). Returns notes on entries of the study folder that were passed
// over (links and other non-files named like images).
std::vector<std::string> file_into_store(const std::string& dicom, const std::string& store_root);

// The text of "studyXml.xml" for one study (pure, for tests).
std::string study_xml(const std::string& study_uid, const std::string& patient_id, const std::string& date,
                      const std::string& time, const std::string& description,
                      const std::vector<std::string>& images);

}  // namespace orvexa::process
