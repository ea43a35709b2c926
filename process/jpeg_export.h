#pragma once
// The records edition's JPEG export: one DICOM image of the viewer's file
// store as a JPEG picture for an owner, shown through the image's own
// window. The station hands over one argument, "SOURCE__FOLDER\NAME" with
// station paths and every backslash doubled; the picture is NAME.jpg in
// FOLDER.

#include <string>

#include "platform/paths.h"

namespace orvexa::process {

struct JpegJob {
  std::string source;  // host path of the DICOM file
  std::string folder;  // host path of the target folder
  std::string name;    // the picture's name, without ".jpg"
};

// Splits the argument at the "__" that ends the source: the first whose
// left part ends in ".dcm" (any case) and names a file, since the source
// folder and the picture's name may hold "__" themselves. Throws
// std::invalid_argument naming what is wrong.
JpegJob parse_jpeg_argument(std::string arg, const Paths& paths);

// Writes the picture; never over a file: when NAME.jpg is taken,
// "NAME (2).jpg" and so on. Returns the host path written. Throws ReadError
// for the source, WriteError for the picture (nothing is left then).
std::string write_jpeg(const JpegJob& job);

}  // namespace orvexa::process
