#pragma once
// What every implementation of Processes promises its callers, as one typed test
// suite. An implementation's test file instantiates it with a traits type:
//
//   struct Traits {
//     Processes& processes();
//     // A child that runs until it is ended, and the executable name it shows.
//     SpawnOptions running();
//     std::string runningName();
//     // A child that ends by itself with code.
//     Result<std::unique_ptr<Child>> startExiting(int code);
//     // The exit code of a child that was ended (Go's rule: -1 after a POSIX signal; a
//     // Windows process ended by TerminateProcess keeps the code it was given).
//     int killedCode();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Posix, ProcessesContract, Traits);

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/process.h"
#include "tests/support/eventually.h"

namespace velmora::platform {

template <class Traits>
class ProcessesContract : public ::testing::Test {
 protected:
  Processes& processes() { return traits_.processes(); }

  // A running child; ended and collected when the test ends, whatever it asserted.
  Child& startRunning() {
    auto child = processes().spawn(traits_.running());
    if (!child) ADD_FAILURE() << "spawn: " << child.error().message();
    running_.push_back(child ? std::move(*child) : nullptr);
    return *running_.back();
  }

  static bool listed(const Result<std::vector<ProcessInfo>>& list, int pid) {
    return list && std::any_of(list->begin(), list->end(), [&](const auto& p) { return p.pid == pid; });
  }

  void TearDown() override {
    for (auto& child : running_) {
      if (!child) continue;
      (void)child->kill();
      child->wait();
    }
  }

  Traits traits_;
  std::vector<std::unique_ptr<Child>> running_;
};

TYPED_TEST_SUITE_P(ProcessesContract);

TYPED_TEST_P(ProcessesContract, ExitCodeIsTheSameForEveryWait) {
  for (int code : {0, 3, 255}) {
    auto child = this->traits_.startExiting(code);
    ASSERT_TRUE(child) << child.error().message();
    EXPECT_EQ((*child)->wait(), code);
    EXPECT_EQ((*child)->wait(), code) << "second wait";
    EXPECT_EQ((*child)->waitFor(std::chrono::milliseconds(0)), code) << "wait after the end";
  }
}

TYPED_TEST_P(ProcessesContract, RunningChildIsListedWithItsNameArgumentsAndParent) {
  Child& child = this->startRunning();
  const int pid = child.pid();
  const std::string name = this->traits_.runningName();
  // A new program shows its own name a moment after its start on some systems.
  ASSERT_TRUE(testing::eventually([&] {
    auto info = this->processes().info(pid);
    return info && info->exeName == name;
  }));
  auto info = this->processes().info(pid);
  ASSERT_TRUE(info);
  SpawnOptions options = this->traits_.running();
  std::vector<std::string> cmdline{pathToUtf8(options.program)};
  cmdline.insert(cmdline.end(), options.args.begin(), options.args.end());
  EXPECT_EQ(info->cmdline, cmdline);
  EXPECT_EQ(info->parentPid, this->processes().selfPid());

  EXPECT_TRUE(this->processes().alive(pid));
  EXPECT_TRUE(this->listed(this->processes().list(), pid));
  std::string shouted = name;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(this->listed(this->processes().listNamed({"no-such-program", shouted}), pid))
      << "names match without regard to case";
  EXPECT_FALSE(this->listed(this->processes().listNamed({"no-such-program"}), pid));
  EXPECT_EQ(child.waitFor(std::chrono::milliseconds(20)), std::nullopt);
}

TYPED_TEST_P(ProcessesContract, KilledByIdEndsWithTheKilledCodeAndIsGone) {
  Child& child = this->startRunning();
  const int pid = child.pid();
  ASSERT_TRUE(this->processes().kill(pid));
  EXPECT_EQ(child.wait(), this->traits_.killedCode());
  EXPECT_FALSE(this->processes().alive(pid));
  EXPECT_FALSE(this->listed(this->processes().list(), pid));
  auto info = this->processes().info(pid);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind(), ErrorKind::kNotFound);
  auto again = this->processes().kill(pid);
  ASSERT_FALSE(again) << "a process that is gone cannot be ended";
  EXPECT_EQ(again.error().kind(), ErrorKind::kNotFound);
}

TYPED_TEST_P(ProcessesContract, ChildKillEndsItWithTheKilledCode) {
  Child& child = this->startRunning();
  ASSERT_TRUE(child.kill());
  EXPECT_EQ(child.wait(), this->traits_.killedCode());
  EXPECT_FALSE(this->processes().alive(child.pid()));
  EXPECT_TRUE(child.kill()) << "ending a child that has ended is no error";
}

REGISTER_TYPED_TEST_SUITE_P(ProcessesContract, ExitCodeIsTheSameForEveryWait,
                            RunningChildIsListedWithItsNameArgumentsAndParent,
                            KilledByIdEndsWithTheKilledCodeAndIsGone, ChildKillEndsItWithTheKilledCode);

}  // namespace velmora::platform
