#pragma once
// The one place where a request (mode, argument) becomes an action: from the first start,
// from every hand-off and from the tray. Blocks until the action is done, including the
// time the user takes to answer a message box.

#include <functional>
#include <string>
#include <string_view>

#include "launcher/request.h"
#include "launcher/tray/ui.h"

namespace velmora::launcher {

struct RequestActions {
  // Opens a profile ("turvaline" or "uhilduv") with an accepted address or "".
  std::function<void(std::string_view profile, const std::string& address)> openProfile;
  std::function<void()> checkUpdatesNow;
};

void handle(const RequestActions& actions, tray::Ui& ui, const Request& request);

}  // namespace velmora::launcher
