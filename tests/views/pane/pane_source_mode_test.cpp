// The pane's Markdown source mode over a vault note, driven with real key events: entering it
// shows the note's Markdown in the source editor, what is typed there reaches the stored note
// through the save chain (a flush, a note switch, a return to rich mode), and the rich body
// shows it again.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"

#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/saving/pane_save_road.h"
#include "support/wait_until.h"
#include "utils/json_util.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

class PaneSourceModeTest : public test::PaneWindowTest {
protected:
    PaneSourceModeTest() : PaneWindowTest(QStringLiteral("Source")) {}

    // The stored document of a note as read from the vault (not from the service's cache).
    QString storedText(const QString &noteId) {
        NoteService::instance().clearPrimaryJsonCache(noteId);
        const std::optional<SharedJson> doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(noteId));
        return doc ? dumpJsonString(doc->get()) : QString();
    }
    static AppSettings sourceSettings() {
        AppSettings s;
        s.previewMode = QStringLiteral("markdown");
        return s;
    }
    MarkdownSourceEditor *source() { return m_pane->sourceMode()->editor(); }
    ::testing::AssertionResult sourceFilled() {
        return waitUntil([&] { return m_pane->sourceMode()->filled() && source()->isVisible(); }, 10s);
    }
    // Types at the end of the source editor (Enter for each line break).
    void typeAtEnd(const QString &text) {
        source()->setFocus();
        QTextCursor c = source()->textCursor();
        c.movePosition(QTextCursor::End);
        source()->setTextCursor(c);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(source(), Qt::Key_Return);
            QTest::keyClicks(source(), lines.at(i));
        }
    }
};

TEST_F(PaneSourceModeTest, TypedSourceReachesTheStoredNoteAcrossModeSwitches) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    EXPECT_FALSE(m_pane->sourceMode()->active());
    EXPECT_FALSE(source()->isVisible());
    m_window->activateWindow();
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }));
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("rich words"));
    ASSERT_TRUE(waitUntil([&] { return m_pane->body()->shownText().contains(QStringLiteral("rich words")); }));

    // Into source mode: the rich body hides and the source shows its Markdown.
    m_pane->setSettings(sourceSettings());
    ASSERT_TRUE(sourceFilled());
    EXPECT_FALSE(m_pane->body()->isVisible());
    EXPECT_TRUE(source()->text().contains(QStringLiteral("rich words"))) << source()->text().toStdString();
    typeAtEnd(QStringLiteral("\n\n## Typed heading\n- first"));
    QTest::keyClick(source(), Qt::Key_Return);
    QTest::keyClicks(source(), QStringLiteral("second"));
    EXPECT_TRUE(source()->text().endsWith(QStringLiteral("- first\n- second")));
    EXPECT_TRUE(m_pane->sourceMode()->pendingEdits());

    // The save chain's flush hands the source over and writes the stored note.
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    const QString noteId = m_note.record.id;
    const QString stored = storedText(noteId);
    EXPECT_TRUE(stored.contains(QStringLiteral("Typed heading"))) << stored.left(600).toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("second")));
    EXPECT_TRUE(stored.contains(QStringLiteral("rich words")));

    // More typing, then back to rich mode: the body shows it and the next flush stores it.
    typeAtEnd(QStringLiteral("\nthird line"));
    AppSettings rich;
    m_pane->setSettings(rich);
    EXPECT_FALSE(source()->isVisible());
    EXPECT_TRUE(m_pane->body()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return m_pane->body()->shownText().contains(QStringLiteral("third line")); }))
        << m_pane->body()->shownText().toStdString();
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    EXPECT_TRUE(storedText(noteId).contains(QStringLiteral("third line")));
}

TEST_F(PaneSourceModeTest, ANoteSwitchRightAfterTypingKeepsTheLeftNotesSource) {
    EditorPaneInputs inputs;
    inputs.settings = sourceSettings();
    ASSERT_TRUE(openPane(std::move(inputs)));
    ASSERT_TRUE(sourceFilled());
    // The source is read-only until it shows the note; now it takes typing.
    EXPECT_FALSE(source()->isReadOnly());
    typeAtEnd(QStringLiteral("left behind"));
    const QString leftId = m_note.record.id;

    EncryptedRepo &repo = FileService::instance().repo();
    const QByteArray mk = deriveMkFromParamsNow(password(), *repo.mkParams());
    auto &creation = NoteCreationService::instance();
    NoteCreationResult other = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, QStringLiteral("Other"), repo.rootPath()));
    QCoro::waitFor(creation.persistToStorage(other, {}));
    // Switched before the typing pause ends: nothing of it may be lost.
    m_pane->switchNote(other.entry);
    ASSERT_TRUE(sourceFilled());
    EXPECT_FALSE(source()->text().contains(QStringLiteral("left behind")));
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_TRUE(storedText(leftId).contains(QStringLiteral("left behind"))) << storedText(leftId).left(600).toStdString();

    // The other note's typing is its own.
    typeAtEnd(QStringLiteral("other words"));
    QCoro::waitFor(m_pane->flushAndWait());
    EXPECT_TRUE(storedText(other.record.id).contains(QStringLiteral("other words")));
    EXPECT_FALSE(storedText(leftId).contains(QStringLiteral("other words")));
}

TEST_F(PaneSourceModeTest, ATypingPauseHandsTheSourceOverWithoutAFlush) {
    EditorPaneInputs inputs;
    inputs.settings = sourceSettings();
    int changed = 0;
    inputs.onChanged = [&changed] { ++changed; };
    ASSERT_TRUE(openPane(std::move(inputs)));
    ASSERT_TRUE(sourceFilled());
    typeAtEnd(QStringLiteral("after a pause"));
    EXPECT_GT(changed, 0);
    ASSERT_TRUE(waitUntil([&] { return !m_pane->sourceMode()->pendingEdits(); }));
    EXPECT_TRUE(m_pane->body()->exportMarkdown().contains(QStringLiteral("after a pause")));
}

TEST_F(PaneSourceModeTest, TheHiddenRichBodyHandsTheKeyboardToTheSource) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    m_window->activateWindow();
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }));
    // Entering the mode while typing in the rich body: the source takes the keyboard.
    m_pane->setSettings(sourceSettings());
    ASSERT_TRUE(sourceFilled());
    EXPECT_EQ(QApplication::focusWidget(), source());
    // The page focuses the note's editor after opening it, as it does after a note switch: the
    // hidden body passes the keyboard on, and keys reach the source.
    m_pane->body()->focusAtEnd();
    EXPECT_EQ(QApplication::focusWidget(), source());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("keys"));
    EXPECT_TRUE(source()->text().contains(QStringLiteral("keys"))) << source()->text().toStdString();
}

TEST_F(PaneSourceModeTest, KeyboardPasteTakesCopiedHtmlAsMarkdownAndIgnoresBlankText) {
    EditorPaneInputs inputs;
    inputs.settings = sourceSettings();
    ASSERT_TRUE(openPane(std::move(inputs)));
    ASSERT_TRUE(sourceFilled());
    struct Case {
        const char *html; // null: no HTML on the clipboard
        const char *text;
        bool selectWord;  // "WORD" selected before pasting, else the caret at the end
        const char *expectedTail;
    };
    const Case cases[] = {
        {"<p>Hello <b>bold</b> world</p>", "Hello bold world", false, "start WORD endHello **bold** world"},
        {"<p>Hello <b>bold</b> world</p>", "Hello bold world", true, "start Hello **bold** world end"},
        {"<p> </p>", "plain words", false, "start WORD endplain words"},
        {nullptr, "line one\nline two", true, "start line one\nline two end"},
        {nullptr, "  \n\t ", false, "start WORD end"},
        {"", " ", true, "start WORD end"},
    };
    for (const Case &c : cases) {
        source()->setValue(SourceTextValue::withCaret(QStringLiteral("start WORD end"), 0));
        QTextCursor cursor = source()->textCursor();
        if (c.selectWord) {
            cursor.setPosition(6);
            cursor.setPosition(10, QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::End);
        }
        source()->setTextCursor(cursor);
        auto *data = new QMimeData;
        if (c.html)
            data->setHtml(QString::fromUtf8(c.html));
        data->setText(QString::fromUtf8(c.text));
        QApplication::clipboard()->setMimeData(data);
        source()->setFocus();
        QTest::keyClick(source(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(source()->text(), QString::fromUtf8(c.expectedTail)) << (c.html ? c.html : "(no html)") << " / " << c.text;
        // The caret sits after what was pasted.
        if (source()->text() != QStringLiteral("start WORD end")) {
            EXPECT_FALSE(source()->textCursor().hasSelection());
        }
    }
    // Shift+Insert pastes the same way.
    source()->setValue(SourceTextValue::withCaret(QString(), 0));
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<h2>Title</h2>"));
    data->setText(QStringLiteral("Title"));
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(source(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("## Title"));
}

TEST_F(PaneSourceModeTest, FontSizeKeysStepByTwoWithinTheirBoundsAndNeedASetter) {
    std::vector<double> told;
    EditorPaneInputs inputs;
    inputs.settings = sourceSettings();
    inputs.onFontSizeChanged = [&told](double size) { told.push_back(size); };
    ASSERT_TRUE(openPane(std::move(inputs)));
    ASSERT_TRUE(sourceFilled());
    struct Case {
        double from;
        Qt::Key key;
        double expected;
    };
    // Larger stops at 64, smaller at 10; a size above 64 only shrinks by two.
    const Case cases[] = {{20, Qt::Key_Equal, 22}, {63, Qt::Key_Equal, 64}, {64, Qt::Key_Plus, 64},
                          {20, Qt::Key_Minus, 18}, {11, Qt::Key_Minus, 10}, {70, Qt::Key_Minus, 68}};
    for (const Case &c : cases) {
        AppSettings settings = sourceSettings();
        settings.editorFontSize = c.from;
        m_pane->setSettings(settings);
        told.clear();
        QTest::keyClick(source(), c.key, Qt::ControlModifier);
        ASSERT_EQ(told.size(), 1u) << c.from;
        EXPECT_EQ(told.front(), c.expected) << c.from;
    }
}

TEST_F(PaneSourceModeTest, FontSizeKeysDoNothingWithoutASetter) {
    EditorPaneInputs inputs;
    inputs.settings = sourceSettings();
    inputs.settings.editorFontSize = 20;
    ASSERT_TRUE(openPane(std::move(inputs)));
    ASSERT_TRUE(sourceFilled());
    const int before = source()->font().pixelSize();
    QTest::keyClick(source(), Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(source(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(source()->font().pixelSize(), before);
}

TEST_F(PaneSourceModeTest, AWindowClosedRightAfterTypingKeepsTheSourceAndBuildsNoView) {
    EditorPaneInputs inputs;
    inputs.settings = sourceSettings();
    ASSERT_TRUE(openPane(std::move(inputs)));
    ASSERT_TRUE(sourceFilled());
    typeAtEnd(QStringLiteral("\ntyped before closing"));
    ASSERT_TRUE(m_pane->sourceMode()->pendingEdits());
    const QString noteId = m_note.record.id;
    // The window goes with the pane in it before the typing pause ended: the pane's teardown
    // hands the source to the note's document without building a view of it.
    delete m_window;
    m_window = nullptr;
    m_pane = nullptr;
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_TRUE(storedText(noteId).contains(QStringLiteral("typed before closing"))) << storedText(noteId).left(600).toStdString();
}

} // namespace
} // namespace zd
