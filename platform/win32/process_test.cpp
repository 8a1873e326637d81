#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/system.h"
#include "tests/support/contracts/processes_contract.h"

namespace velmora::platform {
namespace {

SpawnOptions testChild(std::vector<std::string> args) {
  SpawnOptions o;
  o.program = executablePath().parent_path() / exeName("platform_test_child");
  o.args = std::move(args);
  return o;
}

struct WinProcessesTraits {
  std::unique_ptr<Processes> real = makeProcesses();
  Processes& processes() { return *real; }
  SpawnOptions running() { return testChild({"sleep-ms", "30000"}); }
  std::string runningName() { return exeName("platform_test_child"); }
  Result<std::unique_ptr<Child>> startExiting(int code) {
    return real->spawn(testChild({"exit", std::to_string(code)}));
  }
  int killedCode() { return 1; }  // what TerminateProcess was given
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ProcessesContract, WinProcessesTraits);

}  // namespace
}  // namespace velmora::platform
