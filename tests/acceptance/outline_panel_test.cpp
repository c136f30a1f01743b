// The outline side panel in the real application on a real display (Xvfb). A note with four
// headings among many paragraphs is written into the vault; a phase opens it as the library
// lists it, opens the side panel (what the toolbar row's outline button calls), clicks the
// last heading's row with the pointer and watches the page scroll to it, then folds the first
// heading with its triangle and everything with the panel's tool button. The test then reads
// the stored note back: the panel changed nothing of it.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "views/chrome/editor_empty_state.h"
#include "views/chrome/outline_panel.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_outline.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

EditorPane *outlineShownPane(QWidget &window) {
    // findChildren also returns hidden panes, so the visible one has to be picked out. With none
    // visible the result is null, which emptyEditorPhase polls on to learn that a note has opened.
    for (auto *pane : window.findChildren<EditorPane *>())
        if (pane->isVisible())
            return pane;
    return nullptr;
}

// Writes each row as depth:text and joins them with a bar, for example "0:Journey|1:Packing". Rows
// hidden by folding are not counted by the list, so one string shows both nesting and fold state.
QString outlineRowTexts(OutlinePanel &panel) {
    QStringList out;
    OutlineListView *list = panel.outlineList();
    for (int i = 0; i < list->rowCount(); ++i)
        out << QString::number(list->row(i).depth) + QLatin1Char(':') + list->row(i).node->item.text;
    return out.join(QLatin1Char('|'));
}

// A click through the window system at a point of the list.
void outlineClickAt(AppSession &s, OutlineListView &list, QPoint inViewport) {
    // The list's own top-level window is used, not the main window, so the click also arrives if
    // the panel lives in a separate window.
    QWidget *top = list.window();
    (void)s.giveKeyboardTo(*top);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, list.viewport()->mapTo(top, inViewport));
    QApplication::processEvents();
}

// Goes through opening, jumping, folding, unfolding and folding everything, in that order, on one
// note. Each stage starts from the state the previous one left, so a new step in between must
// restore what the next one expects.
void outlinePanelPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    EditorPane *pane = outlineShownPane(window);
    if (!pane || !s.body()) {
        s.fail(QStringLiteral("no editor pane"));
        return;
    }
    (void)waitUntil([&] { return pane->saveRoad().outline.headings.size() == 4; }, 20s);
    // Reported even when the wait ran out, so the test shows the number of headings really found.
    AppSession::report(QStringLiteral("HEADINGS"), QString::number(pane->saveRoad().outline.headings.size()));
    pane->outline().toggleOutline();
    OutlinePanel *panel = nullptr;
    // Waiting for all four rows, not just for a visible panel, matters because the jump below
    // clicks row 3, which must exist by then.
    if (!waitUntil([&] { return (panel = pane->outline().panel()) && panel->isVisible() && panel->outlineList()->rowCount() == 4; }, 10s)) {
        s.fail(QStringLiteral("the outline panel did not show its four headings"));
        return;
    }
    AppSession::report(QStringLiteral("DOCKED"), pane->outline().docked() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("ROWS"), outlineRowTexts(*panel));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("1-outline"));
    // An offset the body can't give counts as -1, here and in the wait after the click.
    const double before = s.body()->scrollOffset().value_or(-1);
    AppSession::report(QStringLiteral("SCROLL_BEFORE"), QString::number(before));
    OutlineListView *list = panel->outlineList();
    // Rows count from 0, so row 3 is "Arrival". Three headings and 75 paragraphs stand above it,
    // which makes the jump far longer than the 200 the wait and the test ask for.
    outlineClickAt(s, *list, list->rowRect(3).center() + QPoint(60, 0));
    (void)waitUntil([&] { return s.body()->scrollOffset().value_or(-1) > before + 200; }, 10s);
    AppSession::report(QStringLiteral("SCROLL_AFTER"), QString::number(s.body()->scrollOffset().value_or(-1)));
    s.screenshot(QStringLiteral("2-jumped"));
    // The drawer closes after a jump; open it again for the folding.
    if (!(panel = pane->outline().panel())) {
        // This call toggles, so it is made only when there is no panel; with the panel still open
        // it would close it.
        pane->outline().toggleOutline();
        (void)waitUntil([&] { return (panel = pane->outline().panel()) && panel->isVisible(); }, 10s);
    }
    if (!panel) {
        s.fail(QStringLiteral("the outline panel did not show again"));
        return;
    }
    // A click can close the drawer and destroy the panel. The QPointer then becomes null, so
    // rowsOf gives "<panel closed>" and the checks below can stop instead of using a deleted
    // widget.
    QPointer<OutlinePanel> shown(panel);
    const auto rowsOf = [&] { return shown ? outlineRowTexts(*shown) : QStringLiteral("<panel closed>"); };
    AppSession::pause(200);
    // Folding row 0, "Journey", hides the two level 2 headings under it, leaving
    // "0:Journey|0:Arrival".
    outlineClickAt(s, *shown->outlineList(), shown->outlineList()->toggleRect(0).center());
    AppSession::pause(100);
    AppSession::report(QStringLiteral("ROWS_FOLDED"), rowsOf());
    if (!shown)
        return (void)s.fail(QStringLiteral("the drawer closed on a click inside it"));
    // A second click on the same triangle unfolds "Journey" again, so that the fold-all button is
    // tried on a fully open outline.
    outlineClickAt(s, *shown->outlineList(), shown->outlineList()->toggleRect(0).center());
    AppSession::pause(100);
    if (!shown)
        return (void)s.fail(QStringLiteral("the drawer closed on a click inside it"));
    // The tip is read before the click, while the outline is open and the button is expected to
    // offer "Collapse All".
    AppSession::report(QStringLiteral("FOLD_ALL_TIP"), shown->foldAllButton()->toolTip());
    (void)s.click(shown->foldAllButton(), QStringLiteral("the fold-all button"));
    AppSession::pause(100);
    // The expected rows equal those after the single fold, because "Journey" is the only heading
    // with others beneath it.
    AppSession::report(QStringLiteral("ROWS_ALL_FOLDED"), rowsOf());
    s.screenshot(QStringLiteral("3-folded"));
    closeMainWindow(s, window);
}

// An empty vault: the editor area invites the first note, and its button makes one.
void emptyEditorPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    auto *empty = s.waitForShown<EditorEmptyState>(QStringLiteral("editorEmptyState"), 20s);
    if (!empty)
        return;
    // The variant travels as its integer value, and the test converts its enum constant the same
    // way to compare.
    AppSession::report(QStringLiteral("EMPTY_VARIANT"), QString::number(int(empty->variant())));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("1-empty-vault"));
    auto *create = s.waitForShown<QPushButton>(QStringLiteral("emptyStateCreateFirstNote"), 5s);
    if (!create || !s.click(create, QStringLiteral("Create First Note")))
        return;
    (void)waitUntil([&] { return outlineShownPane(window) != nullptr; }, 20s);
    AppSession::report(QStringLiteral("PANE_AFTER_CREATE"), outlineShownPane(window) ? QStringLiteral("yes") : QStringLiteral("no"));
    // `empty` is a plain pointer used again after the note was made, so this relies on the empty
    // state being hidden and not deleted.
    AppSession::report(QStringLiteral("EMPTY_AFTER_CREATE"), empty->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    s.screenshot(QStringLiteral("2-first-note"));
    closeMainWindow(s, window);
}

// Both phases share one constant. The && registers the second only if the first succeeded, and
// SetUp then fails for either cause.
const bool kOutlinePhases = registerPhase(QStringLiteral("outline-panel"), outlinePanelPhase) &&
                            registerPhase(QStringLiteral("empty-editor"), emptyEditorPhase);

// ---------------------------------------------------------------- the test's side

class OutlinePanelInTheApp : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. Each test gets its own vault
    // folder, so the empty-vault test can't meet the notes of the other.
    void SetUp() override {
        ASSERT_TRUE(kOutlinePhases);
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Outline"), currentTestName());
    }
    QString m_vault;
    QString m_shots;
};

// Builds a block without its id, which `add` fills in. `spans` is an explicit empty array, so it
// is stored as a list even with nothing in it.
Json outlineBlock(const char *type, const std::string &text, Json attrs = Json::object()) {
    return {{"type", type}, {"content", {{"text", text}, {"spans", Json::array()}}}, {"attrs", attrs}};
}

} // namespace

// Writes the note with the vault open in this process, closes it for the application's run, then
// compares the reports and the stored document with what was written.
TEST_F(OutlinePanelInTheApp, ARowJumpsToItsHeadingAndTrianglesFold) {
    openVaultService(m_vault);
    Json root = Json::array();
    Json blocks = Json::object();
    // Keeps the two halves of a document in step: `root` gets the order of the ids, `blocks` the
    // content under each id. Ids must be unique, or a later block would replace an earlier one
    // while `root` listed the id twice.
    const auto add = [&](const std::string &id, Json block) {
        block["id"] = id;
        root.push_back(id);
        blocks[id] = std::move(block);
    };
    // Levels 1, 2, 2, 1 should show as depths 0, 1, 1, 0 in the panel.
    const std::pair<int, const char *> headings[] = {{1, "Journey"}, {2, "Packing"}, {3, "Tickets"}, {1, "Arrival"}};
    int n = 0;
    for (const auto &[level, text] : headings) {
        add("h" + std::to_string(n), outlineBlock("heading", text, {{"level", level}}));
        // With 25 paragraphs per heading the note has 104 blocks, enough length for the jump to
        // the last heading to be measurable.
        for (int k = 0; k < 25; ++k)
            add("p" + std::to_string(n) + "_" + std::to_string(k),
                outlineBlock("paragraph", "A paragraph of the section " + std::to_string(n) + ", long enough to fill a line."));
        ++n;
    }
    const StoredNote note = createStoredNote(QStringLiteral("Outlined trip"), root, blocks, Json::object());
    // Taken before the application runs, as the baseline for the comparison at the end.
    const Json storedBefore = documentOf(readStoredDocument(m_vault, note.id));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("outline-panel"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("HEADINGS"), QStringLiteral("4"));
    EXPECT_EQ(r.value("ROWS"), QStringLiteral("0:Journey|1:Packing|2:Tickets|0:Arrival"));
    EXPECT_GT(r.number("SCROLL_AFTER"), r.number("SCROLL_BEFORE") + 200) << r.all();
    EXPECT_EQ(r.value("ROWS_FOLDED"), QStringLiteral("0:Journey|0:Arrival"));
    EXPECT_EQ(r.value("FOLD_ALL_TIP"), QStringLiteral("Collapse All"));
    EXPECT_EQ(r.value("ROWS_ALL_FOLDED"), QStringLiteral("0:Journey|0:Arrival"));

    // The panel is a view: the stored note is what it was.
    const Json storedAfter = documentOf(readStoredDocument(m_vault, note.id));
    // Equal roots mean that folding neither removed nor reordered a block; h3 is the heading that
    // was clicked.
    EXPECT_EQ(storedAfter["root"], storedBefore["root"]);
    EXPECT_EQ(storedAfter["blocks"]["h3"]["content"]["text"], "Arrival");
}

TEST_F(OutlinePanelInTheApp, AnEmptyVaultInvitesTheFirstNote) {
    // Opening and closing the service without storing a note leaves a vault that exists but is
    // empty.
    openVaultService(m_vault);
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));
    const PhaseRun r = runApplicationPhase(QStringLiteral("empty-editor"), {}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("EMPTY_VARIANT"), QString::number(int(EditorEmptyState::Variant::firstNote)));
    EXPECT_EQ(r.value("PANE_AFTER_CREATE"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("EMPTY_AFTER_CREATE"), QStringLiteral("hidden"));
}
