#pragma once
// A throw-away install of the real launcher binary for end-to-end tests: its own folder
// with a hard link of build/bin/velmora-launcher, a settings.json pointing every outside
// endpoint at loopback, and private user folders (XDG on POSIX, the profile and AppData
// folders on Windows) so tests run side by side.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

class LauncherInstall {
 public:
  // portable: put "portable.flag" into the install. extraSettings are merged into the
  // default loopback settings.
  explicit LauncherInstall(bool portable = false, const Json& extraSettings = Json::object());

  const std::filesystem::path& installDir() const { return installDir_; }
  std::filesystem::path dataDir() const;
  const std::filesystem::path& root() const { return dir_.path(); }
  // The environment for the launcher: the user's folders in the test folder; on POSIX no
  // display, on Windows the rest of the test's own environment.
  std::vector<std::string> environment() const;

  std::unique_ptr<platform::Child> start(const std::vector<std::string>& args = {});
  // Runs to the end and returns the exit code (or nullopt after the timeout).
  std::optional<int> run(const std::vector<std::string>& args, std::chrono::milliseconds timeout);

  std::string log() const;
  // Waits until launcher.log holds text; false after the timeout.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

  platform::Processes& processes() { return *processes_; }
  // Runs as the same user as other: its home, XDG and runtime folders.
  void shareUserWith(const LauncherInstall& other) { userRoot_ = other.userRoot_; }

 private:
  TempDir dir_;
  std::filesystem::path installDir_;
  bool portable_;
  std::filesystem::path userRoot_ = dir_.path();
  std::unique_ptr<platform::Processes> processes_ = platform::makeProcesses();
};

// Polls GET /status until it answers; the status service starts in the background.
std::optional<HttpResponse> statusOf(uint16_t port, std::chrono::milliseconds within);

// Ends a launcher a test started, as the system does at log-off, and kills it if it is
// still running 10 s later. Nothing when it has ended already.
void endLauncher(platform::Child* child);

// build/bin, from the VELMORA_BIN environment variable that ctest sets.
std::filesystem::path binDir();

}  // namespace velmora::testing
