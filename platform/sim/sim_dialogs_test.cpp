/*
 * Runs the shared dialogs contract against the scripted message boxes, turning the user's button
 * press into a one-answer script.
 */
#include "platform/sim/sim_dialogs.h"

#include <gtest/gtest.h>

#include "tests/support/contracts/dialogs_contract.h"

namespace velmora::platform {
namespace {

struct SimDialogsTraits {
  SimDialogs sim;
  Dialogs& dialogs() { return sim; }
  void userAnswers(int button) { sim.scriptAnswers({button}); }
  // An empty script replaces answers left over, so the next box returns 0.
  void noDisplay() { sim.scriptAnswers({}); }
  std::vector<std::string> shownTexts() {
    std::vector<std::string> texts;
    for (const auto& box : sim.shown()) texts.push_back(box.text);
    return texts;
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, DialogsContract, SimDialogsTraits);

}  // namespace
}  // namespace velmora::platform
