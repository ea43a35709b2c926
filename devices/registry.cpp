/*
 * Holds the device tables and answers questions about a model by reading its row. Look-ups walk a
 * table from the top, so row order is also the order of the setup window's lists and, for panels,
 * decides which row stands in for a name spelled differently. The edition flags in a row settle
 * what is reported for the edition at hand. The tables are constants, so the pointers and spans
 * handed out stay valid for the whole run.
 */
#include "devices/registry.h"

#include "platform/text.h"

namespace orvexa::devices {

namespace {

constexpr Editions kStationOnly{true, false, false};
constexpr Editions kStationAndEarlier{true, true, false};
constexpr Editions kNone{};

constexpr CameraModel kCameras[] = {
    {"D3", kAllEditions, kNone, kNone, kChartIsoOffset, "type0001.md3"},
    {"D3S", kAllEditions, kStationAndEarlier, kNone, kChartIsoOffset, "type0001.md3"},
    {"D4", kStationAndEarlier, kStationOnly, kStationOnly, 7, "type0007.md3"},
    {"D7", kAllEditions, kNone, kNone, kChartIsoOffset, "type0001.md3"},
};

constexpr PanelModel kPanels[] = {
    {"DRTech 810", {true, false, true}, kStationOnly, "", "\\drtechcap.exe", "DRTech Interface", true, false,
     kStationAndEarlier},
    {"DRTech 810 LAN", kStationOnly, kStationOnly, "\\orvd\\drtechlan", "\\drcap_net.exe",
     "DRTech Network Image Capture", false, true, kStationAndEarlier},
};

// The ScanX scanners' program is found and driven by the scanner control.
constexpr ScannerLaunch kByMenu{"", nullptr, kNone, "", nullptr, nullptr, false};
constexpr const char* kKodakFolder = "c:\\program files\\kodak\\kodakqc\\poc 120 140\\genrad\\bin";
// Kodak's program is told by its arguments whether to scan or to erase a plate.
constexpr ScannerLaunch kKodak{kKodakFolder, nullptr, kNone, "\\kodakqc.exe", "1,1,CR,Scanner,123,,,,,,,CHEST,Chest AP",
                               "3", true};
// The Orex/Idexx interface may be installed into the system folder instead.
constexpr ScannerLaunch kOrex{"c:\\program files\\orex\\ACL4SB\\Bin", "c:\\windows", kStationOnly,
                              "\\scanner_interface.exe", "", nullptr, false};

constexpr ScannerType kScanners[] = {
    {"AP", "Allpro", kAllEditions, 0, nullptr, "miniscan.exe", true, false, 2, false, kByMenu},
    {"AP3", "Allpro 3 Res.", kAllEditions, 3, nullptr, "miniscan.exe", true, false, 3, false, kByMenu},
    {"K", "Kodak", kAllEditions, 2, nullptr, "kodakqc.exe", false, true, 0, false, kKodak},
    {"ORX", "Orex", kStationAndEarlier, 1, "Orex", "scanner_interface.exe", false, false, 0, false, kOrex},
    {"IDX", "Idexx", kStationOnly, 1, "Idexx", "scanner_interface.exe", false, false, 0, true, kOrex},
};

constexpr GeneratorKind kGenerators[] = {
    {kGxrUnit, "GXR"},
    {kPortableUnit, "Wireless Portable"},
};

}  // namespace

std::span<const CameraModel> camera_models() { return kCameras; }
std::span<const PanelModel> panel_models() { return kPanels; }
std::span<const ScannerType> scanner_types() { return kScanners; }
std::span<const GeneratorKind> generator_kinds() { return kGenerators; }

const CameraModel* find_camera(std::string_view capdevice) {
  for (const auto& c : kCameras)
    if (capdevice == c.name) return &c;
  return nullptr;
}

const ScannerType* find_scanner(std::string_view cr_type) {
  for (const auto& s : kScanners)
    if (cr_type == s.code) return &s;
  return nullptr;
}

bool is_panel(std::string_view capdevice) { return istarts_with(capdevice, "DRTECH"); }

bool is_network_panel(std::string_view capdevice) { return iends_with(capdevice, "LAN"); }

const PanelModel* find_panel(std::string_view capdevice) {
  // Without this test a camera or unknown name would fall through to the second loop and be given
  // the first panel that is not on the network.
  if (!is_panel(capdevice)) return nullptr;
  for (const auto& p : kPanels)
    if (capdevice == p.name) return &p;
  // A stored "drtech 810 lan" misses the exact comparison above, but its ending still leads it to
  // the LAN row.
  const bool lan = is_network_panel(capdevice);
  for (const auto& p : kPanels)
    if (p.network == lan) return &p;
  return nullptr;
}

int camera_code(std::string_view capdevice, Edition e, int index) {
  const CameraModel* c = find_camera(capdevice);
  // An unknown device gets the chart's offset too. For step 3 a "D4" in the station edition is
  // sent 3 + 7 = 10, and in the other editions 3 + 4 = 7.
  return index + (c && c->own_offset.has(e) ? c->code_offset : kChartIsoOffset);
}

bool uses_extended_iso(std::string_view capdevice, Edition e) {
  const CameraModel* c = find_camera(capdevice);
  return c && c->extended_iso.has(e);
}

std::vector<std::string> capture_devices(Edition e) {
  std::vector<std::string> out;
  for (const auto& c : kCameras)
    if (c.listed.has(e)) out.push_back(c.name);
  for (const auto& p : kPanels)
    if (p.listed.has(e)) out.push_back(p.name);
  return out;
}

// Counts only the rows capture_devices() would list, in the same order, so both must skip alike or
// the window selects the wrong item. In the station edition the four cameras take 0 to 3, which
// puts "DRTech 810" at 4 and "DRTech 810 LAN" at 5.
int capture_device_index(std::string_view capdevice, Edition e) {
  int i = 0;
  for (const auto& c : kCameras) {
    if (!c.listed.has(e)) continue;
    if (capdevice == c.name) return i;
    ++i;
  }
  for (const auto& p : kPanels) {
    if (!p.listed.has(e)) continue;
    if (capdevice == p.name && p.shown_when_stored.has(e)) return i;
    ++i;
  }
  return 0;
}

std::vector<std::string> scanner_captions(Edition e) {
  std::vector<std::string> out;
  for (const auto& s : kScanners)
    if (s.listed.has(e)) out.push_back(s.caption);
  return out;
}

}  // namespace orvexa::devices
