#include <utf8proc.h>

#include "launcher/tray/tray.h"

namespace velmora::tray {

void copyU16(char16_t* dest, size_t destUnits, std::string_view text) {
  if (destUnits == 0) return;
  std::u16string units;
  size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &c);
    if (n <= 0) {
      c = 0xFFFD;
      n = 1;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
    i += static_cast<size_t>(n);
  }
  units.push_back(0);
  if (units.size() > destUnits) {
    units.resize(destUnits);
    units.back() = 0;
  }
  std::copy(units.begin(), units.end(), dest);
}

}  // namespace velmora::tray
