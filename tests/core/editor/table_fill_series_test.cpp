// The series the fill handle writes: numbers counted up or down with their two formats, text
// patterns counted up on their last digit run, and seeds that only look like numbers.
#include "core/editor/table_fill_series.h"
#include "core/editor/table_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zd;

namespace {

struct SeriesCase {
    const char *seed;
    bool countDown;
    std::vector<const char *> expected; // k = 1, 2, ...
};

TEST(FillSeries, NumbersAndTextPatterns) {
    const std::vector<SeriesCase> cases = {
        {"1", false, {"2", "3", "4"}},
        {"1", true, {"0", "-1", "-2"}},
        {" 1.5 ", false, {"2.50", "3.50"}},
        {"-2.25", true, {"-3.25", "-4.25"}},
        {"+7", false, {"8", "9"}},
        {"Item 9", false, {"Item 10", "Item 11", "Item 12"}},
        {"Item 9", true, {"Item 10", "Item 11"}}, // text patterns always count up
        {"A007", false, {"A8", "A9"}},
        {"v2 draft", false, {"v3 draft", "v4 draft"}},
        {"12 of 30 done", false, {"12 of 31 done"}}, // the last digit run
        {"abc", false, {"abc", "abc"}},
        {"", false, {"", ""}},
    };
    for (const SeriesCase &c : cases) {
        const FillSeries series(QString::fromUtf8(c.seed));
        for (size_t k = 1; k <= c.expected.size(); ++k)
            EXPECT_EQ(series.at(qint64(k), c.countDown).toStdString(), c.expected[k - 1]) << c.seed << " k=" << k;
    }
}

// Seeds from a pasted sheet that a general number reader takes for numbers: only plain finite
// decimals count, everything else is a text pattern.
TEST(FillSeries, OnlyPlainFiniteDecimalsCount) {
    const QString fortyDigits = QStringLiteral("1234567890").repeated(4);
    const QString hugeRun = QStringLiteral("9").repeated(400);
    struct Case {
        QString seed;
        bool number;
        QString first; // k = 1, downwards
    } cases[] = {
        {QStringLiteral("1e308"), false, QStringLiteral("1e309")},
        {QStringLiteral("1E5"), false, QStringLiteral("1E6")},
        {QStringLiteral("nan"), false, QStringLiteral("nan")},
        {QStringLiteral("NaN"), false, QStringLiteral("NaN")},
        {QStringLiteral("inf"), false, QStringLiteral("inf")},
        {QStringLiteral("-infinity"), false, QStringLiteral("-infinity")},
        {QStringLiteral("0x1F"), false, QStringLiteral("0x2F")},
        {QStringLiteral("Item ") + fortyDigits, false, QStringLiteral("Item ") + fortyDigits},
        {hugeRun, false, hugeRun}, // reads as infinite: a text whose run does not fit stays
        {QStringLiteral("."), false, QStringLiteral(".")},
        {QStringLiteral("1."), true, QStringLiteral("2")},
        {QStringLiteral(".5"), true, QStringLiteral("1.50")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fillSeedNumber(c.seed).has_value(), c.number) << c.seed.left(40).toStdString();
        EXPECT_EQ(FillSeries(c.seed).at(1, false), c.first) << c.seed.left(40).toStdString();
    }
    // A big finite number is still a number, and what it writes reads back finite.
    const auto big = fillSeedNumber(fortyDigits);
    ASSERT_TRUE(big.has_value());
    EXPECT_TRUE(std::isfinite(*big));
    EXPECT_FALSE(FillSeries(fortyDigits).at(1, false).contains(QStringLiteral("inf"), Qt::CaseInsensitive));
}

TEST(FillSeries, TextPatternsThatDoNotFitStayUnchanged) {
    EXPECT_EQ(incrementTextPattern(QStringLiteral("x9223372036854775807"), 1), QStringLiteral("x9223372036854775807"))
        << "the sum overflows";
    EXPECT_EQ(incrementTextPattern(QStringLiteral("x9223372036854775806"), 1), QStringLiteral("x9223372036854775807"));
    EXPECT_EQ(incrementTextPattern(QStringLiteral("x99999999999999999999"), 1), QStringLiteral("x99999999999999999999"));
    EXPECT_EQ(incrementTextPattern(QStringLiteral("row ٣"), 1), QStringLiteral("row ٣")) << "only ASCII digits count";
}

TEST(TableCellWrites, SetManyCellsInOneNodeSharingUntouchedChunks) {
    std::vector<TableNode::Row> rows(300, TableNode::Row(2));
    const auto table = std::make_shared<TableNode>(QStringLiteral("tb"), rows);
    const auto changed = table->withCells({{1, 0, QStringLiteral("a")},
                                           {200, 1, QStringLiteral("b")},
                                           {1, 1, QStringLiteral("c")},
                                           {1, 0, QStringLiteral("last wins")},
                                           {300, 0, QStringLiteral("outside")},
                                           {0, 2, QStringLiteral("outside")},
                                           {-1, 0, QStringLiteral("outside")}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->rowCount(), 300);
    EXPECT_EQ(changed->cellAt(1, 0).text(), QStringLiteral("last wins"));
    EXPECT_EQ(changed->cellAt(1, 1).text(), QStringLiteral("c"));
    EXPECT_EQ(changed->cellAt(200, 1).text(), QStringLiteral("b"));
    EXPECT_EQ(changed->cellAt(0, 0).text(), QString());
    EXPECT_TRUE(changed->sharesRowWith(*table, 0));
    EXPECT_TRUE(changed->sharesRowWith(*table, 100)) << "a chunk without writes is shared";
    EXPECT_FALSE(changed->sharesRowWith(*table, 1));
    EXPECT_EQ(table->cellAt(1, 0).text(), QString()) << "the old node is left as it was";
    EXPECT_FALSE(table->withCells({{300, 0, QStringLiteral("x")}})) << "nothing inside: no new node";
}

} // namespace
