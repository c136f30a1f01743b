#include "core/ai/ai_event_scanner.h"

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
