#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(WindowsCommandLine, QuotesWhatTheParserWouldSplitOrStrip) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  } cases[] = {
      {{"C:\\x\\a.exe", "plain"}, "C:\\x\\a.exe plain"},
      {{"C:\\Program Files\\a.exe", ""}, "\"C:\\Program Files\\a.exe\" \"\""},
      {{"a", "say \"hi\""}, "a \"say \\\"hi\\\"\""},
      // A trailing backslash would otherwise escape the closing quote.
      {{"a", "C:\\My Dir\\"}, "a \"C:\\My Dir\\\\\""},
      // Backslashes not before a quote stay single.
      {{"a", "\\\\server\\share"}, "a \\\\server\\share"},
      {{"a", "x\\\"y z"}, "a \"x\\\\\\\"y z\""},
      {{"a", "Jüri tab\there"}, "a \"Jüri tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsCommandLine(c.argv), c.line) << c.line;
}

}  // namespace
}  // namespace velmora::platform
