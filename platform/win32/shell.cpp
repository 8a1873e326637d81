#include "platform/shell.h"

// clang-format off
#include "platform/win32/win_api.h"
#include <shellapi.h>
// clang-format on

#include "platform/process.h"
#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

class WinShell final : public Shell {
 public:
  // "explorer.exe <folder>", from the Windows folder rather than a search, and not waited for.
  Status openFolder(const std::string& folder) override {
    wchar_t windows[MAX_PATH];
    UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return fail(lastWinError("explorer.exe"));
    SpawnOptions o;
    o.program = std::filesystem::path(std::wstring(windows, n)) / L"explorer.exe";
    o.args = {folder};
    o.discardOutput = true;
    o.detached = true;
    auto child = processes_->spawn(o);
    if (!child) return fail(child.error());
    return {};
  }

  Status open(const std::string& target) override {
    std::wstring file = toWide(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return fail(lastWinError("open " + target));
    return {};
  }

 private:
  std::unique_ptr<Processes> processes_ = makeProcesses();
};

}  // namespace

std::unique_ptr<Shell> makeShell() { return std::make_unique<WinShell>(); }

}  // namespace velmora::platform
