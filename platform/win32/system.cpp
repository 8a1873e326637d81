#include "platform/system.h"

#include "platform/win32/env_var.h"
#include "platform/win32/known_folder_path.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

// The variable when set (tests and portable setups point it elsewhere), else the known folder.
fs::path folder(const wchar_t* variable, REFKNOWNFOLDERID id) {
  std::wstring v = envVar(variable);
  return !v.empty() ? fs::path(v) : knownFolderPath(id);
}

}  // namespace

fs::path executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return fs::path(buf.substr(0, n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

fs::path longPath(const fs::path& p) {
  wchar_t buf[1024];
  DWORD n = ::GetLongPathNameW(p.c_str(), buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n > std::size(buf)) return p;
  return fs::path(std::wstring(buf, n));
}

UserFolders userFolders() {
  UserFolders f;
  f.home = folder(L"USERPROFILE", FOLDERID_Profile);
  f.localAppData = folder(L"LOCALAPPDATA", FOLDERID_LocalAppData);
  f.config = folder(L"APPDATA", FOLDERID_RoamingAppData);
  std::error_code ec;
  f.runtime = fs::temp_directory_path(ec);
  f.downloads = knownFolderPath(FOLDERID_Downloads);
  if (f.downloads.empty() && !f.home.empty()) f.downloads = f.home / "Downloads";
  return f;
}

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) entries.push_back(fromWide(e));
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::string hostName() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = static_cast<DWORD>(std::size(buf));
  if (!::GetComputerNameW(buf, &size)) return "velmora";
  return fromWide(std::wstring_view(buf, size));
}

}  // namespace velmora::platform
