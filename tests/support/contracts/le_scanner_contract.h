#pragma once
// What every implementation of platform::LeScanner promises the radar, as one typed test
// suite. An implementation's test file instantiates it with a traits type:
//
//   struct Traits {
//     LeScanner& scanner();
//     // One device is heard (again) by a running scan.
//     void advertise();
//     // The platform ends the scan by itself (the radio went away).
//     void platformStops();
//     // Lets time pass where the implementation runs on a driven clock; may do nothing.
//     void pump();
//     // A scanner of a machine without a usable radio.
//     std::unique_ptr<LeScanner> withoutRadio();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Bluez, LeScannerContract, Traits);

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/le_scanner.h"
#include "tests/support/eventually.h"

namespace velmora::platform {

template <class Traits>
class LeScannerContract : public ::testing::Test {
 protected:
  LeScanner& scanner() { return traits_.scanner(); }
  Status start() {
    return scanner().start([this](const LeAdvert&) { adverts_++; }, [this] { stops_++; });
  }
  // Pumps until pred holds or the deadline passes.
  template <class Pred>
  bool pumpUntil(Pred pred) {
    return testing::eventually([&] {
      traits_.pump();
      return pred();
    });
  }

  // Before the traits, so a scan still running when a test fails ends before they go.
  std::atomic<int> adverts_{0};
  std::atomic<int> stops_{0};
  Traits traits_;
};

TYPED_TEST_SUITE_P(LeScannerContract);

TYPED_TEST_P(LeScannerContract, HearsAdvertsOnceStartedAndAgainAfterARestart) {
  ASSERT_TRUE(this->start());
  this->traits_.advertise();
  ASSERT_TRUE(this->pumpUntil([&] { return this->adverts_ > 0; }));
  this->scanner().stop();

  const int beforeRestart = this->adverts_;
  ASSERT_TRUE(this->start()) << "a stopped scanner starts again";
  this->traits_.advertise();
  ASSERT_TRUE(this->pumpUntil([&] { return this->adverts_ > beforeRestart; }));
  this->scanner().stop();
  EXPECT_EQ(this->stops_, 0) << "a stop the caller asked for is not the platform's";
}

TYPED_TEST_P(LeScannerContract, PlatformStopIsReportedOnce) {
  ASSERT_TRUE(this->start());
  this->traits_.platformStops();
  ASSERT_TRUE(this->pumpUntil([&] { return this->stops_ > 0; }));
  this->scanner().stop();
  EXPECT_EQ(this->stops_, 1);
}

TYPED_TEST_P(LeScannerContract, NoRadioIsAnErrorAtStart) {
  auto none = this->traits_.withoutRadio();
  auto started = none->start([this](const LeAdvert&) { this->adverts_++; }, [this] { this->stops_++; });
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().message().empty());
  EXPECT_EQ(this->adverts_, 0);
  EXPECT_EQ(this->stops_, 0);
}

REGISTER_TYPED_TEST_SUITE_P(LeScannerContract, HearsAdvertsOnceStartedAndAgainAfterARestart,
                            PlatformStopIsReportedOnce, NoRadioIsAnErrorAtStart);

}  // namespace velmora::platform
