#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/path.h"
#include "platform/dialogs.h"
#include "tests/support/contracts/dialogs_contract.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

// The contract with a stand-in zenity first on PATH and a display to show it on: it notes
// each box's text and exits as the scripted user answered.
class ScriptedZenity {
 public:
  ScriptedZenity() {
    const std::string dir = pathToUtf8(tools_.path());
    testing::writeScript(
        tools_.path(), "zenity",
        "d='" + dir +
            "'\n"
            "for a in \"$@\"; do\n"
            "  case \"$a\" in --text=*) printf '%s\\0' \"${a#--text=}\" >>\"$d/shown\" ;; esac\n"
            "done\n"
            "exit \"$(cat \"$d/answer\")\"\n");
  }

  Dialogs& dialogs() { return *dialogs_; }
  void userAnswers(int button) {
    // zenity's exit status: 0 for Yes or OK, 1 for No.
    testing::writeText(tools_.path(), "answer", button == kIdNo ? "1" : "0");
  }
  void noDisplay() { display_.set(std::nullopt); }
  // One record per box, ended by a NUL: the texts themselves may hold line feeds.
  std::vector<std::string> shownTexts() { return testing::readRecords(tools_.path() / "shown", '\0'); }

 private:
  testing::TempDir tools_;
  testing::ScopedEnv path_{"PATH", testing::pathWithFirst(pathToUtf8(tools_.path()))};
  testing::ScopedEnv display_{"DISPLAY", ":velmora-test"};
  testing::ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
  std::unique_ptr<Dialogs> dialogs_ = makeDialogs();
};
INSTANTIATE_TYPED_TEST_SUITE_P(Zenity, DialogsContract, ScriptedZenity);

}  // namespace
}  // namespace velmora::platform
