#pragma once
// What passes between the station and the DRTech capture programs: the window
// messages they post, and the keys that stop the cable program before it is
// closed. Which program a panel uses is in the panel registry.

namespace orvexa::drtech {

// The station's own window, brought back to the front after typing elsewhere.
inline constexpr const char* kStationTitlePrefix = "Orvexa";

// Window messages the capture programs post to the station.
inline constexpr unsigned kPanelOn = 0xC000;
inline constexpr unsigned kPanelOff = 0xC001;
inline constexpr unsigned kImageCaptured = 0xC002;

// On X11 a capture program posts a message as a ClientMessage event sent to
// the station's main window: message type this atom, format 32, the message
// number in the first data word.
inline constexpr const char* kMessageAtom = "ORVEXA_PANEL_MESSAGE";

// Keys typed into the cable program before it is closed, with the pause after each.
inline constexpr const char* kStopKeys[] = {"S", "F"};
inline constexpr int kStopKeyPauseMs = 100;

}  // namespace orvexa::drtech
