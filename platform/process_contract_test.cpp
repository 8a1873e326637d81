// What every platform's processes, jobs and locks promise, checked with a real child
// program (tests/support/platform_test_child) on each platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "base/file.h"
#include "platform/instance_lock.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/profile_lock.h"
#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;

// What a killed child's exit code reads: POSIX has the signal (-1), Windows the code that
// TerminateProcess was given, as Go's Kill gives it.
constexpr int kKilledCode = kWindowsPaths ? 1 : -1;

// The child program is looked for beside the test's own executable, so both have to be built into
// the same folder.
std::filesystem::path childProgram() {
  return executablePath().parent_path() / exeName("platform_test_child");
}

// The arguments are a small script that the child works through in order: {"out", "hello", "err",
// "oops", "exit", "3"} writes two lines and ends with code 3.
SpawnOptions child(std::vector<std::string> args) {
  SpawnOptions o;
  o.program = childProgram();
  o.args = std::move(args);
  return o;
}

// A child whose output can be watched while it runs.
SpawnOptions watched(std::vector<std::string> args) {
  SpawnOptions o = child(std::move(args));
  o.captureOutput = true;
  return o;
}

// u8string yields char8_t text in C++20, which does not convert to std::string, so the bytes are
// copied over.
std::string utf8(const std::filesystem::path& p) {
  std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// Kills and reaps a child when the test ends, whatever it asserted.
struct Reaped {
  std::unique_ptr<Child> child;
  ~Reaped() {
    if (child) {
      (void)child->kill();
      // Destroying a Child does not collect its status; without this wait a killed child would
      // stay a zombie on POSIX until the test program ends.
      child->wait();
    }
  }
  Child* operator->() const { return child.get(); }
};

// A failed start is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value. The test goes on with a null child, so callers check child before they use ->.
Reaped start(Processes& p, const SpawnOptions& o) {
  auto c = p.spawn(o);
  EXPECT_TRUE(c) << c.error().message();
  // Built in the return statement on purpose: the destructor leaves Reaped without a move
  // constructor and the unique_ptr forbids copying, so a named local could not be returned.
  return Reaped{c ? std::move(*c) : nullptr};
}

// Waits until the running child has written text (it flushes every line).
bool saidWithin(Child& c, const std::string& text, std::chrono::milliseconds limit = 10s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // Searches the whole output so far, so text written before this call counts as well.
    if (c.output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(ProcessContract, ExitCodesAndCapturedStreams) {
  auto p = makeProcesses();
  struct Case {
    std::vector<std::string> args;
    int code;
    // Both streams in one string, in the order the child wrote them.
    std::string output;
  } cases[] = {
      {{"exit", "0"}, 0, ""},
      {{"out", "hello", "err", "oops", "exit", "3"}, 3, "hello\noops\n"},
      {{"exit", "255"}, 255, ""},
  };
  for (const auto& c : cases) {
    auto run = runAndCapture(*p, child(c.args), 30s);
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->first, c.code) << c.args.back();
    EXPECT_EQ(run->second, c.output) << c.args.back();
  }
}

// The argument vector arrives as it was given: blanks, quotes, trailing backslashes,
// empty arguments and non-ASCII text are one argument each, unchanged.
TEST(ProcessContract, ArgumentsArriveUnchanged) {
  auto p = makeProcesses();
  std::vector<std::string> args = {"plain",        "with blank",  "",     "say \"hi\"",
                                   "C:\\My Dir\\", "a\\\\b\\\"c", "Jüri", "tab\tinside",
                                   "%PATH%",       "--flag=x y"};
  std::vector<std::string> command = {"args"};
  command.insert(command.end(), args.begin(), args.end());
  auto run = runAndCapture(*p, child(command), 30s);
  ASSERT_TRUE(run) << run.error().message();
  std::string expected;
  // The brackets make an empty argument visible as "[]" and show where blanks and tabs begin and
  // end.
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(run->second, expected);
}

TEST(ProcessContract, EnvironmentAndFolderAreTheGivenOnes) {
  testing::TempDir dir;
  std::filesystem::path folder = dir.path() / u8"Jüri kaust";
  std::filesystem::create_directories(folder);
  auto p = makeProcesses();
  SpawnOptions o = child({"env", "VELMORA_X", "env", "VELMORA_UNSET_HERE", "cwd"});
  // A given env replaces the inherited one completely, so ours is copied first and the extra entry
  // added to it.
  o.env = environment();
  o.env->push_back("VELMORA_X=hello");
  o.cwd = folder;
  auto run = runAndCapture(*p, o, 30s);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->second, "hello\n<unset>\n" + utf8(folder) + "\n");
}

TEST(ProcessContract, OutputFileIsAppendedAndDiscardedOutputGoesNowhere) {
  testing::TempDir dir;
  auto p = makeProcesses();
  SpawnOptions o = child({"out", "line", "err", "problem"});
  o.outputFile = dir.path() / "out.log";
  for (int i = 0; i < 2; i++) {
    auto c = p->spawn(o);
    ASSERT_TRUE(c) << c.error().message();
    // Waiting before the next start keeps the two runs' lines from mixing; the second run must add
    // to the file, not truncate it.
    EXPECT_EQ((*c)->wait(), 0);
  }
  EXPECT_EQ(*readFile(o.outputFile), "line\nproblem\nline\nproblem\n");
  SpawnOptions quiet = child({"out", "x", "exit", "4"});
  quiet.discardOutput = true;
  auto c = p->spawn(quiet);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)->wait(), 4);
  EXPECT_EQ((*c)->output(), "");
}

// The failure has to come from spawn itself, with its kind, and not as the exit code of a child
// that could not load the program.
TEST(ProcessContract, MissingProgramFailsAtStart) {
  testing::TempDir dir;
  auto p = makeProcesses();
  SpawnOptions o;
  o.program = dir.path() / exeName("no-such-program");
  auto c = p->spawn(o);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), ErrorKind::kNotFound) << c.error().message();
}

TEST(ProcessContract, InventorySeesARunningChildUntilItIsKilled) {
  auto p = makeProcesses();
  Reaped c = start(*p, watched({"out", "up", "sleep-ms", "30000"}));
  ASSERT_TRUE(c.child);
  // Once "up" has been written the child is running its own program, so the name and arguments
  // read below are its own.
  ASSERT_TRUE(saidWithin(*c.child, "up"));
  int pid = c->pid();
  auto info = p->info(pid);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->parentPid, p->selfPid());
  EXPECT_EQ(info->exeName, exeName("platform_test_child"));
  EXPECT_EQ(longPath(info->exePath), longPath(childProgram()));
  ASSERT_FALSE(info->cmdline.empty());
  EXPECT_EQ(info->cmdline.back(), "30000");
  // The name is asked for in capitals because listNamed promises to ignore ASCII case.
  std::string upper = exeName("platform_test_child");
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return std::toupper(ch); });
  auto named = p->listNamed({upper});
  ASSERT_TRUE(named);
  EXPECT_TRUE(std::any_of(named->begin(), named->end(), [&](const ProcessInfo& i) { return i.pid == pid; }));
  EXPECT_TRUE(p->alive(pid));
  // Running out of time must leave the child running and its status uncollected, since kill and
  // wait follow.
  EXPECT_EQ(c->waitFor(10ms), std::nullopt);
  ASSERT_TRUE(c->kill());
  EXPECT_EQ(c->wait(), kKilledCode);
  EXPECT_EQ(c->wait(), kKilledCode) << "a second wait gives the same code";
  EXPECT_FALSE(p->alive(pid));
  EXPECT_FALSE(p->info(pid));
}

TEST(ProcessContract, AnEndedChildIsGoneBeforeItIsWaitedFor) {
  auto p = makeProcesses();
  auto c = p->spawn(child({"exit", "0"}));
  ASSERT_TRUE(c);
  int pid = (*c)->pid();
  // On POSIX the ended child is a zombie until it is waited for, and alive must already report it
  // gone. The loop allows about 400 x 5 ms = 2 s for that.
  for (int i = 0; i < 400 && p->alive(pid); i++) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(p->alive(pid));
  EXPECT_FALSE(p->info(pid));
  // The status must still be there: neither alive nor info may have collected it.
  EXPECT_EQ((*c)->wait(), 0);
}

// The kill-on-close rule: a grandchild started to end with its parent goes when the
// parent ends, though the parent never waits for it.
TEST(ProcessContract, KillWithParentEndsTheChildWithItsParent) {
  auto p = makeProcesses();
  auto run = runAndCapture(*p, child({"spawn-kept", utf8(childProgram()), "sleep-ms", "30000"}), 30s);
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_EQ(run->first, 0) << run->second;
  // The child prints the id of the process it started. Text without a leading number gives 0,
  // which the next check rejects.
  int grandchild = std::atoi(run->second.c_str());
  ASSERT_GT(grandchild, 0) << run->second;
  // Waits about 1000 x 10 ms = 10 s, well under the grandchild's 30 s sleep, so its ending by
  // itself cannot pass for being killed.
  for (int i = 0; i < 1000 && p->alive(grandchild); i++) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(p->alive(grandchild));
}

TEST(JobContract, AChildStartedToEndWithUsIsInTheGroup) {
  auto p = makeProcesses();
  auto jobs = makeJobs();
  ASSERT_TRUE(jobs->create());
  SpawnOptions o = child({"sleep-ms", "30000"});
  o.killWithParent = true;
  Reaped kept = start(*p, o);
  ASSERT_TRUE(kept.child);
  EXPECT_TRUE(jobs->add(kept->pid()));
  EXPECT_EQ(jobs->inJob(kept->pid()), true);
  // A plain start is in a group only when we ourselves run inside one.
  Reaped plain = start(*p, child({"sleep-ms", "30000"}));
  ASSERT_TRUE(plain.child);
  // The skip ends the test here, so the unknown id below is not checked in that case either.
  if (kWindowsPaths && jobs->inJob(p->selfPid()) == true) GTEST_SKIP() << "the test itself runs in a job";
  EXPECT_EQ(jobs->inJob(plain->pid()), false);
  // inJob has three answers: for an id without a process it must be nullopt, not false. The number
  // lies above the highest process id Linux can give.
  EXPECT_EQ(jobs->inJob(999999999), std::nullopt);
}

// A child that ended before it could be put into the group gives an error to log, never a
// crash or a false success.
TEST(JobContract, AChildThatEndedFirstCannotBeAdded) {
  auto p = makeProcesses();
  auto jobs = makeJobs();
  ASSERT_TRUE(jobs->create());
  auto ended = p->spawn(child({"exit", "0"}));
  ASSERT_TRUE(ended);
  // Waiting first makes certain that add meets a child that has already ended.
  EXPECT_EQ((*ended)->wait(), 0);
  EXPECT_FALSE(jobs->add((*ended)->pid()));
  EXPECT_FALSE(jobs->add(999999999));
}

TEST(InstanceLockContract, AHeldNameIsRefusedUntilReleased) {
  // The process id in the name keeps test runs at the same time from refusing each other.
  std::string name = "Local\\VelmoraContract" + std::to_string(makeProcesses()->selfPid());
  auto first = acquireInstanceLock(name);
  ASSERT_TRUE(first) << first.error().message();
  // Asked from the same process: the lock is not recursive, so its own holder is refused too.
  auto second = acquireInstanceLock(name);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), ErrorKind::kExists);
  EXPECT_TRUE(acquireInstanceLock(name + "Portable")) << "other names are independent";
  // Drops the lock object inside the result, which is what releases the name for the next request.
  first->reset();
  EXPECT_TRUE(acquireInstanceLock(name));
}

TEST(ProfileLockContract, HeldOnlyWhileAnotherProcessHoldsTheFile) {
  testing::TempDir dir;
  std::filesystem::path lock = dir.path() / u8"profiil Jüri" / "parent.lock";
  EXPECT_FALSE(lockFileHeld(lock)) << "a missing file is not held";
  std::filesystem::create_directories(lock.parent_path());
  testing::writeText(lock.parent_path(), "parent.lock", "");
  // The file now exists but nobody has it open; its mere presence must not count as held.
  EXPECT_FALSE(lockFileHeld(lock));
  auto p = makeProcesses();
  Reaped holder = start(*p, watched({"hold-open", utf8(lock), "sleep-ms", "30000"}));
  ASSERT_TRUE(holder.child);
  // The child reports "ready" once it has the file open; checking sooner could find it not held
  // yet.
  ASSERT_TRUE(saidWithin(*holder.child, "ready")) << holder->output();
  EXPECT_TRUE(lockFileHeld(lock));
  ASSERT_TRUE(holder->kill());
  // The hold ends with the process, so its end is awaited before the last check.
  holder->wait();
  EXPECT_FALSE(lockFileHeld(lock));
}

}  // namespace
}  // namespace velmora::platform
