#pragma once
// The portable generator's frames: 15 ASCII bytes between STX and ETX, a
// command, a fixed field, a three-digit value and a checksum over the bytes
// before it. Pure encoding and decoding, shared by the link and the simulator.

#include <optional>
#include <string>
#include <string_view>

namespace orvexa::portable {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr std::size_t kFrameSize = 15;
inline constexpr const char* kSetKvp = "KV";
inline constexpr const char* kSetMas = "MS";
inline constexpr const char* kExpose = "RD";

// The frame for `command` with `value` as its three digits: a shorter text is
// zero-padded on the left, a longer one cut to its first three characters.
std::string frame(std::string_view command, std::string_view value);
// The command of a setting kind: "V" sets the kVp, any other kind the mAs step.
const char* command_for(std::string_view kind);

struct Decoded {
  std::string command;  // "KV", "MS", "RD", or what else was sent
  std::string value;    // the three value characters
};
// A frame read back; nothing when its size, markers, fixed field or checksum are wrong.
std::optional<Decoded> decode(std::string_view bytes);

}  // namespace orvexa::portable
