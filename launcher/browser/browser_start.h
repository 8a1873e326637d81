#pragma once
// Starting the browser as detached from the launcher as the system allows, with its output
// in a per-profile log. Keeps no shared state; callers serialise starts (profileMu).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "launcher/proc/child_job.h"
#include "launcher/proc/inventory.h"

namespace velmora::browser {

inline constexpr uint64_t kBrowserLogLimit = 2'097'152;

// dataDir/"librewolf-<profile>.log": moved to ".old" when larger than the limit, then
// opened for appending (0644). nullopt when it cannot be opened: the output is then lost.
std::optional<std::filesystem::path> browserLog(const std::filesystem::path& dataDir,
                                                std::string_view profile);

// The launcher's environment without any TASSIRO_VPN entry (name in any case), then
// TASSIRO_VPN=0.
std::vector<std::string> browserEnv(const std::vector<std::string>& environment);

// ["a" "b\"c"]: the argument list as the start line of the browser log shows it.
std::string quoteArgs(const std::vector<std::string>& args);

class BrowserStarter {
 public:
  BrowserStarter(proc::Inventory& inventory, proc::ChildJob& job) : inventory_(inventory), job_(job) {}

  // Tries each start form in turn; the error is the last form's when all fail.
  Result<std::unique_ptr<platform::Child>> startBrowser(std::string_view profile,
                                                        const std::vector<std::string>& args);

 private:
  proc::Inventory& inventory_;
  proc::ChildJob& job_;
};

}  // namespace velmora::browser
