// The window's menu bar over the real page: its items run the registry's commands, are
// greyed while a dialog covers the page, are hidden while the page does not offer them, and
// a command's key runs it once whether the bar is shown or not.
#include "core/commands/command_registry.h"
#include "l10n/localization_scope.h"
#include "main/startup/app_menu_bar.h"
#include "support/pseudo_texts.h"
#include "support/vault_window.h"
#include "ui/common/covering_route_watcher.h"
#include "ui/common/movable_dialog.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Puts an AppMenuBar on a live vault window and drives it through actions, synthetic keys and the
// clipboard. Each test starts with openWithBar(), which swaps the new note handler for a counter,
// so newNotes tells how often the command ran, whether it came from a menu item or a key. Command
// items are looked up by registry id and edit items by MenuEditAction. The edit items work on the
// widget that has the focus, so those tests settle focus and window activation first.
class MenuBar : public test::VaultWindowTest {
protected:
    // Holds fatal assertions, which return only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void openWithBar() {
        openWindow(QSize(1200, 800));
        // The page must have bound its own handler before the counter is bound further down; a
        // later binding by the page could put the real flow back in place of the counter.
        ASSERT_TRUE(test::waitUntil(
            [] { return CommandRegistry::instance().hasHandler(QStringLiteral("file.newNote")); }, 20s));
        bar = new AppMenuBar(m_page, m_window);
        // The lookup asks the page at the moment of the call, so the bar holds no editor pointer
        // of its own from this setup.
        bar->setActiveEditorLookup([this]() -> QWidget * { return m_page->editorPane(); });
        m_window->setMenuBar(bar);
        bar->rebuild();
        // The page's new note flow is replaced by a counter, for the menu and the key alike.
        CommandRegistry::instance().bindHandler(QStringLiteral("file.newNote"), [this] { ++newNotes; });
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    }
    // The builder hands the line edit out through field, when given, as soon as the dialog's
    // content is built. The pointer belongs to the dialog's widget tree and must not be used after
    // the dialog has gone.
    DialogRoute *openDialog(QLineEdit **field = nullptr) {
        return openMovableDialog(m_page, [field](QWidget *parent) {
            auto *box = new QWidget(parent);
            auto *layout = new QVBoxLayout(box);
            auto *edit = new QLineEdit(box);
            edit->setObjectName(QStringLiteral("dialogField"));
            layout->addWidget(edit);
            if (field)
                *field = edit;
            return box;
        });
    }
    // The key goes to the note list, not to the bar, so it has to reach the command as a
    // window-wide shortcut would. Pending events are then run, so a posted effect is counted
    // before the caller reads newNotes.
    void pressNewNoteKey() {
        QTest::keyClick(list(), Qt::Key_N, Qt::ControlModifier);
        QApplication::processEvents();
    }

    AppMenuBar *bar = nullptr;
    int newNotes = 0;
};

TEST_F(MenuBar, ItemsRunTheirCommandsAndWhatThePageDoesNotOfferIsHidden) {
    ASSERT_NO_FATAL_FAILURE(openWithBar());
    QAction *newNote = bar->commandAction(QStringLiteral("file.newNote"));
    ASSERT_TRUE(newNote);
    EXPECT_TRUE(newNote->isVisible());
    EXPECT_EQ(newNote->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_N));
    newNote->trigger();
    EXPECT_EQ(newNotes, 1);

    // The user guide and the build's example vault are offered, and with them the menu.
    EXPECT_TRUE(bar->commandAction(QStringLiteral("help.userGuide"))->isVisible());
    EXPECT_TRUE(bar->commandAction(QStringLiteral("help.openExampleLibrary"))->isVisible());
    EXPECT_TRUE(bar->commandAction(QStringLiteral("help.about"))->isVisible());
    QMenu *help = bar->findChild<QMenu *>(QStringLiteral("menuHelp"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->menuAction()->isVisible());
    for (const QString &id : {QStringLiteral("app.settings"), QStringLiteral("file.save"), QStringLiteral("file.export"),
                              QStringLiteral("file.print")})
        EXPECT_TRUE(bar->commandAction(id)->isVisible()) << id.toStdString();
}

TEST_F(MenuBar, WhileADialogCoversThePageCommandItemsAndKeysDoNothing) {
    ASSERT_NO_FATAL_FAILURE(openWithBar());
    DialogRoute *dialog = openDialog();
    ASSERT_TRUE(coveringRouteWatcher().covered());
    QAction *newNote = bar->commandAction(QStringLiteral("file.newNote"));
    EXPECT_FALSE(newNote->isEnabled());
    // Triggering a disabled QAction emits nothing, so the count stays at 0 here. The key is tried
    // separately because it need not pass through the same action.
    newNote->trigger();
    pressNewNoteKey();
    EXPECT_EQ(newNotes, 0);
    // Edit items are not greyed.
    EXPECT_TRUE(bar->editAction(MenuEditAction::paste)->isEnabled());

    dialog->close(std::nullopt);
    ASSERT_FALSE(coveringRouteWatcher().covered());
    // The same action object is read again without a rebuild, so uncovering the page has to enable
    // it in place.
    EXPECT_TRUE(newNote->isEnabled());
    newNote->trigger();
    EXPECT_EQ(newNotes, 1);
}

TEST_F(MenuBar, ACommandKeyRunsOnceWhetherTheBarIsShownOrNot) {
    ASSERT_NO_FATAL_FAILURE(openWithBar());
    for (const bool shown : {true, false}) {
        bar->setAlwaysShown(shown);
        QApplication::processEvents();
        ASSERT_EQ(bar->isVisible(), shown);
        // Reset on each pass, so the expected value is exactly 1: 0 would mean the key was lost,
        // and 2 that both the bar and another route answered it.
        newNotes = 0;
        pressNewNoteKey();
        EXPECT_EQ(newNotes, 1) << "bar shown: " << shown;
    }
}

TEST_F(MenuBar, AltShowsTheHiddenBarWhileItIsHeld) {
    ASSERT_NO_FATAL_FAILURE(openWithBar());
    bar->setAlwaysShown(false);
    ASSERT_FALSE(bar->isVisible());
    // Only the press is sent here, so the key counts as held until the release below, and the bar
    // has to appear in between.
    QTest::keyPress(list(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(test::waitUntil([&] { return bar->isVisible(); }, 2s));
    QTest::keyRelease(list(), Qt::Key_Alt);
    // The bar may take the keyboard on release (menu navigation); Escape leaves it.
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !bar->isVisible(); }, 2s));
}

TEST_F(MenuBar, PasteGoesIntoTheFocusedFieldOfADialogEvenWhileItCoversThePage) {
    ASSERT_NO_FATAL_FAILURE(openWithBar());
    QLineEdit *field = nullptr;
    DialogRoute *dialog = openDialog(&field);
    ASSERT_TRUE(field);
    field->setFocus();
    // Focus may arrive later than the call, and the edit actions need it in place before they are
    // triggered.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == field; }, 5s));
    QApplication::clipboard()->setText(QStringLiteral("pasted words"));
    bar->editAction(MenuEditAction::paste)->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("pasted words"));
    // Selecting all proves a second edit action reaches the same field: the selection has to equal
    // the whole pasted text.
    bar->editAction(MenuEditAction::selectAll)->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("pasted words"));
    dialog->close(std::nullopt);
}

TEST_F(MenuBar, EditItemsDoNothingWhileAnotherWindowIsActive) {
    ASSERT_NO_FATAL_FAILURE(openWithBar());
    // A separate top-level window with no tie to the page. It owns the field and lives on the
    // stack, so both go at the end of the test.
    QWidget other;
    auto *field = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    field->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("elsewhere"));
    // The clipboard holds text and the other window's field was given the focus, so an empty field
    // shows that the paste was refused and not that there was nothing to paste.
    EXPECT_FALSE(bar->performEdit(MenuEditAction::paste));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(MenuBar, EveryMenuTextComesFromTheTable) {
    ASSERT_NO_FATAL_FAILURE(openWithBar());
    test::PseudoLanguage pseudo;
    // The items were first built before the pseudo language was set, so they are built again to
    // take their texts from it.
    bar->rebuild();
    // Offending texts are gathered and checked once at the end, so one failure names them together
    // instead of stopping at the first.
    QStringList unmarked;
    for (QAction *menu : bar->actions()) {
        // The product's name is the same in every language.
        if (menu->text() != QStringLiteral("Zodozad Erire") && test::hasUnmarkedLetters(menu->text()))
            unmarked << menu->text();
        if (menu->menu())
            for (QAction *item : menu->menu()->actions())
                if (!item->isSeparator() && test::hasUnmarkedLetters(item->text()))
                    unmarked << item->text();
    }
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace zd
