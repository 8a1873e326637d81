/*
 * Runs a real HandoffListener on a loopback port with its port file in a temporary folder, and
 * sends to it through sendToPrimary or a raw connection. The handler stores requests in Received,
 * which the test thread reads while connection tasks may still be adding to it. In each test the
 * listener is declared after the OneShot and Received it refers to, so it is destroyed, and its
 * threads joined, before they go away.
 */
#include "launcher/handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/file.h"
#include "platform/atomic_write.h"
#include "tests/support/eventually.h"
#include "tests/support/os_helpers.h"
#include "tests/support/ports.h"
#include "tests/support/temp_dir.h"

namespace velmora::launcher {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct PortFile {
  uint16_t port;
  std::string token;
};
// Parses the file on its own rather than through parsePortFile; a missing file or a bad number
// makes the test fail.
PortFile readPortFile(const fs::path& dataDir) {
  std::string text = *readFile(dataDir / kPortFileName);
  return {static_cast<uint16_t>(std::stoi(text.substr(0, text.find(' ')))), text.substr(text.find(' ') + 1)};
}

struct Received {
  std::mutex mu;
  std::vector<Request> requests;
  void add(const Request& r) {
    std::lock_guard lock(mu);
    requests.push_back(r);
  }
  // Returns a copy, so the caller can inspect it after the lock is released.
  std::vector<Request> get() {
    std::lock_guard lock(mu);
    return requests;
  }
};

TEST(Handoff, RequestIsAcknowledgedAtOnceAndHandledAfterTrayReady) {
  testing::TempDir dir;
  OneShot ready;
  Received got;
  HandoffListener listener(dir.path(), ready, [&](const Request& r) { got.add(r); });
  ASSERT_TRUE(listener.start());
  EXPECT_EQ(testing::modeOf(dir.path() / kPortFileName), testing::expectedMode(fs::perms(0600)));
  // 16 random bytes written as hexadecimal make 32 characters.
  EXPECT_EQ(readPortFile(dir.path()).token.size(), 32u);

  // The tray is not ready yet, so success here shows that the acknowledgement does not wait for
  // it.
  ASSERT_TRUE(sendToPrimary(dir.path(), {"uhilduv", "https://example.org/\nline\r\n"}));
  // Gives a handler that runs too early time to show up before the check.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(got.get().empty()) << "nothing is handled before the tray is ready";
  ready.raise();
  ASSERT_TRUE(testing::eventually([&] { return !got.get().empty(); }));
  ASSERT_EQ(got.get().size(), 1u);
  // Both line feeds are removed by the sender and the trailing carriage return is trimmed by the
  // listener, leaving one joined address.
  EXPECT_EQ(got.get()[0], (Request{"uhilduv", "https://example.org/line"}));
}

TEST(Handoff, StaleTokenGetsNoResponseAndStalePortFailsToConnect) {
  testing::TempDir dir;
  OneShot ready;
  ready.raise();
  Received got;
  HandoffListener listener(dir.path(), ready, [&](const Request& r) { got.add(r); });
  ASSERT_TRUE(listener.start());
  // The port stays right and just the token changes, so the client reaches the live listener and
  // is turned away at the token check.
  auto port = std::to_string(readPortFile(dir.path()).port);
  ASSERT_TRUE(writeFileAtomic(dir.path() / kPortFileName, port + " " + std::string(32, '0')));
  auto stale = sendToPrimary(dir.path(), {"turvaline", ""});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "no response");

  ASSERT_TRUE(
      writeFileAtomic(dir.path() / kPortFileName, std::to_string(testing::freeLoopbackPort()) + " x"));
  auto refused = sendToPrimary(dir.path(), {"turvaline", ""});
  ASSERT_FALSE(refused);
  // A different message shows that the attempt failed while connecting, not while waiting for the
  // answer.
  EXPECT_NE(refused.error().message(), "no response");
  EXPECT_FALSE(sendToPrimary(dir.path() / "missing", {"turvaline", ""}));
  EXPECT_TRUE(got.get().empty());
}

TEST(Handoff, OverlongLineIsRefusedWithoutBuffering) {
  testing::TempDir dir;
  OneShot ready;
  ready.raise();
  Received got;
  HandoffListener listener(dir.path(), ready, [&](const Request& r) { got.add(r); });
  ASSERT_TRUE(listener.start());
  // Uses the right token and a raw connection, so the length of the third line is the sole reason
  // for refusal.
  auto [port, token] = readPortFile(dir.path());
  auto conn = platform::dialTcp("127.0.0.1", port, 1s);
  ASSERT_TRUE(conn);
  (*conn)->setDeadline(std::chrono::steady_clock::now() + 3s);
  // The server stops reading at the cap, so the rest of the write may fail: that is fine.
  (void)(*conn)->writeAll(token + "\nturvaline\n" + std::string(kMaxHandoffLine + 10, 'a') + "\n");
  auto answer = platform::readLine(**conn, 64);
  EXPECT_NE(answer.line, "ok\n");
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(got.get().empty());
  // The listener still serves the next client.
  EXPECT_TRUE(sendToPrimary(dir.path(), {"turvaline", ""}));
}

}  // namespace
}  // namespace velmora::launcher
