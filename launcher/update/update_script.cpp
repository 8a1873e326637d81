#include "launcher/update/update_script.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <system_error>

#include "base/file.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "launcher/update/busy.h"
#include "launcher/update/script_command.h"
#include "platform/system.h"

namespace velmora::update {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "Velmora";
constexpr unsigned kInfoIcon = 1;
constexpr const char* kEnvMark = "TASSIRO_KAIVITAJA=1";
constexpr std::chrono::milliseconds kPoll{20};
constexpr uint64_t kNoticeLimit = 1 << 20;

bool replacesInstall(const std::vector<std::string>& switches) {
  for (const std::string& s : switches) {
    if (s == "-Rakenda" || s == "-Tagasi") return true;
  }
  return false;
}

// Go's %v of a list of words: "[-Kontrolli -Joud]".
std::string switchList(const std::vector<std::string>& switches) {
  return fmt::format("[{}]", fmt::join(switches, " "));
}

}  // namespace

ScriptOptions platformScriptOptions() {
  ScriptOptions o;
  o.environment = platform::environment();
  o.windows = platform::kWindowsPaths;
  for (const std::string& e : o.environment) {
    if (startsWithFold(e, "SystemRoot=")) o.systemRoot = e.substr(11);
  }
  return o;
}

UpdateScript::UpdateScript(ScriptOptions options) : options_(std::move(options)) {}

UpdateScript::~UpdateScript() { reapers_.stopAndJoin(); }

std::optional<int> UpdateScript::waitUntil(platform::Child& child, Clock::Time deadline) {
  while (true) {
    if (auto code = child.waitFor(kPoll)) return code;
    if (options_.clock->now() >= deadline) return std::nullopt;
  }
}

void UpdateScript::reapLater(std::shared_ptr<platform::Child> child) {
  reapers_.spawn([child = std::move(child)](std::stop_token stop) {
    while (!child->waitFor(500ms)) {
      if (stop.stop_requested()) return;
    }
  });
}

void UpdateScript::runUpdater(std::chrono::nanoseconds limit, const std::vector<std::string>& switches) {
  ScriptCommand cmd =
      scriptCommand(options_.folders.installDir, switches, options_.windows, options_.systemRoot);
  std::error_code ec;
  if (!fs::exists(cmd.script, ec)) return;
  // The limit counts from the start.
  Clock::Time deadline = options_.clock->now() + limit;
  platform::SpawnOptions o;
  o.program = cmd.program;
  o.args = cmd.args;
  o.env = std::vector<std::string>();
  for (const std::string& e : options_.environment) {
    if (!startsWithFold(e, "TASSIRO_KAIVITAJA=")) o.env->push_back(e);
  }
  o.env->push_back(kEnvMark);
  o.hiddenWindow = true;
  auto started = options_.processes->spawn(o);
  if (!started) {
    logf("updater: {}", started.error().message());
    return;
  }
  std::shared_ptr<platform::Child> child = std::move(*started);
  if (limit <= 0ns) {
    reapLater(std::move(child));
    return;
  }
  if (waitUntil(*child, deadline)) return;
  logf("updater {} did not finish within {}", switchList(switches), formatDuration(limit));
  if (replacesInstall(switches) && !waitUntil(*child, options_.clock->now() + options_.overdueCap)) {
    logf("updater {} still running after {} more, browser starts go ahead", switchList(switches),
         formatDuration(options_.overdueCap));
  }
  reapLater(std::move(child));
}

std::optional<std::string> UpdateScript::takeNotice() {
  fs::path file = options_.folders.dataDir / "teade.txt";
  auto text = readFile(file, kNoticeLimit);
  if (!text) return std::nullopt;
  std::error_code ec;
  fs::remove(file, ec);
  std::string_view t = *text;
  if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  return std::string(trimSpace(t));
}

void UpdateScript::showPendingNotice() {
  auto text = takeNotice();
  if (text && !text->empty()) options_.ui->balloon(kTitle, *text, kInfoIcon);
}

void UpdateScript::checkUpdatesNow() {
  BusyCount busy(options_.busy);
  options_.ui->balloon(kTitle, kCheckingText, kInfoIcon);
  runUpdater(kCheckLimit, {"-Kontrolli", "-Joud"});
  {
    // No browser may start from the install while the script replaces it.
    auto work = options_.gate->installWork();
    if (!options_.anyBrowser()) {
      runUpdater(kApplyLimit, {"-Rakenda"});
      if (options_.syncConfig) options_.syncConfig();
    }
  }
  std::error_code ec;
  if (fs::exists(options_.folders.installDir / ".uuendus" / "valmis" / "info.json", ec)) {
    options_.ui->balloon(kTitle, kStagedText, kInfoIcon);
    return;
  }
  auto notice = takeNotice();
  options_.ui->balloon(kTitle, notice && !notice->empty() ? *notice : kCheckDoneText, kInfoIcon);
}

void UpdateScript::applyPendingAtStart(const proc::StepFn& step) {
  if (options_.folders.portableMode || options_.anyBrowser()) return;
  (void)step("apply pending update", std::chrono::seconds(95), [this]() -> Status {
    runUpdater(kApplyLimit, {"-Rakenda"});
    return {};
  });
  showPendingNotice();
}

}  // namespace velmora::update
