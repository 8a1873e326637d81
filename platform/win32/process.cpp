#include "platform/process.h"

// clang-format off
#include "platform/win32/win_api.h"
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <thread>

#include "base/mutex.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/command_line.h"
#include "platform/win32/handle.h"
#include "platform/win32/kill_job.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

// The command line class of NtQueryInformationProcess, which the SDK enum does not name.
constexpr PROCESSINFOCLASS kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);
// TerminateProcess's exit code, as Go's Kill uses it.
constexpr UINT kKilledExitCode = 1;

template <class Each>
Status walkSnapshot(Each each) {
  UniqueHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return fail(lastWinError("process snapshot"));
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32FirstW(snap.get(), &e); ok; ok = ::Process32NextW(snap.get(), &e)) each(e);
  return {};
}

fs::path imagePath(HANDLE process) {
  wchar_t buf[1024];
  DWORD size = static_cast<DWORD>(std::size(buf));
  if (!::QueryFullProcessImageNameW(process, 0, buf, &size)) return {};
  return fs::path(std::wstring(buf, size));
}

using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

QueryFn queryProcess() {
  static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return query;
}

// The command line through ProcessCommandLineInformation (Windows 8.1 and later).
std::optional<std::wstring> commandLineByClass(HANDLE process) {
  QueryFn query = queryProcess();
  if (query == nullptr) return std::nullopt;
  std::vector<char> buf(4096);
  ULONG needed = 0;
  auto ask = [&] {
    return query(process, kProcessCommandLineInformation, buf.data(), static_cast<ULONG>(buf.size()),
                 &needed);
  };
  NTSTATUS status = ask();
  if (status < 0 && needed > buf.size() && needed < (1u << 24)) {
    buf.resize(needed);
    status = ask();
  }
  if (status < 0) return std::nullopt;
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buf.data());
  return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

// The command line read from the process's parameter block, where the information class
// is missing (older systems, Wine).
std::optional<std::wstring> commandLineFromMemory(DWORD pid) {
  QueryFn query = queryProcess();
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (query == nullptr || !process) return std::nullopt;
  PROCESS_BASIC_INFORMATION basic{};
  ULONG n = 0;
  if (query(process.get(), ProcessBasicInformation, &basic, sizeof basic, &n) < 0) return std::nullopt;
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (!::ReadProcessMemory(process.get(), basic.PebBaseAddress, &peb, sizeof peb, nullptr) ||
      !::ReadProcessMemory(process.get(), peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) {
    return std::nullopt;
  }
  std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!line.empty() && !::ReadProcessMemory(process.get(), parameters.CommandLine.Buffer, line.data(),
                                            line.size() * sizeof(wchar_t), nullptr)) {
    return std::nullopt;
  }
  return line;
}

// The command line as the process was given it, split as its C runtime splits it.
std::vector<std::string> commandLine(HANDLE process, DWORD pid) {
  std::optional<std::wstring> line = commandLineByClass(process);
  if (!line) line = commandLineFromMemory(pid);
  std::vector<std::string> args;
  if (!line || line->empty()) return args;
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(line->c_str(), &count);
  if (argv == nullptr) return args;
  for (int i = 0; i < count; i++) args.push_back(fromWide(argv[i]));
  ::LocalFree(argv);
  return args;
}

Error notFound(int pid) {
  return Error("process " + std::to_string(pid) + " not found", ErrorKind::kNotFound);
}

bool ended(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// The record of one snapshot entry; nullopt once the process has ended.
std::optional<ProcessInfo> readInfo(const PROCESSENTRY32W& e) {
  ProcessInfo info;
  info.pid = static_cast<int>(e.th32ProcessID);
  info.parentPid = static_cast<int>(e.th32ParentProcessID);
  info.exeName = fromWide(e.szExeFile);
  DWORD session = 0;
  if (::ProcessIdToSessionId(e.th32ProcessID, &session)) info.sessionId = static_cast<int>(session);
  UniqueHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, e.th32ProcessID));
  if (!process) process.reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID));
  if (process) {
    if (ended(process.get())) return std::nullopt;
    info.exePath = imagePath(process.get());
    info.cmdline = commandLine(process.get(), e.th32ProcessID);
  }
  return info;
}

class WinChild final : public Child {
 public:
  WinChild(HANDLE process, int pid, HANDLE output) : process_(process), pid_(pid), output_(output) {
    if (output_) reader_ = std::jthread([this] { drain(); });
  }
  ~WinChild() override {
    if (reader_.joinable()) reader_.join();
  }

  int pid() const override { return pid_; }

  int wait() override {
    ::WaitForSingleObject(process_.get(), INFINITE);
    return collect();
  }

  std::optional<int> waitFor(std::chrono::milliseconds timeout) override {
    auto ms = std::clamp<long long>(timeout.count(), 0, INFINITE - 1);
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
    return collect();
  }

  Status kill() override {
    if (ended(process_.get())) return {};
    if (!::TerminateProcess(process_.get(), kKilledExitCode) && !ended(process_.get())) {
      return fail(lastWinError("kill " + std::to_string(pid_)));
    }
    return {};
  }

  std::string output() override {
    MutexLock lock(outMu_);
    return text_;
  }

 private:
  // The exit code once the process has ended; the reader has all output after the join.
  int collect() {
    DWORD code = 0;
    int result = ::GetExitCodeProcess(process_.get(), &code) ? static_cast<int>(code) : -1;
    MutexLock lock(joinMu_);
    if (reader_.joinable()) reader_.join();
    return result;
  }

  void drain() {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(output_.get(), buf, sizeof buf, &n, nullptr) && n > 0) {
      MutexLock lock(outMu_);
      text_.append(buf, n);
    }
  }

  UniqueHandle process_;
  const int pid_;
  UniqueHandle output_;
  Mutex joinMu_;
  Mutex outMu_;
  std::string text_ GUARDED_BY(outMu_);
  std::jthread reader_;
};

// An inheritable handle for the child's standard streams.
UniqueHandle openInheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return UniqueHandle(::CreateFileW(path.c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

UniqueHandle inheritableCopy(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return UniqueHandle(copy);
}

// "NAME=value" entries as a UTF-16 environment block.
std::wstring environmentBlock(const std::vector<std::string>& env) {
  std::wstring block;
  for (const std::string& e : env) {
    block += toWide(e);
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The child's three standard streams, made inheritable, and the pipe end we read.
struct Streams {
  UniqueHandle in, out, err, readEnd;
};

Result<Streams> openStreams(const SpawnOptions& o) {
  Streams s;
  s.in = openInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  if (!o.outputFile.empty()) {
    s.out = openInheritable(o.outputFile, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
    if (!s.out) return fail(lastWinError("open " + pathToUtf8(o.outputFile)));
  } else if (o.discardOutput) {
    s.out = openInheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
  } else if (o.captureOutput) {
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(&r, &w, &sa, 0)) return fail(lastWinError("pipe"));
    s.readEnd.reset(r);
    s.out.reset(w);
    ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  } else {
    s.out = inheritableCopy(::GetStdHandle(STD_OUTPUT_HANDLE));
    s.err = inheritableCopy(::GetStdHandle(STD_ERROR_HANDLE));
    return s;
  }
  s.err = inheritableCopy(s.out.get());
  return s;
}

// A handle of ours copied into another process, closed there once the start is over.
class HandleInParent {
 public:
  HandleInParent(HANDLE parent, HANDLE ours) : parent_(parent) {
    if (ours != nullptr)
      ::DuplicateHandle(::GetCurrentProcess(), ours, parent, &theirs_, 0, TRUE, DUPLICATE_SAME_ACCESS);
  }
  ~HandleInParent() {
    if (theirs_ != nullptr)
      ::DuplicateHandle(parent_, theirs_, nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
  }
  HandleInParent(const HandleInParent&) = delete;
  HandleInParent& operator=(const HandleInParent&) = delete;
  HANDLE get() const { return theirs_; }

 private:
  HANDLE parent_;
  HANDLE theirs_ = nullptr;
};

class AttributeList {
 public:
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    buf_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (!::InitializeProcThreadAttributeList(list_, count, 0, &size)) list_ = nullptr;
  }
  ~AttributeList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
  bool set(DWORD_PTR attribute, void* value, size_t size) {
    return list_ != nullptr &&
           ::UpdateProcThreadAttribute(list_, 0, attribute, value, size, nullptr, nullptr);
  }

 private:
  std::vector<char> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Result<std::unique_ptr<Child>> start(const SpawnOptions& o) {
  std::string program = pathToUtf8(o.program);
  auto streams = openStreams(o);
  if (!streams) return fail(streams.error());

  UniqueHandle parent;
  if (o.parentPid != 0) {
    parent.reset(
        ::OpenProcess(PROCESS_CREATE_PROCESS | PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                      static_cast<DWORD>(o.parentPid)));
    if (!parent) return fail(lastWinError("open parent " + std::to_string(o.parentPid)));
  }
  // With another parent the child inherits from it, so the streams are first copied there.
  HANDLE target = parent ? parent.get() : ::GetCurrentProcess();
  std::optional<HandleInParent> in, out, err;
  HANDLE stdIn = streams->in.get(), stdOut = streams->out.get(), stdErr = streams->err.get();
  if (parent) {
    in.emplace(target, stdIn);
    out.emplace(target, stdOut);
    err.emplace(target, stdErr);
    stdIn = in->get();
    stdOut = out->get();
    stdErr = err->get();
  }
  // Only the standard streams reach the child: a listening socket inherited by a browser
  // that outlives us would keep our ports taken.
  std::vector<HANDLE> inherit;
  for (HANDLE h : {stdIn, stdOut, stdErr}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE &&
        std::find(inherit.begin(), inherit.end(), h) == inherit.end()) {
      inherit.push_back(h);
    }
  }
  AttributeList attributes(2);
  if (!inherit.empty() &&
      !attributes.set(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(), inherit.size() * sizeof(HANDLE))) {
    return fail(lastWinError("start " + program));
  }
  HANDLE parentHandle = parent.get();
  if (parent && !attributes.set(PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parentHandle, sizeof parentHandle)) {
    return fail(lastWinError("start " + program));
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = stdIn;
  si.StartupInfo.hStdOutput = stdOut;
  si.StartupInfo.hStdError = stdErr;
  si.lpAttributeList = attributes.get();
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (o.hiddenWindow) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }
  if (o.detached) flags |= CREATE_BREAKAWAY_FROM_JOB | CREATE_NEW_PROCESS_GROUP;
  // Into the job before its first instruction, so not even a child that ends at once or
  // starts its own children slips past.
  if (o.killWithParent) flags |= CREATE_SUSPENDED;

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), o.args.begin(), o.args.end());
  std::wstring line = toWide(windowsCommandLine(argv));
  std::wstring env;
  if (o.env) env = environmentBlock(*o.env);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(o.program.c_str(), line.data(), nullptr, nullptr, !inherit.empty(), flags,
                        o.env ? env.data() : nullptr, o.cwd.empty() ? nullptr : o.cwd.c_str(),
                        &si.StartupInfo, &pi)) {
    return fail(lastWinError("start " + program));
  }
  UniqueHandle thread(pi.hThread);
  if (o.killWithParent) {
    // A failure here leaves the child outside the job; Jobs::add reports it.
    if (auto job = killOnCloseJob()) ::AssignProcessToJobObject(*job, pi.hProcess);
    ::ResumeThread(pi.hThread);
  }
  return std::unique_ptr<Child>(
      std::make_unique<WinChild>(pi.hProcess, static_cast<int>(pi.dwProcessId), streams->readEnd.release()));
}

class WinProcesses final : public Processes {
 public:
  Result<std::vector<ProcessInfo>> list() override {
    return scan([](const PROCESSENTRY32W&) { return true; });
  }

  // Names come with the snapshot, so only the processes asked for are opened.
  Result<std::vector<ProcessInfo>> listNamed(const std::vector<std::string>& names) override {
    return scan([&names](const PROCESSENTRY32W& e) {
      std::string name = fromWide(e.szExeFile);
      return std::any_of(names.begin(), names.end(),
                         [&](const std::string& n) { return equalFoldAscii(name, n); });
    });
  }

  Result<ProcessInfo> info(int pid) override {
    std::optional<ProcessInfo> found;
    auto walked = walkSnapshot([&](const PROCESSENTRY32W& e) {
      if (static_cast<int>(e.th32ProcessID) == pid) found = readInfo(e);
    });
    if (!walked) return fail(walked.error());
    if (!found) return fail(notFound(pid));
    return std::move(*found);
  }

  int selfPid() const override { return static_cast<int>(::GetCurrentProcessId()); }

  Result<std::unique_ptr<Child>> spawn(const SpawnOptions& options) override { return start(options); }

  // A process that has ended counts as gone, like one that never was, even while someone
  // still holds its handle.
  Status kill(int pid) override {
    UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process && ::GetLastError() != ERROR_INVALID_PARAMETER)
      return fail(lastWinError("kill " + std::to_string(pid)));
    if (!process || ended(process.get())) return fail(notFound(pid));
    if (!::TerminateProcess(process.get(), kKilledExitCode))
      return fail(lastWinError("kill " + std::to_string(pid)));
    return {};
  }

  bool alive(int pid) override {
    UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
    return !ended(process.get());
  }

 private:
  template <class Want>
  static Result<std::vector<ProcessInfo>> scan(Want want) {
    std::vector<ProcessInfo> out;
    auto walked = walkSnapshot([&](const PROCESSENTRY32W& e) {
      if (e.th32ProcessID == 0 || !want(e)) return;
      if (auto info = readInfo(e)) out.push_back(std::move(*info));
    });
    if (!walked) return fail(walked.error());
    return out;
  }
};

}  // namespace

std::unique_ptr<Processes> makeProcesses() { return std::make_unique<WinProcesses>(); }

}  // namespace velmora::platform
