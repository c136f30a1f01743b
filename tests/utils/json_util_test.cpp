#include "utils/json_object_builder.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>
#include <random>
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

namespace {
// Same kinds all the way down (an unsigned 3 is not a signed 3), same members in the same order,
// floats equal to the bit.
bool sameJson(const Json &a, const Json &b) {
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !sameJson(i.value(), j.value()))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameJson(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

// What nlohmann's own parser makes of `text`, nothing when it refuses it.
std::optional<Json> reference(const std::string &text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}
} // namespace

// Every text is read as nlohmann's parser reads it, kinds of numbers included: escapes and
// surrogate pairs, well-formed and ill-formed UTF-8, numbers at the edges of each kind, white
// space, repeated keys in small and large objects, deep nesting, a byte-order mark; then
// random damage to a stored document.
TEST(JsonUtil, ParseMatchesTheFullParserOnEveryShape) {
    std::string deep(600, '[');
    deep += std::string(600, ']');
    std::string deepObject;
    for (int i = 0; i < 600; ++i)
        deepObject += "{\"a\":";
    deepObject += "1" + std::string(600, '}');
    std::string repeatedLarge = "{";
    for (int i = 0; i < 30; ++i)
        repeatedLarge += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    repeatedLarge += "\"k7\":\"last\"}";
    const std::vector<std::string> texts = {
        "0", "-0", "7", "-7", "123456789012345678", "-123456789012345678", "1234567890123456789",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "1.5", "-0.0", "1e5", "1E+5", "2.5e-3", "1e400", "-1e400", "1e-400", "4.9e-324", "0.1", "01", "1.", ".5",
        "-", "+1", "1e", "1e+", "true", "false", "null", "tru", "nulll", "[1,2,3]", " \t\r\n[ 1 , 2 ]\n ", "[1 2]",
        R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0000\u001f\u00e9\u20ac\ud83d\ude00")", R"("\ud83d")", R"("\ude00")",
        R"("\ud83d\u0041")", R"("\ud83dx")", R"("\uZZZZ")", R"("\x")", "\"tab\there\"", "\"nl\nhere\"",
        "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\x80\"", "\"\xc3\"", "\"\x7f\"", "\xef\xbb\xbf{}",
        R"({"a":1,"a":2})", R"({"a":{"b":1},"c":2,"a":[3]})", repeatedLarge, deep, deepObject, "{\"a\":1,}",
        "{,}", "{\"a\"}", "[", "]", "{}{}", "", " ", R"({"":""})", R"({"k":[{},[],"",0,-1,0.5,null]})"};
    for (const std::string &t : texts) {
        const std::optional<Json> ours = parse(t);
        const std::optional<Json> theirs = reference(t);
        ASSERT_EQ(ours.has_value(), theirs.has_value()) << t;
        if (ours)
            EXPECT_TRUE(sameJson(*ours, *theirs)) << t << " read as " << ours->dump() << " not " << theirs->dump();
    }
    const std::string stored =
        R"({"format":"qxnote.primary","schema_version":2,"meta":{"title":"T \u00e9 \"q\"","created_at":1700000000000,)"
        R"("ratio":-1.25e-3},"doc":{"root":["a","b"],"blocks":{"a":{"id":"a","type":"paragraph","content":{"text":)"
        R"("x\ny \u4e2d","spans":[{"kind":"bold","start":0,"end":3}]},"attrs":{}},"b":{"id":"b","type":"todo_item",)"
        R"("content":{"text":"","spans":[]},"attrs":{"checked":true,"indent":-2}}}}})";
    ASSERT_TRUE(parse(stored).has_value());
    std::mt19937 random(20261220);
    const std::string alphabet = "{}[]\":,.-+eE0123456789\\u tfnrabl\x01\xc3\xa9\xff";
    for (int round = 0; round < 4000; ++round) {
        std::string t = stored;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % t.size();
            switch (random() % 3) {
            case 0: t[at] = alphabet[random() % alphabet.size()]; break;
            case 1: t.erase(at, 1); break;
            default: t.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            }
        }
        const std::optional<Json> ours = parse(t);
        const std::optional<Json> theirs = reference(t);
        ASSERT_EQ(ours.has_value(), theirs.has_value()) << t;
        if (ours)
            ASSERT_TRUE(sameJson(*ours, *theirs)) << t;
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

// The compact writer writes byte for byte what nlohmann's serialiser writes with replacement of
// invalid UTF-8: escapes, every control character, valid and broken multi-byte sequences (in
// values and keys), numbers of each kind, nesting, and random byte strings.
TEST(JsonUtil, DumpWritesWhatTheOrderedSerialiserWrites) {
    const auto reference = [](const Json &j) {
        const std::string s = j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
        return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
    };
    std::string controls;
    for (int c = 0; c < 0x80; ++c)
        controls.push_back(static_cast<char>(c));
    const std::vector<std::string> strings = {
        "", "plain", "quote \" backslash \\ slash /", controls, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
        "\xef\xbf\xbd\xed\x9f\xbf", "a\xc0\x80z", "a\xe0\x80\x80z", "a\xed\xa0\x80z", "a\xf4\x90\x80\x80z", "tail\xe2\x82",
        "\x80lead", "\xff\xfe", "mix \xc3\xa9 then \xc3", "\xf0\x9f\x98", "x\xc2", "\xe0\xa0\x80\xee\x80\x80\xf1\x80\x80\x80"};
    // Each kind of byte to escape or check at every place of a run of plain ones (plain runs
    // are skipped a word at a time).
    for (const std::string special : {"\"", "\\", "\x01", "\x1f", "\x7f", " ", "~", "\xc3\xa9", "\x80", "\xff"})
        for (int at = 0; at <= 20; ++at) {
            const std::string text = std::string(static_cast<std::size_t>(at), 'a') + special + std::string(20 - at, '}');
            EXPECT_EQ(dumpJson(Json(text)), reference(Json(text))) << at;
        }
    Json obj = Json::object();
    Json arr = Json::array();
    for (std::size_t i = 0; i < strings.size(); ++i) {
        EXPECT_EQ(dumpJson(Json(strings[i])), reference(Json(strings[i]))) << i;
        obj[strings[i]] = strings[(i + 1) % strings.size()];
        arr.push_back(strings[i]);
    }
    const Json numbers = Json::array({0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::uint64_t>::max(), 0.1, -0.0, 1.0, 1e300, 2.5e-8,
                                      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()});
    Json nested = Json::object();
    nested["empty"] = Json::object();
    nested["list"] = Json::array({Json::array(), Json::object(), nullptr, true, false, Json::array({Json::array({1})})});
    nested["strings"] = obj;
    nested["all"] = arr;
    nested["numbers"] = numbers;
    for (const Json &j : {numbers, nested, Json(nullptr), Json(true), Json(Json::object()), Json(Json::array())})
        EXPECT_EQ(dumpJson(j), reference(j)) << reference(j).toStdString();

    // A block map long enough to be written in parts, inside a document.
    JsonObjectBuilder builder;
    for (int i = 0; i < 70'001; ++i)
        builder.append("id" + std::to_string(i),
                       Json::object({{"text", strings[static_cast<std::size_t>(i) % strings.size()]}, {"n", i}}));
    const Json wide = builder.take();
    const Json document = Json::object({{"doc", Json::object({{"blocks", wide}, {"root", Json::array({1})}})}});
    EXPECT_TRUE(dumpJson(document) == reference(document)); // no diff of megabytes on failure
    // Its copy, made in parts, equals it.
    const Json copy = copyJson(document);
    EXPECT_TRUE(copy == document);
    EXPECT_TRUE(dumpJson(copy) == reference(document));
    EXPECT_EQ(dumpJson(copyJson(nested)), reference(nested)); // NaN is not equal to itself

    std::mt19937 random(7);
    const char alphabet[] = {'a', '"', '\\', '\n', '\x01', '\x7f', '\x80', '\xbf', '\xc3', '\xa9', '\xe2', '\x82',
                             '\xac', '\xed', '\xa0', '\xf0', '\x9f', '\x98', '\xf4', '\x90', '\xff', ' '};
    for (int round = 0; round < 3000; ++round) {
        std::string s(random() % 12, ' ');
        for (char &c : s)
            c = alphabet[random() % sizeof alphabet];
        const Json j = Json::object({{s, Json::array({s, 1})}});
        ASSERT_EQ(dumpJson(j), reference(j)) << round;
    }
}

// Appends to a buffer use the room it already has and keep the room they gain: handing it back
// after each append copied the whole buffer every time, so a long text built by many appends
// took quadratic time.
TEST(JsonUtil, AppendsToALongBufferUseAndKeepItsRoom) {
    const std::string piece(64, 'a');
    QByteArray roomy;
    roomy.reserve(1 << 20);
    roomy.append(QByteArray(600'000, 'y'));
    const char *const before = roomy.constData();
    appendJsonString(roomy, piece);
    EXPECT_EQ(roomy.constData(), before);
    EXPECT_TRUE(roomy.endsWith(QByteArray("\"") + QByteArray::fromStdString(piece) + "\""));

    QByteArray longText(4 << 20, 'x');
    for (int i = 0; i < 1001; ++i)
        appendJson(longText, Json(piece));
    EXPECT_GT(longText.capacity() - longText.size(), 1 << 20); // the room gained by growing stays
    EXPECT_EQ(longText.size(), (4 << 20) + 1001 * 66);
}

// Text nested deeper than a tree can safely be is held as its own text below that depth: it
// is written back byte for byte, copies and comparisons stay shallow, and a deep value that
// is not well-formed is no JSON.
TEST(JsonUtil, DeeplyNestedTextIsKeptAsTextAndWrittenBackUnchanged) {
    struct Case {
        const char *name;
        QByteArray text;
        bool json;
    };
    const auto nested = [](int depth, const QByteArray &inner) {
        QByteArray t;
        for (int i = 0; i < depth; ++i)
            t += (i % 2 ? "{\"k\":" : "[");
        t += inner;
        for (int i = depth - 1; i >= 0; --i)
            t += (i % 2 ? "}" : "]");
        return t;
    };
    const std::vector<Case> cases{
        {"half a million levels", "{\"a\":1,\"deep\":" + nested(500'000, "\"x]}\\\"\"") + ",\"z\":[2]}", true},
        {"just past the limit", "[" + nested(kMaxJsonTreeDepth + 1, "null") + "]", true},
        {"unbalanced deep run", "{\"deep\":" + nested(kMaxJsonTreeDepth + 100, "1").chopped(1) + "}", false},
        {"bad token deep inside", "{\"deep\":" + nested(kMaxJsonTreeDepth + 100, "nul") + "}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> parsed = parseJson(c.text);
        ASSERT_EQ(parsed.has_value(), c.json);
        if (!c.json)
            continue;
        EXPECT_EQ(dumpJson(*parsed), c.text);
        const Json copy = copyJson(*parsed);
        EXPECT_EQ(dumpJson(copy), c.text);
        EXPECT_TRUE(copy == *parsed);
    }
    // Within the limit the value is an ordinary tree.
    const std::optional<Json> shallow = parseJson(nested(kMaxJsonTreeDepth - 2, "7"));
    ASSERT_TRUE(shallow);
    const Json *v = &*shallow;
    while (v->is_array() || v->is_object())
        v = v->is_array() ? &(*v)[0] : &v->begin().value();
    EXPECT_EQ(*v, Json(7));
}
