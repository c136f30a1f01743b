// The insert menus in the real application on a real display (Xvfb). A note with one
// paragraph is written into the vault; a phase opens it as the library lists it, puts the
// caret at its end and types: "/" lists fourteen items in four groups, "/tab" and Enter ask
// for the table's size and Enter inserts it, "/math" and Enter open the symbol and formula
// panel on its LaTeX tab, and the toolbar's insert button lists the same items. The test then
// reads what the closed application stored, and a second start shows the table again.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/rich_doc_editor.h"
#include "views/insert/insert_menu_button.h"
#include "views/insert/insert_menu_overlay_list.h"
#include "views/insert/slash_menu.h"
#include "views/insert/table_size_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/symbols/symbol_formula_panel.h"
#include "views/table/table_component_state.h"

#include "core/editor/table_node.h"

#include <gtest/gtest.h>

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

RichDocEditor *insertEditor(AppSession &s) { return s.body() ? s.body()->editor() : nullptr; }

// Joins the ids of the rows in list order with single spaces, such as "link image codeInline".
// With no overlay list the result is an empty string, so a menu that never opened shows up as a
// mismatch in the test.
QString slashRows(RichDocEditor &e) {
    QStringList ids;
    if (auto *list = e.slashMenu().overlayList())
        for (auto *row : list->rows())
            ids << row->item().id;
    return ids.join(QLatin1Char(' '));
}

// Walks the document's own node list and adds 1 for each node that casts to TableNode, 0 for any
// other.
int tablesIn(RichDocEditor &e) {
    int n = 0;
    for (const auto &node : e.state().tryGetDocumentOrNull()->nodes())
        n += folivane::nodeAs<TableNode>(node) != nullptr;
    return n;
}

// The first editor pane that is visible, or nullptr. A pane inside a hidden parent does not count,
// since isVisible also depends on the ancestors.
EditorPane *shownPane(QWidget &window) {
    for (auto *pane : window.findChildren<EditorPane *>())
        if (pane->isVisible())
            return pane;
    return nullptr;
}

// Drives one note through the slash menu, the table dialog, the symbol panel and the toolbar menu,
// in an order where each part leaves the editor ready for the next. Many waits ignore their result
// on purpose: the state is reported either way, and the test compares it. Only steps that later
// ones cannot do without end the phase early.
void insertMenuPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = insertEditor(s);
    if (!e) {
        s.fail(QStringLiteral("no rich editor shows"));
        return;
    }
    if (!s.giveKeyboardTo(window))
        return;
    s.body()->focusAtEnd();
    AppSession::pause(100);
    // A new paragraph for the slash commands. It keeps them out of the stored paragraph, whose
    // text the test later expects unchanged.
    s.key(Qt::Key_Return);
    // "/" alone: every item, four groups.
    s.type(QStringLiteral("/"));
    (void)waitUntil([&] { return e->slashMenu().isOpen(); }, 5s);
    AppSession::report(QStringLiteral("SLASH_ITEMS"), slashRows(*e));
    // Gaps lie between groups, so four groups give 3.
    if (auto *list = e->slashMenu().overlayList())
        AppSession::report(QStringLiteral("SLASH_GAPS"), QString::number(list->groupGapCount()));
    s.screenshot(QStringLiteral("1-slash"));
    // "/tab", Enter: the size dialog, then Enter inserts a 2 x 2 table.
    s.type(QStringLiteral("tab"));
    // The typed letters narrow the open menu. The table must be the only row left, because the
    // Enter that follows picks from this list.
    AppSession::report(QStringLiteral("TAB_ITEMS"), slashRows(*e));
    s.key(Qt::Key_Return);
    TableSizeDialogContent *dialog = nullptr;
    // The assignment inside the condition looks the dialog up again on each try, as it does not
    // exist until Enter has been handled. Once the wait succeeds, the pointer is set and used by
    // the steps below.
    if (!waitUntil([&] { return (dialog = window.findChild<TableSizeDialogContent *>()) && dialog->isVisible(); }, 10s)) {
        s.fail(QStringLiteral("the table size dialog did not show"));
        return;
    }
    (void)waitUntil([&] { return dialog->rowsField()->hasFocus(); }, 5s);
    // Asks again instead of using the wait's result, so a late or missing focus is reported as it
    // stands just before Enter is sent. No size is typed: the 2 x 2 table comes from the values
    // the dialog starts with.
    AppSession::report(QStringLiteral("ROWS_FOCUSED"), dialog->rowsField()->hasFocus() ? QStringLiteral("yes") : QStringLiteral("no"));
    s.screenshot(QStringLiteral("2-size"));
    s.key(Qt::Key_Return);
    (void)waitUntil([&] { return tablesIn(*e) == 1; }, 10s);
    AppSession::report(QStringLiteral("TABLES"), QString::number(tablesIn(*e)));
    // The test looks for "/tab" in this text, to see that the typed command was removed when the
    // table went in.
    AppSession::report(QStringLiteral("BLOCKS_AFTER_TABLE"), s.shownBlocks());
    AppSession::pause(300);
    s.screenshot(QStringLiteral("3-table"));
    // "/math", Enter: the symbol and formula panel on its LaTeX tab.
    s.body()->focusAtEnd();
    AppSession::pause(100);
    s.type(QStringLiteral("/math"));
    s.key(Qt::Key_Return);
    // May be nullptr. Each later use of the pane tests it first, so the remaining reports are
    // still written.
    EditorPane *pane = shownPane(window);
    (void)waitUntil([&] { return pane && pane->inserting().symbolPanel() && pane->inserting().symbolPanel()->isVisible(); }, 10s);
    // Gives the index of the current tab, where the test expects 0, or "none" when there is no
    // panel.
    AppSession::report(QStringLiteral("SYMBOL_PANEL_TAB"),
                       pane && pane->inserting().symbolPanel() ? QString::number(pane->inserting().symbolPanel()->currentTab()) : QStringLiteral("none"));
    s.screenshot(QStringLiteral("4-symbols"));
    // The panel is closed before the toolbar button is clicked and its menu is searched.
    if (pane && pane->inserting().symbolPanel())
        pane->inserting().symbolPanel()->closeButton()->click();
    // The toolbar's insert button: the same items.
    if (pane && s.click(pane->inserting().insertButton(), QStringLiteral("the insert button"))) {
        // Holds item ids, although the search goes by label, so that the result can be compared
        // directly with the slash menu's ids.
        QStringList labels;
        (void)waitUntil(
            [&] {
                // The lambda runs again until it succeeds. Without the reset, a first pass that
                // finds 5 items and a second that finds 14 would leave 19, and the count of 14
                // would never match.
                labels.clear();
                // Looks for a visible widget with the item's label as its accessible name. The ids
                // come out in the order of kInsertMenuItems, not in the order of the widgets in
                // the panel.
                if (QWidget *panel = openFrostedMenuPanel())
                    for (const auto &item : kInsertMenuItems())
                        for (QWidget *w : panel->findChildren<QWidget *>())
                            if (w->isVisible() && w->accessibleName() == item.label()) {
                                labels << item.id;
                                // One hit per item is enough; a second widget with the same name
                                // must not add the id twice.
                                break;
                            }
                // All items found. If some stay missing, the wait ends after 5 s and the ids of
                // the last pass are reported.
                return labels.size() == 14;
            },
            5s);
        AppSession::report(QStringLiteral("BUTTON_ITEMS"), labels.join(QLatin1Char(' ')));
        AppSession::pause(300);
        s.screenshot(QStringLiteral("5-button"));
        // The menu is closed before the blocks are read and the window is closed.
        dismissFrostedMenu();
    }
    AppSession::report(QStringLiteral("FINAL_BLOCKS"), s.shownBlocks());
    closeMainWindow(s, window);
}

// Runs in a second start of the application on the same vault, so a table seen here was loaded
// from what the first run stored.
void insertMenuReopenPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    int shown = 0;
    (void)waitUntil(
        [&] {
            // Counted afresh on each try, for the same reason as the labels above: the last pass
            // alone must give the reported number.
            shown = 0;
            // A table counts only if it is both visible and mounted; the product of the two
            // conditions adds 1 or 0.
            for (auto *t : window.findChildren<TableComponentState *>())
                shown += t->isVisible() && t->mounted();
            return shown > 0;
        },
        10s);
    AppSession::report(QStringLiteral("TABLES_SHOWN"), QString::number(shown));
    s.screenshot(QStringLiteral("6-reopened"));
    closeMainWindow(s, window);
}

// "insert-menu-broken": a note whose picture and attached file cannot be found keeps its text
// on the screen while the insert button's menu is open.
void insertMenuBrokenFilesPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    // Both are needed: the pane for its insert button, the body for the editor view whose page is
    // measured.
    EditorPane *pane = shownPane(window);
    RichBody *body = s.body();
    if (!pane || !body) {
        s.fail(QStringLiteral("no editor pane"));
        return;
    }
    auto *view = body->editor()->editorView();
    // How much dark ink (text) the page itself draws: the editor's own rendering, whatever
    // lies over it on the screen.
    const auto inkOnPage = [&] {
        // Renders the viewport widget into an image of its own, so an open menu over it does not
        // change the count.
        const QImage page = view->viewport()->grab().toImage();
        int n = 0;
        // Samples every second pixel in both directions, about a quarter of the page: 400 x 300
        // pixels give 200 x 150 = 30000 samples. A sample counts if its grey value is below 110,
        // so black text (0) counts and a white page (255) does not. The number is only good for
        // comparing pages of the same size.
        for (int y = 0; y < page.height(); y += 2)
            for (int x = 0; x < page.width(); x += 2)
                n += qGray(page.pixel(x, y)) < 110;
        return n;
    };
    // Lets the page settle first, since this first measurement is the yardstick for all the later
    // ones.
    AppSession::pause(600);
    AppSession::report(QStringLiteral("INK_BEFORE"), QString::number(inkOnPage()));
    s.screenshotScreen(QStringLiteral("1-broken-files"));
    if (!s.click(pane->inserting().insertButton(), QStringLiteral("the insert button")))
        return;
    (void)waitUntil([&] { return openFrostedMenuPanel() != nullptr; }, 5s);
    // Three measurements, roughly 0.4, 0.8 and 1.2 s after the menu opened, so text that vanishes
    // only after a moment is noticed too.
    for (int i = 0; i < 3; ++i) {
        AppSession::pause(400);
        AppSession::report(QStringLiteral("INK_MENU_OPEN_") + QString::number(i), QString::number(inkOnPage()));
    }
    AppSession::report(QStringLiteral("TEXT_MENU_OPEN"), s.shownText());
    s.screenshotScreen(QStringLiteral("2-menu-open"));
    dismissFrostedMenu();
    AppSession::pause(400);
    // Measured once more with the menu gone, to see that closing it leaves the text in place.
    AppSession::report(QStringLiteral("INK_AFTER"), QString::number(inkOnPage()));
    closeMainWindow(s, window);
}

// The chain stops at the first registration that returns false, and SetUp then fails for every
// test of the fixture.
const bool kInsertPhases = registerPhase(QStringLiteral("insert-menu"), insertMenuPhase) &&
                           registerPhase(QStringLiteral("insert-menu-reopen"), insertMenuReopenPhase) &&
                           registerPhase(QStringLiteral("insert-menu-broken"), insertMenuBrokenFilesPhase);

// ---------------------------------------------------------------- the test's side

class InsertMenus : public ::testing::Test {
protected:
    // Prepares empty-handed folders only; each test writes its own note, because the two need
    // different blocks.
    void SetUp() override {
        ASSERT_TRUE(kInsertPhases);
        const QString name = currentTestName();
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Inserts"), name);
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(InsertMenus, SlashTabEnterInsertsATableThatIsStoredAndShownAgain) {
    openVaultService(m_vault);
    // A braced list with one string becomes a JSON array here, so the root is ["p0"], the list of
    // block ids in page order.
    const Json root = {"p0"};
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Before the table"}, {"spans", Json::array()}}}};
    // The returned note has two handles: file names it for the phases, id finds it in the vault
    // afterwards.
    const StoredNote note = createStoredNote(QStringLiteral("Inserts"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("insert-menu"), {QStringLiteral("note=") + note.file}, m_shots);
    // Failures are checked before the exit code, so the message from inside the application is the
    // first thing printed.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("SLASH_ITEMS"), QStringLiteral("link image codeInline hr table fenceCode quote fold attach math "
                                                     "diagram canvas inkCanvas decoration"));
    EXPECT_EQ(r.value("SLASH_GAPS"), QStringLiteral("3"));
    EXPECT_EQ(r.value("TAB_ITEMS"), QStringLiteral("table"));
    EXPECT_EQ(r.value("ROWS_FOCUSED"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("TABLES"), QStringLiteral("1"));
    EXPECT_FALSE(r.value("BLOCKS_AFTER_TABLE").contains(QStringLiteral("/tab"))) << r.all();
    EXPECT_EQ(r.value("SYMBOL_PANEL_TAB"), QStringLiteral("0"));
    // Compares the two menus with each other, so the expected ids stand in one place only.
    EXPECT_EQ(r.value("BUTTON_ITEMS"), r.value("SLASH_ITEMS"));
    EXPECT_FALSE(r.value("FINAL_BLOCKS").contains(QStringLiteral("/math"))) << r.all();

    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    int tables = 0;
    // Follows the root list instead of the block map, so only tables that are placed on the page
    // are counted.
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        if (block.value("type", std::string()) == "table") {
            ++tables;
            EXPECT_EQ(block["content"]["rows"], 2) << block.dump();
            EXPECT_EQ(block["content"]["cols"], 2) << block.dump();
        }
    }
    EXPECT_EQ(tables, 1) << doc.dump();
    EXPECT_EQ(doc["blocks"]["p0"]["content"]["text"], "Before the table");

    // The vault and the launch setting are used as the first run left them; nothing is written in
    // between.
    const PhaseRun again = runApplicationPhase(QStringLiteral("insert-menu-reopen"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    EXPECT_EQ(again.value("TABLES_SHOWN"), QStringLiteral("1"));
}

TEST_F(InsertMenus, ANoteWithMissingFilesKeepsItsTextWhileTheInsertMenuIsOpen) {
    openVaultService(m_vault);
    // Text stands before, between and after the two blocks with missing files, so a gap around
    // either of them costs visible ink.
    const Json root = {"p0", "im", "p1", "as", "p2"};
    Json blocks = Json::object();
    // Builds the block without its id, which is therefore set separately after each call.
    const auto paragraph = [](const char *text) {
        return Json{{"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
    };
    blocks["p0"] = paragraph("Packing list for the trip");
    blocks["p0"]["id"] = "p0";
    // The test stores no file under this resource id, nor under the asset's below, so both lookups
    // come up empty.
    blocks["im"] = {{"id", "im"}, {"type", "image"}, {"content", {{"resource_id", "res_gone.png"}, {"alt", "map"}}}, {"attrs", Json::object()}};
    blocks["p1"] = paragraph("Boots, rain jacket and the old map");
    blocks["p1"]["id"] = "p1";
    blocks["as"] = {{"id", "as"}, {"type", "asset"}, {"content", {{"resource_id", "res_gone.pdf"}, {"name", "tickets.pdf"}}}, {"attrs", Json::object()}};
    blocks["p2"] = paragraph("Leave on Friday morning");
    blocks["p2"]["id"] = "p2";
    const StoredNote note = createStoredNote(QStringLiteral("Trip"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("insert-menu-broken"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_TRUE(r.value("TEXT_MENU_OPEN").contains(QStringLiteral("Boots, rain jacket"))) << r.all();
    const double before = r.number("INK_BEFORE");
    // A floor for the yardstick: with a blank page before, "more than half" would prove next to
    // nothing.
    EXPECT_GT(before, 50) << "the text did not show at all: " << r.all();
    // With 400 dark samples before, each measurement needs more than 200. The slack allows for
    // small changes in drawing but not for lost text.
    for (const char *tag : {"INK_MENU_OPEN_0", "INK_MENU_OPEN_1", "INK_MENU_OPEN_2"})
        EXPECT_GT(r.number(tag), before / 2) << tag << ": the text left the screen while the menu was open: " << r.all();
    EXPECT_GT(r.number("INK_AFTER"), before / 2) << r.all();
}
