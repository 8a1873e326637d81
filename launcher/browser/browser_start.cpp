#include "launcher/browser/browser_start.h"

#include <fmt/chrono.h>

#include <chrono>
#include <fstream>
#include <system_error>

#include "base/format.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "launcher/proc/librewolf.h"
#include "platform/system.h"

namespace velmora::browser {
namespace fs = std::filesystem;
namespace {

// How a start form asks the system for the process.
struct StartForm {
  std::string_view name;
  bool detached;
  bool explorerParent;  // the user's shell stands as the parent; skipped when there is none
};

// The most detached first: a browser must survive the launcher and stay outside any job the
// launcher runs in.
constexpr StartForm kStartForms[] = {
    {"breakaway", true, false},
    {"explorer parent", false, true},
    {"plain start", false, false},
};

constexpr std::string_view kShellExe = "explorer.exe";

// The user's shell in the launcher's own session.
std::optional<int> explorerPid(platform::Processes& processes) {
  auto self = processes.info(processes.selfPid());
  if (!self) return std::nullopt;
  auto shells = processes.listNamed({std::string(kShellExe)});
  if (!shells) return std::nullopt;
  for (const platform::ProcessInfo& p : *shells) {
    if (p.sessionId == self->sessionId) return p.pid;
  }
  return std::nullopt;
}

// RFC 3339 in local time, "Z" for UTC as Go writes it.
std::string rfc3339Now() {
  std::tm tm = fmt::localtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  std::string zone = fmt::format("{:%z}", tm);  // +0200
  std::string offset = zone == "+0000" || zone.size() != 5 ? "Z" : zone.substr(0, 3) + ":" + zone.substr(3);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}", tm) + offset;
}

}  // namespace

std::optional<fs::path> browserLog(const fs::path& dataDir, std::string_view profile) {
  fs::path log = dataDir / ("librewolf-" + std::string(profile) + ".log");
  std::error_code ec;
  if (auto size = fs::file_size(log, ec); !ec && size > kBrowserLogLimit) {
    fs::rename(log, utf8Path(pathToUtf8(log) + ".old"), ec);
  }
  std::ofstream probe(log, std::ios::app | std::ios::binary);
  if (!probe) return std::nullopt;
  probe.close();
  fs::permissions(log, fs::perms(0644), ec);
  return log;
}

std::vector<std::string> browserEnv(const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  for (const std::string& e : environment) {
    if (!startsWithFold(e, proc::librewolf::kVpnEnvPrefix)) env.push_back(e);
  }
  env.emplace_back(proc::librewolf::kVpnEnvEntry);
  return env;
}

std::string quoteArgs(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += quote(args[i]);
  }
  return out + "]";
}

Result<std::unique_ptr<platform::Child>> BrowserStarter::startBrowser(std::string_view profile,
                                                                      const std::vector<std::string>& args) {
  std::optional<fs::path> log = browserLog(inventory_.folders().dataDir, profile);
  if (log) {
    std::ofstream out(*log, std::ios::app | std::ios::binary);
    out << fmt::format("\n=== {} start {} {} ===\n", rfc3339Now(), profile, quoteArgs(args));
  }
  platform::SpawnOptions options;
  options.program = inventory_.lwExe(profile);
  options.args = args;
  options.env = browserEnv(platform::environment());
  if (log) {
    options.outputFile = *log;
  } else {
    options.discardOutput = true;
  }

  Error last;
  for (const StartForm& form : kStartForms) {
    options.detached = form.detached;
    options.parentPid = 0;
    if (form.explorerParent) {
      std::optional<int> shell = explorerPid(inventory_.processes());
      if (!shell) continue;
      options.parentPid = *shell;
    }
    auto child = inventory_.processes().spawn(options);
    if (!child) {
      logf("{}: browser start via {} failed: {}", profile, form.name, child.error().message());
      last = child.error();
      continue;
    }
    int pid = (*child)->pid();
    logf("{}: browser started via {} (PID {}), in a job: {}", profile, form.name, pid, job_.jobState(pid));
    return child;
  }
  return fail(last);
}

}  // namespace velmora::browser
