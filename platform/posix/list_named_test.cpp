/*
 * Tests process lookup by name on real children: the one-off listNamed() and list(), and a watch
 * that remembers processes between its calls. Children are looked up by pid, because other
 * programs called sleep may be running on the same machine. Each test ends its children with
 * kill() and then wait(), so that none is left behind as a zombie.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "base/path.h"
#include "base/strings.h"
#include "platform/process.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

TEST(ListNamed, GivesTheSameRecordsAsTheFullListForThoseNames) {
  auto processes = makeProcesses();
  SpawnOptions o;
  o.program = "/bin/sleep";
  o.args = {"30"};
  auto child = processes->spawn(o);
  ASSERT_TRUE(child);
  // The upper-case name must match sleep without regard to ASCII case, and a name that nothing
  // runs under must not turn the call into an error.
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
  // Both lookups must fill a record alike; the name filter may not cost any detail.
  EXPECT_EQ(mine->exePath, full->exePath);
  EXPECT_EQ(mine->cmdline, full->cmdline);
  EXPECT_EQ(mine->sessionId, full->sessionId);
  ASSERT_TRUE((*child)->kill());
  (*child)->wait();
}

// False for a failed read as well as for a missing pid. A test that expects false therefore needs
// other proof that the table was read.
bool hasPid(const Result<std::vector<ProcessInfo>>& table, int pid) {
  return table &&
         std::any_of(table->begin(), table->end(), [&](const ProcessInfo& p) { return p.pid == pid; });
}

// The watch reads an image only for new processes, and all of them every few calls: a
// process that execs into the name is found by the next such round.
TEST(WatchNamed, FindsNewProcessesAtOnceAndExecsWithinARefreshRound) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::makeFifo(dir.path() / "go"));
  auto processes = makeProcesses();
  auto watch = processes->watchNamed({"sleep"});
  SpawnOptions o;
  o.program = "/bin/sh";
  // The shell waits on the FIFO, passed as $0, until the test writes a line. The exec then changes
  // the program but keeps the pid, so the watch meets a process it already knows under another
  // name.
  o.args = {"-c", "read line < \"$0\"; exec /bin/sleep 30", pathToUtf8(dir.path() / "go")};
  auto shell = processes->spawn(o);
  ASSERT_TRUE(shell);
  // From this call on the watch knows the shell as a process that does not match.
  ASSERT_TRUE(watch->list());
  EXPECT_FALSE(hasPid(watch->list(), (*shell)->pid()));
  { std::ofstream(dir.path() / "go") << "now\n"; }
  bool found = false;
  // Each turn sleeps 10 ms and lists once, so 200 turns allow at least two seconds and plenty of
  // calls to reach a refresh round.
  for (int i = 0; i < 200 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    found = hasPid(watch->list(), (*shell)->pid());
  }
  EXPECT_TRUE(found) << "an exec into the name is seen on a refresh round";

  o.program = "/bin/sleep";
  o.args = {"30"};
  auto fresh = processes->spawn(o);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(hasPid(watch->list(), (*fresh)->pid())) << "a new process at once";
  for (auto* c : {&*shell, &*fresh}) {
    ASSERT_TRUE((*c)->kill());
    (*c)->wait();
  }
}

TEST(WatchNamed, RecheckReadsOnlyWhatTheLastListReturned) {
  auto processes = makeProcesses();
  auto watch = processes->watchNamed({"sleep"});
  SpawnOptions o;
  o.program = "/bin/sleep";
  o.args = {"30"};
  auto first = processes->spawn(o);
  ASSERT_TRUE(first);
  ASSERT_TRUE(hasPid(watch->list(), (*first)->pid()));
  auto second = processes->spawn(o);
  ASSERT_TRUE(second);
  // The second child started after the last list(), so recheck() has no record of it and must not
  // report it.
  auto again = watch->recheck();
  EXPECT_TRUE(hasPid(again, (*first)->pid()));
  EXPECT_FALSE(hasPid(again, (*second)->pid())) << "new processes are not looked for";
  ASSERT_TRUE((*first)->kill());
  (*first)->wait();
  // wait() has already collected the first child, so its pid is gone from the table by now.
  again = watch->recheck();
  ASSERT_TRUE(again);
  EXPECT_FALSE(hasPid(again, (*first)->pid())) << "an ended process is left out";
  EXPECT_TRUE(hasPid(watch->list(), (*second)->pid()));
  ASSERT_TRUE((*second)->kill());
  (*second)->wait();
}

// With no descriptor left the table cannot be read: that is an error, never a table
// without the processes.
TEST(WatchNamed, UnreadableTableIsAnErrorNotAnEmptyTable) {
  auto processes = makeProcesses();
  auto watch = processes->watchNamed({"sleep"});
  SpawnOptions o;
  o.program = "/bin/sleep";
  o.args = {"30"};
  auto child = processes->spawn(o);
  ASSERT_TRUE(child);
  // The child must be among the watch's matches first: with none remembered, recheck() would have
  // nothing to read and could not fail.
  ASSERT_TRUE(hasPid(watch->list(), (*child)->pid()));
  {
    // Holds only for this block, so ending the child below works normally again.
    testing::DescriptorExhaustion exhausted;
    EXPECT_FALSE(processes->listNamed({"sleep"}));
    EXPECT_FALSE(processes->list());
    EXPECT_FALSE(watch->recheck());
    EXPECT_FALSE(watch->list());
  }
  ASSERT_TRUE((*child)->kill());
  (*child)->wait();
}

}  // namespace
}  // namespace velmora::platform
