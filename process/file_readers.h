#pragma once
// Readers for the formats that need a library: camera raw (LibRaw) and the
// Kodak scanner's DICOM files (DCMTK). Both throw ReadError with a message.

#include <string>

#include "process/image.h"
#include "process/raw_readers.h"

namespace orvexa::process {

// Camera raw (.NEF, and any raw LibRaw knows): demosaiced, white balance of
// the camera, linear (gamma 1), no automatic brightening, 16 bits; the gray
// is the mean of R, G and B.
Image read_camera_raw(const std::string& path);

// DICOM with a monochrome 8- or 16-bit image (compressed transfer syntaxes
// DCMTK can decode are accepted). Samples are taken as stored; 8-bit
// samples are scaled by 257 to the 16-bit range; MONOCHROME1 (white = 0) is
// turned to MONOCHROME2 so bone is bright in every result.
// `receptor`, when given, gets the file's Imager Pixel Spacing (else its
// Pixel Spacing) when it holds a believable one.
Image read_dicom(const std::string& path, Receptor* receptor = nullptr);

// Registers DCMTK's decoders and routes its log into the messages of the
// ReadError and WriteError it causes (never to standard error); called by
// every reader and writer that uses DCMTK.
void set_up_dcmtk();

// A result of this tool read back: 16-bit (or 8-bit, scaled by 257) single
// channel unsigned TIFF, in strips or tiles, for the export step that turns
// the result into DICOM. White-is-zero images are turned; signed,
// floating-point, colour and palette images are refused with a ReadError.
// `description`, when given, receives the TIFF's image description.
Image read_tiff(const std::string& path, std::string* description = nullptr);

}  // namespace orvexa::process
