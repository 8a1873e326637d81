#pragma once
// The stand-in browser's dealings with the operating system, one file per platform
// (posix.cpp, win32.cpp); main.cpp holds what it does with them.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::stand_in {

// The browser's start as main.cpp carries it out, from the UTF-8 arguments after the
// program's name; its result is the exit code.
int runBrowser(const std::vector<std::string>& args);

int selfPid();
std::filesystem::path executablePath();
// The environment entries whose name is TASSIRO_VPN (in any letter case).
std::vector<std::string> vpnEnvironment();
// Takes the first line of the plan file under a lock of its own, so that starts at the
// same time each get their own line; "" when there is no file or no line.
std::string takePlanLine(const std::filesystem::path& plan);
// Holds the profile's lock file for the rest of the run, as the browser does; false when
// another process holds it.
bool holdProfileLock(const std::filesystem::path& profile);
// Ends the process as a crash would.
[[noreturn]] void crashNow();
// Runs as an open browser until it is asked to end: by SIGTERM or SIGINT on POSIX, by its
// top-level window being closed on Windows.
void runUntilAskedToEnd(const std::filesystem::path& profile);

}  // namespace velmora::stand_in
