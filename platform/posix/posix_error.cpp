/*
 * Sorts errno values into the error kinds that callers decide on and wraps the system's message in
 * the given context. Codes not listed become kOther.
 */
#include "platform/posix/posix_error.h"

#include <cerrno>
#include <cstring>

namespace velmora::platform {

Error posixError(const std::string& context, int err) {
  ErrorKind kind = ErrorKind::kOther;
  switch (err) {
    case ENOENT:
    case ESRCH:
      kind = ErrorKind::kNotFound;
      break;
    case EEXIST:
      kind = ErrorKind::kExists;
      break;
    case EACCES:
    case EPERM:
      kind = ErrorKind::kAccessDenied;
      break;
    case EBUSY:
    case ETXTBSY:
    // On Linux this is the same number as EAGAIN, so a separate case for that would not compile.
    case EWOULDBLOCK:
      kind = ErrorKind::kBusy;
      break;
    case ETIMEDOUT:
      kind = ErrorKind::kTimeout;
      break;
    // From here on come shortages and interruptions that can pass, so the same call may succeed
    // later.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EINTR:
    case EPROTO:
      kind = ErrorKind::kTemporary;
      break;
    default:
      break;
  }
  return Error::wrap(context, Error(std::strerror(err), kind, err));
}

}  // namespace velmora::platform
