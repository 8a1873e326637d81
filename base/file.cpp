#include "base/file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/crypto.h"
#include "base/file_ops.h"
#include "base/path.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Random bytes in a temporary name; a clash (a leftover of a crashed run) takes another.
constexpr size_t kTmpRandomBytes = 4;
constexpr int kTmpAttempts = 8;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

ErrorKind kindOf(const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory) return ErrorKind::kNotFound;
  if (ec == std::errc::file_exists) return ErrorKind::kExists;
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return ErrorKind::kAccessDenied;
  if (ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy) return ErrorKind::kBusy;
  return ErrorKind::kOther;
}

}  // namespace

Error fsError(std::string context, const std::error_code& ec) {
  return Error::wrap(std::move(context), Error(ec.message(), kindOf(ec), ec.value()));
}

Result<std::string> readFile(const fs::path& path, uint64_t maxBytes) {
  // A FIFO or device in place of a store would block the read or never end it; like any
  // unreadable file it is not taken for a corrupt one.
  std::error_code typeError;
  auto type = fs::status(path, typeError).type();
  if (!typeError && type != fs::file_type::regular) {
    return fail(Error("open " + pathToUtf8(path) + ": not a regular file"));
  }
  File f(openFile(path, "rb"));
  if (!f) return fail(fsError("open " + pathToUtf8(path), std::error_code(errno, std::generic_category())));
  std::string out;
  char buf[65536];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n > 0) {
      if (out.size() + n > maxBytes) {
        return fail(Error("read " + pathToUtf8(path) + ": larger than " + std::to_string(maxBytes) + " bytes",
                          ErrorKind::kInvalid));
      }
      out.append(buf, n);
    }
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) {
    return fail(fsError("read " + pathToUtf8(path), std::error_code(EIO, std::generic_category())));
  }
  return out;
}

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
