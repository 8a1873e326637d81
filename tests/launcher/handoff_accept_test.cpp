// The hand-off listener keeps accepting after the process ran out of descriptors.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "launcher/handoff.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/os_helpers.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace velmora::launcher {
namespace {
using namespace std::chrono_literals;

TEST(HandoffAccept, OutOfDescriptorsIsRetriedNotFatal) {
  testing::TempDir dir;
  testing::LogCapture log;
  OneShot ready;
  ready.raise();
  std::atomic<int> handled{0};
  HandoffListener listener(dir.path(), ready, [&](const Request& r) {
    if (r.mode == "uhilduv") handled++;
  });
  ASSERT_TRUE(listener.start());

  // Use up every descriptor, so the next accept fails with "too many open files".
  testing::DescriptorExhaustion full;

  testing::ForkedChild client(
      [&] {
        return sendToPrimary(dir.path(), {"uhilduv", "https://example.org/"}) ? 0 : 1;
      },
      full.held());
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(testing::eventually([&] { return log.has("IPC: accept:"); }))
      << "accept failed and was retried";
  full.release();

  EXPECT_EQ(client.wait(10s), 0) << "the waiting client got its answer";
  EXPECT_TRUE(testing::eventually([&] { return handled > 0; }));
  EXPECT_EQ(handled, 1);
}

}  // namespace
}  // namespace velmora::launcher
