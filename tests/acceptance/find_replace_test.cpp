// Find and replace in the real application on a real display (Xvfb). A note is written into
// the vault as stored blocks before the application starts; the phase selects a word with
// Shift+arrows, opens the find bar with Ctrl+F, steps with F3 and Shift+F3, replaces one
// match and all of them from the bar's buttons, undoes each in one step from the document,
// tries a bad and a runaway pattern, clicks beside the bar, and replaces all once more; the
// test then reads what the closed application stored.
#include "app_session.h"
#include "stored_vault.h"

#include "core/editor/table_node.h"
#include "main/home/home_page.h"
#include "support/wait_until.h"
#include "views/editor/rich_doc_editor.h"
#include "views/find/find_replace_panel_overlay.h"
#include "views/find/rich_doc_find.h"
#include "views/pane/rich_body.h"
#include "ui/common/frosted_panel.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

RichDocEditor *findEditor(AppSession &s) { return s.body() ? s.body()->editor() : nullptr; }

// Looked up afresh on each call; null means there is no editor or no bar at that moment, which the
// phase uses to see the bar open and close.
FindReplacePanelOverlay *findBar(AppSession &s) {
    RichDocEditor *e = findEditor(s);
    return e ? e->find().bar() : nullptr;
}

QString findBlockText(AppSession &s, const QString &id) {
    RichDocEditor *e = findEditor(s);
    auto *doc = e ? e->state().tryGetDocumentOrNull() : nullptr;
    auto node = doc ? folivane::nodeAs<folivane::TextNode>(doc->getNodeById(id)) : nullptr;
    return node ? node->text().text() : QStringLiteral("<none>");
}

// The cells of the table block `id`, row by row, "<none>" without it.
QString findTableText(AppSession &s, const QString &id) {
    RichDocEditor *e = findEditor(s);
    auto *doc = e ? e->state().tryGetDocumentOrNull() : nullptr;
    auto table = doc ? folivane::nodeAs<TableNode>(doc->getNodeById(id)) : nullptr;
    if (!table)
        return QStringLiteral("<none>");
    // Cells are joined row by row with semicolons: the test's table of one row and two columns
    // reads "plum;apple tart" before any replacement.
    QStringList cells;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->colCount(); ++c)
            cells << table->cell(r, c).text();
    return cells.join(QLatin1Char(';'));
}

// The texts of the first two blocks and the table's cells.
QString findAllTexts(AppSession &s) {
    // One string covers every place that holds a match, so a single comparison shows both what a
    // replacement changed and what it left alone. The long block p2 is not part of it.
    return findBlockText(s, QStringLiteral("p0")) + QLatin1Char('|') + findBlockText(s, QStringLiteral("p1")) + QLatin1Char('|') +
           findTableText(s, QStringLiteral("t1"));
}

QString findSelection(AppSession &s) {
    RichDocEditor *e = findEditor(s);
    const auto sel = e ? e->state().composer()->selection() : std::nullopt;
    // Offsets exist only for text positions. A selection with a table block at either end
    // therefore gives "none", the same as no selection at all.
    if (!sel || !sel->base().nodePosition().isText() || !sel->extent().nodePosition().isText())
        return QStringLiteral("none");
    // The form is block:base-extent, as in "p0:0-5". Only the base's block is named, so a
    // selection reaching into another block would still show just the first id.
    return QStringLiteral("%1:%2-%3")
        .arg(sel->base().nodeId())
        .arg(sel->base().nodePosition().asText().offset())
        .arg(sel->extent().nodePosition().asText().offset());
}

void reportCounter(AppSession &s, const QString &tag) {
    FindReplacePanelOverlay *bar = findBar(s);
    AppSession::report(tag, bar ? bar->counterText() : QStringLiteral("<no bar>"));
}

bool waitForBarFocus(AppSession &s) {
    // Keys go to whichever widget has the focus, so the phase must not type before the query field
    // holds it; otherwise the query would be written into the note.
    if (waitUntil([&] { return findBar(s) && findBar(s)->queryField()->hasFocus(); }, 5s))
        return true;
    return s.fail(QStringLiteral("the find bar did not take the keyboard"));
}

// Judges nothing itself: it reports tagged values, and the test below compares them once the
// application has ended. The order is fixed, because each step builds on the selection, query,
// replacement and text left by the one before. An early return skips the closing of the window at
// the end.
void findReplacePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *editor = findEditor(s);
    // The caret at the start of the first block, then "apple" selected with Shift+Right.
    editor->state().composer()->setSelectionWithReason(folivane::DocumentSelection::collapsed(
        folivane::DocumentPosition(QStringLiteral("p0"), folivane::TextNodePosition(0))));
    AppSession::pause(100);
    // Five steps from offset 0 cover the five letters of "apple": the base stays at 0 and the
    // extent reaches 5.
    for (int i = 0; i < 5; ++i)
        s.key(Qt::Key_Right, Qt::ShiftModifier);
    AppSession::report(QStringLiteral("SELECTED"), findSelection(s));
    s.key(Qt::Key_F, Qt::ControlModifier);
    if (!waitForBarFocus(s))
        return;
    FindReplacePanelOverlay *bar = findBar(s);
    AppSession::report(QStringLiteral("QUERY"), bar->queryField()->text());
    // Four matches are expected: two in p0, one in p1 and one in the table's second cell. The
    // selected word is the first of them, hence "1/4".
    reportCounter(s, QStringLiteral("OPENED"));
    AppSession::report(QStringLiteral("TIP_MODE"), bar->modeToggle()->toolTip());
    AppSession::report(QStringLiteral("TIP_NEXT"), bar->nextButton()->toolTip());
    AppSession::report(QStringLiteral("TIP_PREVIOUS"), bar->previousButton()->toolTip());
    AppSession::report(QStringLiteral("TIP_CLOSE"), bar->closeButton()->toolTip());
    s.screenshot(QStringLiteral("1-opened"));

    // From 1/4, four presses of F3 give 2/4, 3/4, 4/4 and, past the end, 1/4. Shift+F3 then wraps
    // the other way to 4/4, which is the match in the table.
    QStringList steps;
    for (int i = 0; i < 4; ++i) {
        s.key(Qt::Key_F3);
        steps << bar->counterText();
    }
    s.key(Qt::Key_F3, Qt::ShiftModifier);
    steps << bar->counterText();
    AppSession::report(QStringLiteral("STEPS"), steps.join(QLatin1Char(' ')));
    AppSession::report(QStringLiteral("STEPPED_SELECTION"), findSelection(s));

    // Replace mode from the bar; the replacement typed into its field.
    s.key(Qt::Key_H, Qt::ControlModifier);
    // The replacement field sits in this row, so the row has to be visible before the click below
    // can hit it.
    if (!waitUntil([&] { return bar->replaceRow()->isVisible(); }, 5s)) {
        s.fail(QStringLiteral("Ctrl+H did not show the replace row"));
        return;
    }
    AppSession::report(QStringLiteral("TIP_MODE_REPLACING"), bar->modeToggle()->toolTip());
    // The click moves the keyboard out of the query field; without it "pear" would overwrite or
    // extend the query instead of becoming the replacement.
    if (!s.click(bar->replaceField(), QStringLiteral("the replacement field")))
        return;
    s.type(QStringLiteral("pear"));
    s.key(Qt::Key_F3, Qt::ShiftModifier); // back to the last match, in the table's cell
    AppSession::report(QStringLiteral("AT_TABLE"), bar->counterText());
    // Replace works on the current match alone. With the counter at 4/4 that is the table's cell,
    // so "apple tart" becomes "pear tart" while both paragraphs stay as they were.
    s.click(bar->replaceButton(), QStringLiteral("Replace"));
    AppSession::report(QStringLiteral("REPLACED_ONE"), findAllTexts(s));
    reportCounter(s, QStringLiteral("AFTER_ONE"));
    // Three matches are left for this step, two in p0 and one in p1. The new text does not contain
    // "apple", so the counter falls to 0/0.
    s.click(bar->replaceAllButton(), QStringLiteral("Replace All"));
    AppSession::report(QStringLiteral("REPLACED_ALL"), findAllTexts(s));
    reportCounter(s, QStringLiteral("AFTER_ALL"));
    s.screenshot(QStringLiteral("2-replaced"));

    // Escape closes the bar and gives the keyboard back; each undo takes one replacement back.
    s.key(Qt::Key_Escape);
    // The condition before the question mark is the whole "or": "yes" needs both the bar gone and
    // the editor's own visibility flag cleared.
    AppSession::report(QStringLiteral("CLOSED"), findBar(s) || editor->state().find().findPanelVisible ? QStringLiteral("no") : QStringLiteral("yes"));
    AppSession::pause(300);
    // Undo runs newest first. This press takes back the three replacements made together and
    // leaves "pear tart" in the table; the second press restores "apple tart".
    s.key(Qt::Key_Z, Qt::ControlModifier);
    AppSession::report(QStringLiteral("UNDO_ALL"), findAllTexts(s));
    s.key(Qt::Key_Z, Qt::ControlModifier);
    AppSession::report(QStringLiteral("UNDO_ONE"), findAllTexts(s));

    // A bad pattern, then a runaway one over the long block.
    s.key(Qt::Key_F, Qt::ControlModifier);
    if (!waitForBarFocus(s))
        return;
    bar = findBar(s);
    AppSession::report(QStringLiteral("KEPT_QUERY"), bar->queryField()->text());
    s.click(bar->regexChip(), QStringLiteral("the regex chip"));
    // Ctrl+A selects the old query so that typing replaces it. The new pattern opens a group and
    // never closes it, which makes it invalid: an error line and no matches are expected.
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.type(QStringLiteral("(a"));
    reportCounter(s, QStringLiteral("BAD_COUNTER"));
    AppSession::report(QStringLiteral("BAD_ERROR"), bar->errorLines().join(QLatin1Char(' ')));
    s.screenshot(QStringLiteral("3-bad-pattern"));
    s.key(Qt::Key_A, Qt::ControlModifier);
    // Nested repetition can split a run of letters in a huge number of ways, and each one fails at
    // the end anchor because p2 ends in "b". The pattern itself is valid, so no error text is
    // expected, only a count of 0/0.
    s.typeText(QStringLiteral("(a+)+$"));
    reportCounter(s, QStringLiteral("RUNAWAY_COUNTER"));
    AppSession::report(QStringLiteral("RUNAWAY_ERROR"), bar->errorLines().join(QLatin1Char(' ')));
    // The second press on the same chip leaves regex mode, so the last search below is for plain
    // text again.
    s.click(bar->regexChip(), QStringLiteral("the regex chip"));

    // A click beside the bar lands in the document.
    folivane::FolivaneView *view = editor->editorView();
    const auto rect = view->documentLayout().getRectForPosition(
        folivane::DocumentPosition(QStringLiteral("p1"), folivane::TextNodePosition(2)));
    if (!rect) {
        s.fail(QStringLiteral("the second block is not laid out"));
        return;
    }
    // The layout answers in document coordinates. They are turned into viewport coordinates and
    // then into window coordinates, because the click is sent to the window.
    const QPoint at = view->viewport()->mapTo(&window, view->documentToViewport(rect->center()).toPoint());
    // Taken in window coordinates too, so the two can be compared. The click proves something only
    // if the point lies outside this box; under the bar it would test the bar instead.
    const QRect barBox(findEditor(s)->find().panel()->mapTo(&window, QPoint(0, 0)), findEditor(s)->find().panel()->size());
    AppSession::report(QStringLiteral("CLICK_OUTSIDE_BAR"), barBox.contains(at) ? QStringLiteral("no") : QStringLiteral("yes"));
    // Sent to the window and not to a widget, so Qt picks the receiver by position. An invisible
    // overlay stretched across the document would catch this click and the caret would not move to
    // p1.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    AppSession::pause(450);
    const auto caret = editor->state().composer()->selection();
    AppSession::report(QStringLiteral("CLICKED_BESIDE"), caret ? caret->extent().nodeId() : QStringLiteral("<none>"));
    AppSession::report(QStringLiteral("DOCUMENT_HAS_KEYBOARD"), editor->inputWidget()->hasFocus() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("BAR_STILL_SHOWN"), findBar(s) && findBar(s)->isVisible() ? QStringLiteral("yes") : QStringLiteral("no"));

    // Replace all once more and leave it for the stored note.
    s.key(Qt::Key_H, Qt::ControlModifier);
    // The bar stayed open while the document took the keyboard, so Ctrl+H has to bring the focus
    // back to the query field before anything is typed.
    if (!waitForBarFocus(s))
        return;
    bar = findBar(s);
    s.key(Qt::Key_A, Qt::ControlModifier);
    // Only the query is typed again, since it still held the runaway pattern. The replacement is
    // expected to have stayed "pear" since it was first entered.
    s.type(QStringLiteral("apple"));
    // Both undos brought every "apple" back, so the count is four again and this Replace All
    // covers the table's cell as well.
    reportCounter(s, QStringLiteral("FINAL_COUNTER"));
    s.click(bar->replaceAllButton(), QStringLiteral("Replace All"));
    AppSession::report(QStringLiteral("FINAL"), findAllTexts(s));
    s.screenshot(QStringLiteral("4-final"));
    closeMainWindow(s, window);
}

// The initializer runs before main, so the phase is known by its name when the application looks
// for it. The name must match the one passed to runApplicationPhase below.
const bool kFindPhases = registerPhase(QStringLiteral("find-replace"), findReplacePhase);

// ---------------------------------------------------------------- the test's side

Json findTextBlock(const std::string &id, const std::string &text) {
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
}

// Each test gets a vault folder named after it and a screenshot folder before its body runs.
// Registration is asserted first, since a phase that is not registered could not be run.
class FindReplace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kFindPhases);
        const QString name = currentTestName();
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Find"), name);
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(FindReplace, FindStepReplaceAndUndoInTheRealProgram) {
    // This list sets the order of the blocks, while the map below only finds them by id. It
    // therefore also sets the order of the matches: p0, p1, then the table.
    const Json root = Json::array({"p0", "p1", "t1", "p2"});
    const Json cell = [](const std::string &text) { return Json{{"text", text}, {"spans", Json::array()}}; }("apple tart");
    const Json other = {{"text", "plum"}, {"spans", Json::array()}};
    const Json table = {{"id", "t1"},
                        {"type", "table"},
                        {"content", {{"rows", 1}, {"cols", 2}, {"cells", Json::array({Json::array({other, cell})})}}},
                        {"attrs", Json::object()}};
    // The 100,000 letters of p2 exist for the runaway pattern. They hold no "apple", so they add
    // nothing to the other counts.
    const Json blocks = {{"p0", findTextBlock("p0", "apple pie and apple jam")},
                         {"p1", findTextBlock("p1", "An apple a day")},
                         {"t1", table},
                         {"p2", findTextBlock("p2", std::string(100000, 'a') + "b")}};
    openVaultService(m_vault);
    const StoredNote note = createStoredNote(QStringLiteral("Find"), root, blocks, Json::object());
    // Closed before the launch, so that the test no longer has the vault open while the
    // application works on it.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    PhaseRunOptions options;
    options.timeout = std::chrono::seconds(240);
    const PhaseRun r = runApplicationPhase(QStringLiteral("find-replace"), {QStringLiteral("note=") + note.file}, m_shots, options);
    // Asserted first: a phase that stopped early leaves later values unreported, and comparing
    // those would only bury the real cause. The checks after it go on past a mismatch, so one run
    // shows them all.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("SELECTED"), "p0:0-5") << r.all();
    EXPECT_EQ(r.value("QUERY"), "apple") << "Ctrl+F presets the selected text\n" << r.all();
    EXPECT_EQ(r.value("OPENED"), "1/4") << r.all();
    EXPECT_EQ(r.value("TIP_MODE"), "Replace (Ctrl+H)") << r.all();
    EXPECT_EQ(r.value("TIP_NEXT"), "Next (F3)") << r.all();
    EXPECT_EQ(r.value("TIP_PREVIOUS"), "Previous (Shift+F3)") << r.all();
    EXPECT_EQ(r.value("TIP_CLOSE"), "Close (Esc)") << r.all();
    EXPECT_EQ(r.value("STEPS"), "2/4 3/4 4/4 1/4 4/4") << "F3 and Shift+F3 wrap\n" << r.all();
    EXPECT_EQ(r.value("STEPPED_SELECTION"), "none") << "a table match selects the whole table block\n" << r.all();
    EXPECT_EQ(r.value("TIP_MODE_REPLACING"), "Find (Ctrl+F)") << r.all();
    EXPECT_EQ(r.value("AT_TABLE"), "4/4") << r.all();
    EXPECT_EQ(r.value("REPLACED_ONE"), "apple pie and apple jam|An apple a day|plum;pear tart") << r.all();
    EXPECT_EQ(r.value("AFTER_ONE"), "3/3") << "the same index, limited to the last match\n" << r.all();
    EXPECT_EQ(r.value("REPLACED_ALL"), "pear pie and pear jam|An pear a day|plum;pear tart") << r.all();
    EXPECT_EQ(r.value("AFTER_ALL"), "0/0") << r.all();
    EXPECT_EQ(r.value("CLOSED"), "yes") << r.all();
    EXPECT_EQ(r.value("UNDO_ALL"), "apple pie and apple jam|An apple a day|plum;pear tart") << "Replace All is one undo step\n" << r.all();
    EXPECT_EQ(r.value("UNDO_ONE"), "apple pie and apple jam|An apple a day|plum;apple tart") << "Replace is one undo step\n" << r.all();
    EXPECT_EQ(r.value("KEPT_QUERY"), "apple") << r.all();
    EXPECT_EQ(r.value("BAD_COUNTER"), "0/0") << r.all();
    // Only the prefix is compared, because the rest is the wording of the regex engine.
    EXPECT_TRUE(r.value("BAD_ERROR").startsWith("Regex error: ")) << r.all();
    EXPECT_EQ(r.value("RUNAWAY_COUNTER"), "0/0") << "the match limit ends the runaway pattern as no match\n" << r.all();
    EXPECT_EQ(r.value("RUNAWAY_ERROR"), "") << r.all();
    EXPECT_EQ(r.value("CLICK_OUTSIDE_BAR"), "yes") << r.all();
    EXPECT_EQ(r.value("CLICKED_BESIDE"), "p1") << "a click beside the bar reaches the editor\n" << r.all();
    EXPECT_EQ(r.value("DOCUMENT_HAS_KEYBOARD"), "yes") << r.all();
    EXPECT_EQ(r.value("BAR_STILL_SHOWN"), "yes") << r.all();
    EXPECT_EQ(r.value("FINAL_COUNTER"), "1/4") << r.all();
    EXPECT_EQ(r.value("FINAL"), "pear pie and pear jam|An pear a day|plum;pear tart") << r.all();

    // The stored note holds the last replacement.
    const Json stored = readStoredDocument(m_vault, note.id);
    ASSERT_FALSE(stored.is_null());
    const Json &doc = documentOf(stored);
    std::string dumped = doc.dump();
    EXPECT_NE(dumped.find("pear pie and pear jam"), std::string::npos) << dumped.substr(0, 2000);
    EXPECT_NE(dumped.find("An pear a day"), std::string::npos) << dumped.substr(0, 2000);
    EXPECT_NE(dumped.find("pear tart"), std::string::npos) << dumped.substr(0, 2000);
    // No "apple" may be left anywhere in the stored note, which covers all four places and shows
    // that the undone state was not what got saved. Messages are cut to 2000 characters because p2
    // alone would fill them with 100,000.
    EXPECT_EQ(dumped.find("apple"), std::string::npos) << dumped.substr(0, 2000);
}
