/*
 * Finds the content type for a file name in one hash map keyed by lower-cased extension, dot
 * included. Construction fills the map from the built-in table and then lays the registered types
 * over it; after that, lookups only read it.
 */
#include "launcher/apps/mime_table.h"

#include <utility>

#include "base/strings.h"

namespace velmora::apps {
namespace {

// Keys must be lower case and start with the dot, because typeFor lower-cases what it looks up. A
// test pins the number of entries.
constexpr std::pair<std::string_view, std::string_view> kBuiltIn[] = {
    {".ai", "application/postscript"},
    {".apk", "application/vnd.android.package-archive"},
    {".apng", "image/apng"},
    {".avif", "image/avif"},
    {".bin", "application/octet-stream"},
    {".bmp", "image/bmp"},
    {".com", "application/octet-stream"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".ehtml", "text/html; charset=utf-8"},
    {".eml", "message/rfc822"},
    {".eps", "application/postscript"},
    {".exe", "application/octet-stream"},
    {".flac", "audio/flac"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".ics", "text/calendar; charset=utf-8"},
    {".jfif", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".m4a", "audio/mp4"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".opus", "audio/ogg"},
    {".pdf", "application/pdf"},
    {".pjp", "image/jpeg"},
    {".pjpeg", "image/jpeg"},
    {".png", "image/png"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".ps", "application/postscript"},
    {".rdf", "application/rdf+xml"},
    {".rtf", "application/rtf"},
    {".shtml", "text/html; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".text", "text/plain; charset=utf-8"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".txt", "text/plain; charset=utf-8"},
    {".vtt", "text/vtt; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".weba", "audio/webm"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".xbl", "text/xml; charset=utf-8"},
    {".xbm", "image/x-xbitmap"},
    {".xht", "application/xhtml+xml"},
    {".xhtml", "application/xhtml+xml"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "text/xml; charset=utf-8"},
    {".xsl", "text/xml; charset=utf-8"},
    {".zip", "application/zip"},
};

// Gives "text/html" the suffix and so returns "text/html; charset=utf-8". "application/json" and a
// text type that already names a charset, in upper or lower case, come back unchanged, and so does
// an empty string.
std::string withCharset(const std::string& type) {
  if (!startsWithFold(type, "text/") || toLowerAscii(type).find("charset=") != std::string::npos) return type;
  return type + "; charset=utf-8";
}

}  // namespace

MimeTable::MimeTable() {
  for (const auto& [ext, type] : kBuiltIn) types_.emplace(ext, type);
}

// Delegating first puts the built-in entries in place, so a registered type replaces one by plain
// assignment and an extension nobody registers keeps its default.
MimeTable::MimeTable(const platform::MimeTypeList& registered) : MimeTable() {
  for (const auto& [ext, raw] : registered) {
    std::string type = withCharset(std::string(trimSpace(raw)));
    // Skips blank types and extensions that are not a dot with at least one character after it.
    if (type.empty() || ext.size() < 2 || ext[0] != '.') continue;
    std::string key = toLowerAscii(ext);
    // The comparison comes after withCharset, so a bare "text/plain" is caught as well. Skipping
    // leaves whatever ".js" already maps to.
    if (key == ".js" && equalFoldAscii(type, "text/plain; charset=utf-8")) continue;
    types_[key] = std::move(type);
  }
}

std::string MimeTable::typeFor(std::string_view name) const {
  size_t slash = name.find_last_of("/\\");
  // The folder part goes first so that a dot in a folder name is not taken for an extension:
  // "dir.js/file" becomes "file", which has no dot and gets the default.
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    // The last dot counts: "a/Game.HTM" yields ".HTM", looked up as ".htm", and "x.tar.gz" yields
    // ".gz". A name ending in a dot yields ".", which is never a key.
    auto it = types_.find(toLowerAscii(name.substr(dot)));
    if (it != types_.end()) return it->second;
  }
  return "application/octet-stream";
}

}  // namespace velmora::apps
