#include "core/ai/ai_event_scanner.h"

#include <QStringDecoder>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd::ai_detail;

namespace {

// Every JSON text the scanner accepts, the full parser accepts, and the other way round.
const char *const kTexts[] = {
    R"({"choices":[{"index":0,"delta":{"content":"hi"}}]})",
    R"({"a":[1,-0.5e+3,true,false,null,{},[],"x"]})",
    R"( { "a" : [ 1 , 2 ] } )",
    R"({"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
    R"({"s":"\ud83d"})",        // high surrogate alone
    R"({"s":"\ude00"})",        // low surrogate alone
    R"({"s":"\u12g4"})",
    R"({"s":"\x"})",
    "{\"s\":\"tab\there\"}",    // raw control character
    R"({"n":01})",
    R"({"n":1.})",
    R"({"n":-})",
    R"({"n":1e})",
    R"({"a":1,})",
    R"({"a":1}x)",
    R"({"a" 1})",
    R"([1,2)",
    R"({"a":tru})",
    R"("just a string")",
    R"(42)",
    R"({)",
    R"()",
    R"({"a":{"b":{"c":[[[]]]}}})",
    R"({"long":"0123456789abcdef0123456789abcdef\"0123456789abcdef"})",
    "{\"long\":\"0123456789abcdef0123456789\x01" "abcdef\"}", // a control character past 16 bytes
};

} // namespace

TEST(AiEventScanner, AcceptsExactlyWhatTheFullParserAccepts) {
    for (const char *text : kTexts) {
        const QByteArrayView view(text);
        const JsonScan result = scanJson(view, [](int, const JsonFrame *, QByteArrayView, qsizetype, JsonKind, QByteArrayView) {});
        EXPECT_EQ(result == JsonScan::ok, nlohmann::json::accept(text)) << text;
    }
}

TEST(AiEventScanner, ShowsWhereEachValueSits) {
    QStringList seen;
    const QByteArray text = R"({"choices":[{"i":0},{"delta":{"content":"a\nb"}}],"usage":{"n":7.9}})";
    ASSERT_EQ(scanJson(text, [&seen](int depth, const JsonFrame *up, QByteArrayView key, qsizetype index, JsonKind kind,
                                     QByteArrayView raw) {
                  QString where;
                  for (int d = 1; d < depth; ++d)
                      where += QString::fromUtf8(up[d].key.toByteArray()) + u'#' + QString::number(up[d].index) + u'/';
                  where += QString::fromUtf8(key.toByteArray()) + u'#' + QString::number(index);
                  if (kind == JsonKind::string)
                      where += u'=' + decodeJsonString(raw);
                  if (kind == JsonKind::number)
                      where += u'=' + QString::number(jsonNumberToInt64(raw));
                  seen << where;
              }),
              JsonScan::ok);
    EXPECT_EQ(seen, (QStringList{"#-1", "choices#-1", "choices#-1/#0", "choices#-1/#0/i#-1=0", "choices#-1/#1",
                                 "choices#-1/#1/delta#-1", "choices#-1/#1/delta#-1/content#-1=a\nb", "usage#-1",
                                 "usage#-1/n#-1=7"}));
}

TEST(AiEventScanner, DecodesLikeTheFullParser) {
    for (const char *text : {R"("plain")", R"("\u00e9t\u00E9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")", R"("日本")"}) {
        const QByteArrayView view(text);
        const std::string expected = nlohmann::json::parse(text).get<std::string>();
        EXPECT_EQ(decodeJsonString(view.sliced(1, view.size() - 2)), QString::fromStdString(expected)) << text;
    }
    EXPECT_EQ(jsonNumberToInt64("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(jsonNumberToInt64("12"), 12);
    EXPECT_EQ(jsonNumberToInt64("1.5e2"), 150);
}

TEST(AiEventScanner, DeepNestingIsHandedToTheFullParser) {
    const QByteArray deep = QByteArray(100, '[') + QByteArray(100, ']');
    EXPECT_EQ(scanJson(deep, [](int, const JsonFrame *, QByteArrayView, qsizetype, JsonKind, QByteArrayView) {}),
              JsonScan::tooDeep);
}

TEST(AiEventScanner, RepeatedShapeMatchesOnlyTheSameJsonAroundAWholeString) {
    RepeatedEventShape shape;
    QByteArrayView value;
    EXPECT_FALSE(shape.match(R"({"d":{"t":"a"},"n":1})", value)); // nothing remembered yet
    const QByteArray first = R"({"d":{"t":"a"},"n":1})";
    shape.remember(first, QByteArrayView(first).sliced(11, 1));
    struct Case {
        const char *event;
        const char *value; // nullptr: no match
    };
    const Case cases[] = {
        {R"({"d":{"t":"bcd"},"n":1})", "bcd"},
        {R"({"d":{"t":""},"n":1})", ""},
        {R"({"d":{"t":"q\"\u00e9\\"},"n":1})", R"(q\"\u00e9\\)"},
        {R"({"d":{"t":"x","t":"y"},"n":1})", nullptr},  // a quote inside: another object
        {R"({"d":{"t":"a"},"n":2})", nullptr},          // another value after it
        {R"({"d":{"t":"a"},"n":1}x)", nullptr},         // junk after it
        {R"({"d":{"u":"a"},"n":1})", nullptr},          // another key before it
        {R"({"d":{"t":"a)", nullptr},                   // cut short
        {"{\"d\":{\"t\":\"a\tb\"},\"n\":1}", nullptr},  // a raw control character
        {R"({"d":{"t":"a\x"},"n":1})", nullptr},        // a bad escape
    };
    for (const Case &c : cases) {
        const bool matched = shape.match(QByteArrayView(c.event), value);
        EXPECT_EQ(matched, c.value != nullptr) << c.event;
        if (matched && c.value)
            EXPECT_EQ(value, QByteArrayView(c.value)) << c.event;
        // Whatever matches, the full parser reads alike: the same object with that text.
        if (matched)
            EXPECT_TRUE(nlohmann::json::accept(c.event)) << c.event;
    }
    shape.forget();
    EXPECT_FALSE(shape.match(first, value));
}

TEST(AiEventScanner, AppendsDecodedTextAfterWhatIsThere) {
    // Raw UTF-8 of two, three and four bytes, a byte order mark, and escapes.
    const char *const texts[] = {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80 x", "\xef\xbb\xbf" "bom",
                                 R"(a\nb\u00e9\ud83d\ude00\"\\\/\t)", ""};
    for (const char *text : texts) {
        QString out = QStringLiteral("pre");
        appendJsonString(out, QByteArrayView(text));
        const std::string expected = nlohmann::json::parse("\"" + std::string(text) + "\"").get<std::string>();
        // Every character of the parsed text, a byte order mark too.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        EXPECT_EQ(out, QStringLiteral("pre") + QString(utf8.decode(QByteArrayView(expected.data(), qsizetype(expected.size())))))
            << text;
    }
}

// Strings are scanned sixteen bytes at a time: every escape, bad escape, control character
// and early quote is tried at every place around the blocks' edges, and the scanner accepts
// what the full parser accepts and ends the string where it ends.
TEST(AiEventScanner, JudgesEscapesWhereverTheyFallInALongString) {
    const char *const escapes[] = {"\\\"", "\\\\", "\\/", "\\n", "\\u00e9", "\\ud83d\\ude00", "\\ud83d", "\\ude00x",
                                  "\\ud83d\\u0041", "\\u12g4", "\\x", "\x01", "\"", "\\\\\\\"", "\xc3\xa9", "<b>"};
    for (const char *escape : escapes) {
        for (int before = 0; before <= 34; ++before) {
            for (int after : {0, 1, 7, 20}) {
                const QByteArray value = QByteArray(before, 'a') + escape + QByteArray(after, 'b');
                const QByteArray text = "{\"s\":\"" + value + "\"}";
                QByteArrayView seen;
                const JsonScan result =
                    scanJson(text, [&seen](int, const JsonFrame *, QByteArrayView, qsizetype, JsonKind kind, QByteArrayView raw) {
                        if (kind == JsonKind::string)
                            seen = raw;
                    });
                const bool accepted = nlohmann::json::accept(text.constData());
                ASSERT_EQ(result == JsonScan::ok, accepted) << text.constData();
                if (accepted) {
                    EXPECT_EQ(seen, QByteArrayView(value)) << text.constData();
                    EXPECT_EQ(decodeJsonString(seen),
                              QString::fromStdString(nlohmann::json::parse(text.constData())["s"].get<std::string>()))
                        << text.constData();
                }
            }
        }
    }
}
