#include "launcher/config/files.h"

#include <system_error>

#include "base/file.h"
#include "base/path.h"
#include "platform/atomic_write.h"

namespace velmora::config::internal {
namespace fs = std::filesystem;

Result<std::string> readTemplate(const fs::path& installDir, std::string_view name) {
  if (name.empty()) return fail("no template for this profile", ErrorKind::kNotFound);
  return readFile(installDir / "seaded" / name, kMaxTextBytes);
}

Result<bool> writeTarget(const fs::path& folder, std::string_view name, std::string_view text) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fsError("create " + pathToUtf8(folder), ec));
  return writeFileAtomic(folder / name, text);
}

}  // namespace velmora::config::internal
