/*
 * Runs the shared link-scheme contract against the recording double, with a stored error playing
 * the part of a locked registry.
 */
#include "platform/sim/sim_link_scheme.h"

#include <gtest/gtest.h>

#include "tests/support/contracts/link_schemes_contract.h"

namespace velmora::platform {
namespace {

struct SimLinkSchemesTraits {
  SimLinkSchemes sim;
  LinkSchemes& schemes() { return sim; }
  bool registeredAs(const LinkScheme& scheme) {
    auto all = sim.registered();
    // Only the latest registration counts, so a scheme registered again must show its new name and
    // executable.
    return !all.empty() && all.back().scheme == scheme.scheme && all.back().name == scheme.name &&
           all.back().executable == scheme.executable;
  }
  void breakStore() { sim.failWith(Error("registry locked", ErrorKind::kAccessDenied)); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, LinkSchemesContract, SimLinkSchemesTraits);

}  // namespace
}  // namespace velmora::platform
