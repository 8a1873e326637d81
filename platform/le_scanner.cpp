#include "platform/le_scanner.h"

namespace velmora::platform {

bool LeDataBuilder::add(uint8_t type, std::string_view data) {
  if (sections_ >= kMaxSections) return false;
  sections_++;
  if (data.size() > kMaxSectionData) return false;
  data_.push_back(static_cast<char>(data.size() + 1));
  data_.push_back(static_cast<char>(type));
  data_.append(data);
  return true;
}

}  // namespace velmora::platform
