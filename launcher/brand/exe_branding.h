#pragma once
// The product's icon and version block in the browser's executables.

#include <filesystem>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/settings.h"
#include "launcher/brand/pe/resources.h"

namespace velmora::brand {

// Sets the six product values in every string table of every version resource; a version
// resource that does not decode is left as it is.
void brandVersion(pe::ResourceSet& resources, const Settings& settings);

// Replaces the icon groups 1 and 32512 (every language) with the icon file's images,
// brands the version block, drops the signature and moves the result over the executable.
// A program that is not a PE file at all has nothing to brand and is left alone.
Status patchIcons(const std::filesystem::path& exe, std::string_view icoBytes, const Settings& settings,
                  Clock& clock = systemClock());

}  // namespace velmora::brand
