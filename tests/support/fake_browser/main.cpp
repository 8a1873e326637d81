// A stand-in for the browser, installed into test installs under the browser's executable
// names. It honours the browser's contract: "-profile DIR" names the profile; while it
// runs it holds DIR/.parentlock with an fcntl lock; a start on a profile that another
// process holds hands off (exits 0 soon). Every start appends one JSON line to
// DIR/fake-browser.jsonl with its pid, arguments and TASSIRO_VPN entries.
//
// What each start does comes from the first line of "fake-browser.plan" beside the
// executable, which the start removes (no file or no line: "run"):
//   run               hold the lock until SIGTERM/SIGINT, then exit 0
//   exit CODE [MS]    exit with CODE after MS milliseconds (default 0)
//   crash [MS]        die by SIGSEGV after MS milliseconds
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + jsonString(items[i]);
  return out + "]";
}

// Takes the first line of the plan file, under an flock so that concurrent starts each
// get their own line.
std::string takePlanLine(const fs::path& plan) {
  int fd = ::open(plan.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return "run";
  ::flock(fd, LOCK_EX);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  size_t nl = text.find('\n');
  std::string line = text.substr(0, nl);
  std::string rest = nl == std::string::npos ? "" : text.substr(nl + 1);
  ::ftruncate(fd, 0);
  ::pwrite(fd, rest.data(), rest.size(), 0);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return line.empty() ? "run" : line;
}

void record(const fs::path& profile, const std::vector<std::string>& args, const std::string& what) {
  std::vector<std::string> vpn;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncasecmp(*e, "TASSIRO_VPN=", 12) == 0) vpn.emplace_back(*e);
  }
  std::ofstream out(profile / "fake-browser.jsonl", std::ios::app);
  out << "{\"pid\":" << ::getpid() << ",\"event\":" << jsonString(what) << ",\"args\":" << jsonList(args)
      << ",\"vpnEnv\":" << jsonList(vpn) << "}\n";
}

volatile sig_atomic_t stopRequested = 0;
void onStop(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fs::path profile;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-profile") profile = args[i + 1];
  }
  if (profile.empty()) {
    std::fprintf(stderr, "fake-browser: no -profile\n");
    return 2;
  }
  fs::create_directories(profile);
  std::printf("fake-browser %d starting\n", ::getpid());
  std::fflush(stdout);

  int lock = ::open((profile / ".parentlock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  if (lock < 0 || ::fcntl(lock, F_SETLK, &l) != 0) {
    // Another instance runs on this profile: pass the request on and go.
    record(profile, args, "handoff");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
  }

  std::istringstream plan(takePlanLine(fs::path(argv[0]).parent_path() / "fake-browser.plan"));
  std::string verb;
  plan >> verb;
  record(profile, args, verb);
  if (verb == "exit" || verb == "crash") {
    int code = 0;
    int ms = 0;
    if (verb == "exit") plan >> code;
    plan >> ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (verb == "crash") {
      ::signal(SIGSEGV, SIG_DFL);
      ::raise(SIGSEGV);
    }
    return code;
  }
  ::signal(SIGTERM, onStop);
  ::signal(SIGINT, onStop);
  while (!stopRequested) ::pause();
  return 0;
}
