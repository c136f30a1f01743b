// The window-wide commands on the real page: their keys, the palette that runs them and the
// cheat sheet that lists them.
#include "config/app_config.h"
#include "core/commands/command_registry.h"
#include "core/review/store_review_link.h"
#include "core/update/update_service.h"
#include "core/settings/settings_service.h"
#include "main/vault/example_vault_open.h"
#include "support/feed_server.h"
#include "support/qcoro_wait.h"
#include "support/vault_window.h"
#include "views/dialogs/about_dialog.h"
#include "views/commands/command_palette_dialog.h"
#include "views/commands/shortcut_cheatsheet_dialog.h"
#include "views/welcome/welcome_dialog.h"
#include "views/pane/pane_toolbox.h"
#include "views/toolbox/toolbox_controller.h"
#include "main/pages/help_menu_entry.h"
#include "ui/common/frosted_menu.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Presses keys, picks menu entries and runs command ids on the real page, and checks which dialog
// or panel appears in the window. Handlers may be registered after the window opens, so tests that
// use commands call waitForCommands first; those that need an editor also create a note, await the
// scan and make the note current. Dialogs are found by type and visibility, and Escape closes them
// before the next step. The last test does without the page and drives an UpdateService of its own
// against a test feed.
class HomeCommands : public test::VaultWindowTest {
protected:
    // Finds the first visible widget of type T in the window, with the object name if one is
    // given. A hidden widget is passed over, so null means closed or never opened.
    template <typename T>
    T *shown(const char *name = nullptr) const {
        for (T *w : m_window->findChildren<T *>(name ? QString::fromLatin1(name) : QString()))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Events are processed once after the key, so what it posted has been handled on return;
    // anything slower still needs a waitUntil.
    void press(QWidget *target, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(target, k, m);
        QApplication::processEvents();
    }
    // The palette's handler serves as the sign that the page's commands are registered.
    void waitForCommands() {
        ASSERT_TRUE(test::waitUntil([] { return CommandRegistry::instance().hasHandler(QStringLiteral("help.commandPalette")); }, 20s));
    }
};

TEST_F(HomeCommands, TheKeysOpenThePaletteAndTheCheatSheetWhereverTheKeyboardIs) {
    openWindow(QSize(1200, 800));
    waitForCommands();
    const auto note = createNote(QStringLiteral("Palette note"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_TRUE(test::waitUntil([&] { return listed(note.record.id) != nullptr; }, 10s));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(note.record.id)));

    // From the note's editor.
    press(body()->inputWidget(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return shown<CommandPaletteDialog>() != nullptr; }, 5s))
        << "Ctrl+Shift+P in the editor opened no palette";
    CommandPaletteDialog *palette = shown<CommandPaletteDialog>();
    press(palette->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return shown<CommandPaletteDialog>() == nullptr; }, 5s));

    // From the library list, F1 opens the cheat sheet; Escape closes it.
    list()->setFocus();
    // The focus may land on the list or on a widget inside it. Both count, and F1 then goes to
    // whichever has it.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() && list()->isAncestorOf(QApplication::focusWidget()) ||
                                               QApplication::focusWidget() == list(); }, 5s));
    press(QApplication::focusWidget(), Qt::Key_F1);
    ASSERT_TRUE(test::waitUntil([&] { return shown<ShortcutCheatsheetDialog>() != nullptr; }, 5s));
    press(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return shown<ShortcutCheatsheetDialog>() == nullptr; }, 5s));
}

// The activity bar's help button: its menu leads to the assistant's set-up while none is
// connected, then to the user guide, the feature tour, the example vault where the build ships
// one, the keyboard shortcuts, the rating page where offered and last the about box; the
// entries open what they name.
TEST_F(HomeCommands, TheHelpMenuOpensTheFeatureTourTheShortcutsAndTheAboutBox) {
    // Two entries depend on the build and on where it runs, so the expected list asks the same
    // conditions. With neither, the tail is shortcuts, about; with both it is example_library,
    // shortcuts, rate_app, about.
    const QStringList example = exampleVaultAvailable() ? QStringList{"example_library"} : QStringList{};
    const QStringList rate = rateAppEntryVisible() ? QStringList{"rate_app"} : QStringList{};
    const QStringList tail = example + QStringList{"shortcuts"} + rate + QStringList{"about"};
    // The argument tells whether an assistant is connected: false puts ai_setup in front, true
    // drops it, and the other entries keep their order.
    EXPECT_EQ(helpMenuEntryIds(false), (QStringList{"ai_setup", "user_guide", "feature_tour"} + tail));
    EXPECT_EQ(helpMenuEntryIds(true), (QStringList{"user_guide", "feature_tour"} + tail));
    openWindow(QSize(1200, 800));
    waitForCommands();
    auto *help = shown<QToolButton>("activity_help");
    ASSERT_TRUE(help) << "no help button on the activity bar";
    EXPECT_EQ(help->toolTip(), QStringLiteral("Help"));
    // Pairs a row's object name with a lookup of the dialog that it opens. It has to be a
    // function, since the dialog does not exist before the click and is looked for again after
    // Escape.
    const struct {
        const char *row;
        std::function<QWidget *()> opened;
    } cases[] = {
        {"help_feature_tour", [&]() -> QWidget * { return shown<WelcomeDialog>(); }},
        {"help_shortcuts", [&]() -> QWidget * { return shown<ShortcutCheatsheetDialog>(); }},
        {"help_about", [&]() -> QWidget * { return shown<CustomAboutDialog>(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        QTest::mouseClick(help, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }, 5s));
        // Starts at null in each round, so a row from the menu of the round before is never
        // clicked.
        QWidget *row = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (!row && top->isVisible())
                    row = top->findChild<QWidget *>(QString::fromLatin1(c.row));
            return row != nullptr;
        }, 5s));
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return c.opened() != nullptr; }, 5s)) << "the entry opened nothing";
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : c.opened(), Qt::Key_Escape);
        // An open dialog could take the next click on the help button, so the round ends only when
        // it is gone.
        ASSERT_TRUE(test::waitUntil([&] { return c.opened() == nullptr; }, 5s));
    }
}

// The about box from its command: the version of this build, and the developer-mode gesture
// stored in the page's settings.
TEST_F(HomeCommands, TheAboutCommandOpensTheBoxWhoseGestureTurnsOnDeveloperMode) {
    openWindow(QSize(1200, 800));
    waitForCommands();
    ASSERT_FALSE(m_page->state().settings().devModeEnabled);
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("help.about")));
    ASSERT_TRUE(test::waitUntil([&] { return shown<CustomAboutDialog>() != nullptr; }, 5s));
    CustomAboutDialog *about = shown<CustomAboutDialog>();
    EXPECT_TRUE(about->versionLabel()->text().contains(AppConfig::versionText().toHtmlEscaped()));
    // The gesture depends on this order: both keys go down and stay down during the kGestureTaps
    // clicks on the version label, and are released after them. keyPress sends no release, unlike
    // keyClick, and so holds them.
    QTest::keyPress(about, Qt::Key(CustomAboutDialog::kFirstGestureKey));
    QTest::keyPress(about, Qt::Key(CustomAboutDialog::kSecondGestureKey));
    for (int i = 0; i < CustomAboutDialog::kGestureTaps; ++i)
        QTest::mouseClick(about->versionLabel(), Qt::LeftButton);
    QTest::keyRelease(about, Qt::Key(CustomAboutDialog::kFirstGestureKey));
    QTest::keyRelease(about, Qt::Key(CustomAboutDialog::kSecondGestureKey));
    EXPECT_TRUE(about->isDevMode());
    // The dialog's flag shows that the gesture was recognised; this shows that it also reached the
    // page's settings.
    EXPECT_TRUE(m_page->state().settings().devModeEnabled);
    press(about, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return shown<CustomAboutDialog>() == nullptr; }, 5s));
}

// The time a good update check stored reaches the page's record, whose next save keeps it.
TEST_F(HomeCommands, ThePageTakesOverTheTimeOfAGoodUpdateCheck) {
    openWindow(QSize(1200, 800));
    // 424242 ms after the present value, so a page that ignored the signal would still hold a
    // different number.
    const qint64 stored = m_page->state().settings().lastUpdateCheckMs + 424'242;
    // No check is run, the signal is emitted directly, and the page has to have taken the time
    // over by the time emit returns.
    emit UpdateService::instance().lastCheckStored(stored);
    EXPECT_EQ(m_page->state().settings().lastUpdateCheckMs, stored);
}

TEST_F(HomeCommands, ThePaletteRunsTheCommandTypedAfterItCloses) {
    openWindow(QSize(1200, 800));
    waitForCommands();
    const auto note = createNote(QStringLiteral("Export me"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_TRUE(test::waitUntil([&] { return listed(note.record.id) != nullptr; }, 10s));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(note.record.id)));
    press(body()->inputWidget(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return shown<CommandPaletteDialog>() != nullptr; }, 5s));
    QLineEdit *search = shown<CommandPaletteDialog>()->searchField();
    // The command's id is typed as the search text, so the test does not depend on a translated
    // title.
    QTest::keyClicks(search, QStringLiteral("file.export"));
    press(search, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return shown<QWidget>("exportPanel") != nullptr; }, 10s))
        << "Enter on the export command opened no export panel";
    // Not waited for: when the export panel shows, the palette has to be closed already.
    EXPECT_EQ(shown<CommandPaletteDialog>(), nullptr);
    // The command run last comes first. value(0) gives an empty string for an empty list, so the
    // comparison fails without reading out of range.
    EXPECT_EQ(CommandRegistry::instance().recentIds().value(0), QStringLiteral("file.export"));
}

TEST_F(HomeCommands, ACommandWithoutItsScreenHasNoHandlerAndItsKeyDoesNothing) {
    openWindow(QSize(1200, 800));
    waitForCommands();
    EXPECT_FALSE(CommandRegistry::instance().hasHandler(QStringLiteral("view.toggleFocusMode")));
    // execute returns false for an id without a handler. The two commands checked next do have
    // one, which shows that the registry was filled and not just looked at too early.
    EXPECT_FALSE(CommandRegistry::instance().execute(QStringLiteral("view.toggleFocusMode")));
    EXPECT_TRUE(CommandRegistry::instance().hasHandler(QStringLiteral("file.export")));
    EXPECT_TRUE(CommandRegistry::instance().hasHandler(QStringLiteral("app.settings")));
    press(m_page, Qt::Key_F11);
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
}

// Control+; opens and closes the open note's toolbox.
TEST_F(HomeCommands, TheToolboxKeyOpensAndClosesTheNotesToolbox) {
    openWindow(QSize(1200, 800));
    waitForCommands();
    const auto note = createNote(QStringLiteral("Tools"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_TRUE(test::waitUntil([&] { return listed(note.record.id) != nullptr; }, 10s));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(note.record.id)));
    ASSERT_TRUE(CommandRegistry::instance().hasHandler(QStringLiteral("view.toggleToolbox")));
    // The key is sent to the note's input here and to the page itself below, so it has to work
    // from both places.
    press(body()->inputWidget(), Qt::Key_Semicolon, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return pane()->toolbox().controller().isOpen(); }, 5s));
    press(m_page, Qt::Key_Semicolon, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return !pane()->toolbox().controller().isOpen(); }, 5s));
}

} // namespace

// While the update check offers a newer build, the help button wears an 8-pixel dot on its
// icon's upper right corner; a check that finds this build the newest takes it away.
TEST(HelpButtonUpdateDot, ShowsWhileANewerBuildIsOffered) {
    // Build 88 is the installed one in this test: the feed's 90 counts as newer, and 88 as the
    // same.
    AppConfig::setForTesting(QStringLiteral("1.4.2"), QStringLiteral("88"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The service is handed the address of these settings, so they are declared before it and
    // destroyed after it.
    SettingsService settings(dir.filePath(QStringLiteral("app_settings.json")));
    test::FeedServer feed;
    UpdateService::Inputs in;
    in.feedUrl = feed.url();
    in.settings = &settings;
    in.installedBuild = [] { return AppConfig::buildNumber(); };
    in.sandboxed = [] { return std::optional<bool>(false); };
    UpdateService updates(std::move(in));
    QToolButton button;
    // A fixed size makes the dot's place predictable: on a button 40 wide and 48 high it covers x
    // 27 to 34 and y 9 to 16.
    button.setFixedSize(40, 48);
    QWidget *dot = addHelpButtonUpdateDot(&button, updates);
    button.show();
    // A child widget counts as visible only while its parents are shown, so the button has to be
    // on screen before the dot's visibility means anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_FALSE(dot->isVisible());
    EXPECT_EQ(dot->geometry(), QRect(27, 9, 8, 8));

    feed.body = R"({"version":"1.5.0","build":90})";
    // The check is awaited, so the state and the dot can be compared right after it.
    test::wait(updates.checkForUpdate(true));
    ASSERT_EQ(updates.state(), UpdateState::available);
    EXPECT_TRUE(dot->isVisible());

    // The same service now goes from available back to upToDate, which shows that the dot follows
    // later checks and not just the first one.
    feed.body = R"({"version":"1.4.2","build":88})";
    test::wait(updates.checkForUpdate(true));
    ASSERT_EQ(updates.state(), UpdateState::upToDate);
    EXPECT_FALSE(dot->isVisible());
}

} // namespace zd
