/*
 * Starts the first desktop settings program it finds, preferring GNOME's own Bluetooth panel to
 * the generic xdg-open.
 */
#include "platform/bt_settings.h"

#include "platform/posix/which.h"
#include "platform/process.h"

namespace velmora::platform {

Status openBtSettings() {
  SpawnOptions o;
  if (auto gnome = which("gnome-control-center")) {
    o.program = *gnome;
    o.args = {"bluetooth"};
  } else if (auto xdg = which("xdg-open")) {
    o.program = *xdg;
    o.args = {"settings://bluetooth"};
  } else {
    return fail("no bluetooth settings program found (gnome-control-center, xdg-open)", ErrorKind::kNotFound);
  }
  o.detached = true;
  o.discardOutput = true;
  // Only a failed start is reported; nothing here waits for the program or checks its exit code.
  auto child = makeProcesses()->spawn(o);
  if (!child) return fail(child.error());
  return {};
}

}  // namespace velmora::platform
