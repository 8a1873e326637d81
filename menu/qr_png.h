#pragma once
// The QR code of the companion app's web address, as the page shows it.

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::menu {

inline constexpr int kQrPixels = 256;

// A 256 x 256 PNG (8-bit grey) of text encoded with error correction level M and a quiet
// zone of four modules.
Result<std::string> makeQrPng(std::string_view text);

}  // namespace velmora::menu
