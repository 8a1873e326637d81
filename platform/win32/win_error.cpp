#include "platform/win32/win_error.h"

#include <cctype>

#include "base/utf16.h"
#include "platform/win32/win_api.h"

namespace velmora::platform {
namespace {

ErrorKind kindOf(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_MOD_NOT_FOUND:
    case ERROR_NOT_FOUND:
      return ErrorKind::kNotFound;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrorKind::kExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case WSAEACCES:
      return ErrorKind::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case WSAEADDRINUSE:
      return ErrorKind::kBusy;
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT:
      return ErrorKind::kTimeout;
    case ERROR_INVALID_PARAMETER:
    case WSAEINVAL:
    case WSAEAFNOSUPPORT:
      return ErrorKind::kInvalid;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_TOO_MANY_OPEN_FILES:
    case WSAEMFILE:
    case WSAENOBUFS:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAEINTR:
      return ErrorKind::kTemporary;
    default:
      return ErrorKind::kOther;
  }
}

std::string systemText(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) text = fromWide(std::wstring_view(buf, n));
  if (buf != nullptr) ::LocalFree(buf);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace

Error winError(const std::string& context, unsigned long code) {
  return Error::wrap(context, Error(systemText(code), kindOf(code), static_cast<int>(code)));
}

Error lastWinError(const std::string& context) { return winError(context, ::GetLastError()); }

Error lastWsaError(const std::string& context) {
  return winError(context, static_cast<unsigned long>(::WSAGetLastError()));
}

std::wstring toWide(std::string_view utf8) {
  std::u16string u = utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string fromWide(std::wstring_view wide) { return utf16ToUtf8(std::u16string(wide.begin(), wide.end())); }

}  // namespace velmora::platform
