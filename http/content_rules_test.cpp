/*
 * Pins the pure header rules by calling them directly, with no server involved. The date cases run
 * both ways, from moment to text and back, so formatter and parser must agree. The range cases
 * cover only numeric overflow here; ordinary ranges are exercised through whole responses
 * elsewhere in the tests.
 */
#include "http/content_rules.h"

#include <gtest/gtest.h>

namespace velmora::http {
namespace {

using namespace std::chrono;

// The RFC 850 form carries two year digits, so 94 has to resolve to 1994, and the asctime form
// pads a one-digit day with a blank.
TEST(HttpDate, ThreeFormsParseToTheSameMoment) {
  sys_seconds want = sys_days{year{1994} / 11 / 6} + hours(8) + minutes(49) + seconds(37);
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), want);
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), want);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), want);
  EXPECT_EQ(formatHttpDate(want), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpDate, EveryFieldIsPaddedToItsWidthAndSubSecondsAreDropped) {
  struct Case {
    system_clock::time_point t;
    const char* text;
  } cases[] = {
      {sys_days{year{1970} / 1 / 1}, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {sys_days{year{2026} / 12 / 31} + hours(23) + minutes(59) + seconds(59) + milliseconds(999),
       "Thu, 31 Dec 2026 23:59:59 GMT"},
      {sys_days{year{2000} / 2 / 29} + hours(5) + minutes(7) + seconds(9), "Tue, 29 Feb 2000 05:07:09 GMT"},
      {sys_days{year{1700} / 3 / 4}, "Thu, 04 Mar 1700 00:00:00 GMT"},
      {sys_days{year{2262} / 1 / 1}, "Wed, 01 Jan 2262 00:00:00 GMT"},
  };
  for (const auto& c : cases) {
    std::string text = formatHttpDate(c.t);
    EXPECT_EQ(text, c.text);
    // Text holds whole seconds, so the round trip gives back the floored time: 23:59:59.999
    // returns as 23:59:59, not as midnight of the next year.
    EXPECT_EQ(parseHttpDate(text), floor<seconds>(c.t)) << text;
  }
}

TEST(HttpDate, MalformedDatesAreRejected) {
  // One defect each: empty text, no zone, a day February lacks, hour 25, a trailing character, and
  // a day without its leading zero.
  for (const char* s :
       {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMTX", "Sun, 6 Nov 1994 08:49:37 GMT"}) {
    EXPECT_EQ(parseHttpDate(s), std::nullopt) << s;
  }
}

TEST(ParseRange, HugeNumbersAreInvalidNotWrapped) {
  EXPECT_EQ(parseRange("bytes=0-99999999999999999999999", 10).error, RangeError::kInvalid);
  EXPECT_EQ(parseRange("bytes=-99999999999999999999999", 10).error, RangeError::kInvalid);
  // 18446744073709551615 is the largest uint64_t, so it still fits the type, yet it is refused
  // instead of being clamped to the size.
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
