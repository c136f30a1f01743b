#include "utils/json_object_builder.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace zd;

namespace {
std::optional<Json> parse(const std::string &text) {
    return parseJson(QByteArray::fromStdString(text));
}
} // namespace

// The one-pass reader builds what nlohmann's own parser builds, repeated keys included (first
// place, last value), in small objects and in large ones that get a key index.
TEST(JsonUtil, ParseReadsWhatTheOrderedParserReads) {
    std::string wide = "{";
    for (int i = 0; i < 40; ++i)
        wide += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
    wide += "\"k3\":{\"a\":[1,{\"b\":null,\"b\":true}],\"a\":\"x\"}}";
    std::string many = "{";
    for (int i = 0; i < 40; ++i)
        many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    many += R"("k3":"again","k39":[1,{"a":1,"a":2}]})";
    const std::vector<std::string> texts = {
        "{}", "[]", "3", "\"s\"", "null", wide, many,
        R"({"a":1,"b":[1,2,{"c":1.5,"d":-2}],"a":{"x":"y"},"e":"\u00e9\ud83d\ude00"})",
        R"({"b":1,"a":{"y":[1,2.5,"s",null,true],"x":{}},"b":3})",
        R"([{"k":1},{"k":2,"k":3},[],[[[]]]])", R"({"format":"qxnote.draft","doc":{"root":["a"],"blocks":{"a":{"id":"a"}}}})"};
    for (const auto &t : texts) {
        const auto ours = parse(t);
        ASSERT_TRUE(ours.has_value()) << t;
        EXPECT_EQ(ours->dump(), Json::parse(t).dump()) << t;
    }
    for (const std::string bad : {"", "{", "{\"a\":}", "[1,]", "{\"a\" 1}", "\"\xff\"", "{} x", "nul", "not json"}) {
        EXPECT_FALSE(parse(bad).has_value()) << bad;
        EXPECT_TRUE(Json::parse(bad, nullptr, false).is_discarded()) << bad;
    }
}

TEST(JsonUtil, BuilderAppendsAndReplacesRepeatedKeysInPlace) {
    JsonObjectBuilder b;
    for (int i = 0; i < 100; ++i)
        b.set("k" + std::to_string(i % 50), i);
    const Json j = b.take();
    ASSERT_EQ(j.size(), 50u);
    EXPECT_EQ(j.begin().key(), "k0");
    EXPECT_EQ(j["k0"], 50);
    EXPECT_EQ(j["k49"], 99);
    EXPECT_TRUE(b.take().empty());
}
