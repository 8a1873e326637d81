#pragma once
// The page and its images, built into the executable.

#include <string_view>

namespace velmora::menu::assets {

extern const std::string_view kIndexHtml;
extern const std::string_view kLogoPng;  // 256 x 256, the product logo
extern const std::string_view kQvPng;    // 192 x 192, the companion app's logo

}  // namespace velmora::menu::assets
