#include "platform/sim/sim_processes.h"

#include <gtest/gtest.h>

#include "tests/support/contracts/processes_contract.h"

namespace velmora::platform {
namespace {

// The double keeps the contract of the real process table, with the test deciding when a
// child ends.
struct SimProcessesTraits {
  SimProcesses sim;
  Processes& processes() { return sim; }
  SpawnOptions running() {
    SpawnOptions o;
    o.program = "/opt/tool/worker";
    o.args = {"--serve", "30"};
    return o;
  }
  std::string runningName() { return "worker"; }
  Result<std::unique_ptr<Child>> startExiting(int code) {
    auto child = sim.spawn(running());
    if (child) sim.exit((*child)->pid(), code);
    return child;
  }
  int killedCode() { return -1; }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, ProcessesContract, SimProcessesTraits);

}  // namespace
}  // namespace velmora::platform
