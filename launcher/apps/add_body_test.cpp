/*
 * Feeds readAddBody request bodies in small pieces and checks both of its results: the members
 * returned and the bytes decoded into a temporary file. The fixture turns a string into a
 * ByteSource, so a test picks the piece size and with it where tokens are cut. The bodies range
 * from a well-formed one through megabytes of Base64 to texts that must count as empty data or as
 * a bad request.
 */
#include "launcher/apps/add_body.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_dir.h"

namespace velmora::apps {
namespace {

class AddBodyTest : public ::testing::Test {
 protected:
  // The body handed out piece bytes at a time, so pieces end everywhere.
  Result<AddBody> read(const std::string& text, size_t piece = 1) {
    // Kept outside the lambda, since the source is called repeatedly and must resume where the
    // last call stopped.
    size_t at = 0;
    return readAddBody(
        [&](char* buf, size_t max) {
          // Becomes 0 once the text is used up, which is how a ByteSource tells its end.
          size_t n = std::min({max, text.size() - at, piece});
          std::copy_n(text.data() + at, n, buf);
          at += n;
          return n;
        },
        file());
  }
  std::filesystem::path file() const { return tmp_.path() / "data.part"; }
  std::string data() const { return readFile(file()).value_or("<none>"); }
  testing::TempDir tmp_;
};

TEST_F(AddBodyTest, DataGoesToTheFileAndTheOtherMembersToTheBody) {
  auto body =
      read(R"( {"Name" : "A \"q\"", "file":"a.zip", "data" :	"aG\/sbG8=", "icon": "i", "EMOJI": "e",)"
           R"( "color": "#fff", "other": {"data": "x"}, "list": ["data", 1]} )");
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->name, "A \"q\"");
  EXPECT_EQ(body->file, "a.zip");
  EXPECT_EQ(body->icon, "i");
  EXPECT_EQ(body->emoji, "e");
  EXPECT_EQ(body->color, "#fff");
  EXPECT_TRUE(body->hasData);
  // "\/" is a JSON escape for "/", so it has to be undone before the Base64 is decoded.
  EXPECT_EQ(data(), *crypto::base64Decode("aG/sbG8="));
  EXPECT_EQ(testing::modeOf(file()), testing::expectedMode(std::filesystem::perms(0600)));
}

TEST_F(AddBodyTest, LargeDataCrossesDecodeChunks) {
  // 3145729 bytes leave 1 over when divided by 3, hence "==" at the end.
  std::string bytes = crypto::randomBytes((3 << 20) + 1);  // ends with padding
  std::string b64 = crypto::base64Encode(bytes);
  // Line breaks as a MIME encoder writes them are skipped.
  std::string wrapped;
  for (size_t i = 0; i < b64.size(); i += 76) wrapped += b64.substr(i, 76) + "\\r\\n";
  auto body = read(R"({"data": ")" + wrapped + R"(", "name": "n"})", 4096);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_TRUE(body->hasData);
  EXPECT_EQ(data(), bytes);
  EXPECT_EQ(body->name, "n");
}

TEST_F(AddBodyTest, BadTextAndBadJsonAreTold) {
  std::string big = crypto::base64Encode(crypto::randomBytes(2 << 20));
  // "empty" means the object was accepted but gave no usable data. In the big case 1 << 20
  // characters are whole groups of four, so "====" stands as a group of its own in the middle.
  const std::pair<std::string, const char*> cases[] = {
      {R"({"data": "PHA+"})", "data"},
      {R"({"data": "PHA"})", "empty"},
      {R"({"data": "PH=+"})", "empty"},
      {R"({"data": "PHA+\u00e9"})", "empty"},
      {R"({"data": "PHA+\u0050HA+"})", "data"},
      {R"({"data": ")" + big.substr(0, 1 << 20) + "====" + big + R"("})", "empty"},
      {R"({"data": "PHA+", "data": "@@@@"})", "empty"},
      {R"({"data": "@@@@", "data": "PHA+"})", "data"},
      {R"({"data": null})", "empty"},
      {R"({"data": 5})", "bad request"},
      {R"({"data": "PHA+\x"})", "bad request"},
      {"{\"data\": \"PH\tA+\"}", "bad request"},
      {R"({"data": "PHA+)", "bad request"},
      {R"({"data" "PHA+"})", "bad request"},
      {R"({"data": "PHA+"}})", "bad request"},
      {R"("data")", "bad request"},
      {"", "bad request"},
  };
  for (const auto& [text, want] : cases) {
    auto body = read(text, 3);
    std::string got = !body ? body.error().message() : body->hasData ? "data" : "empty";
    // Cut to 60 characters because one body is several megabytes long.
    EXPECT_EQ(got, want) << text.substr(0, 60);
  }
}

}  // namespace
}  // namespace velmora::apps
