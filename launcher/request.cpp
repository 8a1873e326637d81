/*
 * Turns the command line into one Request, with kSecure as the answer to whatever it does not
 * recognise, and detects the maintenance forms separately. parseArgs wants the arguments without
 * the program name, while maintenanceForm counts it as entry 0.
 */
#include "launcher/request.h"

#include "base/strings.h"
#include "launcher/common/folders.h"

namespace velmora::launcher {

Request parseArgs(const std::vector<std::string>& args) {
  if (args.empty()) return {std::string(kSecure), ""};
  const std::string& a = args[0];
  // Both prefixes are 16 characters long including the colon. The whole link is kept as the
  // argument, prefix included.
  if (a.size() >= 16 && (startsWithFold(a, "velmora-uhilduv:") || startsWithFold(a, "tassiro-uhilduv:"))) {
    return {"uhilduv-url", a};
  }
  if (a == "uuenda" || a == kCompat || a == kSecure) return {a, args.size() > 1 ? args[1] : ""};
  return {std::string(kSecure), ""};
}

Maintenance maintenanceForm(const std::vector<std::string>& argv) {
  if (argv.size() == 3 && argv[1] == "brand") return Maintenance::kBrand;
  if (argv.size() == 2 && argv[1] == "sync") return Maintenance::kSync;
  return Maintenance::kNone;
}

}  // namespace velmora::launcher
