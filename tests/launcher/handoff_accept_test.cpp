// The hand-off listener keeps accepting after the process ran out of descriptors.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/testing/temp_dir.h"
#include "launcher/handoff.h"

namespace velmora::launcher {
namespace {
using namespace std::chrono_literals;

TEST(HandoffAccept, OutOfDescriptorsIsRetriedNotFatal) {
  testing::TempDir dir;
  std::atomic<bool> retried{false};
  setLogCapture([&](std::string_view line) {
    if (line.find("IPC: accept:") != std::string_view::npos) retried = true;
  });
  OneShot ready;
  ready.raise();
  std::atomic<int> handled{0};
  HandoffListener listener(dir.path(), ready, [&](const Request& r) {
    if (r.mode == "uhilduv") handled++;
  });
  ASSERT_TRUE(listener.start());

  // Use up every descriptor, so the next accept fails with "too many open files".
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);

  pid_t client = ::fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    for (int fd : filler) ::close(fd);
    ::_exit(sendToPrimary(dir.path(), {"uhilduv", "https://example.org/"}) ? 0 : 1);
  }
  for (int i = 0; i < 500 && !retried; i++) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(retried) << "accept failed and was retried";
  for (int fd : filler) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);

  int status = 0;
  ASSERT_EQ(::waitpid(client, &status, 0), client);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the waiting client got its answer";
  for (int i = 0; i < 500 && handled == 0; i++) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(handled, 1);
  setLogCapture(nullptr);
}

}  // namespace
}  // namespace velmora::launcher
