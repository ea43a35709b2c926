#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcwcache.h>
#include <dcmtk/dcmdata/dcpixel.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <tuple>

#include "platform/text.h"

#include "process/file_readers.h"
#include "process/writers.h"

namespace orvexa::process {
namespace {

std::string uid(const char* root) {
  char buf[100];
  return dcmGenerateUniqueIdentifier(buf, root);
}

// DCMTK writes into the OutputFile, so the file it writes is the temporary
// the writer created and a failure keeps the system's reason.
class FileConsumer : public DcmConsumer {
 public:
  explicit FileConsumer(OutputFile& out) : out_(out) {}
  OFBool good() const override { return status_.good(); }
  OFCondition status() const override { return status_; }
  OFBool isFlushed() const override { return OFTrue; }
  offile_off_t avail() const override { return offile_off_t{1} << 30; }
  offile_off_t write(const void* buf, offile_off_t n) override {
    if (status_.bad() || n <= 0) return 0;
    if (!out_.write(buf, static_cast<std::size_t>(n))) {
      status_ = EC_InvalidStream;
      return 0;
    }
    return n;
  }
  void flush() override {}

 private:
  OutputFile& out_;
  OFCondition status_ = EC_Normal;
};

class FileStream : public DcmOutputStream {
 public:
  // The base only keeps the pointer until the consumer exists.
  explicit FileStream(OutputFile& out) : DcmOutputStream(&consumer_), consumer_(out) {}
  ~FileStream() override { flush(); }  // while the consumer still exists

 private:
  FileConsumer consumer_;
};

std::string now_stamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// A value of a text VR: UTF-8, no control characters, no backslash (the
// value separator), at most `max` characters.
std::string text_value(std::string_view v, std::size_t max) {
  std::string u = to_utf8(v);
  for (char& c : u) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) c = ' ';
    if (c == '\\') c = '/';
  }
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < u.size() && chars < max; ++chars) {
    std::size_t n = 1;
    while (i + n < u.size() && (static_cast<unsigned char>(u[i + n]) & 0xC0) == 0x80) ++n;
    out.append(u, i, n);
    i += n;
  }
  return trim(out);
}

// One component of a person name: no component or group separators in it.
std::string name_part(std::string_view v) {
  std::string t = text_value(v, 30);
  for (char& c : t)
    if (c == '^' || c == '=') c = ' ';
  return trim(t);
}

std::string person_name(std::string_view family, std::string_view given) {
  const std::string f = name_part(family), g = name_part(given);
  return g.empty() ? f : f + "^" + g;
}

// A decimal string of a number the header gives as shown; empty when it is none.
std::string decimal(std::string_view shown) {
  const std::string t = trim(shown);
  if (t.empty() || t.size() > 16) return {};
  bool dot = false, digit = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !dot) dot = true;
    else return {};
  }
  return digit ? t : std::string();
}

// Whether the header names a patient: the station edition's without a
// worklist pick names none.
bool names_patient(const Study& st) {
  const std::string name = trim(st.owner_name);
  return !st.owner_id.empty() || !st.animal_id.empty() || !(name.empty() || name == "^");
}

void put_study(DcmDataset* ds, const Study& st, const std::function<void(const DcmTagKey&, const std::string&)>& put,
               bool& ok) {
  const std::size_t caret = st.owner_name.find('^');
  const std::string owner_last = st.owner_name.substr(0, caret);
  const std::string owner_first = caret == std::string::npos ? std::string() : st.owner_name.substr(caret + 1);
  // The animal is the patient: its name after the owner's family name, its
  // ID after the owner's, so the owner's studies are found by the owner ID.
  // A header that names nobody (the station edition's without a pick)
  // leaves the patient the tool was given.
  if (names_patient(st)) {
    put(DCM_PatientName, person_name(owner_last, st.animal_name));
    put(DCM_PatientID, text_value(st.owner_id + st.animal_id, 64));
  }
  put(DCM_PatientBirthDate, st.dob);
  put(DCM_PatientSex, st.sex == "M" || st.sex == "F" ? st.sex : std::string());
  put(DCM_PatientSpeciesDescription, text_value(st.species, 64));
  put(DCM_PatientBreedDescription, text_value(st.breed, 64));
  put(DCM_PatientSexNeutered, st.neutered == "ALTERED" ? "ALTERED" : "UNALTERED");
  put(DCM_ResponsiblePerson, person_name(owner_last, owner_first));
  // The role is for a person named: an owner left unnamed has none.
  if (!person_name(owner_last, owner_first).empty()) put(DCM_ResponsiblePersonRole, "OWNER");
  put(DCM_ResponsibleOrganization, "");
  ok = ok && ds->insertEmptyElement(DCM_PatientBreedCodeSequence).good();
  ok = ok && ds->insertEmptyElement(DCM_BreedRegistrationSequence).good();
  DcmItem* other = nullptr;
  if (!st.owner_id.empty())
    ok = ok && ds->findOrCreateSequenceItem(DCM_OtherPatientIDsSequence, other, 0).good() && other;
  if (other) {
    ok = ok && other->putAndInsertString(DCM_PatientID, text_value(st.owner_id, 64).c_str()).good();
    ok = ok && other->putAndInsertString(DCM_TypeOfPatientID, "TEXT").good();
  }
  put(DCM_StudyDescription, text_value(st.description, 64));
  put(DCM_SeriesDescription, text_value(st.region, 64));
  put(DCM_InstitutionName, text_value(st.clinic, 64));
  if (!st.station_name.empty()) put(DCM_StationName, text_value(st.station_name, 16));
  // The doctor is typed as one text: all of it the family name, with the
  // component separator that marks the value as a structured name.
  const std::string doctor = name_part(st.doctor);
  put(DCM_ReferringPhysicianName, doctor.empty() ? doctor : doctor + "^");
  put(DCM_KVP, decimal(st.kvp));
  if (const std::string mas = decimal(st.mas); !mas.empty()) {
    const double v = std::stod(mas);
    put(DCM_Exposure, std::to_string(std::llround(v)));
    put(DCM_ExposureInuAs, std::to_string(std::llround(v * 1000)));
  }
  if (const std::string ms = decimal(st.exposure_ms); !ms.empty() && ms.find('.') == std::string::npos)
    put(DCM_ExposureTime, ms);
  // A study picked from the worklist: the practice system finds its images
  // by these.
  if (!st.accession.empty()) put(DCM_AccessionNumber, text_value(st.accession, 16));
  if (!st.study_uid.empty()) put(DCM_StudyInstanceUID, st.study_uid);
  if (!st.series_uid.empty()) put(DCM_SeriesInstanceUID, st.series_uid);
  if (!st.accession.empty() || !st.requested_procedure_id.empty() || !st.step_id.empty()) {
    DcmItem* req = nullptr;
    ok = ok && ds->findOrCreateSequenceItem(DCM_RequestAttributesSequence, req, 0).good() && req;
    if (req) {
      for (const auto& [key, value, max] :
           {std::tuple{DCM_AccessionNumber, st.accession, 16}, {DCM_RequestedProcedureID, st.requested_procedure_id, 16},
            {DCM_RequestedProcedureDescription, st.requested_procedure, 64},
            {DCM_ScheduledProcedureStepID, st.step_id, 16},
            {DCM_ScheduledProcedureStepDescription, st.step_description, 64}})
        if (!value.empty())
          ok = ok && req->putAndInsertString(key, text_value(value, static_cast<std::size_t>(max)).c_str()).good();
    }
  }
}

}  // namespace

void write_dicom(OutputFile& out, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info,
                 int threads) {
  set_up_dcmtk();
  const int w = out_width(src, g), h = out_height(src, g);
  const std::string stamp = info.stamp.size() == 14 ? info.stamp : now_stamp();
  const std::string date = stamp.substr(0, 8), time = stamp.substr(8, 6);

  const Study* study = info.study ? &*info.study : nullptr;
  // A header naming nobody (the station edition's before it kept a patient),
  // or one saying so, was not written for this image's receptor: the
  // receptor says CR or DX and its spacing.
  const bool header_receptor = study && names_patient(*study) && !study->receptor_from_image;
  const bool plate = header_receptor ? study->modality == "CR" : info.plate;
  auto [row_mm, col_mm] = written_spacing(info, g);
  if (header_receptor && study->row_mm > 0) row_mm = study->row_mm, col_mm = study->col_mm;  // as the header gives it
  const bool spacing_known = row_mm > 0 && col_mm > 0;

  DcmFileFormat file;
  DcmDataset* ds = file.getDataset();
  bool ok = true;
  const auto put = [&](const DcmTagKey& key, const std::string& v) {
    ok = ok && ds->putAndInsertString(key, v.c_str()).good();
  };
  const auto put16 = [&](const DcmTagKey& key, Uint16 v) { ok = ok && ds->putAndInsertUint16(key, v).good(); };
  // A sequence the object must have but nothing is known to put in it.
  const auto empty_sequence = [&](const DcmTagKey& key) { ok = ok && ds->insertEmptyElement(key).good(); };

  const char* sop_class = plate ? UID_ComputedRadiographyImageStorage : UID_DigitalXRayImageStorageForPresentation;
  put(DCM_SOPClassUID, sop_class);
  put(DCM_SOPInstanceUID, uid(SITE_INSTANCE_UID_ROOT));
  // A study derives its UID from the patient; without one, images of
  // different animals would share it, so each gets a study of its own.
  put(DCM_StudyInstanceUID, study && names_patient(*study) ? study_uid(*study) : uid(SITE_STUDY_UID_ROOT));
  put(DCM_SeriesInstanceUID, uid(SITE_SERIES_UID_ROOT));
  // The operator's words come from a Qt view in UTF-8 (older tables are
  // converted); the objects without a study carry ASCII only.
  put(DCM_SpecificCharacterSet, study ? "ISO_IR 192" : "ISO_IR 100");
  put(DCM_Modality, plate ? "CR" : "DX");
  put(DCM_ImageType, "DERIVED\\PRIMARY");
  put(DCM_Manufacturer, "Orvexa");
  put(DCM_PatientName, info.patient_name);
  put(DCM_PatientID, info.patient_id);
  put(DCM_PatientBirthDate, "");
  put(DCM_PatientSex, "");
  put(DCM_StudyDescription, info.study_description);
  put(DCM_StudyDate, study && !study->study_date.empty() ? study->study_date : date);
  put(DCM_StudyTime, time);
  put(DCM_ContentDate, date);
  put(DCM_ContentTime, time);
  put(DCM_AcquisitionDateTime, stamp);
  put(DCM_StudyID, "1");
  put(DCM_AccessionNumber, "");
  put(DCM_ReferringPhysicianName, "");
  put(DCM_SeriesNumber, "1");
  put(DCM_InstanceNumber, "1");
  // The patients are animals: orientation in the quadruped terms.
  put(DCM_AnatomicalOrientationType, "QUADRUPED");
  put(DCM_PatientOrientation, info.orientation);
  put(DCM_BurnedInAnnotation, "NO");
  put(DCM_LossyImageCompression, "00");
  // The side imaged never reaches this tool: it is "unknown" (which also
  // stands for the series' laterality). The region and view come only with
  // a study header, and are left empty where the object must name them and
  // out where it may.
  put(DCM_ImageLaterality, "U");
  const BodyPart* part = study ? body_part(study->region) : nullptr;
  const char* view = study ? view_position(study->region) : nullptr;
  if (plate) {
    put(DCM_BodyPartExamined, part ? part->term : "");
    put(DCM_ViewPosition, view ? view : "");
    // A CR object's receptor is always the scanner's plate.
    put(DCM_PlateType, "STORAGE PHOSPHOR");
    put(DCM_RescaleIntercept, "0");
    put(DCM_RescaleSlope, "1");
    put(DCM_RescaleType, "US");
  } else {
    put(DCM_PresentationIntentType, "FOR PRESENTATION");
    if (part) {
      // A known body part is stated both ways, the code and the term agreeing.
      put(DCM_BodyPartExamined, part->term);
      DcmItem* region = nullptr;
      ok = ok && ds->findOrCreateSequenceItem(DCM_AnatomicRegionSequence, region, 0).good() && region;
      if (region) {
        ok = ok && region->putAndInsertString(DCM_CodeValue, part->code).good();
        ok = ok && region->putAndInsertString(DCM_CodingSchemeDesignator, "SCT").good();
        ok = ok && region->putAndInsertString(DCM_CodeMeaning, part->meaning).good();
      }
    } else {
      empty_sequence(DCM_AnatomicRegionSequence);
    }
    // A DX object states a view only with the view's code as well, which
    // the region's name does not give: the view goes into CR objects only.
    put(DCM_DetectorType, info.detector);
    empty_sequence(DCM_AcquisitionContextSequence);
    put(DCM_PixelIntensityRelationship, "LIN");
    put(DCM_PixelIntensityRelationshipSign, "1");
    put(DCM_RescaleIntercept, "0");
    put(DCM_RescaleSlope, "1");
    put(DCM_RescaleType, "US");
    put(DCM_PresentationLUTShape, "IDENTITY");
  }
  if (spacing_known || !plate) {
    char spacing[64];
    std::snprintf(spacing, sizeof spacing, "%.6g\\%.6g", spacing_known ? row_mm : kDefaultSpacingMm,
                  spacing_known ? col_mm : kDefaultSpacingMm);
    put(DCM_ImagerPixelSpacing, spacing);
  }
  if (study) put_study(ds, *study, put, ok);
  if (const auto& e = info.exposure) {
    put(DCM_ExposureIndex, decimal_string(e->index));
    if (e->target) put(DCM_TargetExposureIndex, decimal_string(*e->target));
    if (e->deviation) put(DCM_DeviationIndex, decimal_string(*e->deviation));
  }
  put(DCM_WindowCenter, "32768");
  put(DCM_WindowWidth, "65536");
  put(DCM_PhotometricInterpretation, "MONOCHROME2");
  put16(DCM_SamplesPerPixel, 1);
  put16(DCM_Rows, static_cast<Uint16>(h));
  put16(DCM_Columns, static_cast<Uint16>(w));
  put16(DCM_BitsAllocated, 16);
  put16(DCM_BitsStored, 16);
  put16(DCM_HighBit, 15);
  put16(DCM_PixelRepresentation, 0);
  if (!ok) out.fail("DICOM: cannot build the header");

  // The pixels are laid out straight into DCMTK's own buffer, so the turned
  // image is not held a second time.
  auto* pixels = new DcmPixelData(DCM_PixelData);
  pixels->setVR(EVR_OW);
  Uint16* data = nullptr;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (ds->insert(pixels, true).bad() || pixels->createUint16Array(static_cast<Uint32>(n), data).bad() || !data)
    out.fail("DICOM: cannot allocate the pixel data");
  extract_rows(src, g, lut ? lut->data() : nullptr, 0, h, data, threads);

  FileStream stream(out);
  DcmWriteCache cache;
  file.transferInit();
  const OFCondition c = file.write(stream, EXS_LittleEndianExplicit, EET_UndefinedLength, &cache, EGL_recalcGL);
  file.transferEnd();
  if (c.bad() || !stream.good()) out.fail(std::string("DICOM: ") + c.text());
}

void write_dicom(const std::string& path, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info,
                 int threads) {
  OutputFile out(path);
  write_dicom(out, src, g, lut, info, threads);
  out.commit();
}

}  // namespace orvexa::process
