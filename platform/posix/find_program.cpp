/*
 * Looks a program up through which(); an empty path means none was found.
 */
#include "platform/find_program.h"

#include <string>

#include "platform/posix/which.h"

namespace velmora::platform {

std::filesystem::path findProgram(std::string_view name) {
  return which(std::string(name)).value_or(std::filesystem::path());
}

}  // namespace velmora::platform
