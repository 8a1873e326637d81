/*
 * Writes one file through an output stream and turns each stream failure into a Status with the
 * cause taken from errno. Each step clears errno first, so an older failure is not blamed. The
 * calls go open, write, close, and close flushes what write left buffered, so its result counts
 * too.
 */
#include "launcher/apps/file_out.h"

#include <cerrno>
#include <system_error>

#include "base/file.h"
#include "base/path.h"
#include "launcher/apps/app_install.h"

namespace velmora::apps {
namespace {

// The stream keeps no error of its own; errno still holds the cause of the failed call.
Error lastError(const std::string& context) {
  // EIO stands in when errno is zero, since code 0 would read as success.
  return fsError(context, std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
}

}  // namespace

Status FileOut::open() {
  errno = 0;
  out_.open(path_, std::ios::binary | std::ios::trunc);
  if (!out_) return fail(lastError("create " + pathToUtf8(path_)));
  std::error_code ec;
  std::filesystem::permissions(path_, kFileMode, ec);
  if (ec) return fail(fsError("chmod " + pathToUtf8(path_), ec));
  return {};
}

Status FileOut::write(std::string_view chunk) {
  errno = 0;
  out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  if (!out_) return fail(lastError("write " + pathToUtf8(path_)));
  return {};
}

Status FileOut::close() {
  errno = 0;
  out_.close();
  if (!out_) return fail(lastError("write " + pathToUtf8(path_)));
  return {};
}

}  // namespace velmora::apps
