#pragma once
// One environment variable of this process in its UTF-16 form; empty when unset.

#include <string>

#include "platform/win32/win_api.h"

namespace velmora::platform {

inline std::wstring envVar(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

}  // namespace velmora::platform
