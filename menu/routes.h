#pragma once
// The server's routes: the page and its images, the liveness ping, and the JSON calls the
// page makes. Paths that name no route get the page.

#include <chrono>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "http/http.h"
#include "menu/actions.h"
#include "menu/menu_state.h"
#include "menu/request_guard.h"

namespace velmora::menu {

struct RouteAssets {
  std::string page;   // the page, with the web address's host name filled in
  std::string qrPng;  // made at start
};

class MenuRoutes {
 public:
  // writeTimeout: how long a reply may take to leave once an action has finished.
  MenuRoutes(MenuActions& actions, MenuState& state, Clock& clock, RequestGuard guard,
             std::filesystem::path menuJson, RouteAssets assets, std::chrono::milliseconds writeTimeout);
  // Thread-safe.
  void handle(http::Request& request, http::ResponseWriter& w);

 private:
  using Route = void (MenuRoutes::*)(const http::Request&, http::ResponseWriter&);
  using Action = OrderedJson (MenuRoutes::*)();
  struct RouteEntry {
    std::string_view path;
    Route run;
  };
  struct ActionEntry {
    std::string_view path;
    Action run;
  };
  static const RouteEntry kRoutes[];
  static const ActionEntry kActions[];

  void page(const http::Request&, http::ResponseWriter&);
  void qvPng(const http::Request&, http::ResponseWriter&);
  void logoPng(const http::Request&, http::ResponseWriter&);
  void qrPng(const http::Request&, http::ResponseWriter&);
  void ping(const http::Request&, http::ResponseWriter&);
  void cfg(const http::Request&, http::ResponseWriter&);
  void setMute(const http::Request&, http::ResponseWriter&);
  void win(const http::Request&, http::ResponseWriter&);

  OrderedJson open();
  OrderedJson install();
  OrderedJson apk();
  OrderedJson adb();
  OrderedJson adbStatus();

  void runAction(Action action, const http::Request& request, http::ResponseWriter& w);
  void notePing();

  MenuActions& actions_;
  MenuState& state_;
  Clock& clock_;
  const RequestGuard guard_;
  const std::filesystem::path menuJson_;
  const RouteAssets assets_;
  const std::chrono::milliseconds writeTimeout_;
};

// The page's text with the host name of the web address put in, escaped for HTML.
std::string pageWithHost(std::string_view pageTemplate, std::string_view webAddress);

}  // namespace velmora::menu
