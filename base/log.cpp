#include "base/log.h"

#include <fmt/chrono.h>

#include <ctime>

#include "base/mutex.h"

namespace velmora {
namespace {

struct Sink {
  Mutex mu;
  std::FILE* file GUARDED_BY(mu) = nullptr;  // nullptr means standard error
  std::function<void(std::string_view)> capture GUARDED_BY(mu);
  ~Sink() {
    if (file != nullptr) std::fclose(file);
  }
};

Sink& sink() {
  static Sink s;
  return s;
}

}  // namespace

std::string logPrefix(std::time_t when) {
  const std::tm tm = fmt::localtime(when);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

void logLine(std::string_view line) {
  std::string out = logPrefix(std::time(nullptr));
  out.append(line);
  out.push_back('\n');
  Sink& s = sink();
  MutexLock lock(s.mu);
  if (s.capture) {
    s.capture(out);
    return;
  }
  std::FILE* f = s.file != nullptr ? s.file : stderr;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fflush(f);
}

void setLogFile(std::FILE* file) {
  Sink& s = sink();
  MutexLock lock(s.mu);
  if (s.file != nullptr) std::fclose(s.file);
  s.file = file;
}

void setLogCapture(std::function<void(std::string_view)> capture) {
  Sink& s = sink();
  MutexLock lock(s.mu);
  s.capture = std::move(capture);
}

}  // namespace velmora
