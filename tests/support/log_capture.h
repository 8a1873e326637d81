#pragma once
// Collects log lines for the length of a test.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace velmora::testing {

class LogCapture {
 public:
  LogCapture() {
    setLogCapture([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { setLogCapture({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool has(std::string_view part) const { return count(part) > 0; }
  int count(std::string_view part) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const std::string& l : lines_) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string all() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace velmora::testing
