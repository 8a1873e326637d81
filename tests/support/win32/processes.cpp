#include "tests/support/processes.h"

#include <share.h>
#include <sys/stat.h>

#include <cstdio>

#include "tests/support/win32/win_test_api.h"

namespace velmora::testing {
namespace {

HANDLE openProcess(int pid, DWORD access) {
  return pid > 0 ? OpenProcess(access, FALSE, static_cast<DWORD>(pid)) : nullptr;
}

bool terminate(int pid) {
  HANDLE h = openProcess(pid, PROCESS_TERMINATE);
  if (h == nullptr) return false;
  const bool ok = TerminateProcess(h, 1) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

// As taskkill asks without /f: every top-level window of the process is sent WM_CLOSE. A
// program without a window (no desktop to make one on) has no request to end that another
// process can send, so it is ended.
bool askToEnd(int pid) {
  struct Asked {
    DWORD pid;
    bool any = false;
  } asked{static_cast<DWORD>(pid)};
  EnumWindows(
      [](HWND w, LPARAM to) -> BOOL {
        auto* a = reinterpret_cast<Asked*>(to);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == a->pid && PostMessageW(w, WM_CLOSE, 0, 0)) a->any = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&asked));
  return asked.any || terminate(pid);
}

bool killNow(int pid) { return terminate(pid); }

bool askGroupToEnd(int pid) { return terminate(pid); }

// The Windows tray is a real notification icon, which only a display can click.
bool clickTrayIcon(int) { return false; }

long peakMemoryKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

double cpuSeconds(int pid) {
  HANDLE h = openProcess(pid, PROCESS_QUERY_LIMITED_INFORMATION);
  if (h == nullptr) return 0;
  FILETIME created, exited, kernel, user;
  const bool ok = GetProcessTimes(h, &created, &exited, &kernel, &user) != 0;
  CloseHandle(h);
  if (!ok) return 0;
  auto ticks = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
}

// Windows cannot fork: the child never starts, and the tests that need one skip themselves.
ForkedChild::ForkedChild(const std::function<int()>&, const std::vector<int>&) {}
ForkedChild::~ForkedChild() = default;
std::optional<int> ForkedChild::wait(std::chrono::milliseconds) { return std::nullopt; }

CommandResult runCommand(const std::string& command) {
  CommandResult r;
  std::FILE* pipe = _popen((command + " 2>&1").c_str(), "rb");
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  r.status = _pclose(pipe);
  return r;
}

bool haveTool(const std::string& name) {
  const std::wstring wide(name.begin(), name.end());
  wchar_t found[MAX_PATH];
  return SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
}

// Opened without sharing: the whole-file lock Windows programs hold.
HeldFileLock::HeldFileLock(const std::filesystem::path& file) {
  held_ =
      _wsopen_s(&fd_, file.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE) == 0;
  if (!held_) fd_ = -1;
}

HeldFileLock::~HeldFileLock() {
  if (fd_ >= 0) _close(fd_);
}

// Windows has no per-process resource limits to lower from outside; lowered() stays false
// and the tests that need one skip themselves.
ForeignLimit::ForeignLimit(int pid, Resource resource) : pid_(pid), resource_(resource) {}
ForeignLimit::~ForeignLimit() = default;

size_t threadCount(int pid) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  size_t n = 0;
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t)) {
    n += t.th32OwnerProcessID == static_cast<DWORD>(pid);
  }
  CloseHandle(snap);
  return n;
}

// Windows counts handles, of which descriptors are one kind.
size_t openDescriptorCount(int pid) {
  HANDLE h = openProcess(pid, PROCESS_QUERY_LIMITED_INFORMATION);
  if (h == nullptr) return 0;
  DWORD n = 0;
  if (!GetProcessHandleCount(h, &n)) n = 0;
  CloseHandle(h);
  return n;
}

namespace {
PROCESS_MEMORY_COUNTERS memoryOf(int pid) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  HANDLE h = openProcess(pid, PROCESS_QUERY_LIMITED_INFORMATION);
  if (h == nullptr) return counters;
  if (!K32GetProcessMemoryInfo(h, &counters, sizeof counters)) counters = {};
  CloseHandle(h);
  return counters;
}
}  // namespace

uint64_t residentBytes(int pid) { return memoryOf(pid).WorkingSetSize; }
uint64_t peakResidentBytes(int pid) { return memoryOf(pid).PeakWorkingSetSize; }

void bareProcessScan() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
  }
  CloseHandle(snap);
}

}  // namespace velmora::testing
