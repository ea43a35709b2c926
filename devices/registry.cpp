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
    {"DRTech 810", {true, false, true}, kStationOnly, "", "\\drtechcap.exe", "DRTech Interface", true, false},
    {"DRTech 810 LAN", kStationOnly, kStationOnly, "\\orvd\\drtechlan", "\\drcap_net.exe",
     "DRTech Network Image Capture", false, true},
};

constexpr ScannerType kScanners[] = {
    {"AP", "Allpro", kAllEditions, 0, nullptr, "miniscan.exe", true, false},
    {"AP3", "Allpro 3 Res.", kAllEditions, 3, nullptr, "miniscan.exe", true, false},
    {"K", "Kodak", kAllEditions, 2, nullptr, "kodakqc.exe", false, true},
    {"ORX", "Orex", kStationAndEarlier, 1, "Orex", "scanner_interface.exe", false, false},
    {"IDX", "Idexx", kStationOnly, 1, "Idexx", "scanner_interface.exe", false, false},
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
  if (!is_panel(capdevice)) return nullptr;
  for (const auto& p : kPanels)
    if (capdevice == p.name) return &p;
  const bool lan = is_network_panel(capdevice);
  for (const auto& p : kPanels)
    if (p.network == lan) return &p;
  return nullptr;
}

int camera_code(std::string_view capdevice, Edition e, int index) {
  const CameraModel* c = find_camera(capdevice);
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

std::vector<std::string> scanner_captions(Edition e) {
  std::vector<std::string> out;
  for (const auto& s : kScanners)
    if (s.listed.has(e)) out.push_back(s.caption);
  return out;
}

}  // namespace orvexa::devices
