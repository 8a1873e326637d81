#pragma once
// What the mesh reads out of feed messages without owning their meaning: a one-line summary
// for the log, and the sender's feed id and profile name from a "hi" greeting.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::nearby {

// Only the first bytes of a message are searched for greeting fields.
inline constexpr size_t kGreetingScan = 400;

// "hi from x… r=3 (120 B)", "items posts=2 acts=0 profs=1 envs=0 (900 B)", "t=\"dm\" (40 B)" or
// "unparsable 12 B (…)". Text that came from the peer is quoted unless it is a feed id.
std::string feedSummary(std::string_view message);

struct Greeting {
  std::string from;  // the sender's feed id, "x" and 20 hexadecimal digits
  std::string name;  // the profile name when present and not a placeholder
};
// The greeting fields of a "hi" message (text: at most the first 400 bytes), or nothing.
std::optional<Greeting> parseGreeting(std::string_view text);

// "BT-" and four upper-case hexadecimal digits: the name a device has before it has one.
bool isPlaceholderName(std::string_view name);
// A feed id prints as it is; any other peer text is quoted, so it cannot forge log lines.
std::string logSafe(std::string_view peerText);

}  // namespace velmora::nearby
