#pragma once
// The Windows file reader over an open handle, shared by the plain and the no-follow open.

#include <memory>
#include <string>

#include "platform/send_file.h"
#include "platform/win32/handle.h"

namespace velmora::platform {

// Takes the handle over; a folder, a link or a device fails with kInvalid.
Result<std::unique_ptr<FileReader>> fileReaderFromHandle(UniqueHandle file, const std::string& name);

// CreateFileW for reading that opens a folder too (and, without followLinks, a link itself
// instead of its target), so fileReaderFromHandle can tell them apart and refuse them.
UniqueHandle openForReading(const std::filesystem::path& path, bool followLinks);

}  // namespace velmora::platform
