/*
 * Builds and reads the 14-byte datagrams exchanged with the generator's interface program, keeping
 * no state between calls. The encoders all go through one builder, so the frame and check byte are
 * set in a single place. Decoding is strict for requests, which need the full frame and a matching
 * check byte, and lenient for reports, which are judged by length, type and status value.
 */
#include "devices/gxr/protocol.h"

#include <cstdio>

namespace orvexa::devices::gxr {

namespace {

constexpr std::uint8_t low8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Indexes the span unchecked, so it needs at least 12 bytes. For command 95 with argument 1 the
// result is 01 ^ 5F ^ 01 = 5F.
std::uint8_t check_byte(std::span<const std::uint8_t> d) {
  std::uint8_t x = 0;
  for (std::size_t i = 2; i <= 11; ++i) x = static_cast<std::uint8_t>(x ^ d[i]);
  return x;
}

}  // namespace

Datagram make_datagram(int byte3, int byte4, int byte5, int byte6) {
  Datagram d{};
  d[0] = 0xF0;
  d[1] = 0x0A;
  d[2] = 0x01;
  d[3] = low8(byte3);
  d[4] = low8(byte4);
  d[5] = low8(byte5);
  d[6] = low8(byte6);
  // Computed only after bytes 2 to 6 are filled in, because it covers them.
  d[12] = check_byte(d);
  d[13] = 0x0F;
  return d;
}

Datagram console_datagram(int kv, int ma_index, int time_index) {
  return make_datagram(kSetConsole, kv, ma_index, time_index);
}

Datagram command_datagram(int command, int argument) { return make_datagram(command, argument); }

Datagram console_report(int kv, int ma_index, int time_index) {
  return make_datagram(kConsoleReport, kv, ma_index, time_index);
}

Datagram status_report(int status) { return make_datagram(kStatusReport, status); }

Report decode_report(std::span<const std::uint8_t> b) {
  Report r;
  if (b.size() > kDatagramSize || b.size() < 4) return r;
  if (b[3] == kConsoleReport && b.size() >= 7) {
    r.kind = Report::Kind::console;
    r.kv = b[4];
    r.ma_index = b[5];
    r.time_index = b[6];
  } else if (b[3] == kStatusReport && b.size() >= 5) {
    switch (b[4]) {
      case kIdle:
      case kPrepping:
      case kPrepped:
      case kExposing:
      case kExposed:
        r.kind = Report::Kind::status;
        r.status = b[4];
        break;
      // An unlisted status leaves the kind at none, so callers see no report.
      default:
        break;
    }
  }
  return r;
}

Request decode_request(std::span<const std::uint8_t> b) {
  Request r;
  // The size test comes first: short-circuiting keeps the later indexing and check_byte within
  // bounds.
  if (b.size() != kDatagramSize || b[0] != 0xF0 || b[1] != 0x0A || b[2] != 0x01 || b[13] != 0x0F ||
      b[12] != check_byte(b))
    return r;
  r.command = b[3];
  if (b[3] == kSetConsole) {
    r.kind = Request::Kind::console;
    r.kv = b[4];
    r.ma_index = b[5];
    r.time_index = b[6];
  } else {
    r.kind = Request::Kind::command;
    r.argument = b[4];
  }
  return r;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 3);
  // Holds a space, two hex digits and the terminator.
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    s += buf;
  }
  return s;
}

}  // namespace orvexa::devices::gxr
