/*
 * Opens the log for appending after bringing an existing file into shape: too large a file is
 * emptied, and one without the byte-order mark is rewritten with it in front. A file that is still
 * empty once opened gets the mark as its first bytes.
 */
#include "launcher/log_file.h"

#include "base/file.h"
#include "platform/atomic_write.h"
#include "platform/file_ops.h"

namespace velmora::launcher {
namespace fs = std::filesystem;
namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";
}

std::FILE* openLog(const fs::path& path) {
  std::error_code ec;
  // Emptied in place rather than deleted: a running launcher may still append to it.
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > kMaxLogBytes) fs::resize_file(path, 0, ec);
  if (auto old = readFile(path, kMaxLogBytes); old && !old->empty() && !old->starts_with(kBom)) {
    std::string text(kBom);
    text += *old;
    (void)writeFileAtomic(path, text, {.mode = fs::perms(0644), .skipWhenSame = false});
  }
  std::FILE* f = openFile(path, "a");
  if (f == nullptr) return nullptr;
  fs::permissions(path, fs::perms(0644), ec);
  // Checked after opening, because append mode creates a missing file. Flushing at once lets
  // another launch see a non-empty file and not add a second mark.
  if (fs::file_size(path, ec) == 0 && !ec) {
    std::fwrite(kBom.data(), 1, kBom.size(), f);
    std::fflush(f);
  }
  return f;
}

}  // namespace velmora::launcher
