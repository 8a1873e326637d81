#pragma once
// The management routes of the apps on the status service: /apps/list, /apps/add,
// /apps/update, /apps/delete and /apps/order. Each passes the mesh guard; all but the
// list take POST only. Failures are 409 {"ok": false, "error": text}.

#include <functional>
#include <memory>
#include <string>

#include "http/http.h"
#include "launcher/apps/apps.h"

namespace velmora::apps {

inline constexpr uint64_t kAddBodyLimit = 140858709;  // Base64 of 100 MiB plus 1 MiB
inline constexpr uint64_t kUpdateBodyLimit = 1048576;
inline constexpr uint64_t kDeleteBodyLimit = 8192;
inline constexpr uint64_t kOrderBodyLimit = 65536;
inline constexpr std::chrono::seconds kAddDeadline{60};

// origin gives the apps server's origin ("http://127.0.0.1:25346") at the time of a request.
void registerApps(http::Router& router, std::shared_ptr<Apps> apps, std::function<std::string()> origin);

// The handler of "/books/status".
http::Handler booksStatusHandler(std::shared_ptr<Apps> apps, std::function<std::string()> origin);

}  // namespace velmora::apps
