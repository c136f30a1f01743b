// Hostile clipboard content: large, deep or malformed payloads finish in bounded time and
// leave the document readable.
#include "clipboard_fixture.h"

#include "core/clipboard/html_to_markdown.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

using namespace zd;
using namespace zd::test;

namespace {

class HostilePasteTest : public ClipboardFixture {};

// Peak resident memory of this process since the last reset (or its start), in bytes.
qint64 peakResident() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
void resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The paste's time is set against a paste of a tenth of the same HTML, in the same test: a
// slow or busy machine slows both alike. Linear work takes about ten times as long; work that
// grows with the square of the input, a hundred times.
TEST_F(HostilePasteTest, FiveMegabytesOfHtmlWithTablesAndScripts) {
    auto html = [](qsizetype bytes, int &tables) {
        QByteArray htmlText = "<html><body>";
        tables = 0;
        while (htmlText.size() < bytes) {
            htmlText += "<script>for(;;){}</script><style>td{}</style><table>";
            for (int r = 0; r < 20; ++r)
                htmlText += "<tr><td colspan=3>cell</td><td rowspan=9999>x</td><td>y</td></tr>";
            htmlText += "</table><p><b>t</b></p>";
            ++tables;
        }
        return htmlText;
    };
    auto pasteMs = [this](const QByteArray &htmlText) {
        open({QString()});
        caret(QStringLiteral("p0"), 0);
        clip.set({{QStringLiteral("text/plain"), QByteArray("t")}, {QStringLiteral("text/html"), htmlText}});
        QElapsedTimer timer;
        timer.start();
        ops.handleCtrlVPaste();
        return timer.elapsed();
    };
    int tenthTables = 0;
    const QByteArray tenth = html(5 * 1024 * 1024 / 10, tenthTables);
    int tables = 0;
    const QByteArray htmlText = html(5 * 1024 * 1024, tables);
    ASSERT_GE(tables, 1000);
    const qint64 tenthMs = pasteMs(tenth);
    const qint64 wholeMs = pasteMs(htmlText);
    const double factor = double(htmlText.size()) / double(tenth.size());
    EXPECT_LT(double(wholeMs), 4 * factor * double(std::max<qint64>(tenthMs, 1)))
        << "a tenth of the HTML took " << tenthMs << " ms, the whole " << wholeMs << " ms";
    EXPECT_EQ(ops.lastPasteHandler(), QStringLiteral("HtmlPaste"));
    int tableNodes = 0;
    for (const auto &n : state.bodyNodes().getCurrentBodyNodes())
        tableNodes += nodeAs<TableNode>(n) ? 1 : 0;
    EXPECT_EQ(tableNodes, tables);
    EXPECT_FALSE(shapes().contains(QStringLiteral("for(;;)")));
}

TEST_F(HostilePasteTest, DeepNestingAndBrokenMarkup) {
    QString deep;
    for (int i = 0; i < 100'000; ++i)
        deep += QStringLiteral("<div><ul><li><b>");
    deep += QStringLiteral("bottom");
    // Too deep for the HTML road: the paste falls through to the text flavour.
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    clip.set({{QStringLiteral("text/plain"), QByteArray("bottom")}, {QStringLiteral("text/html"), deep.toUtf8()}});
    QElapsedTimer timer;
    timer.start();
    ops.handleCtrlVPaste();
    EXPECT_LT(timer.elapsed(), 10'000);
    EXPECT_TRUE(ops.lastPasteHandler().isEmpty());
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("bottom"));
    // Below the bound the converter's own depth limit reads the innermost part as text.
    QString nested;
    for (int i = 0; i < 600; ++i)
        nested += QStringLiteral("<div><span><b>");
    EXPECT_TRUE(convertHtmlToMarkdownForPaste(nested + QStringLiteral("inner")).contains(QStringLiteral("inner")));
    for (const char *broken : {"<table><tr><td colspan=99999999999", "<<<>>><a href=", "<pre><code>", "\xEF\xBF\xBF<h1>"})
        convertHtmlToMarkdownForPaste(QString::fromUtf8(broken));
}

TEST_F(HostilePasteTest, FiftyMegabytePaste) {
    open({QStringLiteral("head")});
    caret(QStringLiteral("p0"), 4);
    QString big;
    big.reserve(50 * 1024 * 1024);
    const QString line = QStringLiteral("words words words words words words words words words words words\n");
    while (big.size() < 50 * 1024 * 1024)
        big += line;
    clip.setText(big);
    resetPeakResident();
    const qint64 before = peakResident();
    QElapsedTimer timer;
    timer.start();
    ops.handleCtrlVPaste();
    EXPECT_LT(timer.elapsed(), 120'000);
    // 50 MB of UTF-8 is 100 MB of UTF-16: the paste chain reads it, splits it into lines and
    // makes the nodes within a few times that.
    const qint64 growth = peakResident() - before;
    std::printf("50 MB paste: peak resident growth %lld MB\n", growth / (1024 * 1024));
    EXPECT_LT(growth, 600ll * 1024 * 1024);
    // Every word arrived, in order, in a bounded number of nodes.
    EXPECT_LE(state.bodyNodes().getCurrentBodyNodes().size(), size_t(EditorClipboard::kMaxPastedLineNodes + 2));
    EXPECT_TRUE(bodyTexts().join(QLatin1Char('\n')).startsWith(QStringLiteral("head") + big));
}

// The lines of a long paste are cut in runs straight from the text: the same entries as
// splitting every line and joining runs of them, at and around the node limit.
TEST(PastedLines, RunsOfLinesMatchSplittingEveryLine) {
    const qsizetype limit = EditorClipboard::kMaxPastedLineNodes;
    auto reference = [limit](const QString &t) {
        QStringList lines = t.split(QLatin1Char('\n'));
        QStringList rest = lines.mid(1);
        if (rest.size() > limit) {
            const qsizetype per = (rest.size() + limit - 1) / limit;
            QStringList grouped;
            for (qsizetype i = 0; i < rest.size(); i += per)
                grouped << QStringList(rest.mid(i, per)).join(QLatin1Char('\n'));
            rest = grouped;
        }
        return QStringList{lines.first()} + rest;
    };
    auto numbered = [](qsizetype count, const QString &tail) {
        QString t;
        for (qsizetype i = 0; i < count; ++i)
            t += QString::number(i) + QLatin1Char('\n');
        return t + tail;
    };
    const struct {
        const char *name;
        QString text;
    } rows[] = {
        {"one line", QStringLiteral("only")},
        {"a few lines", QStringLiteral("a\nb\n\nc\n")},
        {"at the limit", numbered(limit, QStringLiteral("last"))},
        {"one past the limit", numbered(limit + 1, QStringLiteral("last"))},
        {"ending in a break past the limit", numbered(limit + 7, QString())},
        {"three and a bit times the limit", numbered(3 * limit + 5, QStringLiteral("end"))},
        {"empty lines past the limit", QString(2 * limit + 3, QLatin1Char('\n'))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList got = EditorClipboard::splitPastedLines(row.text);
        const QStringList expected = reference(row.text);
        EXPECT_LE(got.size(), limit + 1);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

} // namespace
