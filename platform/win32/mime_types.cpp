/*
 * Walks the registry's class keys by index and collects pairs of lower-case extension, dot
 * included, and MIME type. Keys that do not fit are skipped.
 */
#include "platform/mime_types.h"

#include "base/strings.h"
#include "platform/win32/win_api.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {

// Every HKEY_CLASSES_ROOT key of an extension (".txt") that names a "Content Type".
MimeTypeList registeredMimeTypes() {
  MimeTypeList out;
  wchar_t key[256];
  for (DWORD i = 0;; i++) {
    // Set anew each round, since the call replaces the buffer's capacity with the name's length
    // without the null: ".txt" gives 4.
    DWORD size = static_cast<DWORD>(std::size(key));
    LSTATUS r = ::RegEnumKeyExW(HKEY_CLASSES_ROOT, i, key, &size, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    // A bare "." has size 1 and is skipped too.
    if (r != ERROR_SUCCESS || size < 2 || key[0] != L'.') continue;
    wchar_t type[256];
    DWORD bytes = sizeof type;
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key, L"Content Type", RRF_RT_REG_SZ, nullptr, type, &bytes) !=
        ERROR_SUCCESS) {
      continue;
    }
    std::string text = fromWide(type);
    if (!text.empty())
      out.emplace_back(toLowerAscii(fromWide(std::wstring_view(key, size))), std::move(text));
  }
  return out;
}

}  // namespace velmora::platform
