#pragma once
// The one translator from Windows error codes (GetLastError, WSAGetLastError) to Error for
// this layer, and the UTF-8 ⇄ UTF-16 forms its calls need.

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

// "context: <system text>", with the codes callers act on as kinds and the number kept.
Error winError(const std::string& context, unsigned long code);
// winError with GetLastError.
Error lastWinError(const std::string& context);
// winError with WSAGetLastError.
Error lastWsaError(const std::string& context);

std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view wide);

}  // namespace velmora::platform
