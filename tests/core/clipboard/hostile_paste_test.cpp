// Hostile clipboard content: large, deep or malformed payloads finish in bounded time and
// leave the document readable.
#include "clipboard_fixture.h"

#include "core/clipboard/html_to_markdown.h"

#include <QElapsedTimer>
#include <QFile>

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

TEST_F(HostilePasteTest, FiveMegabytesOfHtmlWithTablesAndScripts) {
    QByteArray htmlText = "<html><body>";
    int tables = 0;
    while (htmlText.size() < 5 * 1024 * 1024) {
        htmlText += "<script>for(;;){}</script><style>td{}</style><table>";
        for (int r = 0; r < 20; ++r)
            htmlText += "<tr><td colspan=3>cell</td><td rowspan=9999>x</td><td>y</td></tr>";
        htmlText += "</table><p><b>t</b></p>";
        ++tables;
    }
    ASSERT_GE(tables, 1000);
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    clip.set({{QStringLiteral("text/plain"), QByteArray("t")}, {QStringLiteral("text/html"), htmlText}});
    QElapsedTimer timer;
    timer.start();
    ops.handleCtrlVPaste();
    EXPECT_LT(timer.elapsed(), 60'000);
    EXPECT_EQ(ops.lastPasteHandler(), QStringLiteral("HtmlPaste"));
    int tableNodes = 0;
    for (const auto &n : state.getCurrentBodyNodes())
        tableNodes += nodeAs<QXTableNode>(n) ? 1 : 0;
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
    EXPECT_LE(state.getCurrentBodyNodes().size(), size_t(EditorClipboard::kMaxPastedLineNodes + 2));
    EXPECT_TRUE(bodyTexts().join(QLatin1Char('\n')).startsWith(QStringLiteral("head") + big));
}

} // namespace
