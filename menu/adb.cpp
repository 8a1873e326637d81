#include "menu/adb.h"

#include <cstdlib>

#include "base/path.h"
#include "base/strings.h"
#include "platform/find_program.h"

namespace velmora::menu {
namespace fs = std::filesystem;
namespace {

// adb waits for its server and the phone; a wedged one must not hold the page's request.
constexpr std::chrono::seconds kDevicesLimit{15};
constexpr std::chrono::minutes kInstallLimit{5};

platform::SpawnOptions adbRun(const fs::path& adb, std::vector<std::string> args) {
  platform::SpawnOptions o;
  o.program = adb;
  o.args = std::move(args);
  o.hiddenWindow = true;
  return o;
}

}  // namespace

EnvLookup processEnv() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::vector<fs::path> adbCandidates(const DriveLayout& layout, const platform::UserFolders& folders,
                                    const EnvLookup& env) {
  const fs::path tools = fs::path("platform-tools") / exeName("adb");
  std::vector<fs::path> out{layout.driveAdb()};
  auto add = [&](const fs::path& base, const fs::path& rest) {
    if (base.is_absolute()) out.push_back(base / rest);
  };
  auto var = [&](const char* name) {
    std::optional<std::string> v = env(name);
    return v ? fs::path(*v) : fs::path();
  };
  add(folders.localAppData, fs::path("Android") / "Sdk" / tools);
  add(var("ANDROID_HOME"), tools);
  add(var("ANDROID_SDK_ROOT"), tools);
  add(var("ProgramFiles(x86)"), fs::path("Android") / "android-sdk" / tools);
  add(folders.home, fs::path("AppData") / "Local" / "Android" / "Sdk" / tools);
  fs::path systemRoot = folders.home.root_path();
  add(systemRoot, tools);
  add(systemRoot, fs::path("adb") / exeName("adb"));
  add(folders.localAppData, fs::path("Microsoft") / "WinGet" / "Links" / exeName("adb"));
  return out;
}

fs::path adbPath(const std::vector<fs::path>& candidates) {
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::exists(c, ec)) return c;
  }
  return platform::findProgram("adb");
}

bool listsAttachedDevice(std::string_view devicesOutput) {
  std::vector<std::string_view> lines = split(devicesOutput, '\n');
  for (size_t i = 1; i < lines.size(); ++i) {
    if (trimSpace(lines[i]).ends_with("device")) return true;
  }
  return false;
}

bool adbDevice(platform::Processes& processes, const fs::path& adb, std::stop_token stop) {
  if (adb.empty()) return false;
  platform::SpawnOptions o = adbRun(adb, {"devices"});
  auto run = platform::runAndCapture(processes, o, kDevicesLimit, stop);
  return run && listsAttachedDevice(run->second);
}

bool adbInstall(platform::Processes& processes, const fs::path& adb, const fs::path& apk,
                std::stop_token stop) {
  auto run = platform::runAndCapture(processes, adbRun(adb, {"install", "-r", pathToUtf8(apk)}),
                                     kInstallLimit, stop);
  return run && run->second.find("Success") != std::string::npos;
}

}  // namespace velmora::menu
