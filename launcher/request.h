#pragma once
// The command line turned into one request (mode word, argument), and the two
// maintenance forms the installer runs.

#include <string>
#include <string_view>
#include <vector>

namespace velmora::launcher {

struct Request {
  std::string mode;
  std::string arg;
  bool operator==(const Request&) const = default;
};

// Arguments after the program name.
Request parseArgs(const std::vector<std::string>& args);

enum class Maintenance { kNone, kBrand, kSync };
// "brand <folder>" (exactly three entries in the argument vector) or "sync" alone.
Maintenance maintenanceForm(const std::vector<std::string>& argv);

}  // namespace velmora::launcher
