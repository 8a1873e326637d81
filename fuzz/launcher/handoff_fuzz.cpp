// What a second launch (or any local program) hands the primary: the port file it reads,
// and the three lines it sends to the listener, with and without the right token. Only a
// request that carried the token is handled, with its mode and argument trimmed to one line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/file.h"
#include "base/one_shot.h"
#include "base/strings.h"
#include "launcher/handoff.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace velmora;
using namespace std::chrono_literals;

bool oneTrimmedLine(std::string_view s) {
  return s.find('\n') == std::string_view::npos && trimSpace(s) == s;
}

struct Primary {
  testing::TempDir dir;
  OneShot ready;
  std::unique_ptr<launcher::HandoffListener> listener;
  launcher::PortFile portFile;

  Primary() {
    ready.raise();
    listener = std::make_unique<launcher::HandoffListener>(dir.path(), ready, [](const launcher::Request& r) {
      if (!oneTrimmedLine(r.mode) || !oneTrimmedLine(r.arg)) __builtin_trap();
    });
    if (!listener->start()) __builtin_trap();
    portFile = launcher::parsePortFile(readFile(dir.path() / launcher::kPortFileName, 4096).value());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = launcher::parsePortFile(input);
  if (trimSpace(parsed.token) != parsed.token) __builtin_trap();
  if (size == 0) return 0;

  static Primary primary;
  // An odd first byte sends the right token first, so the request itself is reached.
  std::string lines = (data[0] & 1) ? primary.portFile.token + "\n" : std::string();
  lines.append(input.substr(1));
  std::string answer = testing::exchangeOnLoopback(primary.portFile.port, lines, 5s);
  if (!answer.empty() && answer != "ok\n") __builtin_trap();
  return 0;
}
