/*
 * Returns a program's base name unchanged, with no suffix added.
 */
#include "platform/exe_name.h"

namespace velmora::platform {

std::string exeName(std::string_view base) { return std::string(base); }

}  // namespace velmora::platform
