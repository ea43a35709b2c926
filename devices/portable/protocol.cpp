/*
 * Builds a frame byte by byte and reads one back by testing fixed positions; both directions share
 * one checksum routine.
 */
#include "devices/portable/protocol.h"

#include <cstdio>

namespace orvexa::portable {

namespace {

constexpr const char* kFixed = "15000";

std::string checksum(std::string_view bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
  return hex;
}

}  // namespace

const char* command_for(std::string_view kind) { return kind == "V" ? kSetKvp : kSetMas; }

std::string frame(std::string_view command, std::string_view value) {
  std::string v(value);
  if (v.size() < 3) v.insert(0, 3 - v.size(), '0');
  std::string f;
  f += kStx;
  f += '#';
  f += command.substr(0, 2);
  f += kFixed;
  f += v.substr(0, 3);
  // The sum covers the twelve bytes laid so far, the same ones decode() sums. For "KV" with "70"
  // the value becomes "070", the bytes add up to 595, and 595 & 0xFF is 83, sent as "53".
  f += checksum(f);
  f += kEtx;
  return f;
}

std::optional<Decoded> decode(std::string_view b) {
  if (b.size() != kFrameSize || b[0] != kStx || b[1] != '#' || b[14] != kEtx) return std::nullopt;
  if (b.substr(4, 5) != kFixed || b.substr(12, 2) != checksum(b.substr(0, 12))) return std::nullopt;
  return Decoded{std::string(b.substr(2, 2)), std::string(b.substr(9, 3))};
}

}  // namespace orvexa::portable
