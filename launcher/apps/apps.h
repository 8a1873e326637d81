#pragma once
// The user's installed web apps: a list in "apps.json" and one folder of files per app,
// served sandboxed on their own loopback origin beside the book library. Thread-safe:
// every change of the list runs under one lock; files are served without it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "http/http.h"
#include "launcher/apps/app_install.h"
#include "launcher/apps/mime_table.h"

namespace velmora::apps {

struct UserApp {
  std::string ID;     // 12 lower-case hexadecimal digits
  std::string Name;   // 1 to 40 characters
  std::string Entry;  // start page below the app's files, "/" separated
  std::string Icon;   // data URL or ""
  std::string Emoji;  // up to 4 characters or ""
  std::string Color;  // "#" and 6 hexadecimal digits, or ""
  int64_t Added = 0;  // Unix milliseconds
  bool operator==(const UserApp&) const = default;
};

struct AppLimits {
  size_t maxApps = 200;
  InstallLimits install;
};

// What an update changes: each member present or absent.
struct TileChange {
  std::optional<std::string> name, icon, emoji, color;
};

class Apps {
 public:
  // dir: the apps folder; booksDir: the book library ("" for none).
  Apps(std::filesystem::path dir, std::filesystem::path booksDir, MimeTable types,
       Clock& clock = systemClock(), AppLimits limits = {});

  const std::filesystem::path& Dir() const { return dir_; }
  const std::filesystem::path& BooksDir() const { return booksDir_; }
  const MimeTable& types() const { return types_; }

  std::vector<UserApp> List();
  // Installs the upload held in the file upload, named uploadName by the page. The file is
  // consumed (moved into place or read); the caller removes what is left of it.
  Result<UserApp> Add(std::string_view name, std::string_view uploadName, const std::filesystem::path& upload,
                      std::string_view icon, std::string_view emoji, std::string_view color);
  Status Update(std::string_view id, const TileChange& change);
  Status Delete(std::string_view id);
  Status Order(const std::vector<std::string>& ids);

  // Removes what an interrupted install or delete left: app folders no list entry names
  // and temporaries. Run once at start, before any request.
  void sweep();

  // The handler of the apps server: app files under "/a/", the book library under
  // "/books/", with the sandboxing headers on every answer.
  void ServeHTTP(http::Request& request, http::ResponseWriter& w);

 private:
  std::vector<UserApp> load() REQUIRES(mu_);
  Status save(const std::vector<UserApp>& list) REQUIRES(mu_);
  void serveAppFile(http::Request& request, http::ResponseWriter& w, std::string_view rest);

  const std::filesystem::path dir_;
  const std::filesystem::path booksDir_;
  const MimeTable types_;
  Clock& clock_;
  const AppLimits limits_;
  Mutex mu_;  // over "apps.json" and the app folders it names
};

// The list file's text and back; entries with a bad ID are dropped on reading.
std::string encodeApps(const std::vector<UserApp>& list);
std::vector<UserApp> decodeApps(std::string_view text);
OrderedJson appJson(const UserApp& app);

}  // namespace velmora::apps
