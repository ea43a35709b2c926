#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcwcache.h>
#include <dcmtk/dcmdata/dcpixel.h>

#include <cstdio>
#include <ctime>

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

}  // namespace

void write_dicom(OutputFile& out, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info) {
  set_up_dcmtk();
  const int w = out_width(src, g), h = out_height(src, g);
  const std::string stamp = info.stamp.size() == 14 ? info.stamp : now_stamp();
  const std::string date = stamp.substr(0, 8), time = stamp.substr(8, 6);

  const auto [row_mm, col_mm] = written_spacing(info, g);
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

  const char* sop_class = info.plate ? UID_ComputedRadiographyImageStorage : UID_DigitalXRayImageStorageForPresentation;
  put(DCM_SOPClassUID, sop_class);
  put(DCM_SOPInstanceUID, uid(SITE_INSTANCE_UID_ROOT));
  put(DCM_StudyInstanceUID, uid(SITE_STUDY_UID_ROOT));
  put(DCM_SeriesInstanceUID, uid(SITE_SERIES_UID_ROOT));
  put(DCM_SpecificCharacterSet, "ISO_IR 100");
  put(DCM_Modality, info.plate ? "CR" : "DX");
  put(DCM_ImageType, "DERIVED\\PRIMARY");
  put(DCM_Manufacturer, "Orvexa");
  put(DCM_PatientName, info.patient_name);
  put(DCM_PatientID, info.patient_id);
  put(DCM_PatientBirthDate, "");
  put(DCM_PatientSex, "");
  put(DCM_StudyDescription, info.study_description);
  put(DCM_StudyDate, date);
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
  // Neither the side nor the region imaged reaches this tool: the side is
  // "unknown" (which also stands for the series' laterality), the region
  // left empty where the object must name it and out where it may.
  put(DCM_ImageLaterality, "U");
  if (info.plate) {
    put(DCM_BodyPartExamined, "");
    put(DCM_ViewPosition, "");
    put(DCM_RescaleIntercept, "0");
    put(DCM_RescaleSlope, "1");
    put(DCM_RescaleType, "US");
  } else {
    put(DCM_PresentationIntentType, "FOR PRESENTATION");
    empty_sequence(DCM_AnatomicRegionSequence);
    put(DCM_DetectorType, "");
    empty_sequence(DCM_AcquisitionContextSequence);
    put(DCM_PixelIntensityRelationship, "LIN");
    put(DCM_PixelIntensityRelationshipSign, "1");
    put(DCM_RescaleIntercept, "0");
    put(DCM_RescaleSlope, "1");
    put(DCM_RescaleType, "US");
    put(DCM_PresentationLUTShape, "IDENTITY");
  }
  if (spacing_known || !info.plate) {
    char spacing[64];
    std::snprintf(spacing, sizeof spacing, "%.6g\\%.6g", spacing_known ? row_mm : kDefaultSpacingMm,
                  spacing_known ? col_mm : kDefaultSpacingMm);
    put(DCM_ImagerPixelSpacing, spacing);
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
  constexpr int kRows = 32;
  for (int y = 0; y < h; y += kRows)
    extract_rows(src, g, lut ? lut->data() : nullptr, y, std::min(kRows, h - y),
                 data + static_cast<std::size_t>(y) * static_cast<std::size_t>(w));

  FileStream stream(out);
  DcmWriteCache cache;
  file.transferInit();
  const OFCondition c = file.write(stream, EXS_LittleEndianExplicit, EET_UndefinedLength, &cache, EGL_recalcGL);
  file.transferEnd();
  if (c.bad() || !stream.good()) out.fail(std::string("DICOM: ") + c.text());
}

void write_dicom(const std::string& path, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info) {
  OutputFile out(path);
  write_dicom(out, src, g, lut, info);
  out.commit();
}

}  // namespace orvexa::process
