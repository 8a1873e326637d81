#pragma once
// The new-tab page's shortcut tiles, kept in "speeddial.json" so both profiles share them.
// Thread-safe: one mutex serialises loads and saves of the one store.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "http/http.h"

namespace velmora::services {

struct SpeedTile {
  std::string title;
  std::string url;
  std::string icon;  // left out of JSON when empty
  bool operator==(const SpeedTile&) const = default;
};

inline constexpr size_t kMaxTiles = 48;
inline constexpr size_t kMaxTitleChars = 60;
inline constexpr size_t kMaxUrlBytes = 2000;
inline constexpr size_t kMaxIconBytes = 96000;
inline constexpr uint64_t kSpeedDialBodyLimit = 8 << 20;

// Keeps tiles with an http(s) address of at most 2000 bytes (trimmed), titles trimmed and cut
// to 60 characters, inline image icons of at most 96,000 bytes (others emptied), at most 48.
std::vector<SpeedTile> cleanTiles(std::vector<SpeedTile> tiles);

// A JSON list of tiles (member names matched without regard to case; null is an empty
// list); nullopt when it is not one.
std::optional<std::vector<SpeedTile>> decodeTiles(const Json& list);

class SpeedDial {
 public:
  explicit SpeedDial(std::filesystem::path path) : path_(std::move(path)) {}

  struct Loaded {
    std::vector<SpeedTile> tiles;
    bool exists = false;  // a valid store was read
  };
  Loaded Load();
  Status Save(std::vector<SpeedTile> tiles);

  // The /speeddial route, behind the mesh guard.
  void serve(http::Request& request, http::ResponseWriter& w);

 private:
  const std::filesystem::path path_;
  Mutex mu_;  // serialises store reads and writes
};

}  // namespace velmora::services
