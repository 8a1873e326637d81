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

}  // namespace velmora::platform
