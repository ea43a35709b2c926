#pragma once
// DICOM UIDs where they become names in a folder (the viewer's file store
// files a study under its Study Instance UID and each image under its SOP
// Instance UID). A UID read from a file or a peer is outside input: only a
// well-formed one may name an entry, so none can be "..", ".", a sub-folder
// or longer than the value can be.

#include <cstddef>
#include <string>
#include <string_view>

// The 128-bit arithmetic below is GCC and Clang's.
__extension__ typedef unsigned __int128 orvexa_u128;

namespace orvexa::formats {

inline constexpr std::size_t kMaxUidLength = 64;

// Empty when `uid` is well formed: components of digits separated by single
// dots, none empty, none with a leading zero unless it is "0" itself, at most
// kMaxUidLength characters. Otherwise what is wrong, worded to follow the
// UID in a message ("is empty", "has an empty component", ...).
std::string uid_fault(std::string_view uid);
inline bool is_well_formed_uid(std::string_view uid) { return uid_fault(uid).empty(); }

// The UID as a message may show it: control characters as '?', cut after
// kMaxUidLength characters with "..." added, so a hostile value neither
// breaks the line nor floods it.
std::string uid_shown(std::string_view uid);

// A UID made from 128 bits as DICOM makes UIDs of UUIDs: "2.25." and the
// bits' decimal, at most 44 characters.
std::string uid_of_bits(orvexa_u128 bits);
// A new UID from the host's random source (a version 4 UUID's bits): one
// no other station makes.
std::string random_uid();
// The same UID for the same key, different ones for different keys (a
// 128-bit FNV-1a hash of the key): a series named by its study and region.
std::string hashed_uid(std::string_view key);

}  // namespace orvexa::formats
