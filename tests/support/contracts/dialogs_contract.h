#pragma once
// What every implementation of platform::Dialogs promises its callers, as one typed test
// suite. An implementation's test file instantiates it with a traits type:
//
//   struct Traits {
//     Dialogs& dialogs();
//     // The user answers the next box with button (kIdYes, kIdNo or kIdOk).
//     void userAnswers(int button);
//     // No box can be shown from now on (no display).
//     void noDisplay();
//     // The text of every box shown so far, in order.
//     std::vector<std::string> shownTexts();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Zenity, DialogsContract, Traits);

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace velmora::platform {

template <class Traits>
class DialogsContract : public ::testing::Test {
 protected:
  int ask(const std::string& text) {
    return traits_.dialogs().messageBox(text, "Velmora", kMbYesNo | kMbIconQuestion);
  }
  int tell(const std::string& text) {
    return traits_.dialogs().messageBox(text, "Velmora", kMbIconInformation);
  }

  Traits traits_;
};

TYPED_TEST_SUITE_P(DialogsContract);

TYPED_TEST_P(DialogsContract, QuestionGivesTheButtonTheUserChose) {
  this->traits_.userAnswers(kIdYes);
  EXPECT_EQ(this->ask("Open the link?"), kIdYes);
  this->traits_.userAnswers(kIdNo);
  EXPECT_EQ(this->ask("Open the link?"), kIdNo);
}

TYPED_TEST_P(DialogsContract, InformationIsAcknowledgedWithOk) {
  this->traits_.userAnswers(kIdOk);
  EXPECT_EQ(this->tell("The VPN is on."), kIdOk);
}

TYPED_TEST_P(DialogsContract, TextIsShownAsWrittenWithoutMarkup) {
  const std::string text = "<b>5 & 6</b> \"quoted\" $HOME `x`\nsecond line";
  this->traits_.userAnswers(kIdOk);
  this->tell(text);
  EXPECT_EQ(this->traits_.shownTexts(), std::vector<std::string>{text});
}

TYPED_TEST_P(DialogsContract, BoxThatCannotBeShownAnswersZero) {
  this->traits_.noDisplay();
  EXPECT_EQ(this->ask("Open the link?"), 0) << "zero is never Yes";
  EXPECT_EQ(this->tell("The VPN is on."), 0);
}

REGISTER_TYPED_TEST_SUITE_P(DialogsContract, QuestionGivesTheButtonTheUserChose,
                            InformationIsAcknowledgedWithOk, TextIsShownAsWrittenWithoutMarkup,
                            BoxThatCannotBeShownAnswersZero);

}  // namespace velmora::platform
