#pragma once
// Readers for the formats that need a library: camera raw (LibRaw), JPEG
// pictures and videos (libjpeg) and the Kodak scanner's DICOM files (DCMTK). Each
// throws ReadError with a message.

#include <string>

#include "process/image.h"
#include "process/raw_readers.h"

namespace orvexa::process {

// Camera raw (.NEF, and any raw LibRaw knows): demosaiced, white balance of
// the camera, linear (gamma 1), no automatic brightening, 16 bits; the gray
// is the mean of R, G and B.
Image read_camera_raw(const std::string& path);

// A JPEG picture (baseline or progressive, gray or colour; CMYK is
// refused): the gray is the mean of R, G and B, scaled by 257 to 16 bits. A
// stream libjpeg can only finish with filler (truncated, damaged) is refused.
Image read_jpeg(ByteSource& src);

// An AVI video (the records edition's fluoroscopy captures): its last frame
// with data, as a still. The first video stream is read; its frames may be
// uncompressed bitmaps (8-bit palette or 24-bit), Motion JPEG, 8-bit gray
// (Y800) or packed 4:2:2 (YUY2, the luma taken). A list cut short keeps the
// frames it holds.
Image read_avi(ByteSource& src);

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
