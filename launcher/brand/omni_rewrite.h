#pragma once
// The text and image rules that rebrand single entries of the browser's omni archive.
// Pure functions of the entry name, its content and the overlay files.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/settings.h"

namespace velmora::brand {

// Overlay file name -> content.
using Overlay = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kProductName = "Velmora";

// Whether an entry may need rewriting; everything else is copied without being read.
bool isCandidate(std::string_view name);

// The new content of an entry, or nothing when it stays as it is. The first rule whose
// name test matches decides.
std::optional<std::string> Rewrite(std::string_view name, std::string_view content, const Overlay& overlay,
                                   const Settings& settings);

}  // namespace velmora::brand
