#include "launcher/nearby/events.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace velmora::nearby {
namespace {

using namespace std::chrono_literals;

TEST(EventLines, FrameLineIsWhatTheJsonEncoderWrites) {
  std::string longPlain(100, 'x');
  for (const std::string& data :
       {std::string(), std::string("plain text"), longPlain + "\"quoted\" and \\ back" + longPlain,
        std::string("tab\tnew\nline\r\x01\x1f\x7f end"),
        longPlain + "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80",
        std::string("bad \xC3 utf-8 \xFF\xFE") + longPlain, longPlain + std::string("nul\0byte", 8),
        std::string("</script>\u2028")}) {
    for (const std::string& key : {std::string("bt:0A:00:00:00:00:01"), std::string()}) {
      OrderedJson j{{"type", key.empty() ? "chat_frame" : "feed_frame"}};
      if (!key.empty()) j["key"] = key;
      j["data"] = data;
      EXPECT_EQ(frameEventLine(j["type"].get<std::string>(), key, data), encodeJson(j) + "\n") << data;
    }
  }
}

TEST(EventLines, BatchesTakeLinesInOrderUpToTheBudget) {
  EventChannel ch;
  for (int i = 0; i < 5; i++)
    ASSERT_TRUE(ch.push(std::make_shared<const std::string>(std::string(10, 'a' + i)), 0ms));
  std::vector<EventLine> got;
  ASSERT_EQ(ch.next(got, 1, 0ms, {}), EventChannel::Got::kEvent);  // at least one
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(ch.take(got, 11), 20u);  // while under the budget, so it may end past it
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(*got[2], std::string(10, 'c'));
  EXPECT_EQ(ch.take(got, SIZE_MAX), 20u);
  EXPECT_EQ(*got.back(), std::string(10, 'e'));
  got.clear();
  EXPECT_EQ(ch.next(got, 100, 0ms, {}), EventChannel::Got::kTimeout);
  ch.markTaken();
  EXPECT_EQ(ch.next(got, 100, 0ms, {}), EventChannel::Got::kTaken);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace velmora::nearby
