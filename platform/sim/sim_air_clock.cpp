#include "platform/sim/sim_air_clock.h"

#include <charconv>

#include "base/file.h"
#include "base/strings.h"
#include "platform/atomic_write.h"

namespace velmora::platform {
namespace {
constexpr std::string_view kOffsetFile = "clock-offset";
}

std::chrono::milliseconds SimAirClock::offset() const {
  auto text = readFile(air_ / kOffsetFile, 64);
  if (!text) return std::chrono::milliseconds(0);
  std::string_view s = trimSpace(*text);
  int64_t ms = 0;
  std::from_chars(s.data(), s.data() + s.size(), ms);
  return std::chrono::milliseconds(ms);
}

Clock::WallTime SimAirClock::wallNow() const { return systemClock().wallNow() + offset(); }
Clock::Time SimAirClock::now() const { return systemClock().now() + offset(); }
bool SimAirClock::sleepFor(std::chrono::nanoseconds d, std::stop_token stop) {
  return systemClock().sleepFor(d, stop);
}

void SimAirClock::setOffset(const std::filesystem::path& air, std::chrono::milliseconds offset) {
  (void)writeFileAtomic(air / kOffsetFile, std::to_string(offset.count()) + "\n");
}

}  // namespace velmora::platform
