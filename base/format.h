#pragma once
// Go-style text forms used in log lines: compact durations and quoted strings.

#include <chrono>
#include <string>
#include <string_view>

namespace velmora {

// "1.234s", "250ms", "2m5s", "1h0m0s", "1.5µs", "0s": largest unit first, trailing zeros cut.
std::string formatDuration(std::chrono::nanoseconds d);

// Rounds to a multiple of unit, halves away from zero (Go's Duration.Round).
std::chrono::nanoseconds roundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit);

// Double-quoted with Go's escapes: \a \b \f \n \r \t \v \\ \", \xNN for bytes that are not
// valid UTF-8, \uNNNN / \UNNNNNNNN for characters that are not printable.
std::string quote(std::string_view s);

}  // namespace velmora
