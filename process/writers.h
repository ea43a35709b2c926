#pragma once
// The result files. Both are written through an OutputFile (file_io.h): the
// station, which waits for the name to appear, never opens half a file, and
// on any failure the temporary is removed, nothing appears and WriteError
// says why.

#include <string>

#include "process/file_io.h"
#include "process/image.h"
#include "process/ops.h"

namespace orvexa::process {

// 16-bit grayscale TIFF, uncompressed (the viewers of the practices read
// nothing else reliably), written through `g` and `lut`. The first form
// fills `out` and leaves the commit to the caller, so several results can be
// put in place together (commit_together); the second writes and commits.
void write_tiff(OutputFile& out, const Image& src, const Geometry& g, const Lut* lut);
void write_tiff(const std::string& path, const Image& src, const Geometry& g, const Lut* lut);

struct DicomInfo {
  std::string patient_name = "UNKNOWN^PATIENT";
  std::string patient_id = "UNKNOWN";
  std::string study_description;
  std::string stamp;  // yyyymmddhhnnss of the acquisition; now when empty
};
// DICOM DX "for presentation" image, 16-bit MONOCHROME2, new UIDs; the two
// forms as for write_tiff.
void write_dicom(OutputFile& out, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info);
void write_dicom(const std::string& path, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info);

}  // namespace orvexa::process
