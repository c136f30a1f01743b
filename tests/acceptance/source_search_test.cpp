// The source editor's search bar in the real application on a real display (Xvfb). A note of
// three paragraphs is opened in the Markdown source; Ctrl+F opens the bar, the find text typed
// selects the first match and the counter counts them; the next button steps and wraps; Ctrl+G
// shows the replace row; Replace changes one match, Ctrl+Z takes it back, Replace All changes
// every match; Escape closes the bar and the source has the keyboard again. The source shows on
// ruled paper at the line height of the settings. The closed
// application's stored note holds the replaced words.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_commands.h"
#include "views/pane/pane_source_mode.h"
#include "views/source/markdown_md_interactions.h"
#include "views/source/markdown_source_editor.h"
#include "views/source/source_search.h"
#include "views/source/source_search_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

void sourceSearchPhase(AppSession &s, QWidget &window, const QStringList &args) {
    // The note key must match the "note=" argument that the test below puts on the command line.
    // If the unlock or the opening returns false, the phase ends before any report.
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    EditorPane *pane = s.page()->editorPane();
    AppSettings settings = s.page()->state().settings();
    // The settings are changed on a copy and handed back in one setSettings call, so the mode, the
    // ruling, the paper and the line height arrive together.
    settings.previewMode = QStringLiteral("markdown");
    // On ruled paper at twice the font size per line.
    settings.editorLined = true;
    settings.editorPaperStyle = QStringLiteral("line");
    settings.editorLineHeight = 2.0;
    s.page()->state().setSettings(settings);
    MarkdownSourceEditor *source = pane->sourceMode()->editor();
    // Both conditions matter: ORIGINAL is read from this editor further down, and a source that is
    // visible but not yet filled would give the test a wrong text to measure against.
    if (!waitUntil([&] { return pane->sourceMode()->filled() && source->isVisible(); }, 10s)) {
        s.fail(QStringLiteral("the source editor did not show the note"));
        return;
    }
    // The click has to move the keyboard into the source before Ctrl+F is sent, so the shortcut
    // starts from the editor and not from the note list or another widget.
    if (!s.click(source, QStringLiteral("the source editor")) ||
        !waitUntil([&] { return QApplication::focusWidget() == source; }, 5s)) {
        s.fail(QStringLiteral("the source editor has no keyboard"));
        return;
    }
    // Reported before any edit. The test works out its expected offsets and texts from this
    // string, so it need not know how the note is written out as Markdown.
    AppSession::report(QStringLiteral("ORIGINAL"), source->text());
    AppSession::report(QStringLiteral("LINED"), source->paper().lined ? QStringLiteral("yes") : QStringLiteral("no"));
    // The exact comparison of doubles works because doubling a whole pixel size is exact: 16 gives
    // 32.0. A font sized in points has a pixelSize of -1 and would report "no".
    AppSession::report(QStringLiteral("PITCH_IS_TWICE_THE_SIZE"),
                       source->lineMetrics().lineHeight == 2.0 * source->font().pixelSize() ? QStringLiteral("yes") : QStringLiteral("no"));
    SourceSearchBar *bar = pane->sourceSearch()->bar();
    s.key(Qt::Key_F, Qt::ControlModifier);
    // Visibility alone is not enough. The letters typed next go to whichever widget has the
    // keyboard, so the find text must already hold it.
    if (!waitUntil([&] { return bar->isVisible() && QApplication::focusWidget() == bar->queryField(); }, 5s)) {
        s.fail(QStringLiteral("Ctrl+F did not open the search bar with the keyboard in its find text"));
        return;
    }
    // Read before Ctrl+G is ever pressed, so it shows what Ctrl+F does to the replace row by
    // itself.
    AppSession::report(QStringLiteral("REPLACE_ROW_AFTER_F"), bar->replaceRowShown() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    s.type(QStringLiteral("cat"));
    (void)waitUntil([&] { return bar->counterText() == QStringLiteral("1/3"); }, 5s);
    // The result of the wait above is dropped on purpose of the report: after five seconds the
    // counter is reported as it stands, and the test's comparison then shows the real value
    // instead of a bare timeout.
    AppSession::report(QStringLiteral("COUNTER_TYPED"), bar->counterText());
    AppSession::report(QStringLiteral("SELECTED_TYPED"), source->value().selectedText());
    // The start of the selection is an offset into the source text. The test compares it with the
    // first "cat" found in ORIGINAL.
    AppSession::report(QStringLiteral("SELECTED_AT_TYPED"), QString::number(source->value().start()));
    {
        // The match the search selected brings no selection toolbar.
        MarkdownMdInteractions *chrome = pane->sourceCommands()->interactions();
        // Something that should not appear cannot be waited for, so a toolbar gets a fixed 200 ms
        // in which it could show up before its absence is reported.
        AppSession::pause(200);
        AppSession::report(QStringLiteral("TOOLBAR_AFTER_FIND"), chrome->selectionToolbar() ? QStringLiteral("shown") : QStringLiteral("none"));
    }
    s.screenshot(QStringLiteral("1-find"));
    auto *next = bar->findChild<QToolButton *>(QStringLiteral("sourceFindNext"));
    // The counter goes from 1/3 to 2/3, then 3/3, then back to 1/3. Fewer clicks would not reach
    // the wrap, and a click that fails ends the phase.
    for (int i = 0; i < 3; ++i)
        if (!s.click(next, QStringLiteral("the next button")))
            return;
    // Three steps from the first of three matches wrap round to it.
    AppSession::report(QStringLiteral("COUNTER_WRAPPED"), bar->counterText());
    AppSession::report(QStringLiteral("SELECTED_AT_WRAPPED"), QString::number(source->value().start()));
    // A fourth step leaves the search on 2/3. Ctrl+G below therefore starts away from the first
    // match, and a counter of 1/3 after it proves that the first match was selected anew.
    if (!s.click(next, QStringLiteral("the next button")))
        return;
    AppSession::report(QStringLiteral("COUNTER_NEXT"), bar->counterText());
    // A keyboard that is elsewhere is reported and not treated as a failure of the phase, so the
    // remaining steps still run and the test can judge them too.
    AppSession::report(QStringLiteral("FOCUS_AFTER_NEXT"), waitUntil([&] { return QApplication::focusWidget() == source; }, 5s)
                                                               ? QStringLiteral("source")
                                                               : QStringLiteral("elsewhere"));
    // Ctrl+G from the source: the replace row, and the first match selected again.
    s.key(Qt::Key_G, Qt::ControlModifier);
    if (!waitUntil([&] { return bar->replaceRowShown() && bar->replacementField()->isVisible(); }, 5s)) {
        s.fail(QStringLiteral("Ctrl+G did not show the replace row"));
        return;
    }
    AppSession::report(QStringLiteral("COUNTER_G"), bar->counterText());
    // The click moves the keyboard into the replacement field. Without it "cow" could be typed
    // over the match selected in the source.
    if (!s.click(bar->replacementField(), QStringLiteral("the replacement field")))
        return;
    s.type(QStringLiteral("cow"));
    auto *replaceOne = bar->findChild<QPushButton *>(QStringLiteral("sourceReplaceOne"));
    auto *replaceAll = bar->findChild<QPushButton *>(QStringLiteral("sourceReplaceAll"));
    if (!s.click(replaceOne, QStringLiteral("the Replace button")))
        return;
    // Replace acts on the selected first match. One of three is gone, so the counter is expected
    // to read 1/2, with the search on the next remaining match.
    AppSession::report(QStringLiteral("AFTER_ONE"), source->text());
    AppSession::report(QStringLiteral("COUNTER_ONE"), bar->counterText());
    // Ctrl+Z goes to the widget with the keyboard. Sent while a field of the bar still held it, it
    // would not reach the source, and AFTER_UNDO would say nothing about the source's own history.
    if (!waitUntil([&] { return QApplication::focusWidget() == source; }, 5s)) {
        s.fail(QStringLiteral("the source did not take the keyboard back after Replace"));
        return;
    }
    s.key(Qt::Key_Z, Qt::ControlModifier);
    AppSession::report(QStringLiteral("AFTER_UNDO"), source->text());
    // The undo has brought back all three matches, so Replace All starts from the original text
    // and not from the one that Replace left.
    if (!s.click(replaceAll, QStringLiteral("the Replace All button")))
        return;
    AppSession::report(QStringLiteral("AFTER_ALL"), source->text());
    AppSession::report(QStringLiteral("COUNTER_ALL"), bar->counterText());
    s.screenshot(QStringLiteral("2-replaced"));
    // Puts the keyboard back into the bar, so that Escape is pressed from the find text and the
    // later focus report shows a real move to the source.
    if (!s.click(bar->queryField(), QStringLiteral("the find text")))
        return;
    s.key(Qt::Key_Escape);
    AppSession::report(QStringLiteral("BAR_AFTER_ESCAPE"), bar->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    AppSession::report(QStringLiteral("FOCUS_AFTER_ESCAPE"), waitUntil([&] { return QApplication::focusWidget() == source; }, 5s)
                                                                 ? QStringLiteral("source")
                                                                 : QStringLiteral("elsewhere"));
    AppSession::pause(200);
    s.screenshot(QStringLiteral("3-closed"));
    // The test reads the vault only after this process has ended, so closing the window is the
    // last step and the stored note reflects what the closed application left.
    closeMainWindow(s, window);
}

// Runs while the program's globals are initialised. The child is the same executable started with
// --phase, so it registers the phase under this name before it has to look it up.
const bool kSourceSearchPhases = registerPhase(QStringLiteral("source-search"), sourceSearchPhase);

// ---------------------------------------------------------------- the test's side

class SourceSearchBarRun : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no application is started
    // for a phase that was not registered.
    void SetUp() override {
        ASSERT_TRUE(kSourceSearchPhases);
        const QString name = currentTestName();
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("SourceSearchBar"), name);
    }
    // The vault's folder, made afresh under the test's name. It is used to create the note, to
    // launch the application and to read the note back.
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(SourceSearchBarRun, FindStepsAndReplacesInTheSourceOfTheRealApplication) {
    openVaultService(m_vault);
    // A braced list of plain strings becomes a JSON array, here the order of the paragraphs. The
    // blocks themselves are looked up by these ids.
    const Json root = {"p0", "p1", "p2"};
    Json blocks = Json::object();
    // Three lower-case "cat" and one "Cat". A search that ignored case would count 1/4 where the
    // test expects 1/3.
    const char *texts[] = {"cat one", "two cat", "Cat three cat"};
    for (int i = 0; i < 3; ++i) {
        const std::string id = "p" + std::to_string(i);
        // Braced pairs that begin with a string become JSON objects. The empty spans need
        // Json::array(), because empty braces would become null.
        blocks[id] = {{"id", id}, {"type", "paragraph"}, {"content", {{"text", texts[i]}, {"spans", Json::array()}}}};
    }
    const StoredNote note = createStoredNote(QStringLiteral("Source search"), root, blocks, Json::object());
    // This process lets go of the vault before the application opens the same folder.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("source-search"), {QStringLiteral("note=") + note.file}, m_shots);
    // Failures are checked before the exit code because they name the step that stopped. Both
    // checks end the test, since the values of later steps would be missing.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("LINED"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("PITCH_IS_TWICE_THE_SIZE"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("REPLACE_ROW_AFTER_F"), QStringLiteral("hidden"));
    // Case-sensitive: "Cat" is no match.
    EXPECT_EQ(r.value("COUNTER_TYPED"), QStringLiteral("1/3"));
    EXPECT_EQ(r.value("SELECTED_TYPED"), QStringLiteral("cat"));
    EXPECT_EQ(r.value("TOOLBAR_AFTER_FIND"), QStringLiteral("none"));
    const QString original = r.value("ORIGINAL");
    // Every expectation built from the original text rests on exactly three matches, so a
    // different count stops the test here with the text printed.
    ASSERT_EQ(original.count(QStringLiteral("cat")), 3) << original.toStdString();
    const QString first = QString::number(original.indexOf(QStringLiteral("cat")));
    EXPECT_EQ(r.value("SELECTED_AT_TYPED"), first);
    EXPECT_EQ(r.value("COUNTER_WRAPPED"), QStringLiteral("1/3"));
    EXPECT_EQ(r.value("SELECTED_AT_WRAPPED"), first);
    EXPECT_EQ(r.value("COUNTER_NEXT"), QStringLiteral("2/3"));
    EXPECT_EQ(r.value("FOCUS_AFTER_NEXT"), QStringLiteral("source"));
    EXPECT_EQ(r.value("COUNTER_G"), QStringLiteral("1/3"));
    QString one = original;
    // Builds the expected text by overwriting the three characters at the first match. "cow" is as
    // long as "cat", so the text around it keeps its offsets.
    one.replace(first.toInt(), 3, QStringLiteral("cow"));
    EXPECT_EQ(r.value("AFTER_ONE"), one);
    EXPECT_EQ(r.value("COUNTER_ONE"), QStringLiteral("1/2"));
    EXPECT_EQ(r.value("AFTER_UNDO"), original);
    // QString::replace changes the string it is called on, hence the temporary copy. It is
    // case-sensitive by default, so "Cat" stays here as it must in the editor.
    EXPECT_EQ(r.value("AFTER_ALL"), QString(original).replace(QStringLiteral("cat"), QStringLiteral("cow")));
    EXPECT_EQ(r.value("COUNTER_ALL"), QStringLiteral("0/0"));
    EXPECT_EQ(r.value("BAR_AFTER_ESCAPE"), QStringLiteral("hidden"));
    EXPECT_EQ(r.value("FOCUS_AFTER_ESCAPE"), QStringLiteral("source"));

    // The stored note holds the replaced words.
    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    // Follows the root list to get the paragraphs in page order, and passes over blocks of other
    // types. An extra or missing paragraph makes the comparison below fail as well.
    QStringList stored;
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        if (block.value("type", std::string()) == "paragraph")
            stored << QString::fromStdString(block["content"].value("text", std::string()));
    }
    EXPECT_EQ(stored, (QStringList{QStringLiteral("cow one"), QStringLiteral("two cow"), QStringLiteral("Cat three cow")}))
        << doc.dump();
}
