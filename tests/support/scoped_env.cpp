#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace velmora::testing {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  set(value);
}

ScopedEnv::~ScopedEnv() { set(old_); }

void ScopedEnv::set(const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string pathWithFirst(const std::string& dir) {
  const char* path = std::getenv("PATH");
  return path != nullptr && *path != '\0' ? dir + ":" + path : dir;
}

}  // namespace velmora::testing
