#include "base/file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace velmora {
namespace fs = std::filesystem;
namespace {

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
    return fail(Error("open " + path.string() + ": not a regular file"));
  }
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail(fsError("open " + path.string(), std::error_code(errno, std::generic_category())));
  std::string out;
  char buf[65536];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n > 0) {
      if (out.size() + n > maxBytes) {
        return fail(Error("read " + path.string() + ": larger than " + std::to_string(maxBytes) + " bytes",
                          ErrorKind::kInvalid));
      }
      out.append(buf, n);
    }
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) {
    return fail(fsError("read " + path.string(), std::error_code(EIO, std::generic_category())));
  }
  return out;
}

Result<bool> writeFileAtomic(const fs::path& path, std::string_view data, const AtomicWrite& options) {
  if (options.skipWhenSame) {
    auto current = readFile(path, data.size());
    if (current && *current == data) return false;
  }
  fs::path tmp = path;
  tmp += options.tmpSuffix;
  std::error_code ec;
  auto cleanup = [&] {
    std::error_code ignored;
    fs::remove(tmp, ignored);
  };
  {
    File f(std::fopen(tmp.c_str(), "wb"));
    if (!f) return fail(fsError("create " + tmp.string(), std::error_code(errno, std::generic_category())));
    // Permission bits first, so a secret never sits in a file others may read.
    fs::permissions(tmp, options.mode, fs::perm_options::replace, ec);
    if (ec) {
      f.reset();
      cleanup();
      return fail(fsError("chmod " + tmp.string(), ec));
    }
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size()) {
      int err = errno;
      f.reset();
      cleanup();
      return fail(fsError("write " + tmp.string(), std::error_code(err, std::generic_category())));
    }
    if (std::fflush(f.get()) != 0 || std::fclose(f.release()) != 0) {
      int err = errno;
      cleanup();
      return fail(fsError("write " + tmp.string(), std::error_code(err, std::generic_category())));
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    cleanup();
    return fail(fsError("rename " + tmp.string(), ec));
  }
  return true;
}

}  // namespace velmora
