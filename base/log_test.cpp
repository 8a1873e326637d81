#include "base/log.h"

#include <gtest/gtest.h>

#include <regex>

namespace velmora {
namespace {

TEST(Log, LinesCarryLocalDateTimePrefix) {
  std::string got;
  setLogCapture([&](std::string_view line) { got.append(line); });
  logf("step {}: start", "tray");
  setLogCapture(nullptr);
  EXPECT_TRUE(std::regex_match(got, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d step tray: start\n)")))
      << got;
}

}  // namespace
}  // namespace velmora
