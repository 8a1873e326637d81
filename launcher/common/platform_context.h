#pragma once
// The operating-system services of the running launcher, made once at start-up and handed
// to every room that needs one, so that a test can hand in doubles instead. Nothing here
// is owned: the start-up code owns the services and outlives the rooms.

#include "base/clock.h"
#include "launcher/bt/bt_shared.h"
#include "platform/dialogs.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/tray.h"
#include "platform/window_list.h"

namespace velmora::launcher {

struct PlatformContext {
  platform::Processes& processes;
  platform::Jobs& jobs;
  platform::WindowList& windows;
  platform::Shell& shell;
  platform::Dialogs& dialogs;
  platform::TrayHost& trayHost;
  Clock& clock;
  bt::BtShared& bluetooth;
};

}  // namespace velmora::launcher
