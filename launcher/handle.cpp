/*
 * Turns a request into a call on the supplied actions by looking up its mode in a fixed table. The
 * two profile modes open at once, a link must be confirmed by the user first, and an update
 * request ignores its argument. Page addresses go through parseCompatURL on the way, so
 * openProfile receives either an accepted address or an empty one.
 */
#include "launcher/handle.h"

#include <map>

#include "base/log.h"
#include "launcher/common/folders.h"
#include "launcher/common/texts.h"
#include "launcher/compat_url.h"
#include "platform/dialogs.h"

namespace velmora::launcher {
namespace {

void open(const RequestActions& actions, std::string_view profile, const std::string& address) {
  if (!actions.openProfile) {
    logf("{}: cannot open: the browser is not available in this build", profile);
    return;
  }
  actions.openProfile(profile, address);
}

void openPlain(const RequestActions& actions, tray::Ui&, const Request& r) {
  std::string address;
  if (!r.arg.empty()) {
    // A rejected page is dropped; the profile still opens.
    if (auto parsed = parseCompatURL(r.arg)) address = *parsed;
  }
  open(actions, r.mode, address);
}

void openLink(const RequestActions& actions, tray::Ui& ui, const Request& r) {
  auto address = parseCompatURL(r.arg);
  if (!address) {
    ui.msgBox("This address cannot be opened in the Compatible profile: " + address.error().message(),
              kErrorTitle, platform::kMbIconError);
    return;
  }
  // The box shows the parsed address, not the raw argument, so the user confirms exactly what will
  // be opened.
  int answer = ui.msgBox(
      "Open this page in the Compatible profile?\n\nThe Compatible profile does NOT use the VPN \xE2\x80\x93 "
      "the "
      "site will see your real IP address.\n\n" +
          *address,
      "Velmora", platform::kMbYesNo | platform::kMbIconQuestion);
  // An answer other than Yes opens nothing. The profile is named outright because the mode here is
  // "uhilduv-url", which is no profile name.
  if (answer == platform::kIdYes) open(actions, kCompat, *address);
}

void checkUpdates(const RequestActions& actions, tray::Ui&, const Request&) {
  // Without a callback this does nothing, and unlike open it logs nothing.
  if (actions.checkUpdatesNow) actions.checkUpdatesNow();
}

using Action = void (*)(const RequestActions&, tray::Ui&, const Request&);
const std::map<std::string, Action, std::less<>>& actionTable() {
  static const std::map<std::string, Action, std::less<>> table = {
      {"uuenda", checkUpdates},
      {std::string(kSecure), openPlain},
      {std::string(kCompat), openPlain},
      {"uhilduv-url", openLink},
  };
  return table;
}

}  // namespace

void handle(const RequestActions& actions, tray::Ui& ui, const Request& request) {
  const auto& table = actionTable();
  // An unknown mode is ignored without a box or a log line.
  if (auto it = table.find(request.mode); it != table.end()) it->second(actions, ui, request);
}

}  // namespace velmora::launcher
