#pragma once
// The apps room inside the status service: three start-up steps sharing one Apps. kApps
// creates the store over "<data>/apps" and mounts the management routes, kBooks mounts
// "/books/status", kAppsServer starts the apps server on settings.appsAddr (its failure is
// logged as "apps endpoint not started: …" and nothing else stops).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "http/http.h"
#include "launcher/apps/apps.h"
#include "launcher/services/status_service.h"

namespace velmora::apps {

inline constexpr std::chrono::seconds kAppsHeaderTimeout{3};
inline constexpr std::chrono::seconds kAppsWriteTimeout{60};

// Listens on addr and serves apps' ServeHTTP until the server is stopped.
Result<std::unique_ptr<http::Server>> serveApps(std::shared_ptr<Apps> apps, const std::string& addr);

// booksDir: the book library, USERPROFILE/Documents/Book Library.
std::vector<services::StatusExtension> appsExtensions(std::filesystem::path booksDir);

}  // namespace velmora::apps
