#pragma once
// Everything the launcher relies on from the browser it runs. Any install that honours
// these facts serves: the tests install a small stand-in program under the same names.

#include <array>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace velmora::proc::librewolf {

// Install: <installDir>/<profile>/LibreWolf holds the browser executable and, once
// rebranded, a copy under the product's name, which is started in preference.
inline constexpr std::string_view kInstallFolder = "LibreWolf";
inline const std::string kExe = "librewolf" + std::string(platform::kExeSuffix);
inline const std::string kBrandedExe = "Velmora" + std::string(platform::kExeSuffix);
inline const std::string kPrivateExe = "private_browsing" + std::string(platform::kExeSuffix);
inline const std::string kPluginExe = "plugin-container" + std::string(platform::kExeSuffix);

// The branding marker, in the install and copied into the profile when its caches were
// purged after a rebrand.
inline constexpr std::string_view kBrandMarker = "tassiro-brand.txt";

// Liveness: a running browser holds this file in its profile folder (Windows: open so that
// nobody else can read it; Linux: an fcntl lock), and its command line names the profile.
inline constexpr std::string_view kLockFile = platform::kWindowsPaths ? "parent.lock" : ".parentlock";

// Start: these arguments, then the profile folder, then the page if any.
inline constexpr std::string_view kWaitForBrowser = "--wait-for-browser";
inline constexpr std::string_view kProfileFlag = "-profile";
// Put first once after a branding change, so the browser drops its cached brand texts.
inline constexpr std::string_view kPurgeCaches = "-purgecaches";

// Environment: the browser learns whether it sits behind the tunnel from this variable;
// the launcher always sets it to 0 and drops any inherited one (name compared in upper case).
inline constexpr std::string_view kVpnEnvPrefix = "TASSIRO_VPN=";
inline constexpr std::string_view kVpnEnvEntry = "TASSIRO_VPN=0";

// Hand-off: a second start on a running profile passes its request on and exits 0 within
// seconds. Exit code 0 is a clean exit; anything else within the first seconds of a new
// version counts as a crash.
inline constexpr int kCleanExit = 0;

// Top-level window classes of the browser.
inline constexpr std::array<std::string_view, 2> kWindowClasses = {"MozillaWindowClass",
                                                                   "MozillaDialogClass"};

// Configuration read by the browser, relative to the install or profile folder.
inline constexpr std::string_view kPoliciesDir = "distribution";
inline constexpr std::string_view kPoliciesFile = "policies.json";
inline constexpr std::string_view kAutoconfigFile = "librewolf.cfg";
inline constexpr std::string_view kDefaultPrefsDir = "defaults/pref";
inline constexpr std::string_view kUserChromeFile = "chrome/userChrome.css";

}  // namespace velmora::proc::librewolf
