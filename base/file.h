#pragma once
// Whole-file reads and the file system's errors.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

// The file's bytes. Fails with kNotFound when it does not exist, and with kInvalid when it
// is larger than maxBytes (checked before reading).
Result<std::string> readFile(const std::filesystem::path& path, uint64_t maxBytes = UINT64_MAX);

// Error from a std::error_code, with "context: reason" and the system code kept.
Error fsError(std::string context, const std::error_code& ec);

}  // namespace velmora
