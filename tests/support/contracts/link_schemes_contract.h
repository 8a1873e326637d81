#pragma once
// What every implementation of platform::LinkSchemes promises, as one typed test suite. An
// implementation's test file instantiates it with a traits type:
//
//   struct Traits {
//     LinkSchemes& schemes();
//     // Whether the user's handler of scheme.scheme is now scheme.executable, under
//     // scheme.name.
//     bool registeredAs(const LinkScheme& scheme);
//     // Every later write of the registration fails.
//     void breakStore();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Posix, LinkSchemesContract, Traits);

#include <gtest/gtest.h>

#include "platform/link_scheme.h"

namespace velmora::platform {

template <class Traits>
class LinkSchemesContract : public ::testing::Test {
 protected:
  Traits traits_;
  const LinkScheme first_{"velmora-contract", "Contract Handler", "/opt/Contract/handler"};
  const LinkScheme moved_{"velmora-contract", "Contract Handler", "/opt/Contract 2/handler"};
};

TYPED_TEST_SUITE_P(LinkSchemesContract);

TYPED_TEST_P(LinkSchemesContract, LatestRegistrationIsTheHandlerAndRepeatingItIsNoError) {
  auto& schemes = this->traits_.schemes();
  ASSERT_TRUE(schemes.registerScheme(this->first_));
  EXPECT_TRUE(this->traits_.registeredAs(this->first_));
  ASSERT_TRUE(schemes.registerScheme(this->first_)) << "the same registration again";
  EXPECT_TRUE(this->traits_.registeredAs(this->first_));
  ASSERT_TRUE(schemes.registerScheme(this->moved_)) << "the program moved";
  EXPECT_TRUE(this->traits_.registeredAs(this->moved_));
  EXPECT_FALSE(this->traits_.registeredAs(this->first_));
}

TYPED_TEST_P(LinkSchemesContract, FailedWriteIsReturned) {
  this->traits_.breakStore();
  auto result = this->traits_.schemes().registerScheme(this->first_);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message().empty());
}

REGISTER_TYPED_TEST_SUITE_P(LinkSchemesContract, LatestRegistrationIsTheHandlerAndRepeatingItIsNoError,
                            FailedWriteIsReturned);

}  // namespace velmora::platform
