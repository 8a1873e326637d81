/*
 * Maps file extensions to MIME types, one table for each library, and answers questions about an
 * extension. The tables are built on first use and handed out by reference, so callers share one
 * copy. Their keys are lower case with the dot, so a name has to pass through extensionOf before
 * it is looked up.
 */
#include "launcher/media/media_types.h"

#include <algorithm>
#include <array>

#include "base/strings.h"

namespace velmora::media {

const TypeTable& videoTypes() {
  static const TypeTable t{
      {".mp4", "video/mp4"},        {".m4v", "video/mp4"},       {".webm", "video/webm"},
      {".mkv", "video/x-matroska"}, {".mov", "video/quicktime"}, {".avi", "video/x-msvideo"},
      {".ogv", "video/ogg"},        {".wmv", "video/x-ms-wmv"},  {".flv", "video/x-flv"},
      {".ts", "video/mp2t"},        {".3gp", "video/3gpp"},      {".mpg", "video/mpeg"},
      {".mpeg", "video/mpeg"}};
  return t;
}

const TypeTable& audioTypes() {
  static const TypeTable t{{".mp3", "audio/mpeg"}, {".m4a", "audio/mp4"},   {".aac", "audio/aac"},
                           {".ogg", "audio/ogg"},  {".oga", "audio/ogg"},   {".opus", "audio/ogg"},
                           {".wav", "audio/wav"},  {".flac", "audio/flac"}, {".wma", "audio/x-ms-wma"}};
  return t;
}

const TypeTable& imageTypes() {
  static const TypeTable t{{".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},  {".png", "image/png"},
                           {".webp", "image/webp"}, {".gif", "image/gif"},    {".avif", "image/avif"},
                           {".bmp", "image/bmp"},   {".svg", "image/svg+xml"}};
  return t;
}

const TypeTable& bookTypes() {
  static const TypeTable t{{".pdf", "application/pdf"}, {".epub", "application/epub+zip"}};
  return t;
}

// "a.MP4" gives ".mp4". In "dir.mp4/file" the last dot belongs to the folder, so the result is "".
std::string extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string_view ext = name.substr(dot);
  if (ext.find_first_of("/\\") != std::string_view::npos) return "";
  return toLowerAscii(ext);
}

// The comparison is exact, so ".MP4" would not match. Formats such as .mkv are in the video table
// but not here: they are listed, yet not played in place.
bool playable(std::string_view ext, std::string_view kind) {
  static constexpr std::array<std::string_view, 13> kPlayable{".mp4",  ".m4v", ".webm", ".ogv", ".mov",
                                                              ".mp3",  ".m4a", ".aac",  ".ogg", ".oga",
                                                              ".opus", ".wav", ".flac"};
  return kind == "image" || std::find(kPlayable.begin(), kPlayable.end(), ext) != kPlayable.end();
}

}  // namespace velmora::media
