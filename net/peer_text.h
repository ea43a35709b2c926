#pragma once
// Text a peer sends (a PACS's error comment, a worklist's values, a status
// answer) ends up in reason files, on a terminal, in the status file and in
// the station's windows. A peer must not be able to forge lines there
// (a line break followed by "Why: ..."), drive a terminal (escape
// sequences), reorder what is shown (bidirectional overrides) or bury the
// operator in text: every such text passes `peer_text` before it is
// written or shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvexa::net {

// The longest text of a peer that is written or shown, in characters.
inline constexpr std::size_t kPeerTextMax = 1024;

// `text` as one line of at most `max_chars` characters: control characters
// (C0, DEL, C1), the Unicode line and paragraph separators and the
// bidirectional embedding, override and isolate marks become one blank per
// run (none at the ends); a byte that is no part of well-formed UTF-8
// becomes "?"; a longer text is cut and ends with "...".
std::string peer_text(std::string_view text, std::size_t max_chars = kPeerTextMax);

}  // namespace orvexa::net
