#include <gtest/gtest.h>

#include <cstdio>

#include "base/file.h"
#include "base/path.h"
#include "platform/atomic_write.h"
#include "platform/file_ops.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {
namespace fs = std::filesystem;

// A user folder with a letter outside ASCII: every way the program turns text into a path
// and back, and opens files below it, keeps the name whole.
TEST(Utf8Paths, UserFolderNamedJuriWorksEndToEnd) {
  testing::TempDir dir;
  const std::string name = "J\xc3\xbcri";
  const fs::path home = dir.path() / utf8Path(name);
  fs::create_directories(home / "AppData");
  EXPECT_EQ(pathToUtf8(home.filename()), name);
  EXPECT_EQ(utf8Path(pathToUtf8(home)), home);

  const fs::path store = home / "AppData" / utf8Path("s\xc3\xa4tted.json");
  ASSERT_TRUE(writeFileAtomic(store, "{}"));
  EXPECT_EQ(readFile(store).value_or("missing"), "{}");
  std::FILE* f = openFile(store, "a");
  ASSERT_NE(f, nullptr);
  std::fputs("\n", f);
  std::fclose(f);
  EXPECT_EQ(readFile(store).value_or("missing"), "{}\n") << "appended without a carriage return";

  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(home / "AppData"))
    listed.push_back(pathToUtf8(e.path().filename()));
  EXPECT_EQ(listed, std::vector<std::string>{"s\xc3\xa4tted.json"});
  auto missing = readFile(home / "none");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find(name), std::string::npos) << missing.error().message();
}

}  // namespace
}  // namespace velmora
