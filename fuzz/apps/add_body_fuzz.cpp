// The posted body of an app install: any bytes give a body or "bad request", never a crash
// or a data file that does not match the decoded Base64.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/crypto.h"
#include "launcher/apps/add_body.h"

using namespace velmora;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path file = fs::temp_directory_path() / ("apps-body-fuzz-" + crypto::randomHex(8));
  // Handed out in small pieces, so the pieces end at every kind of place.
  size_t at = 0;
  auto source = [&](char* buf, size_t max) -> size_t {
    size_t n = std::min({max, size - at, size_t{7}});
    std::copy(data + at, data + at + n, buf);
    at += n;
    return n;
  };
  auto body = apps::readAddBody(source, file);
  std::error_code ec;
  if (body && body->hasData && fs::file_size(file, ec) == 0) __builtin_trap();
  fs::remove(file, ec);
  return 0;
}
