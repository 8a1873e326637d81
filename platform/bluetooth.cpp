/*
 * Turns the text of Bluetooth addresses and service class identifiers into binary values, converts
 * inquiry seconds to radio units, and supplies the backend for running without a radio. Both
 * parsers trim blanks, read digits through hexValue and fail with kInvalid rather than return a
 * partial value. An address is made canonical by parsing and formatting it again, so accepted
 * spellings of one address come out equal. The off backend keeps no state.
 */
#include "platform/bluetooth.h"

#include <fmt/format.h>

#include <cctype>

#include "base/strings.h"

namespace velmora::platform {
namespace {

// Returns -1 for anything but a hexadecimal digit. The cast to unsigned char matters because
// toupper is undefined for most negative values.
int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

class OffBt final : public BtBackend {
 public:
  bool available() override { return false; }
  void close() override {}
  std::vector<BtDevice> devices() override { return {}; }
  Result<std::shared_ptr<Stream>> dial(const std::string&, const std::string&, bool) override {
    return fail(std::string(kBtUnavailable));
  }
  Status enableDiscovery() override { return fail(std::string(kBtUnavailable)); }
  Result<bool> hasService(const std::string&, const std::string&) override {
    return fail(std::string(kBtUnavailable));
  }
  Result<std::vector<BtDevice>> inquiry(int) override { return fail(std::string(kBtUnavailable)); }
  Status listen(const std::string&, const std::string&, bool, BtHandler) override {
    return fail(std::string(kBtUnavailable));
  }
  bool listenLost() override { return false; }
  std::vector<std::string> regInfo() override { return {}; }
};

}  // namespace

std::string fmtBtAddr(uint64_t addr) {
  return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", (addr >> 40) & 0xff, (addr >> 32) & 0xff,
                     (addr >> 24) & 0xff, (addr >> 16) & 0xff, (addr >> 8) & 0xff, addr & 0xff);
}

Result<uint64_t> parseBtAddr(std::string_view text) {
  uint64_t v = 0;
  int digits = 0;
  for (char ch : trimSpace(text)) {
    if (ch == ':') continue;
    int h = hexValue(ch);
    // A thirteenth digit stops the loop here, so v never grows past 48 bits.
    if (h < 0 || ++digits > 12) return fail(std::string(kBadBtAddress), ErrorKind::kInvalid);
    v = v << 4 | static_cast<uint64_t>(h);
  }
  if (digits != 12) return fail(std::string(kBadBtAddress), ErrorKind::kInvalid);
  return v;
}

Result<std::string> canonicalBtAddr(std::string_view text) { return parseBtAddr(text).map(fmtBtAddr); }

int inquiryUnits(int seconds) {
  // Clamped first, so seconds * 100 cannot overflow; from 61 s on it is 48 units anyway.
  if (seconds < 1) return 1;
  if (seconds > 61) return 48;
  // Adding 127 rounds the division up: 10 s gives (1000 + 127) / 128 = 8.
  return (seconds * 100 + 127) / 128;
}

Result<std::array<uint8_t, 16>> parseUuid(std::string_view text) {
  std::string_view t = trimSpace(text);
  // A single brace is not stripped and leaves 37 characters, which the length check refuses.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  std::array<uint8_t, 16> out{};
  if (t.size() != 36) return fail("bad uuid", ErrorKind::kInvalid);
  size_t n = 0;
  for (size_t i = 0; i < t.size(); i++) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return fail("bad uuid", ErrorKind::kInvalid);
      continue;
    }
    int hi = hexValue(t[i]);
    // The groups between dashes have even lengths, so a pair never crosses a dash and i stays
    // within the text.
    int lo = hexValue(t[++i]);
    if (hi < 0 || lo < 0) return fail("bad uuid", ErrorKind::kInvalid);
    out[n++] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::unique_ptr<BtBackend> makeOffBt() { return std::make_unique<OffBt>(); }

}  // namespace velmora::platform
