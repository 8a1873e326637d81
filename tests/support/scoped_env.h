#pragma once
// An environment variable changed for a test and put back afterwards, for programs that
// look up their tools on PATH or their display in DISPLAY. Not thread-safe: the process
// environment is shared, so a test changes it before it starts threads that read it.

#include <optional>
#include <string>

namespace velmora::testing {

class ScopedEnv {
 public:
  // value nullopt: the variable is removed.
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::optional<std::string>& value);

 private:
  const std::string name_;
  std::optional<std::string> old_;
};

// The current PATH with dir in front, for a stand-in program that must be found first.
std::string pathWithFirst(const std::string& dir);

}  // namespace velmora::testing
