// A stand-in for the browser, installed into test installs under the browser's executable
// names. It honours the browser's contract: "-profile DIR" names the profile; while it
// runs it holds DIR's lock file as the browser does (an fcntl lock on DIR/.parentlock on
// POSIX, DIR\parent.lock open without sharing on Windows, where it also shows a top-level
// window of the browser's class and ends when that window closes); a start on a profile
// that another process holds hands off (exits 0 soon). Every start appends one JSON line
// to DIR/fake-browser.jsonl with its pid, arguments and TASSIRO_VPN entries.
//
// What each start does comes from the first line of "fake-browser.plan" beside the
// executable, which the start removes (no file or no line: "run"):
//   run               run until asked to end (see stand_in.h), then exit 0
//   exit CODE [MS]    exit with CODE after MS milliseconds (default 0)
//   crash [MS]        die as a crash after MS milliseconds
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/support/fake_browser/stand_in.h"

namespace velmora::stand_in {
namespace {
namespace fs = std::filesystem;

fs::path utf8Path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

void record(const fs::path& profile, const std::vector<std::string>& args, const std::string& what) {
  nlohmann::ordered_json line = {
      {"pid", selfPid()}, {"event", what}, {"args", args}, {"vpnEnv", vpnEnvironment()}};
  std::ofstream(profile / "fake-browser.jsonl", std::ios::app) << line.dump() << "\n";
}

}  // namespace

int runBrowser(const std::vector<std::string>& args) {
  fs::path profile;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-profile") profile = utf8Path(args[i + 1]);
  }
  if (profile.empty()) {
    std::fprintf(stderr, "fake-browser: no -profile\n");
    return 2;
  }
  fs::create_directories(profile);
  std::printf("fake-browser %d starting\n", selfPid());
  std::fflush(stdout);

  if (!holdProfileLock(profile)) {
    // Another instance runs on this profile: pass the request on and go.
    record(profile, args, "handoff");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
  }

  std::string line = takePlanLine(executablePath().parent_path() / "fake-browser.plan");
  std::istringstream plan(line.empty() ? "run" : line);
  std::string verb;
  plan >> verb;
  record(profile, args, verb);
  if (verb == "exit" || verb == "crash") {
    int code = 0;
    int ms = 0;
    if (verb == "exit") plan >> code;
    plan >> ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (verb == "crash") crashNow();
    return code;
  }
  runUntilAskedToEnd(profile);
  return 0;
}

}  // namespace velmora::stand_in
