#include "http/content_rules.h"

#include <gtest/gtest.h>

namespace velmora::http {
namespace {

using namespace std::chrono;

TEST(HttpDate, ThreeFormsParseToTheSameMoment) {
  sys_seconds want = sys_days{year{1994} / 11 / 6} + hours(8) + minutes(49) + seconds(37);
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), want);
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), want);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), want);
  EXPECT_EQ(formatHttpDate(want), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpDate, MalformedDatesAreRejected) {
  for (const char* s :
       {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMTX", "Sun, 6 Nov 1994 08:49:37 GMT"}) {
    EXPECT_EQ(parseHttpDate(s), std::nullopt) << s;
  }
}

TEST(ParseRange, HugeNumbersAreInvalidNotWrapped) {
  EXPECT_EQ(parseRange("bytes=0-99999999999999999999999", 10).error, RangeError::kInvalid);
  EXPECT_EQ(parseRange("bytes=-99999999999999999999999", 10).error, RangeError::kInvalid);
  auto big = parseRange("bytes=5-18446744073709551615", 10);
  EXPECT_EQ(big.error, RangeError::kInvalid);
}

TEST(MimeType, ByExtensionIgnoringCase) {
  EXPECT_EQ(mimeTypeByExtension("a/B.PNG"), "image/png");
  EXPECT_EQ(mimeTypeByExtension("song.mp3"), "audio/mpeg");
  EXPECT_EQ(mimeTypeByExtension("noext"), "");
  EXPECT_EQ(mimeTypeByExtension("dir.d/noext"), "");
}

}  // namespace
}  // namespace velmora::http
