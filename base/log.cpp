#include "base/log.h"

#include <ctime>
#include <mutex>

namespace velmora {
namespace {

struct Sink {
  std::mutex mu;
  std::FILE* file = nullptr;  // guarded by mu; nullptr means standard error
  std::function<void(std::string_view)> capture;  // guarded by mu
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
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

void logLine(std::string_view line) {
  std::string out = logPrefix(std::time(nullptr));
  out.append(line);
  out.push_back('\n');
  Sink& s = sink();
  std::lock_guard lock(s.mu);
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
  std::lock_guard lock(s.mu);
  if (s.file != nullptr) std::fclose(s.file);
  s.file = file;
}

void setLogCapture(std::function<void(std::string_view)> capture) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  s.capture = std::move(capture);
}

}  // namespace velmora
