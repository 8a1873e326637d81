#pragma once
// Without a native window the page opens in a browser's app window, or at last in the
// default browser, and the menu lives only while the page keeps pinging.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/process.h"

namespace velmora::menu {

// The switches an app-mode browser gets, profile in the run's folder.
std::vector<std::string> appWindowArgs(const std::string& url, const std::filesystem::path& profileFolder);

// Starts the first of browsers that starts, with appWindowArgs; otherwise hands url to the
// default browser. Nothing is waited for.
void browserWindow(platform::Processes& processes, const std::vector<std::filesystem::path>& browsers,
                   const std::string& url, const std::filesystem::path& profileFolder);

// The first ping is due within this long after the window opens.
inline constexpr std::chrono::seconds kFirstPingGrace{25};

// Checks once a second and returns once lastPing (Unix seconds) is more than 5 s ago,
// or when stop is requested.
void waitWhilePinged(Clock& clock, const std::atomic<int64_t>& lastPing, std::stop_token stop = {});

}  // namespace velmora::menu
