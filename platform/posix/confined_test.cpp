#include "platform/posix/confined.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/bluez_parts.h"

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;

TEST(Confined, TheChildsAnswerComesBackWhole) {
  const std::string big(1 << 20, 'x');
  for (const std::string& payload : {std::string(), std::string("R1 7 "), big}) {
    auto answer = runConfined([&] { return payload; }, 10s);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, payload);
  }
}

// The record a hostile device can send: the library's parser loops on it, growing, forever.
TEST(Confined, AParserThatNeverReturnsIsCutOffAtTheLimit) {
  auto answer = runConfined(
      [] {
        const uint8_t pdu[] = {0x35, 0x3f, 0x09, 0x00, 0x35, 0x35, 0x35, 0x35};
        int scanned = 0;
        bluez::SdpRecord record(sdp_extract_pdu(pdu, sizeof pdu, &scanned));
        return std::string(record ? "parsed" : "refused");
      },
      300ms);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), ErrorKind::kTimeout);
  EXPECT_EQ(answer.error().message(), "ran past its limit of 300 ms");
}

// A connection the parent closes while a lookup runs must close for its peer at once.
TEST(Confined, TheChildHoldsNoneOfTheParentsDescriptors) {
  int made[2];
  ASSERT_EQ(::pipe(made), 0);
  // Above the child's own answer descriptor, which may reuse a low number.
  const int pipeFds[2] = {::fcntl(made[0], F_DUPFD, 10), ::fcntl(made[1], F_DUPFD, 10)};
  ::close(made[0]);
  ::close(made[1]);
  auto answer = runConfined(
      [&] {
        std::string open;
        for (int fd : pipeFds) open += ::fcntl(fd, F_GETFD) == -1 ? "closed " : "open ";
        return open;
      },
      10s);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, "closed closed ");
}

TEST(Confined, AChildThatDiesIsAnErrorNotAnEmptyAnswer) {
  auto answer = runConfined([]() -> std::string { std::abort(); }, 10s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), "ended without an answer");
}

}  // namespace
}  // namespace velmora::platform
