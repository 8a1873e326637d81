#include "base/json.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Json, FindMemberPrefersExactThenIgnoresCase) {
  auto doc = parseJson(R"({"deviceId":"a","DEVICEID":"b","Name":"n"})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(findMember(*doc, "deviceId")->get<std::string>(), "a");
  EXPECT_EQ(findMember(*doc, "name")->get<std::string>(), "n");
  EXPECT_EQ(findMember(*doc, "missing"), nullptr);
  EXPECT_EQ(memberString(*doc, "NAME"), "n");
  EXPECT_EQ(findMember(Json::array(), "x"), nullptr);
}

TEST(Json, ParseRejectsGarbageAndTrailingBytes) {
  EXPECT_FALSE(parseJson("{"));
  EXPECT_FALSE(parseJson("{} x"));
  EXPECT_FALSE(parseJson(""));
  EXPECT_TRUE(parseJson(" [1] \n"));
}

TEST(Json, NestingPastTheDepthLimitIsRefusedBeforeParsing) {
  auto nested = [](int depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_TRUE(parseJson(nested(64, '[', ']')));
  EXPECT_FALSE(parseJson(nested(65, '[', ']')));
  // Eight MiB of brackets fails at once instead of building millions of nodes.
  EXPECT_FALSE(parseJson(std::string(8 << 20, '[')));
  std::string objects;
  for (int i = 0; i < 65; i++) objects += "{\"a\":";
  EXPECT_FALSE(parseJson(objects + "1" + std::string(65, '}')));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parseJson("[\"" + std::string(100, '[') + "\\\"[\"]"));
}

TEST(Json, OmitEmptyAndIndentedEncodings) {
  OrderedJson o = OrderedJson::object();
  setIfNotEmpty(o, "b", std::string("x"));
  setIfNotEmpty(o, "a", std::string());
  setIfNotEmpty(o, "n", 0);
  setIfNotEmpty(o, "list", std::vector<int>{});
  setIfNotEmpty(o, "on", true);
  EXPECT_EQ(encodeJson(o), R"({"b":"x","on":true})");
  EXPECT_EQ(encodeJson(o, 1, true), "{\n \"b\": \"x\",\n \"on\": true\n}\n");
  Json sorted = {{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}};
  EXPECT_EQ(encodeJson(sorted, 2), "{\n  \"a\": {\n    \"b\": 3,\n    \"y\": 2\n  },\n  \"z\": 1\n}");
}

}  // namespace
}  // namespace velmora
