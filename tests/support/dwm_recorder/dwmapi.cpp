// A stand-in for the system's dwmapi.dll: Wine has no Desktop Window Manager, so this
// records each frame attribute a program sets, one line "WINDOW ATTRIBUTE VALUE" (decimal)
// appended to "dwm-calls.txt" beside the DLL, and answers success. Placed beside a
// program, it is loaded in place of the system's. It uses nothing but kernel32: no C
// runtime, so loading it adds no thread hooks to the program.
#include "platform/win32/win_api.h"

namespace {

// Appends the decimal digits of n at out; returns the end.
char* appendNumber(char* out, unsigned long long n) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

HANDLE openRecord() {
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&openRecord), &self);
  wchar_t path[MAX_PATH * 2];
  DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
  while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
  const wchar_t name[] = L"dwm-calls.txt";
  for (wchar_t c : name) path[n++] = c;
  return ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  if (value == nullptr || size != sizeof(DWORD)) return E_INVALIDARG;
  char line[72];
  char* end = appendNumber(line, reinterpret_cast<ULONG_PTR>(window));
  *end++ = ' ';
  end = appendNumber(end, attribute);
  *end++ = ' ';
  end = appendNumber(end, *static_cast<const DWORD*>(value));
  *end++ = '\n';
  // One append per line: lines from several threads never interleave.
  HANDLE record = openRecord();
  if (record == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD written = 0;
  ::WriteFile(record, line, static_cast<DWORD>(end - line), &written, nullptr);
  ::CloseHandle(record);
  return S_OK;
}
