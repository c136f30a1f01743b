// Collapsible blocks, numbered lists and tasks in the real application on a real display (Xvfb),
// tried as a new user would. A note with a list that starts at 5 and two tasks is written into
// the vault; a phase opens it as the library lists it: the list shows 5, 6, 7 and the tasks show
// as tasks. "Collapsible Block" from the toolbar's insert button inserts a block whose title and
// body are typed and which the chevron folds; "/collapsible" and Enter inserts another. The test
// reads what the closed application stored, and a second start shows the title, body and folded
// state again.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/collapsible_block.h"
#include "views/editor/list_task_builders.h"
#include "views/editor/rich_doc_editor.h"
#include "views/insert/insert_menu_button.h"
#include "views/insert/slash_menu.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

RichDocEditor *foldEditor(AppSession &s) { return s.body() ? s.body()->editor() : nullptr; }

// Gives the first visible pane and passes over hidden ones; null when none shows.
EditorPane *foldPane(QWidget &window) {
    for (auto *pane : window.findChildren<EditorPane *>())
        if (pane->isVisible())
            return pane;
    return nullptr;
}

// Collects the blocks in document order. The state must hold a document, as the pointer is used
// unchecked. The waits below call this again at each poll instead of keeping a node, so that they
// see the document after the latest edit.
QList<std::shared_ptr<const folivane::CollapsibleBlockNode>> collapsiblesOf(RichDocEditor &e) {
    QList<std::shared_ptr<const folivane::CollapsibleBlockNode>> out;
    for (const auto &node : e.state().tryGetDocumentOrNull()->nodes())
        if (auto c = folivane::nodeAs<folivane::CollapsibleBlockNode>(node))
            out << c;
    return out;
}

// The numerals of the shown ordered items and the count of shown tasks.
void reportLists(RichDocEditor &e) {
    // The numbers are read from the rows that the layout has built, not from the document's
    // attributes, so the report tells what the reader sees.
    QStringList numerals;
    int tasks = 0;
    for (const auto &node : e.state().tryGetDocumentOrNull()->nodes()) {
        // A node without a component yields null, which both casts pass on as null, so it is
        // simply not counted.
        auto *component = e.editorView()->documentLayout().getViewComponentByNodeId(node->id());
        if (auto *row = dynamic_cast<OrderedListItemRow *>(component))
            numerals << row->numeralText();
        // The comparison adds 1 for a task row and 0 for anything else.
        tasks += dynamic_cast<TaskRow *>(component) != nullptr;
    }
    AppSession::report(QStringLiteral("NUMERALS"), numerals.join(QLatin1Char(' ')));
    AppSession::report(QStringLiteral("TASKS_SHOWN"), QString::number(tasks));
}

// Rows are found by accessible name among the visible widgets of the open menu. Null means that no
// menu is open or that no such row shows, which lets the caller poll with it.
QWidget *insertMenuRow(const QString &label) {
    if (QWidget *panel = openFrostedMenuPanel())
        for (QWidget *w : panel->findChildren<QWidget *>())
            if (w->isVisible() && w->accessibleName() == label)
                return w;
    return nullptr;
}

// First of two phases on the same vault: it makes the edits and closes the application, so that
// the test can read the stored note and the second phase can load it afresh.
void foldPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = foldEditor(s);
    EditorPane *pane = foldPane(window);
    if (!e || !pane) {
        s.fail(QStringLiteral("no rich editor shows"));
        return;
    }
    AppSession::pause(300);
    // Taken before any editing, so the numerals and tasks come from the stored note alone.
    reportLists(*e);
    s.screenshot(QStringLiteral("1-lists"));
    if (!s.giveKeyboardTo(window))
        return;
    // The insertion starts from the end of the note, beyond the list and the tasks that are
    // checked later.
    s.body()->focusAtEnd();
    AppSession::pause(100);
    // The toolbar's insert button, "Collapsible Block".
    if (!s.click(pane->inserting().insertButton(), QStringLiteral("the insert button")))
        return;
    (void)waitUntil([&] { return insertMenuRow(QStringLiteral("Collapsible Block")) != nullptr; }, 5s);
    if (!s.click(insertMenuRow(QStringLiteral("Collapsible Block")), QStringLiteral("the Collapsible Block row")))
        return;
    // The stored note has no collapsible block, so a count of 1 means that the insertion has
    // reached the document.
    if (!waitUntil([&] { return collapsiblesOf(*e).size() == 1; }, 10s)) {
        s.fail(QStringLiteral("no collapsible block was inserted"));
        return;
    }
    // The id is kept rather than the node, because the id is what leads from the document's block
    // to its view.
    const QString id = collapsiblesOf(*e).front()->id();
    CollapsibleBlockView *view = nullptr;
    // The condition also assigns view, and && stops at a null one. Focus is part of it because the
    // typing below goes to whatever holds the keyboard; typed too early, the title would land
    // elsewhere.
    if (!waitUntil([&] { return (view = e->collapsibleBlockStates()->find(id)) && view->isVisible() && view->titleField()->hasFocus(); }, 10s)) {
        s.fail(QStringLiteral("the new block's title did not take the keyboard"));
        return;
    }
    s.type(QStringLiteral("Packing"));
    // Return in the title moves the keyboard to the body instead of adding a line, and the wait
    // that follows lets this happen before the body text is typed.
    s.key(Qt::Key_Return);
    (void)waitUntil([&] { return view->bodyField()->hasFocus(); }, 5s);
    s.type(QStringLiteral("Boots and a rain jacket"));
    (void)waitUntil([&] { return collapsiblesOf(*e).front()->contentText().text() == QStringLiteral("Boots and a rain jacket"); }, 5s);
    // By now the wait above has given the typed body time to reach the document, so the folding
    // does not race with it.
    s.screenshot(QStringLiteral("2-typed"));
    // The chevron folds it.
    QWidget *top = view->window();
    // The chevron's rectangle is in the block's own coordinates with fractions, so its centre is
    // rounded and mapped to the top-level window that receives the click.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, view->mapTo(top, view->chevronRect().center().toPoint()));
    (void)waitUntil([&] { return !collapsiblesOf(*e).front()->isExpanded(); }, 5s);
    // Folded, the block gives its title the keyboard after the frame.
    (void)waitUntil([&] { return view->titleField()->hasFocus(); }, 5s);
    // Read from the document, not from the view: this is the state that gets saved.
    AppSession::report(QStringLiteral("FOLDED"), collapsiblesOf(*e).front()->isExpanded() ? QStringLiteral("no") : QStringLiteral("yes"));
    s.screenshot(QStringLiteral("3-folded"));
    // "/" in the body: another one.
    s.body()->focusAtEnd();
    AppSession::pause(100);
    // Return comes before the command so that the slash is not typed straight after existing text.
    s.key(Qt::Key_Return);
    s.type(QStringLiteral("/collapsible"));
    (void)waitUntil([&] { return e->slashMenu().isOpen(); }, 5s);
    // The menu must be open by now, because Return picks its entry only then; otherwise it would
    // be an ordinary key in the text.
    s.key(Qt::Key_Return);
    (void)waitUntil([&] { return collapsiblesOf(*e).size() == 2; }, 10s);
    AppSession::report(QStringLiteral("COLLAPSIBLES"), QString::number(collapsiblesOf(*e).size()));
    // The test looks through these blocks for the typed command, which must be gone once the menu
    // entry has replaced it.
    AppSession::report(QStringLiteral("BLOCKS"), s.shownBlocks());
    closeMainWindow(s, window);
}

// Runs in a second start of the application and edits nothing, so what it reports can only come
// from what the first phase stored.
void foldReopenPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = foldEditor(s);
    if (!e) {
        s.fail(QStringLiteral("no rich editor shows"));
        return;
    }
    CollapsibleBlockView *shown = nullptr;
    (void)waitUntil(
        [&] {
            // The block is recognised by its title, since its id was made in the earlier run and
            // is not passed on. The second block never got a title and so does not match.
            for (const auto &c : collapsiblesOf(*e))
                if (c->titleText().text() == QStringLiteral("Packing"))
                    if ((shown = e->collapsibleBlockStates()->find(c->id())) && shown->isVisible())
                        return true;
            return false;
        },
        10s);
    if (!shown) {
        s.fail(QStringLiteral("the folded block does not show"));
        return;
    }
    AppSession::report(QStringLiteral("SHOWN_TITLE"), shown->titleField()->toPlainText());
    AppSession::report(QStringLiteral("SHOWN_BODY"), shown->bodyField()->toPlainText());
    // Folded needs both signs: the view's own state is not expanded and the body field is hidden.
    // If either says otherwise the report is "no".
    AppSession::report(QStringLiteral("SHOWN_FOLDED"), shown->isExpandedLocal() || shown->bodyField()->isVisible() ? QStringLiteral("no")
                                                                                                                  : QStringLiteral("yes"));
    reportLists(*e);
    s.screenshot(QStringLiteral("4-reopened"));
    closeMainWindow(s, window);
}

// The && registers the second phase only if the first succeeded, so this one flag stands for both.
const bool kFoldPhases = registerPhase(QStringLiteral("collapsible"), foldPhase) &&
                         registerPhase(QStringLiteral("collapsible-reopen"), foldReopenPhase);

// ---------------------------------------------------------------- the test's side

class CollapsibleBlocks : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. The folders are made anew for each
    // test, so no note from another run is listed.
    void SetUp() override {
        ASSERT_TRUE(kFoldPhases);
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Folds"), currentTestName());
    }
    QString m_vault;
    QString m_shots;
};

// Builds one block in the stored form: text with an empty list of spans, and attributes that
// default to an empty object.
Json textBlock(const char *id, const char *type, const char *text, Json attrs = Json::object()) {
    return Json{{"id", id}, {"type", type}, {"content", {{"text", text}, {"spans", Json::array()}}}, {"attrs", std::move(attrs)}};
}

} // namespace

TEST_F(CollapsibleBlocks, InsertedTypedFoldedStoredAndShownAgainBesideAListFromFive) {
    openVaultService(m_vault);
    // Plain strings in braces become a JSON array, which gives the order of the blocks; the
    // objects below are keyed by the same ids.
    const Json root = {"p0", "l1", "l2", "l3", "t1", "t2"};
    Json blocks = Json::object();
    blocks["p0"] = textBlock("p0", "paragraph", "Trip");
    // Only the first item carries a start number. The other two have none and count on from it, so
    // the list must show 5, 6, 7.
    blocks["l1"] = textBlock("l1", "list_item", "Tickets", {{"list_type", "ordered"}, {"start_number", 5}});
    blocks["l2"] = textBlock("l2", "list_item", "Passport", {{"list_type", "ordered"}});
    blocks["l3"] = textBlock("l3", "list_item", "Charger", {{"list_type", "ordered"}});
    // One task is done and one is open, so the count of 2 covers both states.
    blocks["t1"] = textBlock("t1", "todo_item", "Book the hotel", {{"checked", true}});
    blocks["t2"] = textBlock("t2", "todo_item", "Water the plants", {{"checked", false}});
    const StoredNote note = createStoredNote(QStringLiteral("Trip"), root, blocks, Json::object());
    closeVaultService();
    // The application finds the vault through this remembered choice; the phase itself is given
    // only the note's file.
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("collapsible"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    // The numeral's text includes its dot, and the report joins the three with spaces.
    EXPECT_EQ(r.value("NUMERALS"), QStringLiteral("5. 6. 7."));
    EXPECT_EQ(r.value("TASKS_SHOWN"), QStringLiteral("2"));
    EXPECT_EQ(r.value("FOLDED"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("COLLAPSIBLES"), QStringLiteral("2"));
    EXPECT_FALSE(r.value("BLOCKS").contains(QStringLiteral("/collapsible"))) << r.all();

    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    int stored = 0;
    bool typed = false;
    // Walks the ids in root rather than the map of blocks, so a block that is stored but not
    // placed in the note would not count.
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        if (block.value("type", std::string()) != "collapsible")
            continue;
        ++stored;
        // Only the first inserted block has this title; the one from the slash command adds to the
        // count and nothing more.
        if (block["content"]["title"].value("text", std::string()) == "Packing") {
            typed = true;
            EXPECT_EQ(block["content"]["body"].value("text", std::string()), "Boots and a rain jacket") << block.dump();
            EXPECT_EQ(block["attrs"]["expanded"], false) << block.dump();
        }
    }
    EXPECT_EQ(stored, 2) << doc.dump();
    // Without this check a missing title would pass unnoticed, because the body and fold checks
    // sit inside the branch that it guards.
    EXPECT_TRUE(typed) << doc.dump();
    // The application has saved the note since it was written, so this shows that the save kept
    // the list's start.
    EXPECT_EQ(doc["blocks"]["l1"]["attrs"]["start_number"], 5) << doc.dump();

    // The same vault is opened again by a new process, so nothing held in memory by the first run
    // can help.
    const PhaseRun again = runApplicationPhase(QStringLiteral("collapsible-reopen"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    EXPECT_EQ(again.value("SHOWN_TITLE"), QStringLiteral("Packing"));
    EXPECT_EQ(again.value("SHOWN_BODY"), QStringLiteral("Boots and a rain jacket"));
    EXPECT_EQ(again.value("SHOWN_FOLDED"), QStringLiteral("yes"));
    // The numbering is checked again because the note now comes from the application's own save
    // and not from the test's JSON.
    EXPECT_EQ(again.value("NUMERALS"), QStringLiteral("5. 6. 7."));
}
