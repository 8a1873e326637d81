/*
 * Runs the shared process contract and Linux-specific tests against real children, mostly /bin/sh
 * and /bin/sleep. They cover exit codes, output, inherited descriptors, failed starts, zombies,
 * sessions and children tied to their parent. The sleepers run for 30 s, far longer than the
 * tests' own time limits, so one that ends early was ended by the code under test. States that the
 * kernel reaches in its own time are polled with eventually().
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "base/file.h"
#include "tests/support/contracts/processes_contract.h"
#include "tests/support/eventually.h"
#include "tests/support/launcher_install.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;

SpawnOptions sleeper() {
  SpawnOptions o;
  o.program = "/bin/sleep";
  o.args = {"30"};
  return o;
}

SpawnOptions shell(const std::string& script) {
  SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

// Tells the contract suite what it cannot know itself: which program stays running, the name it is
// listed under, and the code reported after a kill.
struct PosixProcessesTraits {
  std::unique_ptr<Processes> real = makeProcesses();
  Processes& processes() { return *real; }
  SpawnOptions running() { return sleeper(); }
  std::string runningName() { return "sleep"; }
  Result<std::unique_ptr<Child>> startExiting(int code) {
    return real->spawn(shell("exit " + std::to_string(code)));
  }
  int killedCode() { return -1; }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, ProcessesContract, PosixProcessesTraits);

TEST(Processes, ExitCodesFollowGoRule) {
  auto p = makeProcesses();
  struct Case {
    const char* script;
    // The shell signals itself with $$, so the last two cases end by SIGKILL and SIGTERM and both
    // must give -1.
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", -1}, {"kill -TERM $$", -1}};
  for (const auto& c : cases) {
    auto child = p->spawn(shell(c.script));
    ASSERT_TRUE(child) << child.error().message();
    EXPECT_EQ((*child)->wait(), c.code) << c.script;
    // The first wait() reaped the child, so this one has to answer from the stored code.
    EXPECT_EQ((*child)->wait(), c.code) << "second wait gives the same code";
  }
}

TEST(Processes, CapturesOutputAndPassesEnvironment) {
  auto p = makeProcesses();
  SpawnOptions o = shell("echo \"$VELMORA_X\"; echo err >&2");
  // The only variable the child gets; echo is built into the shell, so no PATH is needed.
  o.env = std::vector<std::string>{"VELMORA_X=hello"};
  auto run = runAndCapture(*p, o, std::chrono::seconds(10));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, 0);
  // Both streams share one pipe, so stderr's line follows stdout's in the order written.
  EXPECT_EQ(run->second, "hello\nerr\n");
}

TEST(Processes, ChildInheritsNoDescriptorButTheStandardStreams) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // deliberately without O_CLOEXEC, as some libraries open theirs
  auto p = makeProcesses();
  auto run = runAndCapture(*p,
                           shell("for fd in " + std::to_string(fds[0]) + " " + std::to_string(fds[1]) +
                                 "; do test -e /proc/self/fd/$fd && echo leaked $fd; done; echo done"),
                           std::chrono::seconds(10));
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(run);
  // "done" proves that the loop ran to its end; an inherited descriptor would put a "leaked" line
  // before it.
  EXPECT_EQ(run->second, "done\n");
}

TEST(Processes, CapturedRunThatHangsIsKilledAtItsLimitOrOnStop) {
  auto p = makeProcesses();
  SpawnOptions o;
  o.program = "/bin/sleep";
  o.args = {"30"};
  auto start = std::chrono::steady_clock::now();
  auto run = runAndCapture(*p, o, std::chrono::milliseconds(200));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind(), ErrorKind::kTimeout);
  EXPECT_EQ(run.error().message(), "sleep: no answer within 200ms");
  // Far below the sleeper's 30 s, yet with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  start = std::chrono::steady_clock::now();
  // The limit of 30 s cannot be what ends this run within 5 s; only the stop request after about
  // 100 ms can.
  run = runAndCapture(*p, o, std::chrono::seconds(30), stop.get_token());
  ASSERT_FALSE(run);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Processes, MissingProgramFailsAtSpawn) {
  auto p = makeProcesses();
  SpawnOptions o;
  o.program = "/nonexistent/program";
  auto child = p->spawn(o);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().kind(), ErrorKind::kNotFound);
}

// With one descriptor left, the output file opens but the pipe that reports exec errors
// cannot: the start fails and must give the descriptor back.
TEST(Processes, FailedStartGivesBackItsDescriptors) {
  auto processes = makeProcesses();
  testing::DescriptorExhaustion full(1);
  ASSERT_FALSE(full.held().empty());
  SpawnOptions o = sleeper();
  // Opening /dev/null takes the one descriptor left, so the failure comes at the next step, the
  // error pipe.
  o.discardOutput = true;
  auto child = processes->spawn(o);
  // Probes for a free descriptor while the others are still held: dup succeeds only if the failed
  // start closed its own.
  int spare = ::dup(0);
  if (spare >= 0) ::close(spare);
  // Released before the assertions, so that reporting a failure does not itself run out of
  // descriptors.
  full.release();
  ASSERT_FALSE(child) << "a start needs more than one descriptor";
  EXPECT_GE(spare, 0) << "the failed start kept a descriptor open";
}

TEST(Processes, OutputFileIsAppended) {
  testing::TempDir dir;
  auto p = makeProcesses();
  SpawnOptions o = shell("echo line");
  o.outputFile = dir.path() / "out.log";
  // The second start finds the file already there and must add to it. Waiting for each child keeps
  // the two writes apart.
  for (int i = 0; i < 2; i++) {
    auto child = p->spawn(o);
    ASSERT_TRUE(child);
    (*child)->wait();
  }
  EXPECT_EQ(*readFile(o.outputFile), "line\nline\n");
}

TEST(Processes, ZombieCountsAsGone) {
  auto p = makeProcesses();
  auto child = p->spawn(shell("exit 0"));
  ASSERT_TRUE(child);
  // The id is kept from before the wait, since the zombie disappears once it is reaped.
  int pid = (*child)->pid();
  // Not reaped yet: the process is a zombie.
  EXPECT_TRUE(testing::eventually([&] { return !p->alive(pid); }));
  // The contract of readInfo() treats a zombie as not found, in line with alive().
  EXPECT_FALSE(p->info(pid));
  (*child)->wait();
}

TEST(Processes, DetachedChildRunsInItsOwnSession) {
  auto p = makeProcesses();
  SpawnOptions o = sleeper();
  o.detached = true;
  auto child = p->spawn(o);
  ASSERT_TRUE(child);
  auto info = p->info((*child)->pid());
  ASSERT_TRUE(info);
  // A session's id is the process id of its leader, so equality shows that the child leads a
  // session of its own.
  EXPECT_EQ(info->sessionId, (*child)->pid());
  ASSERT_TRUE((*child)->kill());
  (*child)->wait();
}

TEST(Processes, KillWithParentEndsChildWhenParentDies) {
  auto p = makeProcesses();
  SpawnOptions o;
  o.program = testing::binDir() / "spawn-with-parent";
  o.args = {"/bin/sleep", "30"};
  auto middle = runAndCapture(*p, o, std::chrono::seconds(10));
  ASSERT_TRUE(middle) << middle.error().message();
  ASSERT_EQ(middle->first, 0) << middle->second;
  // The helper prints the id of the process it started. By now the helper has exited, so that
  // process should be receiving its death signal.
  const int grandchild = std::stoi(middle->second);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(testing::eventually([&] { return !p->alive(grandchild); }));
}

}  // namespace
}  // namespace velmora::platform
