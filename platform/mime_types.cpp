/*
 * Splits mime.types text into lines, then at spaces and tabs, and pairs the first field of a line
 * with every later one.
 */
#include "platform/mime_types.h"

#include "base/strings.h"

namespace velmora::platform {

MimeTypeList parseMimeTypes(std::string_view text) {
  MimeTypeList out;
  for (std::string_view line : split(text, '\n')) {
    line = line.substr(0, line.find('#'));
    std::string type;
    for (std::string_view word : split(line, ' ')) {
      for (std::string_view field : split(word, '\t')) {
        field = trimSpace(field);
        if (field.empty()) continue;
        if (type.empty()) {
          type = std::string(field);
        } else {
          // "text/html html HTM" gives {".html", "text/html"} and {".htm", "text/html"}.
          out.emplace_back("." + toLowerAscii(field), type);
        }
      }
    }
  }
  return out;
}

}  // namespace velmora::platform
