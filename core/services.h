#pragma once
// The host services a window's logic is handed at construction.

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/sound.h"
#include "platform/themes.h"

namespace orvexa {

struct Services {
  Files& files;
  Processes& processes;
  EventLoop& loop;
  Dialogs& dialogs;
  Desktop& desktop;
  Themes& themes;
  Sound& sound;
};

}  // namespace orvexa
