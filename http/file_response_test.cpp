/*
 * Runs serveFile behind a real loopback server and checks what a client receives. A fixture writes
 * one patterned file with a known modification time, and most checks send a request for it and
 * compare status, header fields and bytes. Further cases cover multipart framing, files larger
 * than the write buffer, HEAD, an empty file and paths that cannot be served.
 */
#include "http/file_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace velmora::http {
namespace {

using testing::fetch;
using ::testing::HasSubstr;
using testing::TestServer;

// 2024-01-02 03:04:05 UTC and the same moment in the header form.
constexpr auto kModified = std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + std::chrono::hours(3) +
                           std::chrono::minutes(4) + std::chrono::seconds(5);
constexpr const char* kModifiedText = "Tue, 02 Jan 2024 03:04:05 GMT";
// Lies before the file's time, so the file counts as modified since then.
constexpr const char* kEarlier = "Mon, 01 Jan 2024 00:00:00 GMT";

// Holds a temporary folder and a server that maps request paths into it. The order of the members
// matters: server_ comes last, so it is built after the folder its handler reads and destroyed
// before it.
class FileResponse : public ::testing::Test {
 protected:
  FileResponse() {
    // The alphabet repeats, so a slice from a wrong offset shows up: byte 0 is a, byte 10 is k,
    // and byte 26 is a again.
    for (int i = 0; i < 1000; i++) content_.push_back(static_cast<char>('a' + i % 26));
    file_ = velmora::testing::writeText(dir_.path(), "clip.mp4", content_);
    velmora::testing::writeText(dir_.path(), "empty.txt", "");
    // The extra 700 ms prove that comparisons use whole seconds: with the fraction kept, the file
    // would be later than its own Last-Modified and the 304 and If-Range cases would fail.
    auto ft = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::system_clock::time_point(kModified) + std::chrono::milliseconds(700));
    std::filesystem::last_write_time(file_, ft);
  }
  velmora::testing::TempDir dir_;
  std::string content_;
  std::filesystem::path file_;
  // The leading slash has to go, because joining an absolute path to the folder would discard the
  // folder.
  TestServer server_{
      [this](Request& r, ResponseWriter& w) { serveFile(r, w, dir_.path() / r.path.substr(1)); }};
};

// Each row is one GET for the same file; a row without a Range-related field in its reply expects
// Content-Range to be absent.
TEST_F(FileResponse, RangeAndConditionalHeaders) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    long status;
    const char* contentRange;  // nullptr: absent
    std::string body;          // "*": the whole file
  } cases[] = {
      {"plain", {}, 200, nullptr, "*"},
      {"first hundred", {{"Range", "bytes=0-99"}}, 206, "bytes 0-99/1000", content_.substr(0, 100)},
      {"end past size is clamped",
       {{"Range", "bytes=990-5000"}},
       206,
       "bytes 990-999/1000",
       content_.substr(990)},
      {"open end", {{"Range", "bytes=995-"}}, 206, "bytes 995-999/1000", content_.substr(995)},
      {"suffix", {{"Range", "bytes=-3"}}, 206, "bytes 997-999/1000", content_.substr(997)},
      {"suffix longer than file", {{"Range", "bytes=-5000"}}, 206, "bytes 0-999/1000", "*"},
      {"blanks around parts", {{"Range", "bytes= 1-2 ,"}}, 206, "bytes 1-2/1000", content_.substr(1, 2)},
      {"start past end",
       {{"Range", "bytes=1000-"}},
       416,
       "bytes */1000",
       "invalid range: failed to overlap\n"},
      {"zero suffix", {{"Range", "bytes=-0"}}, 416, "bytes */1000", "invalid range: failed to overlap\n"},
      {"unparsable", {{"Range", "bytes=abc"}}, 416, "bytes */1000", "invalid range\n"},
      {"end before start", {{"Range", "bytes=5-1"}}, 416, "bytes */1000", "invalid range\n"},
      {"wrong unit", {{"Range", "items=0-1"}}, 416, "bytes */1000", "invalid range\n"},
      {"ranges larger than the file are ignored", {{"Range", "bytes=0-999,0-999"}}, 200, nullptr, "*"},
      {"not modified", {{"If-Modified-Since", kModifiedText}}, 304, nullptr, ""},
      {"modified since", {{"If-Modified-Since", kEarlier}}, 200, nullptr, "*"},
      {"bad date is ignored", {{"If-Modified-Since", "yesterday"}}, 200, nullptr, "*"},
      {"unmodified since", {{"If-Unmodified-Since", kModifiedText}}, 200, nullptr, "*"},
      {"modified after", {{"If-Unmodified-Since", kEarlier}}, 412, nullptr, ""},
      {"if-range date matches",
       {{"Range", "bytes=0-0"}, {"If-Range", kModifiedText}},
       206,
       "bytes 0-0/1000",
       "a"},
      {"if-range date old", {{"Range", "bytes=0-0"}, {"If-Range", kEarlier}}, 200, nullptr, "*"},
      {"if-range etag", {{"Range", "bytes=0-0"}, {"If-Range", "\"abc\""}}, 200, nullptr, "*"},
      {"if-none-match star", {{"If-None-Match", "*"}}, 304, nullptr, ""},
      {"if-none-match tag beats if-modified-since",
       {{"If-None-Match", "\"x\""}, {"If-Modified-Since", kModifiedText}},
       200,
       nullptr,
       "*"},
      {"if-match tag", {{"If-Match", "\"x\""}}, 412, nullptr, ""},
      {"if-match star", {{"If-Match", "*"}}, 200, nullptr, "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = fetch(server_.url("/clip.mp4"), "GET", c.headers);
    EXPECT_EQ(r.status, c.status);
    // An absent field reads as an empty string, so a null expectation is compared with "".
    EXPECT_EQ(r.header("content-range"), c.contentRange ? c.contentRange : "");
    std::string want = c.body == "*" ? content_ : c.body;
    EXPECT_EQ(r.body, want);
    // Only replies that carry file bytes are held to these fields; 304 and 412 have no body, and
    // 416 carries a text message of its own.
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(r.header("content-length"), std::to_string(want.size()));
      EXPECT_EQ(r.header("accept-ranges"), "bytes");
      EXPECT_EQ(r.header("content-type"), "video/mp4");
    }
    // Checked for every status, since the field is set before the preconditions and ranges are
    // looked at.
    EXPECT_EQ(r.header("last-modified"), kModifiedText);
    EXPECT_EQ(r.header("etag"), "");
  }
}

// Compares the entire body byte for byte, including the line breaks between parts and the two
// dashes after the last boundary.
TEST_F(FileResponse, SeveralRangesAreSentAsMultipart) {
  auto r = fetch(server_.url("/clip.mp4"), "GET", {{"Range", "bytes=0-1,10-12"}});
  EXPECT_EQ(r.status, 206);
  std::string type = r.header("content-type");
  ASSERT_THAT(type, HasSubstr("multipart/byteranges; boundary="));
  // The boundary is random for each reply, so the expected text has to be built from the one
  // received.
  std::string boundary = type.substr(type.find('=') + 1);
  std::string want = "--" + boundary +
                     "\r\nContent-Range: bytes 0-1/1000\r\nContent-Type: video/mp4\r\n\r\nab" + "\r\n--" +
                     boundary + "\r\nContent-Range: bytes 10-12/1000\r\nContent-Type: video/mp4\r\n\r\nklm" +
                     "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(r.body, want);
  EXPECT_EQ(r.header("content-length"), std::to_string(want.size()));
}

TEST_F(FileResponse, PiecesAboveAndBelowTheWriteBufferArriveWhole) {
  // Small pieces go out in one write with the header, larger ones by sendfile after it.
  std::string big;
  // The file has 307200 bytes, and its 23-letter cycle does not line up with power-of-two buffer
  // sizes, so a repeated or skipped block changes the text.
  for (int i = 0; i < 300 * 1024; i++) big.push_back(static_cast<char>('A' + i % 23));
  velmora::testing::writeText(dir_.path(), "big.mp4", big);
  std::string u = server_.url("/big.mp4");
  EXPECT_EQ(fetch(u).body, big);
  auto small = fetch(u, "GET", {{"Range", "bytes=1000-1099"}});
  EXPECT_EQ(small.status, 206);
  EXPECT_EQ(small.body, big.substr(1000, 100));
  // Leaves 207200 bytes, from offset 100000 to the end.
  auto large = fetch(u, "GET", {{"Range", "bytes=100000-"}});
  EXPECT_EQ(large.body, big.substr(100000));
  // Puts a tiny part and a big one in a single reply, so both ways of sending have to keep their
  // order.
  auto mixed = fetch(u, "GET", {{"Range", "bytes=0-9,1000-200000"}});
  EXPECT_EQ(mixed.status, 206);
  EXPECT_THAT(mixed.body, HasSubstr(big.substr(0, 10)));
  // Both ends are included: 200000 - 1000 + 1 = 199001 bytes.
  EXPECT_THAT(mixed.body, HasSubstr(big.substr(1000, 199001)));
  EXPECT_EQ(mixed.header("content-length"), std::to_string(mixed.body.size()));
}

TEST_F(FileResponse, HeadSendsLengthOnly) {
  auto r = fetch(server_.url("/clip.mp4"), "HEAD");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-length"), "1000");
  EXPECT_EQ(r.body, "");
}

// No range can overlap zero bytes, so this would be 416 if the empty file were not let through as
// a plain 200.
TEST_F(FileResponse, EmptyFileIgnoresRange) {
  auto r = fetch(server_.url("/empty.txt"), "GET", {{"Range", "bytes=0-"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-length"), "0");
}

TEST_F(FileResponse, MissingFileAndFolderAnswerErrors) {
  EXPECT_EQ(fetch(server_.url("/nothing.bin")).status, 404);
  // The path behind the slash is empty, which makes the handler open the folder itself; that
  // failure is neither "not found" nor "access denied", so it falls to 500.
  EXPECT_EQ(fetch(server_.url("/")).status, 500);
}

}  // namespace
}  // namespace velmora::http
