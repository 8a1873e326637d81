#include "platform/find_program.h"
#include "platform/process.h"

namespace velmora::platform {

Result<std::pair<int, std::string>> runAndCapture(Processes& processes, const SpawnOptions& options) {
  SpawnOptions o = options;
  o.captureOutput = true;
  o.outputFile.clear();
  o.discardOutput = false;
  auto child = processes.spawn(o);
  if (!child) return fail(child.error());
  int code = (*child)->wait();
  return std::pair<int, std::string>(code, (*child)->output());
}

std::pair<int, std::string> runTool(Processes& processes, std::string_view name,
                                    std::vector<std::string> args) {
  SpawnOptions o;
  o.program = findProgram(name);
  if (o.program.empty()) return {-1, ""};
  o.args = std::move(args);
  o.hiddenWindow = true;
  auto r = runAndCapture(processes, o);
  if (!r) return {-1, ""};
  return *r;
}

}  // namespace velmora::platform
