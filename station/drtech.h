#pragma once
// The DRTech flat-panel capture programs that run beside the station: which
// program a capture device uses, where it lives, and how its window is known.

#include <optional>
#include <string>
#include <string_view>

namespace orvexa::drtech {

inline constexpr const char* kCableProgram = "\\drtechcap.exe";
inline constexpr const char* kCableTitle = "DRTech Interface";
inline constexpr const char* kLanFolder = "\\orvd\\drtechlan";
inline constexpr const char* kLanProgram = "\\drcap_net.exe";
inline constexpr const char* kLanTitle = "DRTech Network Image Capture";
inline constexpr const char* kStationTitlePrefix = "Orvexa";

// Window messages the capture programs post to the station.
inline constexpr unsigned kPanelOn = 0xC000;
inline constexpr unsigned kPanelOff = 0xC001;
inline constexpr unsigned kImageCaptured = 0xC002;

// Keys typed into the cable program before it is closed, with the pause after each.
inline constexpr const char* kStopKeys[] = {"S", "F"};
inline constexpr int kStopKeyPauseMs = 100;

struct Program {
  std::string folder;   // working folder
  std::string program;  // folder + program file
  std::string title;    // exact window title
};

// True for every DRTech capture device (the name begins with "DRTECH", case ignored).
bool is_drtech(std::string_view capdevice);

// The capture program of a device, or nothing for a camera device.
std::optional<Program> program_for(std::string_view capdevice, std::string_view inst_dir);

}  // namespace orvexa::drtech
