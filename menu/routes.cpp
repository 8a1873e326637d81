#include "menu/routes.h"

#include "base/strings.h"
#include "base/url.h"
#include "http/reply.h"
#include "menu/menu_config.h"
#include "menu/page_assets.h"

namespace velmora::menu {
namespace {

// No route reads a body; anything larger is not our page talking.
constexpr uint64_t kMaxRequestBody = 64 * 1024;

OrderedJson msg(std::string text) { return {{"msg", std::move(text)}}; }

void reply(http::ResponseWriter& w, std::string_view contentType, std::string_view body) {
  w.header().set("Content-Type", std::string(contentType));
  (void)w.write(body);  // a client that went away has nothing left to be told
}

void png(http::ResponseWriter& w, std::string_view bytes) { reply(w, "image/png", bytes); }

std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string pageWithHost(std::string_view pageTemplate, std::string_view webAddress) {
  auto url = parseUrl(webAddress);
  return replaceAll(pageTemplate, "{{WEB_HOST}}", htmlEscape(url ? url->host : std::string(webAddress)));
}

const MenuRoutes::RouteEntry MenuRoutes::kRoutes[] = {
    {"/qv.png", &MenuRoutes::qvPng}, {"/logo.png", &MenuRoutes::logoPng},
    {"/qr.png", &MenuRoutes::qrPng}, {"/ping", &MenuRoutes::ping},
    {"/api/cfg", &MenuRoutes::cfg},  {"/api/setmute", &MenuRoutes::setMute},
    {"/api/win", &MenuRoutes::win},
};

// POST only; each counts as a ping.
const MenuRoutes::ActionEntry MenuRoutes::kActions[] = {
    {"/api/open", &MenuRoutes::open},
    {"/api/install", &MenuRoutes::install},
    {"/api/apk", &MenuRoutes::apk},
    {"/api/adb", &MenuRoutes::adb},
    {"/api/adbstatus", &MenuRoutes::adbStatus},
};

MenuRoutes::MenuRoutes(MenuActions& actions, MenuState& state, Clock& clock, RequestGuard guard,
                       std::filesystem::path menuJson, RouteAssets assets,
                       std::chrono::milliseconds writeTimeout)
    : actions_(actions),
      state_(state),
      clock_(clock),
      guard_(std::move(guard)),
      menuJson_(std::move(menuJson)),
      assets_(std::move(assets)),
      writeTimeout_(writeTimeout) {}

void MenuRoutes::handle(http::Request& request, http::ResponseWriter& w) {
  w.header().set("Cache-Control", "no-store");
  if (!guard_.hostAllowed(request.host) || !guard_.originAllowed(request.headers.get("Origin")) ||
      (request.path.starts_with("/api/") && !guard_.keyMatches(request.headers.get(kKeyHeader)))) {
    return http::forbidden(w);
  }
  if (request.contentLength && *request.contentLength > kMaxRequestBody) {
    return http::replyText(w, 413, "request body too large");
  }
  for (const ActionEntry& a : kActions) {
    if (a.path == request.path) return runAction(a.run, request, w);
  }
  for (const RouteEntry& r : kRoutes) {
    if (r.path == request.path) return (this->*r.run)(request, w);
  }
  page(request, w);
}

void MenuRoutes::runAction(Action action, const http::Request& request, http::ResponseWriter& w) {
  if (request.method != "POST") return http::replyText(w, 405, "");
  notePing();
  // An action (an adb install, a copy into Downloads) may outlast the reply's write limit;
  // the limit starts again once there is a reply to send.
  w.setWriteDeadline(std::nullopt);
  OrderedJson body = (this->*action)();
  w.setWriteDeadline(std::chrono::steady_clock::now() + writeTimeout_);
  http::replyJson(w, body);
}

void MenuRoutes::notePing() { state_.lastPing = unixSeconds(clock_); }

void MenuRoutes::page(const http::Request&, http::ResponseWriter& w) {
  reply(w, "text/html; charset=utf-8", assets_.page);
}
void MenuRoutes::qvPng(const http::Request&, http::ResponseWriter& w) { png(w, assets::kQvPng); }
void MenuRoutes::logoPng(const http::Request&, http::ResponseWriter& w) { png(w, assets::kLogoPng); }
void MenuRoutes::qrPng(const http::Request&, http::ResponseWriter& w) { png(w, assets_.qrPng); }

void MenuRoutes::ping(const http::Request&, http::ResponseWriter& w) {
  notePing();
  w.writeHeader(200);
}

void MenuRoutes::cfg(const http::Request&, http::ResponseWriter& w) {
  reply(w, "application/json", readMenuConfig(menuJson_));
}

void MenuRoutes::setMute(const http::Request& request, http::ResponseWriter& w) {
  bool mute = request.queryValue("on") == "1";
  // A read-only drive keeps the old file; the page still holds the choice for its life.
  (void)writeMute(menuJson_, mute);
  http::replyJson(w, OrderedJson{{"mute", mute}});
}

void MenuRoutes::win(const http::Request& request, http::ResponseWriter& w) {
  if (!state_.windowAction(request.queryValue("a")))
    return http::replyJson(w, OrderedJson{{"native", false}});
  http::replyJson(w, OrderedJson{{"native", true}, {"d", state_.dragCount.load()}});
}

OrderedJson MenuRoutes::open() { return msg(actions_.openVelmora()); }
OrderedJson MenuRoutes::install() { return msg(actions_.install()); }

OrderedJson MenuRoutes::apk() {
  ApkResult r = actions_.getAPK();
  if (!r.saved) return msg(r.msg);
  return {{"msg", r.msg}, {"adb", r.adb}};
}

OrderedJson MenuRoutes::adb() { return msg(actions_.installOnPhone()); }
OrderedJson MenuRoutes::adbStatus() { return {{"adb", actions_.adbStatus()}}; }

}  // namespace velmora::menu
