#pragma once
// The one log sink of a process. Lines go to standard error until a file is attached;
// each gets the local "year/month/day hh:mm:ss " prefix. Thread-safe.

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// Writes one line (a line feed is added). Safe from any thread.
void logLine(std::string_view line);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

// Attaches an open file (taken over and closed at exit or on the next attach); nullptr
// returns the output to standard error.
void setLogFile(std::FILE* file);

// Tests: receive every prefixed line instead of the file. Empty function restores the file.
void setLogCapture(std::function<void(std::string_view)> capture);

// The prefix for a given moment (exposed for tests).
std::string logPrefix(std::time_t when);

}  // namespace velmora
