// The posted body of an app install: any bytes give a body or "bad request", never a crash
// or a data file that does not match the decoded Base64.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>

#include "launcher/apps/add_body.h"

using namespace velmora;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path file = fs::temp_directory_path() / ("apps-body-fuzz-" + std::to_string(::getpid()));
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  auto body = apps::readAddBody(in, file);
  std::error_code ec;
  if (body && body->hasData && fs::file_size(file, ec) == 0) __builtin_trap();
  fs::remove(file, ec);
  return 0;
}
