#pragma once
// The HTTP routes of a media library under its prefix on the status service.

#include <string_view>

#include "http/http.h"
#include "launcher/media/media.h"

namespace velmora::media {

inline constexpr uint64_t kRootsBodyLimit = 65536;
inline constexpr uint64_t kFoldersBodyLimit = 16384;
inline constexpr uint64_t kPickBodyLimit = 4096;
inline constexpr uint64_t kOpenBodyLimit = 8192;
inline constexpr uint64_t kEditBodyLimit = 65536;

// Mounts, in this order: /folders, /pick, /list, /edit, /thumb, /upload (with an upload
// folder only), /file, /open, /roots. The library must outlive the router's server.
void registerMedia(http::Router& router, Media& media);

// For routes whose URLs page elements load as they stand: loopback host, an extension
// origin or none, and the token as the "t" query value. Otherwise 403 "forbidden".
bool tokenGuard(const http::Request& request, http::ResponseWriter& w, std::string_view token);

}  // namespace velmora::media
