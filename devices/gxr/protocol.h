#pragma once
// The GXR interface program's datagrams, both ways: what the station sends
// (a console technique or a prep/expose command) and what it gets back
// (console and status reports). Pure encoding and decoding, no I/O, so the
// link, the station's report handler and the simulator share one definition.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvexa::devices::gxr {

inline constexpr std::size_t kDatagramSize = 14;
using Datagram = std::array<std::uint8_t, kDatagramSize>;

// Byte 3 of a datagram.
inline constexpr std::uint8_t kSetConsole = 0x0A;
inline constexpr std::uint8_t kControl = 95;  // prep/expose control
inline constexpr std::uint8_t kConsoleReport = 0xC9;
inline constexpr std::uint8_t kStatusReport = 0xF0;

// Arguments of the control command.
inline constexpr int kPrep = 1;
inline constexpr int kExpose = 2;
inline constexpr int kCancel = 3;
inline constexpr int kCancelSecond = 5;  // always follows kCancel

// Status values a status report carries.
inline constexpr int kIdle = 0;
inline constexpr int kPrepping = 1;
inline constexpr int kPrepped = 3;
inline constexpr int kExposing = 7;
inline constexpr int kExposed = 15;

// F0 0A 01, byte 3 and its arguments, zeros up to byte 11, the XOR of bytes
// 2 to 11, 0F. Each argument is taken modulo 256.
Datagram make_datagram(int byte3, int byte4, int byte5 = 0, int byte6 = 0);
Datagram console_datagram(int kv, int ma_index, int time_index);
Datagram command_datagram(int command, int argument);
// What the interface program sends back (the simulator's side).
Datagram console_report(int kv, int ma_index, int time_index);
Datagram status_report(int status);

// A report as the station reads it. A datagram is read only as far as it
// arrived: a report is taken when every byte it uses (byte 3 and, for a
// console report, bytes 4-6; for a status report, byte 4) is there, and a
// datagram longer than 14 bytes is discarded whole, as the station's socket
// never delivered such a datagram. Bytes 0-2, 12 and 13 are not examined.
struct Report {
  enum class Kind { none, console, status };
  Kind kind = Kind::none;
  int kv = 0, ma_index = 0, time_index = 0;  // console
  int status = 0;                            // status: 0, 1, 3, 7 or 15
};
Report decode_report(std::span<const std::uint8_t> bytes);

// A datagram from the station as the interface program reads it (the
// simulator's side): only whole 14-byte datagrams with the right frame and
// check byte count.
struct Request {
  enum class Kind { invalid, console, command };
  Kind kind = Kind::invalid;
  int command = 0;  // byte 3
  int kv = 0, ma_index = 0, time_index = 0;
  int argument = 0;
};
Request decode_request(std::span<const std::uint8_t> bytes);

// "F0 0A 01 ..." for logs.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace orvexa::devices::gxr
