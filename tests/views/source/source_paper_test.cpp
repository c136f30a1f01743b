// The source editor's lines and paper, shown headless: every line (a wrapped one too) is the
// style's line height below the one before, a click on a row puts the caret in that row, the
// field takes the style's family (the platform's for the system default), and on lined paper
// ruled lines in the line colour run under the rows across the whole field, moving with the text.
#include "views/source/markdown_source_editor.h"
#include "views/source/source_search_bar.h"

#include "l10n/localization_scope.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

struct PaperFixture : ::testing::Test {
    MarkdownSourceEditor editor;
    void SetUp() override {
        editor.resize(500, 300);
        editor.setColors(Qt::white, Qt::black);
        editor.setTextStyle(sourceTextStyle(16, 2.0, true, std::nullopt));
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }
    // The rows of the field's image, at column x, painted in (near) pure red.
    QList<int> redRows(const QImage &image, int x) {
        QList<int> rows;
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 120 && c.blue() < 120)
                rows.append(y);
        }
        return rows;
    }
};

TEST_F(PaperFixture, EveryLineIsOneLineHeightBelowTheLastAndClicksFindTheirRow) {
    EXPECT_EQ(editor.lineMetrics().lineHeight, 32);
    editor.loadText(QStringLiteral("first\nsecond\n") + QString(200, QLatin1Char('w')) + QStringLiteral(" end\nlast"));
    const auto top = [&](int position) {
        QTextCursor c(editor.document());
        c.setPosition(position);
        return editor.cursorRect(c).top();
    };
    const QString text = editor.text();
    const int wrapped = int(text.indexOf(QLatin1Char('w')));
    ASSERT_GT(editor.document()->findBlock(wrapped).layout()->lineCount(), 1);
    EXPECT_EQ(top(6) - top(0), 32);
    EXPECT_EQ(top(wrapped) - top(6), 32);
    const int wrappedEnd = int(text.indexOf(QStringLiteral(" end")));
    const int wrappedLines = editor.document()->findBlock(wrapped).layout()->lineCount();
    EXPECT_EQ(top(wrappedEnd) - top(wrapped), 32 * (wrappedLines - 1));
    const int last = int(text.indexOf(QStringLiteral("last")));
    EXPECT_EQ(top(last) - top(wrapped), 32 * wrappedLines);

    // A click on the second row, low in its line box, puts the caret there.
    const QRect second = editor.cursorRect(QTextCursor(editor.document()->findBlockByNumber(1)));
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, QPoint(second.left() + 2, second.top() + 28));
    EXPECT_EQ(editor.textCursor().blockNumber(), 1);
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, QPoint(second.left() + 2, second.top() + 33));
    EXPECT_EQ(editor.textCursor().blockNumber(), 2);
}

TEST_F(PaperFixture, TheCaretScrolledIntoViewKeepsRoomBelowIt) {
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("row %1").arg(i);
    editor.loadText(lines.join(QLatin1Char('\n')));
    editor.resize(500, 800);
    editor.setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor.hasFocus(); }));
    const int view = editor.viewport()->height();
    ASSERT_GT(view, MarkdownSourceEditor::kCaretScrollPadding + 100);
    // Down until the view has to follow the caret.
    int presses = 0;
    while (editor.verticalScrollBar()->value() == 0 && presses < 100) {
        QTest::keyClick(&editor, Qt::Key_Down);
        ++presses;
    }
    ASSERT_GT(editor.verticalScrollBar()->value(), 0);
    const QRect caret = editor.cursorRect();
    EXPECT_LE(caret.bottom() + MarkdownSourceEditor::kCaretScrollPadding, view);
    EXPECT_GT(caret.bottom() + MarkdownSourceEditor::kCaretScrollPadding + editor.lineMetrics().lineHeight, view);
    // Typing in a row the view shows moves nothing.
    const int shown = editor.verticalScrollBar()->value();
    QTest::keyClicks(&editor, QStringLiteral("x"));
    EXPECT_EQ(editor.verticalScrollBar()->value(), shown);

    // A view lower than the room: the caret stays in view.
    editor.resize(500, 300);
    QTest::keyClick(&editor, Qt::Key_Home, Qt::ControlModifier);
    while (editor.verticalScrollBar()->value() == 0 && presses < 300) {
        QTest::keyClick(&editor, Qt::Key_Down);
        ++presses;
    }
    EXPECT_GE(editor.cursorRect().top(), 0);
    EXPECT_LE(editor.cursorRect().bottom(), editor.viewport()->height());
    // At the end of the text the view cannot go on: the caret shows at the bottom.
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(editor.verticalScrollBar()->value(), editor.verticalScrollBar()->maximum());
    EXPECT_LE(editor.cursorRect().bottom(), editor.viewport()->height());
}

TEST_F(PaperFixture, TheCaretIsTwoWideInThePrimaryColour) {
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    QPalette p = editor.palette();
    p.setColor(QPalette::Highlight, QColor(0, 0, 255));
    editor.setPalette(p);
    editor.loadText(QStringLiteral("ab\n\ncd"));
    QTextCursor c(editor.document()->findBlockByNumber(1));
    editor.setTextCursor(c);
    editor.activateWindow();
    editor.setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor.hasFocus(); }));
    const QRect at = editor.cursorRect();
    const auto blueAt = [&](int x) {
        const QImage image = editor.viewport()->grab().toImage();
        const QColor pixel = image.pixelColor(x, at.center().y());
        return pixel.blue() > 200 && pixel.red() < 80 && pixel.green() < 80;
    };
    EXPECT_TRUE(blueAt(at.left()));
    EXPECT_TRUE(blueAt(at.left() + 1));
    EXPECT_FALSE(blueAt(at.left() + 3));
    // No caret in a field that takes no typing.
    editor.setReadOnly(true);
    EXPECT_FALSE(blueAt(at.left()));
    QApplication::setCursorFlashTime(flash);
}

TEST_F(PaperFixture, TheFieldTakesTheStylesFamilyOrThePlatformsForTheSystemDefault) {
    editor.setTextStyle(sourceTextStyle(16, 1.5, true, QStringLiteral("DejaVu Serif")));
    EXPECT_EQ(editor.font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(editor.font().pixelSize(), 16);
    editor.setTextStyle(sourceTextStyle(20, 1.5, false, QStringLiteral("System Default")));
    EXPECT_EQ(editor.font().family(), QFont().family());
    EXPECT_EQ(editor.font().pixelSize(), 20);
    EXPECT_TRUE(editor.textStyle().fontFeatures.isEmpty());
    EXPECT_EQ(editor.lineMetrics().lineHeight, 30);
}

TEST_F(PaperFixture, LinedPaperRulesTheRowsAcrossTheFieldAndTheyMoveWithTheText) {
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("line %1").arg(i);
    editor.loadText(lines.join(QLatin1Char('\n')));
    // Without ruled lines nothing red shows.
    editor.setPaper({QStringLiteral("blank"), QStringLiteral("#FF0000"), QStringLiteral("solid"), false});
    EXPECT_TRUE(redRows(editor.grab().toImage(), 10).isEmpty());

    editor.setPaper({QStringLiteral("blank"), QStringLiteral("#FF0000"), QStringLiteral("solid"), true});
    const QImage image = editor.grab().toImage();
    // In the margin left of the text and across the text's own view.
    const QList<int> margin = redRows(image, 10);
    ASSERT_GE(margin.size(), 5);
    EXPECT_EQ(redRows(image, 300), margin);
    const double pitch = editor.lineMetrics().lineHeight;
    for (qsizetype i = 1; i < margin.size(); ++i)
        EXPECT_NEAR(margin[i] - margin[i - 1], pitch, 1.0);
    // The first rule runs under the first row: its baseline's distance below the text's top.
    const int textTop = editor.viewport()->y();
    EXPECT_NEAR(margin.first(), textTop + editor.lineMetrics().baseline, 1.0);
    const QRect firstRow = editor.cursorRect(QTextCursor(editor.document()));
    EXPECT_GT(margin.first(), textTop + firstRow.top() + QFontMetrics(editor.font()).ascent() - 1);
    EXPECT_LT(margin.first(), textTop + firstRow.top() + pitch);

    // Scrolled by three rows, the text and the rules are three rows further up: the rows under
    // the text stay where they were, and the row scrolled past shows in the margin above it.
    editor.verticalScrollBar()->setValue(3);
    EXPECT_EQ(editor.scrolledBy(), 3 * pitch);
    const QList<int> scrolled = redRows(editor.grab().toImage(), 10);
    ASSERT_EQ(scrolled.size(), margin.size() + 1);
    EXPECT_NEAR(scrolled.first(), margin.first() - pitch, 1.0);
    EXPECT_EQ(scrolled.mid(1), margin);
    EXPECT_EQ(editor.cursorForPosition(QPoint(4, 4)).blockNumber(), 3);

    // Grid paper draws its own grid, no ruled rows under the text.
    editor.verticalScrollBar()->setValue(0);
    editor.setPaper({QStringLiteral("grid"), QStringLiteral("#FF0000"), QStringLiteral("solid"), true});
    const QList<int> grid = redRows(editor.grab().toImage(), 10);
    EXPECT_FALSE(grid.contains(int(std::lround(textTop + editor.lineMetrics().baseline))));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The hint of an empty source and the search bar's words follow the interface language; French
// shows English.
TEST(SourceWordsTest, TheHintAndTheSearchBarSpeakTheInterfaceLanguage) {
    struct Case {
        const char *locale;
        const char *hint;
        const char *replaceAll;
    };
    for (const Case &c : {Case{"en", "Start writing...", "Replace All"}, Case{"de", "Schreib los...", "Alle ersetzen"},
                          Case{"fr", "Start writing...", "Replace All"},
                          Case{"zh", "\xE5\xBC\x80\xE5\xA7\x8B\xE4\xB9\xA6\xE5\x86\x99...", "\xE6\x9B\xBF\xE6\x8D\xA2\xE5\x85\xA8\xE9\x83\xA8"}}) {
        QObject root;
        auto *scope = new LocalizationScope(&root);
        scope->load(QLocale(QString::fromLatin1(c.locale)));
        S::init(&root);
        MarkdownSourceEditor editor;
        SourceSearchBar bar;
        EXPECT_EQ(editor.placeholderText(), QString::fromUtf8(c.hint)) << c.locale;
        EXPECT_EQ(bar.findChild<QPushButton *>(QStringLiteral("sourceReplaceAll"))->text(), QString::fromUtf8(c.replaceAll)) << c.locale;
        S::resetForTesting();
    }
}

} // namespace
} // namespace zd
