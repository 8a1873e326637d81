#include "platform/atomic_write.h"

#include <memory>

#include "base/crypto.h"
#include "base/file.h"
#include "platform/file_ops.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Random bytes in a temporary name; a clash (a leftover of a crashed run) takes another.
constexpr size_t kTmpRandomBytes = 4;
constexpr int kTmpAttempts = 8;

}  // namespace

Result<bool> writeFileAtomic(const fs::path& path, std::string_view data, const AtomicWrite& options) {
  if (options.skipWhenSame) {
    auto current = readFile(path, data.size());
    if (current && *current == data) return false;
  }
  FileOps& ops = options.ops != nullptr ? *options.ops : realFileOps();
  fs::path tmp;
  std::unique_ptr<WritableFile> file;
  for (int attempt = 0; !file; attempt++) {
    tmp = path;
    tmp += "." + crypto::randomHex(kTmpRandomBytes) + options.tmpSuffix;
    auto created = ops.createExclusive(tmp, options.mode);
    if (created) {
      file = std::move(*created);
    } else if (created.error().kind() != ErrorKind::kExists || attempt + 1 == kTmpAttempts) {
      return fail(created.error());
    }
  }
  Status done = file->append(data);
  if (done && options.durable) done = file->sync();
  Status closed = file->close();
  if (done && !closed) done = closed;
  if (done) done = ops.rename(tmp, path);
  if (!done) {
    ops.remove(tmp);
    return fail(done.error());
  }
  // The new content is in place either way; some file systems cannot sync a folder.
  if (options.durable) (void)ops.syncFolder(path.parent_path());
  return true;
}

}  // namespace velmora
