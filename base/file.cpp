#include "base/file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "base/path.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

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
  if (typeError) return fail(fsError("open " + pathToUtf8(path), typeError));
  if (type != fs::file_type::regular) return fail(Error("open " + pathToUtf8(path) + ": not a regular file"));
  // The stream opens by the path's own name: its wide name on Windows.
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fsError("open " + pathToUtf8(path), std::error_code(errno, std::generic_category())));
  std::string out;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    const auto n = static_cast<size_t>(in.gcount());
    if (out.size() + n > maxBytes) {
      return fail(Error("read " + pathToUtf8(path) + ": larger than " + std::to_string(maxBytes) + " bytes",
                        ErrorKind::kInvalid));
    }
    out.append(buf, n);
  }
  if (in.bad())
    return fail(fsError("read " + pathToUtf8(path), std::error_code(EIO, std::generic_category())));
  return out;
}

}  // namespace velmora
