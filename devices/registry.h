#pragma once
// What the station knows about each device model, one table per family:
// camera models, DRTech panel programs, CR scanner types and generator kinds.
// Every place that used to compare a model name looks it up here instead, so
// a new model is one row, not a hunt through the windows. The names stay the
// texts the settings file and the setup window use, compared exactly.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/edition.h"

namespace orvexa::devices {

// Which editions offer or treat a model a certain way.
struct Editions {
  bool station = false;
  bool earlier = false;
  bool records = false;
  bool has(Edition e) const {
    return e == Edition::station ? station : e == Edition::earlier ? earlier : records;
  }
};
inline constexpr Editions kAllEditions{true, true, true};

// A camera-based DR unit.
struct CameraModel {
  const char* name;          // `capdevice`, e.g. "D3S"
  Editions listed;           // offered by the setup window's device list
  Editions extended_iso;     // uses the 19-step sensitivity ladder and noise reduction
  Editions own_offset;       // the camera is sent `code_offset` instead of the chart's
  int code_offset;           // added to a sensitivity step for the camera itself
  const char* module_file;   // the maker's module the camera tools load
};

// A chart's ISO_SET code is the sensitivity step + 4; most cameras take that code.
inline constexpr int kChartIsoOffset = 4;
// The code the camera itself is sent for sensitivity step `index`.
int camera_code(std::string_view capdevice, Edition e, int index);
// Whether a device uses the extended sensitivity ladder (and noise reduction).
bool uses_extended_iso(std::string_view capdevice, Edition e);

// A DRTech flat panel and the capture program that runs beside the station.
struct PanelModel {
  const char* name;          // `capdevice`, e.g. "DRTech 810 LAN"
  Editions listed;
  Editions starts_program;   // the settings read starts its program
  const char* folder;        // working folder; empty: the installation folder
  const char* program;       // file name inside the folder, with its separator
  const char* title;         // the program window's exact title
  bool typed_stop;           // stopped by keys before its window is closed
  bool network;              // delivers over the network, names possibly with blanks
  Editions shown_when_stored;  // the setup window shows it as the stored device
};

// How the station starts a scanner maker's program for one plate: by its
// folder, file and arguments, with no further talk to it. An empty `program`:
// the scanner is not started this way (the ScanX scanners are driven through
// their menu by the scanner control).
struct ScannerLaunch {
  const char* folder;           // the program's folder, also its working folder
  const char* fallback_folder;  // where to start it when `folder` lacks it; nullptr: none
  Editions falls_back;          // the editions that look for it before starting
  const char* program;          // file name inside the folder, with its separator
  const char* scan_args;        // arguments that scan a plate
  const char* erase_args;       // arguments that erase one; nullptr: the program cannot
  bool minimized;               // started minimised rather than in a normal window
};

// A CR plate scanner.
struct ScannerType {
  const char* code;          // `cr_type`
  const char* caption;       // the setup window's item
  Editions listed;
  int page;                  // the CR page that drives it
  const char* page_caption;  // the page's caption for this scanner; nullptr: the page's own
  const char* program;       // the maker's program
  bool plate_voltage;        // the plate voltage can be set per scan
  bool delivers_to_images;   // the program writes into the images folder, not the import folder,
                             // so its images are cleaned up from there too
  int scanx_resolutions;     // resolutions offered through the ScanX menu (the page's buttons); 0: none
  bool idexx_layout;         // its .orx files have the Idexx layout, not Orex's (station edition)
  ScannerLaunch launch;
};

// Sources of exposure techniques (`gen_unit`): the two linked generators, or
// the base name of a generator technique file.
inline constexpr const char* kGxrUnit = "GXR";
inline constexpr const char* kPortableUnit = "PORT";
struct GeneratorKind {
  const char* unit;          // `gen_unit`
  const char* caption;       // the setup window's radio button
};

// What a station has before a settings file names its camera and scanner.
inline constexpr const char* kDefaultCamera = "D3";
inline constexpr const char* kDefaultScanner = "AP";

std::span<const CameraModel> camera_models();
std::span<const PanelModel> panel_models();
std::span<const ScannerType> scanner_types();
std::span<const GeneratorKind> generator_kinds();

// Look-ups by the stored name, compared exactly; nullptr when unknown.
const CameraModel* find_camera(std::string_view capdevice);
const ScannerType* find_scanner(std::string_view cr_type);
// Panels are known by the name's beginning ("DRTECH", any case): the station
// has always treated every such device as a panel.
bool is_panel(std::string_view capdevice);
// The network panel is known by the name's ending ("LAN", any case), which
// is what decides how its images are taken.
bool is_network_panel(std::string_view capdevice);
// The panel model of a device: the exact row, else the first whose network
// delivery matches, as stored settings may spell the name differently.
const PanelModel* find_panel(std::string_view capdevice);

// The device names the setup window lists for an edition: cameras, then panels.
std::vector<std::string> capture_devices(Edition e);
// The item of that list which shows the stored device `capdevice`: its own
// row, else the first. The records edition lists its panel but shows a
// stored panel (like any unknown name) as the first camera.
int capture_device_index(std::string_view capdevice, Edition e);
// The scanner captions the setup window lists for an edition, in code order.
std::vector<std::string> scanner_captions(Edition e);

}  // namespace orvexa::devices
