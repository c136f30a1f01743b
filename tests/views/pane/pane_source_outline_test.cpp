// The pane in source mode takes the note's title and its outline from the source text, driven
// with real keys: typing a first line "# Title" renames the note (the page hears of it), a later
// heading or a "##" line does not; the outline lists the source's headings at their source
// offsets once typing pauses, and keeps them while the source reaches the rich document. The
// source editor sets its text and paper from the editor settings: line height, ligatures,
// family, ruled lines.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_mode.h"
#include "views/source/markdown_source_editor.h"

#include "services/saving/pane_save_road.h"
#include "support/wait_until.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

class PaneSourceOutlineTest : public test::PaneWindowTest {
protected:
    PaneSourceOutlineTest() : PaneWindowTest(QStringLiteral("Kept title")) {}
    MarkdownSourceEditor *source() { return m_pane->sourceMode()->editor(); }
    bool open(EditorPaneInputs inputs) {
        inputs.settings.previewMode = QStringLiteral("markdown");
        if (!openPane(std::move(inputs)))
            return false;
        return waitUntil([&] { return m_pane->sourceMode()->filled() && source()->isVisible(); }, 10s);
    }
    void typeAt(int position, const QString &text) {
        source()->setFocus();
        QTextCursor c = source()->textCursor();
        c.setPosition(position);
        source()->setTextCursor(c);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(source(), Qt::Key_Return);
            QTest::keyClicks(source(), lines.at(i));
        }
    }
};

TEST_F(PaneSourceOutlineTest, AFirstLineHeadingTypedInTheSourceRenamesTheNote) {
    QList<std::pair<QString, QString>> renames;
    EditorPaneInputs inputs;
    inputs.onRenameNote = [&renames](const QString &previous, const QString &next) { renames.append({previous, next}); };
    ASSERT_TRUE(open(std::move(inputs)));
    const QString before = m_note.entry->title();

    // A heading further down, or a first line of "##", names nothing.
    typeAt(0, QStringLiteral("words\n# Not a title\n"));
    typeAt(0, QStringLiteral("## Two marks\n"));
    EXPECT_EQ(m_note.entry->title(), before);
    EXPECT_TRUE(renames.isEmpty());

    // A first line of one "#" does, as it is typed.
    typeAt(0, QStringLiteral("# Fresh name\n"));
    EXPECT_EQ(m_note.entry->title(), QStringLiteral("Fresh name"));
    ASSERT_FALSE(renames.isEmpty());
    EXPECT_EQ(renames.first().first.toStdString(), before.toStdString());
    EXPECT_EQ(renames.last().second, QStringLiteral("Fresh name"));
    EXPECT_TRUE(m_note.entry->dirty());
}

TEST_F(PaneSourceOutlineTest, TheOutlineListsTheSourceHeadingsAtTheirSourceOffsets) {
    ASSERT_TRUE(open(EditorPaneInputs()));
    source()->setFocus();
    source()->selectAll();
    QTest::keyClick(source(), Qt::Key_Delete);
    ASSERT_TRUE(source()->text().isEmpty());
    const QString text = QStringLiteral("# Alpha\n\nsome words before\n\n## Beta\n\ntail");
    typeAt(0, text);
    ASSERT_EQ(source()->text().toStdString(), text.toStdString());
    const QList<OutlineItem> expected{{1, QStringLiteral("Alpha"), 0}, {2, QStringLiteral("Beta"), int(text.indexOf(QStringLiteral("## Beta")))}};
    ASSERT_TRUE(waitUntil([&] { return m_pane->saveRoad().outline.headings == expected; }));

    // The source reaches the rich document (its emissions would count offsets their own way):
    // the outline stays the source's.
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    ASSERT_FALSE(m_pane->sourceMode()->pendingEdits());
    EXPECT_EQ(m_pane->saveRoad().outline.headings, expected);

    // Typing on moves the offsets once it pauses.
    typeAt(0, QStringLiteral("intro\n"));
    const QList<OutlineItem> moved{{1, QStringLiteral("Alpha"), 6},
                                   {2, QStringLiteral("Beta"), int(source()->text().indexOf(QStringLiteral("## Beta")))}};
    ASSERT_TRUE(waitUntil([&] { return m_pane->saveRoad().outline.headings == moved; }));
}

TEST_F(PaneSourceOutlineTest, TheSourceTakesLineHeightLigaturesFamilyAndRuledPaperFromTheSettings) {
    EditorPaneInputs inputs;
    inputs.settings.editorFontSize = 20;
    inputs.settings.editorLineHeight = 2.0;
    inputs.settings.editorLigatures = false;
    inputs.settings.editorFontFamily = QStringLiteral("Systemstandard");
    inputs.settings.editorLined = true;
    inputs.settings.editorPaperStyle = QStringLiteral("line");
    inputs.settings.editorLineColorHex = QStringLiteral("#FF0000");
    inputs.settings.editorLineStyle = QStringLiteral("dashed");
    AppSettings later = inputs.settings;
    ASSERT_TRUE(open(std::move(inputs)));
    EXPECT_EQ(source()->lineMetrics().lineHeight, 40);
    EXPECT_TRUE(source()->textStyle().fontFeatures.isEmpty());
    EXPECT_EQ(source()->font().family(), QFont().family());
    EXPECT_EQ(source()->font().pixelSize(), 20);
    const MarkdownSourceEditor::Paper lined{QStringLiteral("line"), QStringLiteral("#FF0000"), QStringLiteral("dashed"), true};
    EXPECT_EQ(source()->paper(), lined);

    later.previewMode = QStringLiteral("markdown");
    later.editorLigatures = true;
    later.editorLineHeight = 1.5;
    later.editorLined = false;
    later.editorFontFamily = QStringLiteral("DejaVu Sans Mono");
    m_pane->setSettings(later);
    EXPECT_EQ(source()->textStyle().fontFeatures, (QStringList{QStringLiteral("liga"), QStringLiteral("calt")}));
    EXPECT_EQ(source()->lineMetrics().lineHeight, 30);
    EXPECT_FALSE(source()->paper().lined);
    EXPECT_EQ(source()->font().family(), QStringLiteral("DejaVu Sans Mono"));
}

} // namespace
} // namespace zd
