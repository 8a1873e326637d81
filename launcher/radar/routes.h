#pragma once
// The radar's page routes: /radar/list, /radar/known and /radar/calibrate, behind the mesh
// guard.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "launcher/radar/radar.h"

namespace velmora::radar {

inline constexpr uint64_t kBodyLimit = 4096;

// The body of /radar/known.
struct KnownBody {
  std::string addr;
  std::optional<bool> known;
  std::optional<std::string> label;
  bool forget = false;
};
// nullopt when the body is not an object with members of the right types.
std::optional<KnownBody> decodeKnownBody(std::string_view body);

struct RadarRoutes {
  Radar& radar;
  std::function<int64_t()> classicAt;  // last classic inquiry, Unix ms; 0 none
  std::function<void()> saveLater;     // runs Save in the background
};

void registerRadar(http::Router& router, RadarRoutes routes);

}  // namespace velmora::radar
