/*
 * Hooks a callback into the log sink that strips each line and appends it to a vector, which the
 * readers copy or search under the same mutex.
 */
#include "tests/support/log_capture.h"

#include <algorithm>

#include "base/log.h"

namespace velmora::testing {

LogCapture::LogCapture() {
  setLogCapture([this](std::string_view line) {
    // The minimum keeps a line shorter than the prefix from being cut past its end, which is
    // undefined.
    line.remove_prefix(std::min(logPrefix(0).size(), line.size()));
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  });
}

// Unhooked before the members are destroyed, as the callback reaches them through this.
LogCapture::~LogCapture() { setLogCapture({}); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

int LogCapture::count(std::string_view part) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::count_if(
      lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

std::string LogCapture::all() const {
  std::lock_guard lock(mu_);
  std::string out;
  for (const std::string& l : lines_) out += l + "\n";
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

}  // namespace velmora::testing
