#pragma once
// The setup window's own texts: its prompts, captions and refusals.

#include "core/texts.h"  // the captions both windows share

namespace orvexa::texts {

inline constexpr const char* kAppTitleCaption = "Orvexa Image Processing";
inline constexpr const char* kCopyUserCaption = "Copy User Settings";
inline constexpr const char* kActiveUserNotDeleted = "The Currently Active User cannot be Deleted.";
inline constexpr const char* kUserNotCopied = "The user was not copied: ";
inline constexpr const char* kUserNotDeleted = "The user was not deleted: ";
inline constexpr const char* kNoTrash = "no trash is available on this desktop, and a user is never deleted for good.";
inline constexpr const char* kNotStored = "Nothing was changed: ";
inline constexpr const char* kTechChartCaption = "Technique Chart";

}  // namespace orvexa::texts
