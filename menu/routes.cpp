#include "menu/routes.h"

#include "base/json.h"
#include "base/url.h"
#include "menu/menu_config.h"
#include "menu/page_assets.h"

namespace velmora::menu {
namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPng = "image/png";

Reply json(const OrderedJson& body) { return {200, std::string(kJson), encodeJson(body) + "\n"}; }
Reply msg(std::string text) { return json({{"msg", std::move(text)}}); }
Reply plain(int status, std::string_view text) {
  return {status, "text/plain; charset=utf-8", std::string(text) + "\n"};
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string queryValue(std::string_view query, std::string_view name) {
  for (std::string_view pair : split(query, '&')) {
    size_t eq = pair.find('=');
    auto key = queryUnescape(pair.substr(0, eq));
    if (!key || *key != name) continue;
    auto value = queryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (value) return *value;
  }
  return {};
}

std::string pageWithHost(std::string_view pageTemplate, std::string_view webAddress) {
  auto url = parseUrl(webAddress);
  return replaceAll(pageTemplate, "{{WEB_HOST}}", htmlEscape(url ? url->host : std::string(webAddress)));
}

const MenuRoutes::RouteEntry MenuRoutes::kRoutes[] = {
    {"/qv.png", false, &MenuRoutes::qvPng},
    {"/logo.png", false, &MenuRoutes::logoPng},
    {"/qr.png", false, &MenuRoutes::qrPng},
    {"/ping", false, &MenuRoutes::ping},
    {"/api/open", true, &MenuRoutes::open},
    {"/api/install", true, &MenuRoutes::install},
    {"/api/apk", true, &MenuRoutes::apk},
    {"/api/adb", true, &MenuRoutes::adb},
    {"/api/adbstatus", true, &MenuRoutes::adbStatus},
    {"/api/cfg", false, &MenuRoutes::cfg},
    {"/api/setmute", false, &MenuRoutes::setMute},
    {"/api/win", false, &MenuRoutes::win},
};

MenuRoutes::MenuRoutes(MenuActions& actions, MenuState& state, Clock& clock, RequestGuard guard,
                       std::filesystem::path menuJson, RouteAssets assets)
    : actions_(actions),
      state_(state),
      clock_(clock),
      guard_(std::move(guard)),
      menuJson_(std::move(menuJson)),
      assets_(std::move(assets)) {}

Reply MenuRoutes::handle(const Request& request) {
  if (!guard_.hostAllowed(request.header("host")) || !guard_.originAllowed(request.header("origin")) ||
      (request.path.starts_with("/api/") && !guard_.keyMatches(request.header(std::string(kKeyHeader))))) {
    return plain(403, "forbidden");
  }
  for (const RouteEntry& r : kRoutes) {
    if (r.path != request.path) continue;
    if (r.postOnly) {
      if (request.method != "POST") return plain(405, "");
      notePing();
    }
    return (this->*r.run)(request);
  }
  return page(request);
}

void MenuRoutes::notePing() { state_.lastPing = unixSeconds(clock_); }

Reply MenuRoutes::page(const Request&) { return {200, "text/html; charset=utf-8", assets_.page}; }
Reply MenuRoutes::qvPng(const Request&) { return {200, std::string(kPng), std::string(assets::kQvPng)}; }
Reply MenuRoutes::logoPng(const Request&) { return {200, std::string(kPng), std::string(assets::kLogoPng)}; }
Reply MenuRoutes::qrPng(const Request&) { return {200, std::string(kPng), assets_.qrPng}; }

Reply MenuRoutes::ping(const Request&) {
  notePing();
  return {200, "", ""};
}

Reply MenuRoutes::open(const Request&) { return msg(actions_.openVelmora()); }
Reply MenuRoutes::install(const Request&) { return msg(actions_.install()); }

Reply MenuRoutes::apk(const Request&) {
  ApkResult r = actions_.getAPK();
  if (!r.saved) return msg(r.msg);
  return json({{"msg", r.msg}, {"adb", r.adb}});
}

Reply MenuRoutes::adb(const Request&) { return msg(actions_.installOnPhone()); }
Reply MenuRoutes::adbStatus(const Request&) { return json({{"adb", actions_.adbStatus()}}); }

Reply MenuRoutes::cfg(const Request&) { return {200, std::string(kJson), readMenuConfig(menuJson_)}; }

Reply MenuRoutes::setMute(const Request& request) {
  bool mute = queryValue(request.query, "on") == "1";
  // A read-only drive keeps the old file; the page still holds the choice for its life.
  (void)writeMute(menuJson_, mute);
  return json({{"mute", mute}});
}

Reply MenuRoutes::win(const Request& request) {
  if (!state_.windowAction(queryValue(request.query, "a"))) return json({{"native", false}});
  return json({{"native", true}, {"d", state_.dragCount.load()}});
}

}  // namespace velmora::menu
