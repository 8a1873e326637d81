#pragma once
// Icon files (.ico) and the icon-group resources that executables carry: one RT_GROUP_ICON
// directory naming RT_ICON images by ID.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "launcher/brand/pe/resources.h"

namespace velmora::brand::pe {

struct IconImage {
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  std::string data;  // the bitmap or PNG, as the .ico file holds it
};

struct IconGroup {
  std::vector<IconImage> images;
};

// Parses an .ico file; a wrong header, an image count of 0 or an image outside the file
// is an error.
Result<IconGroup> parseIco(std::string_view bytes);

// Puts group under RT_GROUP_ICON name/lang with fresh RT_ICON images in the same language.
// The images of the group it replaces go unless another group still names them.
void setIconGroup(ResourceSet& set, const ResName& name, uint16_t lang, const IconGroup& group);

// The RT_ICON IDs an RT_GROUP_ICON blob names; empty when the blob does not parse.
std::vector<uint16_t> groupIconIds(std::string_view groupData);

}  // namespace velmora::brand::pe
