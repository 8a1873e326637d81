#include <algorithm>

#include "base/path.h"
#include "platform/find_program.h"
#include "platform/process.h"

namespace velmora::platform {
namespace {
// How often a run waiting for its child looks at the stop request.
constexpr std::chrono::milliseconds kStopCheck{100};
}  // namespace

Result<std::pair<int, std::string>> runAndCapture(Processes& processes, const SpawnOptions& options,
                                                  std::chrono::milliseconds limit, std::stop_token stop) {
  SpawnOptions o = options;
  o.captureOutput = true;
  o.outputFile.clear();
  o.discardOutput = false;
  auto child = processes.spawn(o);
  if (!child) return fail(child.error());
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero() || stop.stop_requested()) break;
    if (auto code = (*child)->waitFor(std::min(left, kStopCheck))) {
      return std::pair<int, std::string>(*code, (*child)->output());
    }
  }
  (void)(*child)->kill();
  (void)(*child)->wait();
  return fail(
      Error(pathToUtf8(o.program.filename()) + ": no answer within " + std::to_string(limit.count()) + "ms",
            ErrorKind::kTimeout));
}

std::pair<int, std::string> runTool(Processes& processes, std::string_view name,
                                    std::vector<std::string> args, std::chrono::milliseconds limit) {
  SpawnOptions o;
  o.program = findProgram(name);
  if (o.program.empty()) return {-1, ""};
  o.args = std::move(args);
  o.hiddenWindow = true;
  auto r = runAndCapture(processes, o, limit);
  if (!r) return {-1, ""};
  return *r;
}

}  // namespace velmora::platform
