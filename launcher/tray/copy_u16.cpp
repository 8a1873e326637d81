#include "base/utf16.h"
#include "launcher/tray/tray.h"

namespace velmora::tray {

void copyU16(char16_t* dest, size_t destUnits, std::string_view text) {
  if (destUnits == 0) return;
  std::u16string units = utf8ToUtf16(text);
  units.push_back(0);
  if (units.size() > destUnits) {
    units.resize(destUnits);
    units.back() = 0;
  }
  std::copy(units.begin(), units.end(), dest);
}

}  // namespace velmora::tray
