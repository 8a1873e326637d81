#pragma once
// File responses with the rules of Go's http.ServeContent: Range (one range → 206 with
// Content-Range, several → multipart/byteranges, unsatisfiable → 416 "bytes */size"),
// HEAD, Accept-Ranges, Last-Modified, If-Modified-Since, If-Unmodified-Since, If-Range,
// If-Match and If-None-Match "*"; no entity tags of its own. Bytes are streamed from the
// file, never loaded whole.

#include <filesystem>
#include <string_view>

#include "http/http.h"
#include "platform/send_file.h"

namespace velmora::http {

// Serves an open file. name gives the type by extension when the handler set no
// Content-Type. The handler lifts the write deadline itself when the file may be large.
void serveContent(Request& request, ResponseWriter& w, std::string_view name, platform::FileReader& file);

// Opens path and serves it: a missing file is 404, an unreadable one 403, other failures 500.
void serveFile(Request& request, ResponseWriter& w, const std::filesystem::path& path);

}  // namespace velmora::http
