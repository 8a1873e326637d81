#include "launcher/update/update_script.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "launcher/update/script_command.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace velmora::update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;

TEST(ScriptCommand, PowerShellOnWindowsAndShellElsewhere) {
  ScriptCommand win = scriptCommand("/i", {"-Kontrolli", "-Joud"}, true, "C:\\Windows");
  EXPECT_EQ(win.script, fs::path("/i") / "Uuenda.ps1");
  EXPECT_EQ(win.program, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(win.args, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                "-File", pathToUtf8(win.script), "-Kontrolli", "-Joud"}));
  ScriptCommand sh = scriptCommand("/i", {"-Rakenda"}, false, "");
  EXPECT_EQ(sh.script, fs::path("/i") / "Uuenda.sh");
  EXPECT_EQ(sh.program, "/bin/sh");
  EXPECT_EQ(sh.args, (std::vector<std::string>{pathToUtf8(sh.script), "-Rakenda"}));
}

// A stand-in script that notes each run ("switches mark") in calls.log. A run whose first
// switch is named in HOLD waits for the file "go" (at most 10 s) after touching "started".
class UpdateScriptTest : public ::testing::Test {
 protected:
  UpdateScriptTest() {
    folders_.installDir = dir_.path() / "install";
    folders_.dataDir = dir_.path() / "data";
    fs::create_directories(folders_.dataDir);
    gate_.open();
  }

  void writeScript(const std::string& extra = "") {
    testing::writeText(folders_.installDir, "Uuenda.sh",
                       "cd \"$(dirname \"$0\")\"\n"
                       "echo \"$* $TASSIRO_KAIVITAJA\" >> calls.log\n" +
                           extra +
                           "case \" $HOLD \" in *\" $1 \"*)\n"
                           "  touch started; i=0\n"
                           "  while [ ! -e go ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done;;\n"
                           "esac\n");
  }

  std::unique_ptr<UpdateScript> make(std::string hold = "", tray::Ui* ui = nullptr) {
    ScriptOptions o;
    o.folders = folders_;
    o.processes = processes_.get();
    o.ui = ui != nullptr ? ui : &ui_;
    o.gate = &gate_;
    o.anyBrowser = [this] { return browser_.load(); };
    o.syncConfig = [this] { syncs_++; };
    o.busy = &busy_;
    o.clock = &clock_;
    o.environment = {"PATH=/usr/bin:/bin", "HOLD=" + hold, "TASSIRO_KAIVITAJA=0"};
    return std::make_unique<UpdateScript>(std::move(o));
  }

  std::string calls() const { return readFile(folders_.installDir / "calls.log").value_or(""); }
  fs::path file(const std::string& name) const { return folders_.installDir / name; }
  void release() { testing::writeText(folders_.installDir, "go", ""); }

  testing::TempDir dir_;
  launcher::Folders folders_;
  std::unique_ptr<platform::Processes> processes_ = platform::makeProcesses();
  tray::RecordingUi ui_;
  browser::InstallGate gate_;
  FakeClock clock_;
  std::atomic<bool> browser_{false};
  std::atomic<int> syncs_{0};
  std::atomic<int> busy_{0};
};

TEST_F(UpdateScriptTest, CheckNowTellsTheFirstOutcomeThatApplies) {
  struct Case {
    const char* name;
    std::string script;  // extra lines of the stand-in
    bool browser;
    std::string calls;
    std::string balloon;
  } cases[] = {
      {"nothing to tell", "", false, "-Kontrolli -Joud 1\n-Rakenda 1\n", kCheckDoneText},
      {"staged update",
       "mkdir -p .uuendus/valmis; echo '{}' > .uuendus/valmis/info.json\n"
       "printf 'ignored' > ../data/teade.txt\n",
       false, "-Kontrolli -Joud 1\n-Rakenda 1\n", kStagedText},
      {"notice", "printf '\\357\\273\\277  Browser 128 installed \\n\\n' > ../data/teade.txt\n", false,
       "-Kontrolli -Joud 1\n-Rakenda 1\n", "Browser 128 installed"},
      {"browser runs: nothing installed", "", true, "-Kontrolli -Joud 1\n", kCheckDoneText},
      {"failing script", "exit 3\n", false, "-Kontrolli -Joud 1\n-Rakenda 1\n", kCheckDoneText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folders_.installDir);
    writeScript(c.script);
    browser_ = c.browser;
    tray::RecordingUi ui;
    syncs_ = 0;
    make("", &ui)->checkUpdatesNow();
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(ui.balloons(),
              (std::vector<std::string>{std::string("Velmora: ") + kCheckingText, "Velmora: " + c.balloon}));
    EXPECT_EQ(syncs_, c.browser ? 0 : 1);
    EXPECT_EQ(busy_, 0);
    // The staged update is told first; its notice waits for the next time.
    EXPECT_EQ(fs::exists(folders_.dataDir / "teade.txt"), c.balloon == kStagedText);
    fs::remove(folders_.dataDir / "teade.txt");
  }
}

TEST_F(UpdateScriptTest, MissingScriptStillAnswersTheUser) {
  testing::LogCapture log;
  make()->checkUpdatesNow();
  EXPECT_EQ(ui_.balloons(), (std::vector<std::string>{std::string("Velmora: ") + kCheckingText,
                                                      std::string("Velmora: ") + kCheckDoneText}));
  EXPECT_EQ(log.all(), "");
}

TEST_F(UpdateScriptTest, ScriptThatCannotStartIsLogged) {
  testing::LogCapture log;
  testing::writeText(folders_.installDir, "Uuenda.ps1", "");
  ScriptOptions o;
  o.folders = folders_;
  o.processes = processes_.get();
  o.ui = &ui_;
  o.gate = &gate_;
  o.clock = &clock_;
  o.windows = true;  // no PowerShell under an empty SystemRoot here
  UpdateScript(std::move(o)).runUpdater(90s, {"-Rakenda"});
  EXPECT_TRUE(log.has("updater: ")) << log.all();
}

TEST_F(UpdateScriptTest, HangingCheckIsLoggedAndLeftRunningThenTheOutcomeIsShown) {
  testing::LogCapture log;
  writeScript();
  auto script = make("-Kontrolli");
  std::jthread check([&] { script->checkUpdatesNow(); });
  ASSERT_TRUE(eventually([&] { return fs::exists(file("started")); }));
  EXPECT_EQ(busy_, 1);
  clock_.advance(31min);
  check.join();
  EXPECT_TRUE(log.has("updater [-Kontrolli -Joud] did not finish within 30m0s")) << log.all();
  EXPECT_EQ(ui_.balloons().back(), std::string("Velmora: ") + kCheckDoneText);
  EXPECT_EQ(calls(), "-Kontrolli -Joud 1\n-Rakenda 1\n") << "the check went on while the script still ran";
  EXPECT_FALSE(fs::exists(file("go")));
  release();
}

TEST_F(UpdateScriptTest, NoLimitReturnsAtOnce) {
  writeScript();
  auto script = make("-Kontrolli");
  script->runUpdater(0s, {"-Kontrolli"});
  EXPECT_TRUE(eventually([&] { return fs::exists(file("started")); }));
  release();
}

// "-Rakenda" replaces the browser's files: a browser start asked for meanwhile waits.
TEST_F(UpdateScriptTest, BrowserStartDuringInstallWaitsForIt) {
  writeScript();
  auto script = make("-Rakenda");
  std::jthread check([&] { script->checkUpdatesNow(); });
  ASSERT_TRUE(eventually([&] { return fs::exists(file("started")); }));
  std::atomic<bool> startedBrowser{false};
  std::jthread start([&] {
    auto lock = gate_.browserStart();
    startedBrowser = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(startedBrowser);
  release();
  EXPECT_TRUE(eventually([&] { return startedBrowser.load(); }));
  check.join();
  EXPECT_EQ(syncs_, 1);
}

// One past its limit keeps the gate (it still writes) until it exits, at most the cap.
TEST_F(UpdateScriptTest, OverdueInstallIsWaitedForUpToTheCap) {
  testing::LogCapture log;
  writeScript();
  auto script = make("-Rakenda");
  std::atomic<bool> done{false};
  std::jthread run([&] {
    script->runUpdater(90s, {"-Rakenda"});
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return fs::exists(file("started")); }));
  clock_.advance(91s);
  ASSERT_TRUE(eventually([&] { return log.has("updater [-Rakenda] did not finish within 1m30s"); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done) << "an install past its limit is still waited for";
  release();
  EXPECT_TRUE(eventually([&] { return done.load(); }));
  run.join();

  fs::remove(file("go"));
  fs::remove(file("started"));
  done = false;
  std::jthread capped([&] {
    script->runUpdater(90s, {"-Rakenda"});
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return fs::exists(file("started")); }));
  clock_.advance(91s);
  ASSERT_TRUE(eventually([&] { return log.count("did not finish within 1m30s") == 2; }));
  clock_.advance(kInstallOverdueCap);
  EXPECT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_TRUE(log.has("updater [-Rakenda] still running after 5m0s more, browser starts go ahead"));
  capped.join();
  release();
}

TEST_F(UpdateScriptTest, PendingNoticeIsShownOnceAndBlankOnesSilently) {
  auto script = make();
  fs::path notice = folders_.dataDir / "teade.txt";
  testing::writeText(folders_.dataDir, "teade.txt", "\xEF\xBB\xBF \t\r\n ");
  script->showPendingNotice();
  EXPECT_FALSE(fs::exists(notice));
  EXPECT_TRUE(ui_.balloons().empty());
  testing::writeText(folders_.dataDir, "teade.txt",
                     "\xEF\xBB\xBF"
                     "Rolled back to 127\n");
  script->showPendingNotice();
  script->showPendingNotice();
  EXPECT_EQ(ui_.balloons(), std::vector<std::string>{"Velmora: Rolled back to 127"});
  EXPECT_FALSE(fs::exists(notice));
}

TEST_F(UpdateScriptTest, PendingUpdateAtStartOnlyWhenInstalledAndNoBrowserRuns) {
  writeScript("printf 'Updated' > ../data/teade.txt\n");
  std::vector<std::string> steps;
  proc::StepFn step = [&](std::string_view name, std::chrono::seconds timeout,
                          const std::function<Status()>& action) {
    steps.push_back(std::string(name) + " " + std::to_string(timeout.count()));
    return action();
  };
  browser_ = true;
  make()->applyPendingAtStart(step);
  folders_.portableMode = true;
  browser_ = false;
  make()->applyPendingAtStart(step);
  EXPECT_EQ(calls(), "");
  folders_.portableMode = false;
  make()->applyPendingAtStart(step);
  EXPECT_EQ(steps, std::vector<std::string>{"apply pending update 95"});
  EXPECT_EQ(calls(), "-Rakenda 1\n");
  EXPECT_EQ(ui_.balloons(), std::vector<std::string>{"Velmora: Updated"});
}

}  // namespace
}  // namespace velmora::update
