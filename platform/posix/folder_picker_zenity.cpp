#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "platform/folder_picker.h"
#include "platform/posix/which.h"
#include "platform/posix/zenity.h"
#include "platform/process.h"

namespace velmora::platform {
namespace {

// zenity answers 0 with the path on its output, 1 when the user cancels.
class ZenityFolderPicker final : public FolderPicker {
 protected:
  Result<std::string> show(const std::string& title, const std::string& start) override {
    if (!haveDisplay()) {
      logf("folder dialog not shown (no display): {}", quote(title));
      return fail(kPickCancelled);
    }
    auto zenity = which("zenity");
    if (!zenity) return fail("folder dialog unavailable");
    SpawnOptions o;
    o.program = *zenity;
    o.args = {"--file-selection", "--directory", "--title=" + title};
    // A trailing separator opens the folder itself rather than selecting it in its parent.
    if (!start.empty()) o.args.push_back("--filename=" + start + "/");
    auto run = runAndCapture(*processes_, o, kZenityAnswerLimit);
    if (!run) return fail("folder dialog failed");
    if (run->first == 1) return fail(kPickCancelled);
    if (run->first != 0) return fail("folder dialog failed");
    // The output also carries zenity's own warnings; the path is its last line.
    std::string_view out = trimSpace(run->second);
    size_t nl = out.rfind('\n');
    std::string path(trimSpace(nl == std::string_view::npos ? out : out.substr(nl + 1)));
    if (path.empty()) return fail("no folder chosen");
    if (path.front() != '/') return fail("not a file-system folder");
    return path;
  }

 private:
  std::unique_ptr<Processes> processes_ = makeProcesses();
};

}  // namespace

std::unique_ptr<FolderPicker> makeFolderPicker() { return std::make_unique<ZenityFolderPicker>(); }

}  // namespace velmora::platform
