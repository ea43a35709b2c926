#pragma once
// The operator's side markers written into a DICOM result as an overlay
// plane (group 6000): a viewer shows the letters over the picture, and the
// pixels stay exactly as they were.

#include <filesystem>
#include <vector>

#include "platform/status.h"
#include "review/review.h"

namespace orvexa::review {

// The overlay's bits, one per picture pixel, rows top to bottom: each
// marker's letter, 7 x 5 cells of `cell` pixels (a thirtieth of the
// picture's shorter side, at least 2) centred on its place; parts outside
// the picture are cut off.
std::vector<bool> marker_bits(int width, int height, const std::vector<Marker>& markers);

// Rewrites `file` (a DICOM result) with the markers as overlay 6000, or
// without one when there are no markers: written beside it and renamed over
// it, so the file is whole before and after. Nothing else of the file changes.
Status write_marker_overlay(const std::filesystem::path& file, const std::vector<Marker>& markers);

}  // namespace orvexa::review
