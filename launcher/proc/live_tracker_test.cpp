#include "launcher/proc/live_tracker.h"

#include <gtest/gtest.h>

namespace velmora::proc {
namespace {

using std::chrono::seconds;
using Time = LiveTracker::Time;

const Time kT0 = Time{} + std::chrono::hours(1000);
const LiveSignals kDead{};
const LiveSignals kProcess{1, 0, false};
const LiveSignals kLockOnly{0, 0, true};

TEST(LiveSignals, PrintsAllThreeSignals) {
  EXPECT_EQ((LiveSignals{2, 1, true}).toString(), "exe-path procs=2, cmdline procs=1, parent.lock held=true");
  EXPECT_FALSE(kDead.running());
  EXPECT_TRUE(kLockOnly.running());
}

TEST(Observe, ThirdConsecutiveMissOutsideGraceIsGone) {
  LiveTracker t;  // never launched: no grace
  EXPECT_FALSE(observe(t, kT0, kDead));
  EXPECT_FALSE(observe(t, kT0 + seconds(3), kDead));
  EXPECT_TRUE(observe(t, kT0 + seconds(6), kDead));
  EXPECT_EQ(t.misses, 3);
}

TEST(Observe, AliveObservationResetsTheMisses) {
  LiveTracker t;
  observe(t, kT0, kDead);
  observe(t, kT0, kDead);
  EXPECT_FALSE(observe(t, kT0, kProcess));
  EXPECT_TRUE(t.seen);
  EXPECT_EQ(t.misses, 0);
  EXPECT_FALSE(observe(t, kT0, kDead));
  EXPECT_FALSE(observe(t, kT0, kDead));
  EXPECT_TRUE(observe(t, kT0, kDead));
}

TEST(Observe, NoMissCountsWithinLaunchGraceOrHold) {
  LiveTracker t;
  t.launched = kT0;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(observe(t, kT0 + seconds(24), kDead));
  EXPECT_EQ(t.misses, 0);
  EXPECT_FALSE(inGrace(t, kT0 + seconds(25)));

  t.hold = kT0 + seconds(100);
  EXPECT_TRUE(inGrace(t, kT0 + seconds(99)));
  EXPECT_FALSE(observe(t, kT0 + seconds(99), kDead));
  EXPECT_FALSE(inGrace(t, kT0 + seconds(100)));
  EXPECT_FALSE(observe(t, kT0 + seconds(100), kDead));
  EXPECT_FALSE(observe(t, kT0 + seconds(103), kDead));
  EXPECT_TRUE(observe(t, kT0 + seconds(106), kDead));
}

TEST(Observe, LockFileAloneKeepsAliveForFortyObservations) {
  LiveTracker t;
  for (int i = 1; i <= kLockOnlyLimit; ++i) EXPECT_FALSE(observe(t, kT0, kLockOnly)) << i;
  EXPECT_EQ(t.misses, 0);
  EXPECT_FALSE(observe(t, kT0, kLockOnly));  // the 41st is the first miss
  EXPECT_EQ(t.misses, 1);
  observe(t, kT0, kProcess);
  EXPECT_EQ(t.lockOnly, 0);
}

}  // namespace
}  // namespace velmora::proc
