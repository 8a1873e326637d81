// A child program for the process tests of every platform: it runs the commands on its
// command line in order, so a test can ask for an exit code, output on either stream, an
// environment variable, its folder, its arguments back, a file held open as a running
// browser holds its lock, or a grandchild that must end with it.
//   out TEXT | err TEXT | env NAME | cwd | exit N | sleep-ms N | hold-open PATH | args ... |
//   spawn-kept PROGRAM ARGS...

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

void line(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

// Keeps path open so that no other process can open it for reading (Windows) or holds a
// write lock on it (POSIX), for the rest of the run.
bool holdOpen(const std::filesystem::path& path) {
#ifdef _WIN32
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr) != INVALID_HANDLE_VALUE;
#else
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
#endif
}

std::filesystem::path pathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

int run(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& command = args[i];
    const std::string next = i + 1 < args.size() ? args[i + 1] : "";
    if (command == "args") {
      for (size_t j = i + 1; j < args.size(); j++) line(stdout, "[" + args[j] + "]");
      return 0;
    }
    if (command == "spawn-kept") {
      velmora::platform::SpawnOptions o;
      o.program = pathOf(next);
      o.args.assign(args.begin() + static_cast<long>(i) + 2, args.end());
      o.killWithParent = true;
      auto child = velmora::platform::makeProcesses()->spawn(o);
      line(stdout, child ? std::to_string((*child)->pid()) : "failed: " + child.error().message());
      return child ? 0 : 1;
    }
    if (command == "cwd") {
      std::u8string here = std::filesystem::current_path().u8string();
      line(stdout, std::string(here.begin(), here.end()));
      continue;
    }
    i++;
    if (command == "out") {
      line(stdout, next);
    } else if (command == "err") {
      line(stderr, next);
    } else if (command == "env") {
      const char* v = std::getenv(next.c_str());
      line(stdout, v != nullptr ? v : "<unset>");
    } else if (command == "exit") {
      return std::atoi(next.c_str());
    } else if (command == "sleep-ms") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(next.c_str())));
    } else if (command == "hold-open") {
      line(stdout, holdOpen(pathOf(next)) ? "ready" : "failed");
    } else {
      line(stderr, "unknown command " + command);
      return 125;
    }
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
// The arguments in UTF-8 whatever the code page, and output bytes as written.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    std::u8string u8 = std::filesystem::path(argv[i]).u8string();
    args.emplace_back(u8.begin(), u8.end());
  }
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
