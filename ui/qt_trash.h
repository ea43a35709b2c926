#pragma once
// The desktop's trash (the freedesktop.org trash, through Qt): a folder moved
// there can be restored by the operator.

#include <string>

#include "platform/files.h"

namespace orvexa::ui {

// Moves a station path (file or folder) to the trash; nothing is deleted.
Status move_to_trash(const Files& files, const std::string& station_path);

}  // namespace orvexa::ui
