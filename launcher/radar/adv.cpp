#include "launcher/radar/adv.h"

#include <fmt/format.h>

#include <array>

#include "base/strings.h"
#include "base/text.h"

namespace velmora::radar {
namespace {

uint16_t le16(std::string_view d) {
  return static_cast<uint16_t>(static_cast<uint8_t>(d[0]) | static_cast<uint8_t>(d[1]) << 8);
}

// Section types.
constexpr uint8_t kUuid16Incomplete = 0x02, kUuid16Complete = 0x03, kUuid16Solicit = 0x14;
constexpr uint8_t kUuid128Incomplete = 0x06, kUuid128Complete = 0x07, kUuid128Solicit = 0x15;
constexpr uint8_t kShortName = 0x08, kCompleteName = 0x09, kTxPower = 0x0A;
constexpr uint8_t kServiceData16 = 0x16, kAppearance = 0x19, kManufacturer = 0xFF;

}  // namespace

std::string uuid128(std::span<const uint8_t, 16> b) {
  std::string hex;
  for (size_t i = 16; i-- > 0;) hex += fmt::format("{:02x}", b[i]);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

void addSection(advData& ad, uint8_t type, std::string_view data) {
  switch (type) {
    case kUuid16Incomplete:
    case kUuid16Complete:
    case kUuid16Solicit:
      for (size_t i = 0; i + 2 <= data.size(); i += 2) ad.uuid16.push_back(le16(data.substr(i)));
      break;
    case kUuid128Incomplete:
    case kUuid128Complete:
    case kUuid128Solicit:
      for (size_t i = 0; i + 16 <= data.size(); i += 16) {
        std::array<uint8_t, 16> b;
        for (size_t k = 0; k < 16; k++) b[k] = static_cast<uint8_t>(data[i + k]);
        ad.uuid128.push_back(uuid128(b));
      }
      break;
    case kShortName:
    case kCompleteName: {
      std::string name(trimSpace(dropInvalidUtf8(data)));
      if (!name.empty() && (type == kCompleteName || ad.name.empty())) ad.name = std::move(name);
      break;
    }
    case kTxPower:
      if (!data.empty()) ad.tx = static_cast<int8_t>(data[0]);
      break;
    case kServiceData16:
      if (data.size() >= 2) ad.svcData[le16(data)] = std::string(data.substr(2));
      break;
    case kAppearance:
      if (data.size() >= 2) {
        ad.appearance = le16(data);
        ad.hasAppearance = true;
      }
      break;
    case kManufacturer:
      if (data.size() >= 2) ad.mfg[le16(data)] = std::string(data.substr(2));
      break;
    default:
      break;
  }
}

advData parseAD(std::string_view raw) {
  advData ad;
  size_t i = 0;
  while (raw.size() - i >= 2) {
    size_t len = static_cast<uint8_t>(raw[i]);
    if (len == 0 || raw.size() - i < len + 1) break;
    addSection(ad, static_cast<uint8_t>(raw[i + 1]), raw.substr(i + 2, len - 1));
    i += len + 1;
  }
  return ad;
}

}  // namespace velmora::radar
