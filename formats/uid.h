#pragma once
// DICOM UIDs where they become names in a folder (the viewer's file store
// files a study under its Study Instance UID and each image under its SOP
// Instance UID). A UID read from a file or a peer is outside input: only a
// well-formed one may name an entry, so none can be "..", ".", a sub-folder
// or longer than the value can be.

#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace orvexa::formats
