#include "tests/support/os_helpers.h"

#include "base/utf16.h"
#include "tests/support/win32/win_test_api.h"

namespace velmora::testing {
namespace {

std::wstring wide(const std::string& s) {
  const std::u16string u = utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

bool fileInfo(const std::filesystem::path& p, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

// Windows tells a held profile by a lock file nobody else may open; the holder's process
// does not matter for that, so the test process holds it. release_ keeps the handle.
ForeignLock::ForeignLock(const std::filesystem::path& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) release_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
}

ForeignLock::~ForeignLock() {
  if (release_ >= 0) _close(release_);
}

// Windows has no per-process descriptor limit to lower; nothing is held, and the tests that
// need exhaustion skip themselves when held() is empty.
DescriptorExhaustion::DescriptorExhaustion(int) {}
void DescriptorExhaustion::release() {}

std::optional<size_t> openDescriptorCount() {
  DWORD n = 0;
  if (!::GetProcessHandleCount(::GetCurrentProcess(), &n) || n == 0) return std::nullopt;
  return n;
}

uint64_t inodeOf(const std::filesystem::path& p) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!fileInfo(p, info)) return 0;
  return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

bool sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return fileInfo(a, ia) && fileInfo(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber;
}

bool makeFifo(const std::filesystem::path&) { return false; }

std::filesystem::perms modeOf(const std::filesystem::path& p) {
  return std::filesystem::status(p).permissions() & std::filesystem::perms::owner_write;
}

std::filesystem::perms expectedMode(std::filesystem::perms mode) {
  return mode & std::filesystem::perms::owner_write;
}

void setEnv(const std::string& name, const std::string& value) {
  _wputenv_s(wide(name).c_str(), wide(value).c_str());
}

// An empty value removes the variable here.
void unsetEnv(const std::string& name) { _wputenv_s(wide(name).c_str(), L""); }

}  // namespace velmora::testing
