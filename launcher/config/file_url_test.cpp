#include <gtest/gtest.h>

#include "base/path.h"
#include "launcher/config/config.h"

namespace velmora::config {
namespace {

TEST(FileUrl, WindowsAndPosixFoldersBecomeEscapedFileUrls) {
  struct Case {
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {R"(C:\Program Files\Velmora)", "file:///C:/Program%20Files/Velmora"},
      {R"(D:\)", "file:///D:/"},
      {"/opt/velmora", "file:///opt/velmora"},
      {"/tmp/a b#c?d%e;f,g/x", "file:///tmp/a%20b%23c%3Fd%25e%3Bf%2Cg/x"},
      {"/home/j\xc3\xbcri/Velmora", "file:///home/j%C3%BCri/Velmora"},
      {"/keep/$&+:=@-_.~", "file:///keep/$&+:=@-_.~"},
      {R"(\\server\share\Velmora)", "file:////server/share/Velmora"},
      {R"(rel\dir)", "file:///rel/dir"},
      // Only a first segment is a drive; a colon later on is plain text.
      {"/x/C:", "file:///x/C:"},
      {R"(C:\a"b<c>)", "file:///C:/a%22b%3Cc%3E"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileURL(utf8Path(c.path)), c.url) << c.path;
}

}  // namespace
}  // namespace velmora::config
