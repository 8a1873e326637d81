#include "tests/support/launcher_install.h"

#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "platform/system.h"
#include "tests/support/eventually.h"
#include "tests/support/processes.h"

namespace velmora::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<HttpResponse> statusOf(uint16_t port, std::chrono::milliseconds within) {
  std::optional<HttpResponse> answer;
  (void)eventually(
      [&] {
        HttpRequest r;
        r.url = "http://127.0.0.1:" + std::to_string(port) + "/status";
        r.timeout = 2s;
        if (auto resp = httpFetch(r)) answer = *resp;
        return answer.has_value();
      },
      within);
  return answer;
}

fs::path binDir() {
  const char* bin = std::getenv("VELMORA_BIN");
  return bin != nullptr ? fs::path(bin) : fs::current_path();
}

LauncherInstall::LauncherInstall(bool portable, const Json& extraSettings)
    : installDir_(dir_.path() / "install"), portable_(portable) {
  fs::create_directories(installDir_);
  fs::create_hard_link(binDir() / platform::exeName("velmora-launcher"),
                       installDir_ / platform::exeName("velmora-launcher"));
  if (portable) writeText(installDir_, "portable.flag", "");
  // Nothing here may reach outside the machine: every endpoint is a closed loopback port
  // unless the test starts a fake and says so.
  Json settings = {
      {"statusAddr", "127.0.0.1:0"},     {"appsAddr", "127.0.0.1:0"},
      {"socksAddr", "127.0.0.1:9"},      {"ipEchoURLs", {"http://127.0.0.1:9/"}},
      {"updateHost", "127.0.0.1:9"},     {"mirrorHost", "127.0.0.1:9"},
      {"starlinkDish", "127.0.0.1"},     {"starlinkPorts", {9, 9}},
      {"reachability", {"127.0.0.1:9"}}, {"bluetooth", "off"},
  };
  settings.update(extraSettings);
  writeText(installDir_, "settings.json", settings.dump(2));
}

fs::path LauncherInstall::dataDir() const {
  return portable_ ? installDir_ / "Data" : userRoot_ / "share" / "Velmora";
}

std::vector<std::string> LauncherInstall::environment() const {
  if constexpr (platform::kWindowsPaths) {
    // A Windows program needs the system's own variables (SystemRoot, PATH, the display it
    // runs on); only the user's folders are the test's.
    const std::pair<const char*, fs::path> folders[] = {
        {"USERPROFILE=", userRoot_ / "home"},
        {"LOCALAPPDATA=", userRoot_ / "share"},
        {"APPDATA=", userRoot_ / "config"},
    };
    std::vector<std::string> env;
    for (const std::string& e : platform::environment()) {
      bool ours = false;
      for (const auto& [name, dir] : folders) ours = ours || startsWithFold(e, name);
      if (!ours) env.push_back(e);
    }
    for (const auto& [name, dir] : folders) env.push_back(name + pathToUtf8(dir));
    return env;
  }
  return {
      "HOME=" + pathToUtf8(userRoot_ / "home"),
      "XDG_DATA_HOME=" + pathToUtf8(userRoot_ / "share"),
      "XDG_CONFIG_HOME=" + pathToUtf8(userRoot_ / "config"),
      "XDG_RUNTIME_DIR=" + pathToUtf8(userRoot_ / "run"),
      "PATH=/usr/bin:/bin",
  };
}

std::unique_ptr<platform::Child> LauncherInstall::start(const std::vector<std::string>& args) {
  platform::SpawnOptions o;
  o.program = installDir_ / platform::exeName("velmora-launcher");
  o.args = args;
  o.env = environment();
  o.discardOutput = true;
  auto child = processes_->spawn(o);
  if (!child) return nullptr;
  return std::move(*child);
}

void endLauncher(platform::Child* child) {
  if (!child || child->waitFor(std::chrono::milliseconds(0))) return;
  (void)askToEnd(child->pid());
  if (!child->waitFor(std::chrono::seconds(10))) (void)child->kill();
}

std::optional<int> LauncherInstall::run(const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout) {
  auto child = start(args);
  if (!child) return std::nullopt;
  auto code = child->waitFor(timeout);
  if (!code) {
    (void)child->kill();
    child->wait();
  }
  return code;
}

std::string LauncherInstall::log() const {
  auto text = readFile(dataDir() / "launcher.log");
  return text ? *text : "";
}

bool LauncherInstall::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace velmora::testing
