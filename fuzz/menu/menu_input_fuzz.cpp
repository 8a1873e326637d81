// What reaches the menu from outside: query strings and headers of page calls, and the
// output of adb.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/http.h"
#include "menu/adb.h"
#include "menu/request_guard.h"
#include "menu/routes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  velmora::http::Request request;
  request.query = std::string(in);
  (void)request.queryValue("a");
  (void)request.queryValue("on");
  (void)velmora::menu::listsAttachedDevice(in);
  velmora::menu::RequestGuard guard(8080, "0123456789abcdef0123456789abcdef");
  (void)guard.hostAllowed(in);
  (void)guard.originAllowed(in);
  (void)guard.keyMatches(in);
  (void)velmora::menu::pageWithHost("<p>{{WEB_HOST}}</p>", in);
  return 0;
}
