#pragma once
// The body of /apps/add, read as a stream: {"name", "file", "data", "icon", "emoji",
// "color"}, member names in any case, the last of a repeated member winning. "data" is
// Base64 of the upload and is decoded straight into a file, so the upload is never held
// twice in memory.

#include <filesystem>
#include <istream>
#include <string>

#include "base/error.h"

namespace velmora::apps {

struct AddBody {
  std::string name, file, icon, emoji, color;
  bool hasData = false;  // "data" was valid Base64 of at least one byte
};

// Reads one JSON object from in (trailing bytes other than blanks are an error) and
// decodes "data" into dataFile (created 0600). Fails with "bad request" when the body is
// not such an object (also when it is cut off), or with a file-system error.
Result<AddBody> readAddBody(std::istream& in, const std::filesystem::path& dataFile);

}  // namespace velmora::apps
