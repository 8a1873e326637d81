#include "launcher/brand/omni_rewrite.h"

#include <re2/re2.h>

#include "base/strings.h"

namespace velmora::brand {
namespace {

constexpr std::string_view kBrowserName = "LibreWolf";
constexpr std::string_view kBrandingFolder = "chrome/browser/content/branding/";
constexpr std::string_view kAboutXhtml = "chrome/browser/content/browser/aboutDialog.xhtml";
constexpr std::string_view kAboutCss = "chrome/browser/content/browser/aboutDialog.css";
constexpr std::string_view kAboutLineKey = "about-librewolf";
constexpr std::string_view kEnglishAbout =
    "about-librewolf = Velmora by VESKAR is built on LibreWolf, a custom version of Firefox focused on "
    "privacy, "
    "security and user freedom.";
constexpr std::string_view kEstonianAbout =
    "about-librewolf = Velmora (VESKAR) p\xC3\xB5hineb LibreWolfil, Firefoxi privaatsusele, turvalisusele ja "
    "kasutaja vabadusele keskendunud versioonil.";

bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// RE2 treats backslashes in a rewrite as group references; texts from settings are literal.
std::string literal(std::string_view text) { return replaceAll(text, "\\", "\\\\"); }

std::string replaceEvery(std::string_view content, const RE2& pattern, std::string_view rewrite) {
  std::string out(content);
  RE2::GlobalReplace(&out, pattern, re2::StringPiece(rewrite.data(), rewrite.size()));
  return out;
}

std::optional<std::string> overlayFile(const Overlay& overlay, std::string_view file) {
  auto it = overlay.find(file);
  if (it == overlay.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> brandingImage(std::string_view name, std::string_view, const Overlay& overlay,
                                         const Settings&) {
  return overlayFile(overlay, name.substr(name.rfind('/') + 1));
}

std::optional<std::string> appStrings(std::string_view, std::string_view content, const Overlay&,
                                      const Settings&) {
  if (content.find(kBrowserName) == std::string_view::npos) return std::nullopt;
  return replaceAll(content, kBrowserName, kProductName);
}

// English and Estonian files get our own about line, which itself names the browser it is
// built on; every other "LibreWolf" becomes the product.
std::optional<std::string> aboutLines(std::string_view name, std::string_view content, const Overlay&,
                                      const Settings&) {
  if (content.find(kBrowserName) == std::string_view::npos) return std::nullopt;
  static const RE2 aboutLine(R"((?m)^about-librewolf\s*=.*$)");
  std::string text(content);
  const bool english = name.starts_with("localization/en-");
  const bool estonian = name.starts_with("localization/et/");
  if (english) text = replaceEvery(text, aboutLine, kEnglishAbout);
  if (estonian) text = replaceEvery(text, aboutLine, kEstonianAbout);
  std::string out;
  const auto lines = split(text, '\n');
  for (size_t i = 0; i < lines.size(); i++) {
    if (i > 0) out += '\n';
    const bool keep = (english || estonian) && lines[i].starts_with(kAboutLineKey);
    out += keep ? std::string(lines[i]) : replaceAll(lines[i], kBrowserName, kProductName);
  }
  return out;
}

std::optional<std::string> aboutXhtml(std::string_view, std::string_view content, const Overlay& overlay,
                                      const Settings& settings) {
  if (auto own = overlayFile(overlay, "about-dialog.xhtml")) return own;
  std::string out(content);
  static const RE2 wordmark(R"(<label id="wordmark">LibreWolf</label>)");
  RE2::Replace(&out, wordmark, R"(<label id="wordmark">Velmora</label>)");
  // A link label whose target and text are both the browser's web address.
  static const RE2 link(
      R"re(<label([^>]*)href="https?://(?:www\.)?librewolf\.net/?"([^>]*)>\s*(?:https?://)?(?:www\.)?librewolf\.net/?\s*</label>)re");
  const std::string address = literal(settings.webAddress);
  RE2::Replace(&out, link, "<label\\1href=\"" + address + "\"\\2>" + address + "</label>");
  return out;
}

std::optional<std::string> aboutCss(std::string_view, std::string_view content, const Overlay& overlay,
                                    const Settings&) {
  if (auto own = overlayFile(overlay, "about-dialog.css")) return own;
  static const RE2 inlineSvg(R"re(url\("data:image/svg\+xml;base64,[^"]+"\))re");
  std::string out = replaceEvery(content, inlineSvg, R"(url("chrome://branding/content/about-logo.svg"))");
  return replaceAll(out, "#00acff", "#ff7a1a");
}

std::optional<std::string> brandFtl(std::string_view, std::string_view content, const Overlay&,
                                    const Settings& settings) {
  static const RE2 names(R"((?m)^(-brand-(?:shorter|short|full|shortcut|product)-name\s*=\s*).*$)");
  static const RE2 trademark(R"((?m)^trademarkInfo\s*=.*$)");
  std::string out = replaceEvery(content, names, "\\1Velmora");
  return replaceEvery(out, trademark, "trademarkInfo = " + literal(settings.trademarkNotice));
}

std::optional<std::string> brandProperties(std::string_view, std::string_view content, const Overlay&,
                                           const Settings&) {
  static const RE2 names(R"((?m)^(brand(?:Shorter|Short|Full|Product)Name\s*=).*$)");
  static const RE2 sync(R"((?m)^(syncBrandShortName\s*=).*$)");
  std::string out = replaceEvery(content, names, "\\1Velmora");
  return replaceEvery(out, sync, "\\1Velmora Sync");
}

std::optional<std::string> brandDtd(std::string_view, std::string_view content, const Overlay&,
                                    const Settings& settings) {
  static const RE2 names(R"re((<!ENTITY\s+brand(?:Shorter|Short|Full|Product)Name\s+)"[^"]*")re");
  static const RE2 trademark(R"re((<!ENTITY\s+trademarkInfo\.part1\s+)"[^"]*")re");
  std::string out = replaceEvery(content, names, "\\1\"Velmora\"");
  return replaceEvery(out, trademark, "\\1\"" + literal(settings.trademarkNotice) + "\"");
}

using RuleFn = std::optional<std::string> (*)(std::string_view, std::string_view, const Overlay&,
                                              const Settings&);

struct Rule {
  bool (*matches)(std::string_view name);
  RuleFn rewrite;
};

const Rule kRules[] = {
    {[](std::string_view n) { return n.starts_with(kBrandingFolder); }, brandingImage},
    {[](std::string_view n) {
       return endsWith(n, "/locale/browser/appstrings.properties") ||
              endsWith(n, "/global/appstrings.properties");
     },
     appStrings},
    {[](std::string_view n) {
       return n.starts_with("localization/") && (endsWith(n, "/browser/aboutDialog.ftl") ||
                                                 endsWith(n, "/browser/preferences/preferences.ftl"));
     },
     aboutLines},
    {[](std::string_view n) { return n == kAboutXhtml; }, aboutXhtml},
    {[](std::string_view n) { return n == kAboutCss; }, aboutCss},
    {[](std::string_view n) { return endsWith(n, "/branding/brand.ftl"); }, brandFtl},
    {[](std::string_view n) { return endsWith(n, "/locale/branding/brand.properties"); }, brandProperties},
    {[](std::string_view n) { return endsWith(n, "/locale/branding/brand.dtd"); }, brandDtd},
};

}  // namespace

bool isCandidate(std::string_view name) {
  return name.find("branding") != std::string_view::npos || endsWith(name, "appstrings.properties") ||
         endsWith(name, "aboutDialog.ftl") || endsWith(name, "preferences/preferences.ftl") ||
         name.starts_with("chrome/browser/content/browser/aboutDialog.");
}

std::optional<std::string> Rewrite(std::string_view name, std::string_view content, const Overlay& overlay,
                                   const Settings& settings) {
  for (const Rule& rule : kRules) {
    if (rule.matches(name)) return rule.rewrite(name, content, overlay, settings);
  }
  return std::nullopt;
}

}  // namespace velmora::brand
