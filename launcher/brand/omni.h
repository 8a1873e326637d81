#pragma once
// Rebuilding the browser's omni archive with the product's texts and images.

#include <filesystem>
#include <optional>

#include "base/clock.h"
#include "base/error.h"
#include "base/settings.h"

namespace velmora::brand {

// The error when an overlay is given but the archive held nothing to brand.
inline constexpr const char* kNothingBranded = "br\xC3\xA4ndifaile ei leitud";

// Rebuilds the archive in place: candidate entries that the rules change are stored anew
// (uncompressed, with CRC-32 and sizes), overlay files named "vk-*" are added under the
// branding folder, and every other entry is copied with its compressed bytes untouched.
// The archive is replaced only by a complete new one; a missing archive fails with
// ErrorKind::kNotFound.
Status patchOmni(const std::filesystem::path& archive, const std::optional<std::filesystem::path>& overlayDir,
                 const Settings& settings, Clock& clock = systemClock());

}  // namespace velmora::brand
