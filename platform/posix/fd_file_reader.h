#pragma once
// The POSIX file reader over an open descriptor, shared by the plain and the no-follow open.

#include <memory>
#include <string>

#include "platform/send_file.h"

namespace velmora::platform {

// Takes ownership of fd (closed on failure too); a non-regular file fails with kInvalid.
Result<std::unique_ptr<FileReader>> fileReaderFromFd(int fd, const std::string& name);

}  // namespace velmora::platform
