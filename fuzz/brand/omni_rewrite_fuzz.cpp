// One entry of the browser's omni archive, as a browser update (or a tampered install) ships
// it, through the branding rules, with the settings' texts that go into it. The first byte
// picks one of the entry names the rules know, or takes the first line as the name.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "launcher/brand/omni_rewrite.h"

namespace {

constexpr std::string_view kNames[] = {
    "chrome/browser/content/branding/about-logo.png",
    "chrome/en-US/locale/browser/appstrings.properties",
    "localization/en-US/browser/aboutDialog.ftl",
    "localization/et/browser/preferences/preferences.ftl",
    "chrome/browser/content/browser/aboutDialog.xhtml",
    "chrome/browser/content/browser/aboutDialog.css",
    "localization/en-US/branding/brand.ftl",
    "chrome/en-US/locale/branding/brand.properties",
    "chrome/en-US/locale/branding/brand.dtd",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view firstLine = rest.substr(0, rest.find('\n'));
  size_t pick = data[0] % (std::size(kNames) + 1);
  std::string_view name = pick < std::size(kNames) ? kNames[pick] : firstLine;
  Settings settings;
  settings.webAddress = std::string(firstLine);
  settings.trademarkNotice = std::string(firstLine);
  brand::Overlay overlay{{"about-logo.png", "PNG"}};
  auto out = brand::Rewrite(name, rest, overlay, settings);
  // What the rules may change is all read; everything else is copied unread.
  if (out && !brand::isCandidate(name)) __builtin_trap();
  return 0;
}
