#pragma once
// Install branding: turns a browser folder into the product (texts and images inside its
// archives, icons and version block of its executables, the branded copy of the browser
// executable, its icon and tiles) and records the branding version in a marker file.

#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/settings.h"

namespace velmora::brand {

// True when the folder's marker, trimmed, is exactly the current Stamp().
bool Applied(const std::filesystem::path& browserDir);

// The branding version the marker holds; raising it rebrands every install once.
std::string Stamp();

// Brands browserDir from the assets folder ("tassiro.ico", optional "tassiro-avatud.ico",
// the overlay folder "omni"). The marker is written last, so a failure is repeated in
// full next time. Leftover temporary files are removed on every call.
Status Apply(const std::filesystem::path& browserDir, const std::filesystem::path& assetsDir,
             const Settings& settings);

// The installer's maintenance form "brand <folder>": brands the folder with the assets in
// installDir's "branding" folder. Returns the exit code: 0, or 1 after logging
// "branding <folder>: <error>".
int brandForm(const std::filesystem::path& browserDir, const std::filesystem::path& installDir,
              const Settings& settings);

}  // namespace velmora::brand
