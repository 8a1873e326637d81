#pragma once
// The body of /apps/add, read as a stream: {"name", "file", "data", "icon", "emoji",
// "color"}, member names in any case, the last of a repeated member winning. "data" is
// Base64 of the upload; its characters are taken out of the stream before the JSON reader
// sees them and decoded straight into a file, so the upload is never held in memory.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"

namespace velmora::apps {

struct AddBody {
  std::string name, file, icon, emoji, color;
  bool hasData = false;  // "data" was valid Base64 of at least one byte
};

// Up to max bytes of the body into buf; 0 at its end.
using ByteSource = std::function<size_t(char* buf, size_t max)>;

// Reads one JSON object (trailing bytes other than blanks are an error) and decodes
// "data" into dataFile (created 0600). Line ends inside the Base64 text are skipped.
// Fails with "bad request" when the body is not such an object (also when it is cut
// off), or with a file-system error.
Result<AddBody> readAddBody(const ByteSource& source, const std::filesystem::path& dataFile);

}  // namespace velmora::apps
