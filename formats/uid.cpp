/*
 * Checks, displays and makes DICOM UIDs. Both generators fill 128 bits, one from random draws and
 * one from a key's bytes, and leave the text to uid_of_bits. Its plain decimal has no leading
 * zero, so what they return passes uid_fault.
 */
#include "formats/uid.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace orvexa::formats {

std::string uid_fault(std::string_view uid) {
  if (uid.empty()) return "is empty";
  if (uid.size() > kMaxUidLength) return "is longer than " + std::to_string(kMaxUidLength) + " characters";
  if (!std::all_of(uid.begin(), uid.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
    return "holds a character other than digits and dots";
  for (std::size_t start = 0;;) {
    // With no dot left, find gives npos and min turns it into the end of the text. After a
    // trailing dot, as in "1.2.", the next part is empty and is reported.
    const std::size_t dot = std::min(uid.find('.', start), uid.size());
    const std::string_view part = uid.substr(start, dot - start);
    if (part.empty()) return "has an empty component";
    if (part.size() > 1 && part.front() == '0') return "has a component with a leading zero";
    if (dot == uid.size()) return {};
    start = dot + 1;
  }
}

std::string uid_shown(std::string_view uid) {
  std::string out(uid.substr(0, kMaxUidLength));
  // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
  // characters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (uid.size() > kMaxUidLength) out += "...";
  return out;
}

std::string uid_of_bits(orvexa_u128 bits) {
  std::string digits;
  // Runs at least once, so zero gives "2.25.0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(bits % 10)));
    bits /= 10;
  } while (bits != 0);
  return "2.25." + digits;
}

std::string random_uid() {
  std::random_device rd;
  orvexa_u128 bits = 0;
  for (int i = 0; i < 4; ++i) bits = (bits << 32) | static_cast<std::uint32_t>(rd());
  // Version 4 (random) and the variant of RFC 4122, as a UUID has them.
  bits &= ~(static_cast<orvexa_u128>(0xF000) << 64);
  // Only the top hex digit of these 16 bits changes: 0xABCD becomes 0x4BCD.
  bits |= static_cast<orvexa_u128>(0x4000) << 64;
  bits &= ~(static_cast<orvexa_u128>(0xC000000000000000ULL));
  bits |= static_cast<orvexa_u128>(0x8000000000000000ULL);
  return uid_of_bits(bits);
}

std::string hashed_uid(std::string_view key) {
  // FNV-1a over 128 bits (its published offset basis and prime).
  orvexa_u128 h = (static_cast<orvexa_u128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
  const orvexa_u128 prime = (static_cast<orvexa_u128>(0x0000000001000000ULL) << 64) | 0x000000000000013BULL;
  // Unsigned, so a byte above 0x7F is not sign-extended across the hash.
  for (unsigned char c : key) {
    h ^= c;
    h *= prime;
  }
  return uid_of_bits(h);
}

}  // namespace orvexa::formats
