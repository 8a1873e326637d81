#pragma once
// Collects the log lines written while it lives, without their time prefix and line end.
// One at a time: it takes the log sink's capture for its scope. Thread-safe.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Lines that contain part.
  int count(std::string_view part) const;
  bool has(std::string_view part) const { return count(part) > 0; }
  // Every line, each ended by "\n" (for failure messages).
  std::string all() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace velmora::testing
