#pragma once
// The server's routes: the page and its images, the liveness ping, and the JSON calls the
// page makes. Paths that name no route get the page.

#include <string>

#include "base/clock.h"
#include "menu/actions.h"
#include "menu/http_server.h"
#include "menu/menu_state.h"
#include "menu/request_guard.h"

namespace velmora::menu {

struct RouteAssets {
  std::string page;   // the page, with the web address's host name filled in
  std::string qrPng;  // made at start
};

class MenuRoutes {
 public:
  MenuRoutes(MenuActions& actions, MenuState& state, Clock& clock, RequestGuard guard,
             std::filesystem::path menuJson, RouteAssets assets);
  // Thread-safe.
  Reply handle(const Request& request);

 private:
  using Route = Reply (MenuRoutes::*)(const Request&);
  struct RouteEntry {
    std::string_view path;
    bool postOnly;
    Route run;
  };
  static const RouteEntry kRoutes[];

  Reply page(const Request&);
  Reply qvPng(const Request&);
  Reply logoPng(const Request&);
  Reply qrPng(const Request&);
  Reply ping(const Request&);
  Reply open(const Request&);
  Reply install(const Request&);
  Reply apk(const Request&);
  Reply adb(const Request&);
  Reply adbStatus(const Request&);
  Reply cfg(const Request&);
  Reply setMute(const Request&);
  Reply win(const Request&);

  void notePing();

  MenuActions& actions_;
  MenuState& state_;
  Clock& clock_;
  const RequestGuard guard_;
  const std::filesystem::path menuJson_;
  const RouteAssets assets_;
};

// The first value of name in a raw query; empty when absent. Pairs with bad escapes are
// skipped.
std::string queryValue(std::string_view query, std::string_view name);

// The page's text with the host name of the web address put in, escaped for HTML.
std::string pageWithHost(std::string_view pageTemplate, std::string_view webAddress);

}  // namespace velmora::menu
