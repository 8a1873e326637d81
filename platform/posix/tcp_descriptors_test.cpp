/*
 * Opens and closes ten listeners in turn and checks that the process then holds as many
 * descriptors as before.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/tcp.h"

namespace velmora::platform {
namespace {

size_t openDescriptors() {
  size_t n = 0;
  // Reading the folder takes a descriptor too; it is in both counts alike, so it cancels out.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n++;
  return n;
}

TEST(Tcp, ClosedListenerLeavesNoDescriptorBehind) {
  size_t before = openDescriptors();
  for (int i = 0; i < 10; i++) {
    auto l = listenTcp("127.0.0.1", 0);
    ASSERT_TRUE(l) << l.error().message();
    (*l)->close();
  }
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace velmora::platform
