#pragma once
// The Windows command line of an argument vector: each argument quoted the way the C
// runtime's parser (and CommandLineToArgvW) splits it back, so a path with blanks or a
// trailing backslash arrives as one argument, unchanged. Pure, so tested everywhere.

#include <string>
#include <vector>

namespace velmora::platform {

std::string windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace velmora::platform
