#include "platform/folder_picker.h"

#include <thread>

// clang-format off
#include "platform/win32/win_api.h"
#include <shobjidl.h>
// clang-format on

#include "platform/win32/win_error.h"

namespace velmora::platform {
namespace {

// Releases a COM object when the steps end, however they end.
template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

// The dialog's steps, on a thread that is a single-threaded COM apartment for its life.
Result<std::string> showDialog(const std::string& title, const std::string& start) {
  HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(init)) return fail(winError("folder dialog", static_cast<unsigned long>(init)));
  struct Uninit {
    ~Uninit() { ::CoUninitialize(); }
  } uninit;

  Released<IFileOpenDialog> dialog;
  if (FAILED(
          ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))) ||
      dialog.p == nullptr) {
    return fail("folder dialog unavailable");
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog.p->SetTitle(toWide(title).c_str());
  if (!start.empty()) {
    Released<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(toWide(start).c_str(), nullptr, IID_PPV_ARGS(&folder.p)))) {
      dialog.p->SetFolder(folder.p);
    }
  }
  HRESULT shown = dialog.p->Show(::GetForegroundWindow());
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return fail(kPickCancelled);
  if (FAILED(shown)) return fail("folder dialog failed");
  Released<IShellItem> chosen;
  if (FAILED(dialog.p->GetResult(&chosen.p)) || chosen.p == nullptr) return fail("no folder chosen");
  wchar_t* name = nullptr;
  if (FAILED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) {
    return fail("not a file-system folder");
  }
  std::string path = fromWide(name);
  ::CoTaskMemFree(name);
  return path;
}

class WinFolderPicker final : public FolderPicker {
 protected:
  Result<std::string> show(const std::string& title, const std::string& start) override {
    // The caller's thread may be in another apartment (a server thread); the dialog gets a
    // thread of its own.
    Result<std::string> result = fail("folder dialog failed");
    std::thread([&] { result = showDialog(title, start); }).join();
    return result;
  }
};

}  // namespace

std::unique_ptr<FolderPicker> makeFolderPicker() { return std::make_unique<WinFolderPicker>(); }

}  // namespace velmora::platform
