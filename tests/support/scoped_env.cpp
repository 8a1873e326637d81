/*
 * Saves a variable's value, applies the new one, and on destruction puts the old value back or
 * removes the variable if it had none.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>

#include "platform/system.h"
#include "tests/support/os_helpers.h"

namespace velmora::testing {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied before set() runs, as changing the environment can invalidate getenv's pointer.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  set(value);
}

ScopedEnv::~ScopedEnv() { set(old_); }

void ScopedEnv::set(const std::optional<std::string>& value) {
  if (value) {
    setEnv(name_, *value);
  } else {
    unsetEnv(name_);
  }
}

std::string pathWithFirst(const std::string& dir) {
  const char* path = std::getenv("PATH");
  const char* separator = platform::kWindowsPaths ? ";" : ":";
  // With PATH empty, a trailing separator would add an empty entry, which POSIX reads as the
  // current folder.
  return path != nullptr && *path != '\0' ? dir + separator + path : dir;
}

}  // namespace velmora::testing
