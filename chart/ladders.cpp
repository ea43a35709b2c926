/*
 * Keeps the fixed generator and camera steps as constant tables and hands them out as spans, so
 * callers share one copy and address a step by its index. Which sensitivity ladder a camera gets,
 * and which code it is sent, is asked of the device registry with the capture device and edition.
 * The helpers at the end read a stored code, bring it into a ladder's range and write it at a
 * fixed width.
 */
#include "chart/ladders.h"

#include <algorithm>

#include "devices/registry.h"
#include "platform/text.h"

namespace orvexa::ladder {

namespace {

// Chart rows store positions in this table, so inserting or reordering steps would change what
// existing codes mean. Index 13, for example, is 200 mA.
constexpr Step kMa[] = {{"10", 10},   {"12.5", 12.5}, {"16", 16},   {"20", 20},   {"25", 25},   {"32", 32},
                        {"40", 40},   {"50", 50},     {"64", 64},   {"80", 80},   {"100", 100}, {"125", 125},
                        {"160", 160}, {"200", 200},   {"250", 250}, {"320", 320}, {"400", 400}};

// Each duration is written three times, as text, milliseconds and seconds, and the three must
// agree. The seconds go into the mAs product: 200 mA at index 14 (50ms, 0.05) gives 10 mAs.
constexpr TimeStep kTime[] = {
    {"1ms", 1, 0.001},      {"2ms", 2, 0.002},      {"3ms", 3, 0.003},      {"4ms", 4, 0.004},
    {"5ms", 5, 0.005},      {"6ms", 6, 0.006},      {"7ms", 7, 0.007},      {"10ms", 10, 0.01},
    {"12ms", 12, 0.012},    {"16ms", 16, 0.016},    {"20ms", 20, 0.02},     {"25ms", 25, 0.025},
    {"32ms", 32, 0.032},    {"40ms", 40, 0.04},     {"50ms", 50, 0.05},     {"64ms", 64, 0.064},
    {"80ms", 80, 0.08},     {"100ms", 100, 0.1},    {"125ms", 125, 0.125},  {"160ms", 160, 0.16},
    {"200ms", 200, 0.2},    {"250ms", 250, 0.25},   {"320ms", 320, 0.32},   {"400ms", 400, 0.4},
    {"500ms", 500, 0.5},    {"640ms", 640, 0.64},   {"800ms", 800, 0.8},    {"1s", 1000, 1.0},
    {"1.25s", 1250, 1.25},  {"1.6s", 1600, 1.6},    {"2.0s", 2000, 2.0},    {"2.5s", 2500, 2.5},
    {"3.2s", 3200, 3.2},    {"4.0s", 4000, 4.0},    {"5.0s", 5000, 5.0},    {"6.4s", 6400, 6.4},
    {"8.0s", 8000, 8.0},    {"10.0s", 10000, 10.0}};

constexpr Step kMas[] = {{"0.4", 0.4}, {"0.5", 0.5}, {"0.6", 0.6}, {"0.8", 0.8}, {"1.0", 1.0},
                         {"1.3", 1.3}, {"1.6", 1.6}, {"2.0", 2.0}, {"2.5", 2.5}, {"3.2", 3.2},
                         {"4.0", 4.0}, {"5.0", 5.0}, {"6.4", 6.4}, {"8.0", 8.0}, {"10", 10},
                         {"13", 13},   {"16", 16},   {"20", 20},   {"25", 25},   {"32", 32},
                         {"40", 40},   {"50", 50},   {"64", 64},   {"80", 80},   {"100", 100}};

// The shorter ladder is the first 16 entries, ending at 6400, so the steps beyond it must stay at
// the end.
constexpr Step kIso[] = {{"200", 200},   {"250", 250},   {"320", 320},   {"400", 400},   {"500", 500},
                         {"640", 640},   {"800", 800},   {"1000", 1000}, {"1250", 1250}, {"1600", 1600},
                         {"2000", 2000}, {"2500", 2500}, {"3200", 3200}, {"4000", 4000}, {"5000", 5000},
                         {"6400", 6400}, {"8000", 8000}, {"10000", 10000}, {"12800", 12800}};

constexpr const char* kNoise[] = {"Off", "Norm", "High", "Low"};

}  // namespace

std::span<const Step> ma() { return kMa; }
std::span<const TimeStep> time() { return kTime; }
std::span<const Step> mas() { return kMas; }
// Both ladders start at the same element, so an index below 16 means the same sensitivity in
// either.
std::span<const Step> iso() { return std::span<const Step>(kIso, 16); }
std::span<const Step> iso_ext() { return kIso; }
std::span<const char* const> noise() { return kNoise; }

bool uses_extended_iso(std::string_view capdevice, Edition e) { return devices::uses_extended_iso(capdevice, e); }

std::span<const Step> iso_for(std::string_view capdevice, Edition e) {
  return uses_extended_iso(capdevice, e) ? iso_ext() : iso();
}

int camera_code(std::string_view capdevice, Edition e, int index) { return devices::camera_code(capdevice, e, index); }

int read_code(std::string_view field) { return read_int(field); }

// The empty case comes first because std::clamp needs a lower bound no greater than the upper, and
// here that would be 0 and -1. With 38 steps, index 40 becomes 37 and -1 becomes 0.
int clamp_index(int index, std::size_t count) {
  if (count == 0) return 0;
  return std::clamp(index, 0, static_cast<int>(count) - 1);
}

// Gives " 7" for 7 and "12" for 12. Longer numbers are returned uncut; the size test also keeps
// the unsigned subtraction from wrapping.
std::string code2(int index) {
  std::string s = std::to_string(index);
  return s.size() < 2 ? std::string(2 - s.size(), ' ') + s : s;
}

}  // namespace orvexa::ladder
