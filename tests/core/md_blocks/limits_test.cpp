// Inputs at and past the limits stay bounded in time and output, and say what was cut.
#include "md_test_support.h"

#include <QElapsedTimer>

namespace zd::mdblocks {
namespace {

// Generous for an unoptimised build; a scan that is quadratic in the input misses it by far.
constexpr qint64 kBoundMs = 20000;

TEST(Limits, OverlongInputIsCutAndSaysSo) {
    const QString md = QString(InputSanitizer::maxContentLength() + 10, u'a');
    QElapsedTimer t;
    t.start();
    const MarkdownBlocksResult r = MarkdownToBlocks::convert(md);
    EXPECT_LT(t.elapsed(), kBoundMs);
    EXPECT_TRUE(r.contentTruncated);
    EXPECT_EQ(r.warnings, QStringList{QStringLiteral("Content truncated to 8M characters")});
    EXPECT_TRUE(r.responseWarnings().contains(QStringLiteral("content_truncated: content exceeded the size limit and was cut off")));
    ASSERT_EQ(r.root.size(), 1);
    EXPECT_EQ(r.blocks.at(r.root[0])["content"]["text"].get<std::string>().size(), std::size_t(InputSanitizer::maxContentLength()));

    MarkdownToBlocks::Options off;
    off.applyInputLimits = false;
    const MarkdownBlocksResult whole = MarkdownToBlocks::convert(md, off);
    EXPECT_FALSE(whole.contentTruncated);
    EXPECT_EQ(whole.blocks.at(whole.root[0])["content"]["text"].get<std::string>().size(), std::size_t(md.size()));
}

TEST(Limits, UnclosedTableTagsScanLinearly) {
    QString md;
    for (int i = 0; i < 100000; ++i)
        md += QStringLiteral("<table x=\"1\"> cell </tablet> ");
    md += QStringLiteral("\n\n<table><tr><td>late</td></tr>");
    QElapsedTimer t;
    t.start();
    const auto [text, map] = MarkdownToBlocks::preProcessHtmlTables(md, nullptr);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(text, md);
    EXPECT_TRUE(map.isEmpty());
    const MarkdownBlocksResult r = MarkdownToBlocks::convert(md);
    EXPECT_LT(t.elapsed(), kBoundMs);
    EXPECT_FALSE(r.root.isEmpty());
}

TEST(Limits, DeepNestingStaysBounded) {
    struct Case {
        const char *name;
        QString md;
    };
    const std::vector<Case> cases = {
        {"quotes", QString(5000, u'>') + QStringLiteral(" deep")},
        {"lists", [] {
             QString s;
             for (int i = 0; i < 3000; ++i)
                 s += QString(i * 2, u' ') + QStringLiteral("- item\n");
             return s;
         }()},
        {"emphasis", QString(20000, u'*') + u'a' + QString(20000, u'*')},
        {"links", QString(20000, u'[') + u'a' + QString(20000, u']') + QStringLiteral("(https://x)")},
        {"markers", QStringLiteral("{qx-u}").repeated(3000) + u'a' + QStringLiteral("{/qx-u}").repeated(3000)},
    };
    for (const auto &c : cases) {
        QElapsedTimer t;
        t.start();
        const MarkdownBlocksResult r = MarkdownToBlocks::convert(c.md);
        EXPECT_LT(t.elapsed(), kBoundMs) << c.name;
        EXPECT_FALSE(r.root.isEmpty()) << c.name;
        EXPECT_LE(r.root.size(), MarkdownToBlocks::maxBlocks) << c.name;
    }
}

TEST(Limits, LinesFullOfOpenersStayLinear) {
    struct Case {
        const char *name;
        QString md;
    };
    const std::vector<Case> cases = {
        {"markers", QStringLiteral("{qx-tc:red}a {qx-u}b ").repeated(50000) + QStringLiteral("{/qx-u}")},
        {"wiki", QStringLiteral("[[a ").repeated(100000) + QStringLiteral("\n]]")},
        {"paren math", QStringLiteral("\\(a ").repeated(100000)},
        {"spans", QStringLiteral("<span style=\"color:red\">x <u>y ").repeated(40000)},
    };
    for (const auto &c : cases) {
        QElapsedTimer t;
        t.start();
        MarkdownToBlocks::Options off;
        off.applyInputLimits = false;
        const MarkdownBlocksResult r = MarkdownToBlocks::convert(c.md, off);
        EXPECT_LT(t.elapsed(), 5000) << c.name;
        EXPECT_FALSE(r.root.isEmpty()) << c.name;
    }
}

TEST(Limits, BlockCapWarnsAndFlags) {
    QString md;
    for (int i = 0; i < 10000; ++i)
        md += QStringLiteral("p%1\n\n").arg(i);
    QElapsedTimer t;
    t.start();
    const MarkdownBlocksResult r = MarkdownToBlocks::convert(md);
    EXPECT_LT(t.elapsed(), kBoundMs);
    EXPECT_EQ(r.root.size(), 5000);
    EXPECT_EQ(r.blocks.size(), 5000u);
    EXPECT_EQ(r.blocks.at(r.root.back())["content"]["text"], "p4999");
    EXPECT_EQ(r.warnings, QStringList{QStringLiteral("Truncated 5000 blocks (max 5000)")});
    EXPECT_TRUE(r.blocksTruncated);
    EXPECT_FALSE(r.contentTruncated);
    EXPECT_TRUE(r.responseWarnings().contains(
        QStringLiteral("blocks_truncated: the content had more than 5000 blocks; the rest was cut off")));

    MarkdownToBlocks::Options off;
    off.applyInputLimits = false;
    const MarkdownBlocksResult all = MarkdownToBlocks::convert(md, off);
    EXPECT_EQ(all.root.size(), 10000);
    EXPECT_TRUE(all.warnings.isEmpty());
    EXPECT_TRUE(all.responseWarnings().isEmpty());
}

} // namespace
} // namespace zd::mdblocks
