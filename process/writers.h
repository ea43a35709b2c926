#pragma once
// The result files. Both are written through an OutputFile (file_io.h): the
// station, which waits for the name to appear, never opens half a file, and
// on any failure the temporary is removed, nothing appears and WriteError
// says why.

#include <optional>
#include <string>
#include <utility>

#include "process/exposure.h"
#include "process/file_io.h"
#include "process/image.h"
#include "process/ops.h"
#include "process/study.h"

namespace orvexa::process {

// What a result says besides its pixels. The TIFF result carries the
// receptor part in its description, so the export step (--to-dicom), which
// sees only the TIFF, writes the same DICOM object as --dicom would.
struct DicomInfo {
  std::string patient_name = "UNKNOWN^PATIENT";
  std::string patient_id = "UNKNOWN";
  std::string study_description;
  std::string stamp;  // yyyymmddhhnnss of the acquisition; now when empty
  // A CR plate scanner's image becomes a CR object, any other a DX object.
  bool plate = false;
  // The receptor's pixel spacing in mm between rows and between columns of
  // the image as delivered (the writers turn it with the geometry); 0 when
  // the receptor does not say.
  double row_mm = 0;
  double col_mm = 0;
  // Patient Orientation of the result as written (row direction, column
  // direction); see the README for the default.
  std::string orientation = "CD\\V";
  // The DX object's Detector Type: "DIRECT" for a DR panel, "SCINTILLATOR"
  // for a camera behind its screen; empty when the receptor is not known.
  std::string detector;
  // The records edition's study header: the animal as the patient, its owner
  // as the responsible person, region, technique, clinic and doctor; its
  // modality decides CR or DX and its pixel spacing is the one written.
  std::optional<Study> study;
  // The exposure index of the image as delivered, when the receptor is
  // calibrated (exposure.h).
  std::optional<ExposureIndex> exposure;
};

// DX objects must state a pixel spacing; when the receptor gives none this
// one is written (README).
inline constexpr double kDefaultSpacingMm = 0.1;

// 16-bit grayscale TIFF, uncompressed (the viewers of the practices read
// nothing else reliably), written through `g` and `lut`. The first form
// fills `out` and leaves the commit to the caller, so several results can be
// put in place together (commit_together); the second writes and commits.
// `threads` turn the pixels while the strips are written.
void write_tiff(OutputFile& out, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info = {},
                int threads = 1);
void write_tiff(const std::string& path, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info = {},
                int threads = 1);

// The spacing between rows and between columns of the result as written:
// a quarter turn swaps them.
inline std::pair<double, double> written_spacing(const DicomInfo& info, const Geometry& g) {
  if (g.rotation == 90 || g.rotation == 270) return {info.col_mm, info.row_mm};
  return {info.row_mm, info.col_mm};
}

// What a result TIFF of this tool carries for the export: the receptor kind,
// the spacing (as written, so to be used with no geometry), the acquisition
// time and the orientation. Other TIFFs leave `info` as it is.
void read_result_description(const std::string& description, DicomInfo& info);
std::string result_description(const DicomInfo& info, const Geometry& g);

// DICOM image, 16-bit MONOCHROME2, new UIDs: a DX "for presentation"
// object, or a CR object for a plate scanner's image; every attribute the
// object's modules require is there, empty or "unknown" where the receptor
// cannot know it. The two forms as for write_tiff.
void write_dicom(OutputFile& out, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info,
                 int threads = 1);
void write_dicom(const std::string& path, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info,
                 int threads = 1);

}  // namespace orvexa::process
