// The fast JSON reader against the general parser: the same value, or the same failure.
#include "core/editor/json_text_reader.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <clocale>
#include <random>
#include <string>

namespace {

using zd::Json;

// Compares value, types included (dump() writes 1 and 1.0 apart, unsigned and signed alike).
void expectSameAsParseJson(const QByteArray &text) {
    const auto general = zd::parseJson(text);
    const auto fast = zd::readJsonText(text);
    ASSERT_EQ(general.has_value(), fast.has_value()) << text.toStdString();
    if (!general)
        return;
    EXPECT_EQ(fast->dump(), general->dump()) << text.toStdString();
    EXPECT_TRUE(*fast == *general) << text.toStdString();
    // Types as well: ordered_json compares 1 (unsigned) and 1 (signed) equal.
    std::vector<std::pair<const Json *, const Json *>> stack{{&*fast, &*general}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        ASSERT_EQ(int(a->type()), int(b->type())) << text.toStdString();
        if (a->is_structured())
            for (std::size_t i = 0; i < a->size(); ++i)
                stack.push_back({&*std::next(a->begin(), std::ptrdiff_t(i)), &*std::next(b->begin(), std::ptrdiff_t(i))});
    }
}

TEST(JsonTextReader, AgreesWithTheGeneralParserOnEdgeCases) {
    const char *cases[] = {
        // values and numbers
        "{}", "[]", "null", "true", "false", "0", "-0", "1", "-1", "12.5", "-0.0", "1e3", "1E-3", "1.5e+2",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "1e400", "-1e400", "1e-400", "4.9e-324", "0.1",
        "01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "1a", "[1,]", "[,1]", "{,}", "{\"a\"}", "{\"a\":}",
        "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "tru", "nul", "falsey", "[true,false,null]", "", "   ", "\t\n\r 7 \n",
        "[[[[[]]]]]", "[[[[[]]]]", "]", "}", "{\"a\":[1,{\"b\":2}],\"c\":{}}",
        // strings
        "\"\"", "\"abc\"", "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\\u0041\\u00e9\\u20AC\"", "\"\\u0000\"",
        "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\u12\"", "\"\\x\"",
        "\"tab\there\"", "\"line\nbreak\"", "\"unclosed", "\"\xc3\xa9\"", "\"\xe2\x82\xac\"", "\"\xf0\x9f\x98\x80\"",
        "\"\xc3\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"", "\"\x7f\"",
        // objects: a repeated key keeps its first place and takes the last value
        "{\"a\":1,\"b\":2,\"a\":3}", "{\"\":1}",
        // byte order mark
        "\xef\xbb\xbf{\"a\":1}", "\xef\xbb{}", "\xef{}",
    };
    for (const char *c : cases)
        expectSameAsParseJson(QByteArray(c));
    expectSameAsParseJson(QByteArray("[1,\0 2]", 7));
    // Objects past the size where repeated keys are found through an index.
    std::string big = "{";
    for (int i = 0; i < 40; ++i)
        big += "\"k" + std::to_string(i % 25) + "\":" + std::to_string(i) + ",";
    big += "\"k3\":\"last\"}";
    expectSameAsParseJson(QByteArray::fromStdString(big));
}

// Floats are read the same under a locale whose decimal point is a comma.
TEST(JsonTextReader, ReadsFloatsWhateverTheLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        std::setlocale(LC_NUMERIC, "C.UTF-8");
    const auto j = zd::readJsonText("[1.25, 2e-1]");
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_TRUE(j.has_value());
    EXPECT_DOUBLE_EQ((*j)[0].get<double>(), 1.25);
    EXPECT_DOUBLE_EQ((*j)[1].get<double>(), 0.2);
}

// Random edits of a draft payload (bytes dropped, doubled, replaced by JSON punctuation and
// by bytes of any value) read the same through both.
TEST(JsonTextReader, AgreesWithTheGeneralParserOnDamagedPayloads) {
    const std::string seed =
        R"({"format":"qxnote.draft","schema_version":1,"doc":{"root":["p","q"],"blocks":{"p":{"id":"p","type":"paragraph",)"
        R"("content":{"text":"h\u00e9llo w\ud83d\ude00rld","spans":[{"kind":"bold","start":0,"end":4},)"
        R"({"kind":"link","data":{"url":"https://example.org/a?b=c"},"start":6,"end":10},)"
        R"({"kind":"font_size","data":{"scale":1.25},"start":-3,"end":18446744073709551615}]}},)"
        R"("q":{"id":"q","type":"todo_item","attrs":{"checked":true,"due":null},"content":{"text":"x\ty","spans":[]}}}}})";
    std::mt19937 rng(9);
    const std::string punctuation = "{}[],:\"\\ -+.eE0u";
    for (int round = 0; round < 4000; ++round) {
        std::string s = seed;
        for (int edits = std::uniform_int_distribution<int>(1, 4)(rng); edits > 0; --edits) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
            switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0: s.erase(at, 1); break;
            case 1: s.insert(at, 1, s[at]); break;
            case 2: s[at] = punctuation[std::uniform_int_distribution<std::size_t>(0, punctuation.size() - 1)(rng)]; break;
            default: s[at] = char(std::uniform_int_distribution<int>(0, 255)(rng));
            }
        }
        expectSameAsParseJson(QByteArray::fromStdString(s));
        if (HasFatalFailure())
            return;
    }
}

} // namespace
