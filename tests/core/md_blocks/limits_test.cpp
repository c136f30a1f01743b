// Inputs at and past the limits stay bounded in time and output, and say what was cut.
//
// No test here has a time limit of its own: the test build is unoptimised and may share a small
// machine with other tests, so a limit either fails there or is too loose to mean anything. A
// hostile input is timed against the same code on an input of the same shape a known factor
// shorter, in the same run: a slow or busy machine slows both alike. A pass that is linear in
// its input takes about that factor as long; a quadratic one takes the factor squared.
#include "md_test_support.h"

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

namespace zd::mdblocks {
namespace {

struct Growth {
    qint64 smallNs = 0;
    qint64 largeNs = 0;
    // How many times longer the large input is.
    double factor = 1;
};

template <typename Run> struct TimedGrowth {
    Growth growth;
    // What the run made of the large input.
    std::optional<std::invoke_result_t<Run &, const QString &>> large;
};

// Runs `run` on both inputs, interleaved, and keeps the fastest time of each: a moment in which
// the machine was busy elsewhere slows one run, not the best of them.
template <typename Run> TimedGrowth<Run> timeGrowth(const QString &small, const QString &large, Run run) {
    TimedGrowth<Run> out;
    out.growth.factor = double(large.size()) / double(std::max<qsizetype>(small.size(), 1));
    qint64 fastestSmall = std::numeric_limits<qint64>::max();
    qint64 fastestLarge = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        (void)run(small);
        fastestSmall = std::min(fastestSmall, t.nsecsElapsed());
        if (round == 2)
            break; // the small input is the cheap one; a third large run adds little
        t.restart();
        out.large.emplace(run(large));
        fastestLarge = std::min(fastestLarge, t.nsecsElapsed());
    }
    out.growth.smallNs = fastestSmall;
    out.growth.largeNs = fastestLarge;
    return out;
}

// Linear growth is about `factor`, quadratic `factor` squared; with factors of 8 to 10 the bound
// sits far enough above linear for a noisy machine and far below quadratic.
::testing::AssertionResult growsLinearly(const Growth &g) {
    const double ratio = double(g.largeNs) / double(std::max<qint64>(g.smallNs, 1));
    const double bound = 4 * g.factor;
    if (ratio < bound)
        return ::testing::AssertionSuccess();
    auto oneDecimal = [](double v) { return QString::number(v, 'f', 1).toStdString(); };
    return ::testing::AssertionFailure() << "an input " << oneDecimal(g.factor) << " times as long took "
                                         << oneDecimal(ratio) << " times as long (" << g.smallNs / 1'000'000
                                         << " ms against " << g.largeNs / 1'000'000 << " ms); linear would be about "
                                         << oneDecimal(g.factor) << ", the bound is " << oneDecimal(bound);
}

MarkdownBlocksResult convertUnlimited(const QString &md) {
    MarkdownToBlocks::Options off;
    off.applyInputLimits = false;
    return MarkdownToBlocks::convert(md, off);
}

TEST(Limits, OverlongInputIsCutAndSaysSo) {
    const QString md = QString(InputSanitizer::maxContentLength() + 10, u'a');
    // The cut conversion against a whole conversion of an eighth of the input.
    const QString eighth = md.left(md.size() / 8);
    std::optional<MarkdownBlocksResult> cut;
    const auto timed = timeGrowth(eighth, md, [&](const QString &in) {
        if (&in == &md)
            return MarkdownToBlocks::convert(in);
        return convertUnlimited(in);
    });
    EXPECT_TRUE(growsLinearly(timed.growth));
    ASSERT_TRUE(timed.large);
    const MarkdownBlocksResult &r = *timed.large;
    EXPECT_TRUE(r.contentTruncated);
    EXPECT_EQ(r.warnings, QStringList{QStringLiteral("Content truncated to 8M characters")});
    EXPECT_TRUE(r.responseWarnings().contains(QStringLiteral("content_truncated: content exceeded the size limit and was cut off")));
    ASSERT_EQ(r.root.size(), 1);
    EXPECT_EQ(r.blocks.at(r.root[0])["content"]["text"].get<std::string>().size(), std::size_t(InputSanitizer::maxContentLength()));

    const MarkdownBlocksResult whole = convertUnlimited(md);
    EXPECT_FALSE(whole.contentTruncated);
    EXPECT_EQ(whole.blocks.at(whole.root[0])["content"]["text"].get<std::string>().size(), std::size_t(md.size()));
}

TEST(Limits, UnclosedTableTagsScanLinearly) {
    auto unclosed = [](int n) {
        QString md;
        for (int i = 0; i < n; ++i)
            md += QStringLiteral("<table x=\"1\"> cell </tablet> ");
        md += QStringLiteral("\n\n<table><tr><td>late</td></tr>");
        return md;
    };
    const QString small = unclosed(10000);
    const QString md = unclosed(100000);
    const auto scanned = timeGrowth(small, md, [](const QString &in) { return MarkdownToBlocks::preProcessHtmlTables(in, nullptr); });
    EXPECT_TRUE(growsLinearly(scanned.growth)) << "the table pre-pass";
    ASSERT_TRUE(scanned.large);
    const auto &[text, map] = *scanned.large;
    EXPECT_EQ(text, md);
    EXPECT_TRUE(map.isEmpty());
    const auto converted = timeGrowth(small, md, [](const QString &in) { return MarkdownToBlocks::convert(in); });
    EXPECT_TRUE(growsLinearly(converted.growth)) << "the conversion";
    ASSERT_TRUE(converted.large);
    EXPECT_FALSE(converted.large->root.isEmpty());
}

TEST(Limits, DeepNestingStaysBounded) {
    // Each shape at two depths far past the nesting limits, the second about ten times as long.
    struct Case {
        const char *name;
        std::function<QString(int)> make;
        int smallDepth;
        int largeDepth;
    };
    const std::vector<Case> cases = {
        {"quotes", [](int n) { return QString(n, u'>') + QStringLiteral(" deep"); }, 400'000, 3'200'000},
        // Each item one level deeper than the one before: the text grows with the square of the depth.
        {"lists",
         [](int n) {
             QString s;
             for (int i = 0; i < n; ++i)
                 s += QString(i * 2, u' ') + QStringLiteral("- item\n");
             return s;
         },
         200, 600},
        {"emphasis", [](int n) { return QString(n, u'*') + u'a' + QString(n, u'*'); }, 200'000, 2'000'000},
        {"links", [](int n) { return QString(n, u'[') + u'a' + QString(n, u']') + QStringLiteral("(https://x)"); }, 20'000,
         200'000},
        {"markers",
         [](int n) { return QStringLiteral("{qx-u}").repeated(n) + u'a' + QStringLiteral("{/qx-u}").repeated(n); }, 6'000,
         60'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto timed =
            timeGrowth(c.make(c.smallDepth), c.make(c.largeDepth), [](const QString &in) { return MarkdownToBlocks::convert(in); });
        EXPECT_TRUE(growsLinearly(timed.growth));
        ASSERT_TRUE(timed.large);
        EXPECT_FALSE(timed.large->root.isEmpty());
        EXPECT_LE(timed.large->root.size(), MarkdownToBlocks::maxBlocks);
    }
}

TEST(Limits, LinesFullOfOpenersStayLinear) {
    struct Case {
        const char *name;
        std::function<QString(int)> make;
        int count;
    };
    const std::vector<Case> cases = {
        {"markers", [](int n) { return QStringLiteral("{qx-tc:red}a {qx-u}b ").repeated(n) + QStringLiteral("{/qx-u}"); }, 50000},
        {"wiki", [](int n) { return QStringLiteral("[[a ").repeated(n) + QStringLiteral("\n]]"); }, 100000},
        {"paren math", [](int n) { return QStringLiteral("\\(a ").repeated(n); }, 100000},
        {"spans", [](int n) { return QStringLiteral("<span style=\"color:red\">x <u>y ").repeated(n); }, 40000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto timed = timeGrowth(c.make(c.count / 10), c.make(c.count), convertUnlimited);
        EXPECT_TRUE(growsLinearly(timed.growth));
        ASSERT_TRUE(timed.large);
        EXPECT_FALSE(timed.large->root.isEmpty());
    }
}

TEST(Limits, BlockCapWarnsAndFlags) {
    auto paragraphs = [](int n) {
        QString md;
        for (int i = 0; i < n; ++i)
            md += QStringLiteral("p%1\n\n").arg(i);
        return md;
    };
    // Past the cap against a tenth of the input, below it.
    const QString md = paragraphs(10000);
    const auto timed = timeGrowth(paragraphs(1000), md, [](const QString &in) { return MarkdownToBlocks::convert(in); });
    EXPECT_TRUE(growsLinearly(timed.growth));
    ASSERT_TRUE(timed.large);
    const MarkdownBlocksResult &r = *timed.large;
    EXPECT_EQ(r.root.size(), 5000);
    EXPECT_EQ(r.blocks.size(), 5000u);
    EXPECT_EQ(r.blocks.at(r.root.back())["content"]["text"], "p4999");
    EXPECT_EQ(r.warnings, QStringList{QStringLiteral("Truncated 5000 blocks (max 5000)")});
    EXPECT_TRUE(r.blocksTruncated);
    EXPECT_FALSE(r.contentTruncated);
    EXPECT_TRUE(r.responseWarnings().contains(
        QStringLiteral("blocks_truncated: the content had more than 5000 blocks; the rest was cut off")));

    const MarkdownBlocksResult all = convertUnlimited(md);
    EXPECT_EQ(all.root.size(), 10000);
    EXPECT_TRUE(all.warnings.isEmpty());
    EXPECT_TRUE(all.responseWarnings().isEmpty());
}

} // namespace
} // namespace zd::mdblocks
