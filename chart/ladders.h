#pragma once
// The fixed steps that generators and cameras accept. A technique row keeps
// the text of a step and its index ("code"); the console, the generator
// links and the camera work with the index.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/edition.h"

namespace orvexa::ladder {

struct Step {
  const char* text;
  double number;  // mA, mAs or ISO; for time steps the milliseconds
};

struct TimeStep {
  const char* text;
  int ms;
  double seconds;
};

std::span<const Step> ma();          // GXR tube current, 17 steps
std::span<const TimeStep> time();    // GXR exposure time, 38 steps
std::span<const Step> mas();         // portable unit current-time product, 25 steps
std::span<const Step> iso();         // camera sensitivity, 16 steps
std::span<const Step> iso_ext();     // D3S and D4 sensitivity, 19 steps
std::span<const char* const> noise();  // "Off", "Norm", "High", "Low"

inline constexpr int kKvpMin = 40;
inline constexpr int kKvpMaxGxr = 255;
inline constexpr int kKvpMaxPortable = 120;
inline constexpr int kIsoCodeOffset = 4;    // ISO_SET = index + 4 (the cameras' own codes: devices/registry.h)

// Whether a camera uses the 19-step sensitivity ladder and noise reduction
// (the camera registry says which).
bool uses_extended_iso(std::string_view capdevice, Edition e);
std::span<const Step> iso_for(std::string_view capdevice, Edition e);
// The code the camera itself is sent for ladder index `index`.
int camera_code(std::string_view capdevice, Edition e, int index);

// Reads a code field: the leading whole number, leading blanks skipped.
int read_code(std::string_view field);
// Keeps an index inside a ladder of `count` steps. Codes stored for another
// generator can lie outside the ladder now in use; they are clamped, never
// used to index past the table.
int clamp_index(int index, std::size_t count);
// A code as the mAs search writes it: right-aligned in two characters.
std::string code2(int index);

}  // namespace orvexa::ladder
