#include <gtest/gtest.h>

#include <algorithm>

#include "base/strings.h"
#include "platform/process.h"

namespace velmora::platform {
namespace {

TEST(ListNamed, GivesTheSameRecordsAsTheFullListForThoseNames) {
  auto processes = makeProcesses();
  SpawnOptions o;
  o.program = "/bin/sleep";
  o.args = {"30"};
  auto child = processes->spawn(o);
  ASSERT_TRUE(child);
  auto named = processes->listNamed({"SLEEP", "no-such-program"});
  auto all = processes->list();
  ASSERT_TRUE(named && all);
  for (const ProcessInfo& p : *named) EXPECT_TRUE(equalFoldAscii(p.exeName, "sleep")) << p.exeName;
  auto mine = std::find_if(named->begin(), named->end(),
                           [&](const ProcessInfo& p) { return p.pid == (*child)->pid(); });
  ASSERT_NE(mine, named->end());
  auto full =
      std::find_if(all->begin(), all->end(), [&](const ProcessInfo& p) { return p.pid == (*child)->pid(); });
  ASSERT_NE(full, all->end());
  EXPECT_EQ(mine->exePath, full->exePath);
  EXPECT_EQ(mine->cmdline, full->cmdline);
  EXPECT_EQ(mine->sessionId, full->sessionId);
  ASSERT_TRUE((*child)->kill());
  (*child)->wait();
}

}  // namespace
}  // namespace velmora::platform
