#pragma once
// The result files. Both are written under a temporary name in the target
// folder and renamed when complete, so the station, which waits for the
// name to appear, never opens half a file; on any failure the temporary is
// removed and nothing appears.

#include <stdexcept>
#include <string>

#include "process/image.h"
#include "process/ops.h"

namespace orvexa::process {

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// 16-bit grayscale TIFF, uncompressed (the viewers of the practices read
// nothing else reliably), written through `g` and `lut`.
void write_tiff(const std::string& path, const Image& src, const Geometry& g, const Lut* lut);

struct DicomInfo {
  std::string patient_name = "UNKNOWN^PATIENT";
  std::string patient_id = "UNKNOWN";
  std::string study_description;
  std::string stamp;  // yyyymmddhhnnss of the acquisition; now when empty
};
// DICOM DX "for presentation" image, 16-bit MONOCHROME2, new UIDs.
void write_dicom(const std::string& path, const Image& src, const Geometry& g, const Lut* lut, const DicomInfo& info);

// Where a result is built before it is renamed to `path`.
std::string temporary_name(const std::string& path);

}  // namespace orvexa::process
