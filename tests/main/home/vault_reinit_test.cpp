// Switching vaults on the real home page: notes typed into the editor with real key events
// right before a switch stay in their own vault, a vault switched away from and back to
// keeps its notes apart from the other, a failed open keeps the open vault with its
// services started again, and which locations count as a brand-new vault.
#include "core/keychain/keychain.h"
#include "core/keychain/vault_keychain.h"
#include "core/stickers/recent_usage_service.h"
#include "core/settings/settings_service.h"
#include "main/vault/vault_password_prompts.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/vault/launch_vault_services.h"
#include "main/vault/vault_reinit.h"
#include "main/wiring/reminder_wiring.h"
#include "services/reminders/delivery_receipts.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_store.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/qcoro_wait.h"
#include "support/startup_unlock.h"
#include "support/two_vault_window.h"
#include "support/wait_until.h"
#include "utils/json_util.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::unlockAtStartup;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

using test::kPasswordA;
using test::kPasswordB;

// Drives the home page's `reinitForVault` from outside as a detached coroutine, then answers or
// cancels the unlock dialog with mouse and key events while `waitUntil` keeps the event loop
// turning. A switch reports through a shared optional: empty while it runs, then true or false.
// The fixture's `switchTo` bundles those steps and returns an error text, so tests compare it with
// an empty string. Tests then check the page state, the `FileService` singleton and the stored
// notes, which have to agree on one vault. Two plain tests at the end check `VaultReinit`'s folder
// rules on temporary paths, without a window.
bool cancelPasswordDialog() {
    MasterPasswordDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = test::visiblePasswordDialog()) != nullptr; }, 20s))
        return false;
    auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    if (!cancel)
        return false;
    QTest::mouseClick(cancel, Qt::LeftButton);
    return true;
}

// Returns once the click is delivered, not once the password is accepted. The caller still has to
// wait for the switch's own result, since checking the password and opening the vault go on
// afterwards.
bool answerPasswordDialog(const QString &password) {
    MasterPasswordDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = test::visiblePasswordDialog()) != nullptr; }, 20s))
        return false;
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), password);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    return true;
}

// Adds to the two-vault window a full password switch and a log of service stops and starts. The
// window on vault A has to be open before either helper is used, because both go through `m_page`.
class VaultSwitchHost : public test::TwoVaultWindowTest {
protected:
    // Switches the page to `folder`, typing its password into the unlock dialog; what went
    // wrong, empty when the folder is the open vault.
    std::string switchTo(const QString &folder, const QString &password) {
        // Shared between this function and the coroutine, so an early return below leaves the
        // coroutine a live place to write its result.
        auto result = std::make_shared<std::optional<bool>>();
        // The lambda captures nothing and takes its inputs as parameters. Parameters are kept in
        // the coroutine's frame across suspensions, while captures would die with the temporary
        // lambda at the end of this statement.
        [](HomePageState &state, QString f, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = co_await state.reinitForVault(f);
        }(m_page->state(), folder, result);
        if (!answerPasswordDialog(password))
            return "no password dialog; last message: " + m_page->state().lastToast().toStdString();
        // Tests that a value is present, not that it is true: a refused switch also ends the wait,
        // and is told apart in the next check.
        if (!waitUntil([&] { return result->has_value(); }, 20s))
            return "the switch did not end";
        // The first star reads the shared pointer, the second the optional. The second is valid
        // here because the wait above proved a value is present.
        if (!**result)
            return "the switch failed: " + m_page->state().lastToast().toStdString();
        // The page and the file service each hold the open folder. Checking both catches a switch
        // that moved one and left the other on the old vault.
        if (m_page->state().vaultFolder() != std::optional<QString>(folder) ||
            FileService::instance().vaultDir() != std::optional<QString>(folder))
            return "another vault is open";
        return {};
    }

    // A per-vault service of the page whose stops and starts are logged.
    void watchServices() {
        // Registered after the window opened on A, so the log holds nothing of that first open.
        // The first switch to B then leaves exactly two entries, "stop" and "start " followed by
        // B's folder.
        PerVaultService service;
        service.name = QStringLiteral("watched");
        service.stop = [this]() -> QCoro::Task<void> {
            m_serviceLog << QStringLiteral("stop");
            co_return;
        };
        service.start = [this](QString folder) -> QCoro::Task<void> {
            m_serviceLog << QStringLiteral("start ") + folder;
            co_return;
        };
        m_page->state().vaultReinit().addService(std::move(service));
    }

    // Grows over every switch of a test. A test that compares the whole list after a later switch
    // has to clear it first.
    QStringList m_serviceLog;
};

} // namespace

TEST_F(VaultSwitchHost, VaultsSwitchedAToBToAKeepTheirNotesApart) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    watchServices();
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"), kPasswordA);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(a.entry));
    type(QStringLiteral("alpha words"));
    // Typed 100 ms before the switch: well inside every save debounce.
    QTest::qWait(100);
    // Nothing in the test flushes the editor, so the text typed just before can reach vault A only
    // if the switch itself writes it out before the store changes.
    ASSERT_EQ("", switchTo(m_vaultB, kPasswordB));
    EXPECT_EQ(m_serviceLog, (QStringList{QStringLiteral("stop"), QStringLiteral("start ") + m_vaultB}));
    EXPECT_EQ(m_page->editorPane(), nullptr) << "no editor of vault A stays open over vault B";
    EXPECT_EQ(m_page->state().currentNote(), nullptr);
    EXPECT_FALSE(listedIds().contains(a.record.id)) << "vault B lists the note of vault A";
    EXPECT_EQ(stored(a.record.id), QStringList{QStringLiteral("<none>")}) << "vault A's note was written into B";

    const NoteCreationResult b = createNote(QStringLiteral("Bravo"), kPasswordB);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(b.entry));
    type(QStringLiteral("bravo words"));
    QTest::qWait(100);
    // The way back proves two things at once: A still has "alpha words" from before the first
    // switch, and "bravo words", typed 100 ms ago, did not follow into A.
    ASSERT_EQ("", switchTo(m_vaultA, kPasswordA));
    EXPECT_EQ(stored(a.record.id), QStringList{QStringLiteral("alpha words")});
    EXPECT_FALSE(listedIds().contains(b.record.id)) << "vault A lists the note of vault B";
    EXPECT_EQ(stored(b.record.id), QStringList{QStringLiteral("<none>")}) << "vault B's note was written into A";

    // And B kept its own note with what was typed in it.
    ASSERT_EQ("", switchTo(m_vaultB, kPasswordB));
    EXPECT_EQ(stored(b.record.id), QStringList{QStringLiteral("bravo words")});
    EXPECT_FALSE(listedIds().contains(a.record.id));
}

// The recently used stickers are the open vault's own: each vault keeps its list in its folder.
TEST_F(VaultSwitchHost, RecentStickersFollowTheOpenVault) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    // The same service object is used for both vaults, so a different answer after a switch comes
    // from the service being bound to another folder, not from a new instance.
    RecentUsageService &recents = RecentUsageService::instance();
    ASSERT_TRUE(recents.isBound());
    ASSERT_TRUE(zd::test::wait(recents.recordUsage(QStringLiteral("sticker-star"))));
    EXPECT_TRUE(QFile::exists(QDir(m_vaultA).filePath(QStringLiteral(".decoration_usage.json"))));
    ASSERT_EQ("", switchTo(m_vaultB, kPasswordB));
    // An empty list here shows B did not inherit "sticker-star". The later exact comparison in A
    // would likewise fail if "tape-blue-stars" had been added to a shared list.
    EXPECT_TRUE(zd::test::wait(recents.getRecent()).isEmpty());
    ASSERT_TRUE(zd::test::wait(recents.recordUsage(QStringLiteral("tape-blue-stars"))));
    ASSERT_EQ("", switchTo(m_vaultA, kPasswordA));
    EXPECT_EQ(zd::test::wait(recents.getRecent()), QStringList{QStringLiteral("sticker-star")});
}

// A second call for the same folder while the first runs joins it: one prompt, both opened.
TEST_F(VaultSwitchHost, ASecondCallForTheFolderBeingOpenedJoinsTheFirst) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    auto first = std::make_shared<std::optional<bool>>();
    auto second = std::make_shared<std::optional<bool>>();
    // Named rather than called in place because it runs twice. Each call writes to its own result,
    // so the test can tell that both callers were answered and not just the first.
    const auto call = [](HomePageState &state, QString f, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await state.reinitForVault(f);
    };
    call(m_page->state(), m_vaultB, first);
    // Issued before the test goes back to the event loop, and no password has been given yet, so
    // the first switch is still under way when this call arrives.
    call(m_page->state(), m_vaultB, second);
    ASSERT_TRUE(answerPasswordDialog(kPasswordB));
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }, 20s));
    EXPECT_TRUE(**first);
    EXPECT_TRUE(**second);
    // Leaves time for a wrongly queued second prompt to appear. Checking at once could pass before
    // the dialog had a chance to show.
    QTest::qWait(100);
    EXPECT_EQ(test::visiblePasswordDialog(), nullptr) << "the joined call asked again";
    EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(m_vaultB));
}

// A vault created at an empty location: encryption is announced and its recovery key is
// made and shown once, after the page drew.
TEST_F(VaultSwitchHost, ANewVaultAnnouncesEncryptionAndShowsItsRecoveryKey) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const QString fresh = QDir(m_root.path()).filePath(QStringLiteral("fresh"));
    QStringList shownKeys;
    // Works on a copy of the current hooks and replaces one of them, so the page's other hooks
    // stay in force when the set is handed back.
    VaultReinitHooks hooks = m_page->state().vaultReinit().hooks();
    // Stands in for the recovery key dialog: it records the key and answers true at once. It
    // refers to the local `shownKeys`, so the test has to wait for the recovery setup to finish
    // before it returns.
    hooks.showRecoveryKey = [&shownKeys](QString key, QString) -> QCoro::Task<bool> {
        shownKeys << key;
        co_return true;
    };
    m_page->state().vaultReinit().setHooks(std::move(hooks));
    // The password of this open is known without a dialog.
    m_page->state().passwordPrompts().setSessionPassword(QStringLiteral("fresh vault password"), fresh);
    QStringList toasts;
    // Connected before the switch starts, so the encryption message is caught whenever it is shown
    // and later messages cannot hide it, as they could with `lastToast()`.
    QObject::connect(&m_page->state(), &HomePageState::toastShown, [&toasts](const QString &m) { toasts << m; });
    // Has to be asked before the open, which writes into the folder. The same question after the
    // open is expected to give false.
    ASSERT_TRUE(VaultReinit::isBrandNew(fresh));
    auto result = std::make_shared<std::optional<bool>>();
    [](HomePageState &state, QString f, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await state.reinitForVault(f);
    }(m_page->state(), fresh, result);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 20s));
    ASSERT_TRUE(**result) << toasts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(toasts.contains(QStringLiteral("Encryption enabled ✔")));
    // The switch can report its result while the recovery key is still being made. Counting the
    // shown keys before this wait could find none.
    ASSERT_TRUE(waitUntil([&] { return !m_page->state().vaultReinit().recoverySetupRunning(); }, 20s));
    ASSERT_EQ(shownKeys.size(), 1);
    EXPECT_FALSE(shownKeys.first().isEmpty());
    EXPECT_TRUE(FileService::instance().repo().recoveryWrappedMk().has_value());
    EXPECT_FALSE(VaultReinit::isBrandNew(fresh));
    EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(fresh));
}

// A switch to B that fails keeps A open with its note and its services started again;
// B's remembered password is forgotten only when it was the one tried and refused.
TEST_F(VaultSwitchHost, AFailedSwitchKeepsTheOpenVaultAndForgetsOnlyARefusedStoredPassword) {
    struct Case {
        const char *name;
        QString stored;          // B's password in the keychain
        bool forceReauth;        // the dialog is shown instead of the keychain
        bool keychainKeptAfter;
    };
    const QList<Case> cases{
        {"stored password refused", QStringLiteral("not the password"), false, false},
        {"dialog cancelled", kPasswordB, true, true},
    };
    // The cases below store and read back passwords, so the test's keychain has to be working
    // before the window opens.
    m_keychain->failing = false;
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    watchServices();
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"), kPasswordA);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(a.entry));
    type(QStringLiteral("kept"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the complete log, so entries of the case before would break the
        // comparison.
        m_serviceLog.clear();
        AppSettings settings = m_page->state().settings().withVaultUnlockMode(m_vaultB, QStringLiteral("keychain"));
        settings.forceReauthOnSwitch = c.forceReauth;
        m_page->state().setSettings(settings);
        // Saved anew for each case because the first one ends with the entry removed. The
        // fingerprint is taken from B's folder as it is now and stored beside the password.
        QCoro::waitFor(VaultKeychain::instance().savePasswordWithFingerprint(m_vaultB, VaultReinit::fingerprintOf(m_vaultB), c.stored));
        // Proves the password was there beforehand. Without this, the case that expects it to be
        // gone would also pass if it had never been saved.
        ASSERT_TRUE(QCoro::waitFor(VaultKeychain::instance().readPassword(m_vaultB)).has_value());

        auto result = std::make_shared<std::optional<bool>>();
        [](HomePageState &state, QString f, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = co_await state.reinitForVault(f);
        }(m_page->state(), m_vaultB, result);
        // The first case has no dialog to answer: the stored password is tried and refused, and
        // the switch ends by itself. The second shows the dialog despite a correct stored
        // password, and ends when it is cancelled.
        if (c.forceReauth) {
            ASSERT_TRUE(cancelPasswordDialog());
        }
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 20s));
        EXPECT_FALSE(**result);
        EXPECT_EQ(m_page->state().vaultFolder(), std::optional<QString>(m_vaultA));
        EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(m_vaultA));
        EXPECT_FALSE(m_page->state().vaultSwitching());
        EXPECT_EQ(m_page->state().currentNote(), a.entry) << "the open note stays open";
        EXPECT_TRUE(listedIds().contains(a.record.id));
        EXPECT_FALSE(m_page->state().lastToast().isEmpty());
        // The failure comes after the services were stopped, so they have to be started again, and
        // with A's folder rather than B's.
        EXPECT_EQ(m_serviceLog, (QStringList{QStringLiteral("stop"), QStringLiteral("start ") + m_vaultA}));
        // "not the password" was tried and refused, so it is gone. In the cancelled case B's
        // correct password was not tried, so it stays.
        EXPECT_EQ(QCoro::waitFor(VaultKeychain::instance().readPassword(m_vaultB)).has_value(), c.keychainKeptAfter);
    }
    // What was typed before the failed switches is still A's.
    m_window->activateWindow();
    QApplication::setActiveWindow(m_window);
    QTest::qWait(50);
    // The caret goes to the end so that " words" lands after "kept" and gives "kept words". The
    // window is activated first because key events need the focus that the dialog took.
    body()->focusAtEnd();
    type(QStringLiteral(" words"));
    EXPECT_EQ(body()->shownText(), QStringLiteral("kept words"));
    // The order matters: the pane first hands over its pending text, then the note service's
    // barrier waits for the writes. Reading the stored note earlier could return the old text.
    QCoro::waitFor(m_page->editorPane()->flushAndWait());
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_EQ(stored(a.record.id), QStringList{QStringLiteral("kept words")});
}

TEST(VaultReinitBrandNew, TellsWhichLocationsAreNewVaults) {
    QTemporaryDir root;
    const QString hex64 = QStringLiteral("ab").repeated(31) + QStringLiteral("CDEF");
    struct Case {
        const char *name;
        std::function<void(const QDir &)> make;
        bool brandNew;
    };
    // A location is new when it is missing, empty, or holds a single empty sub-folder. One file, a
    // second sub-folder, or anything inside the single sub-folder makes it count as used.
    const QList<Case> cases{
        {"missing", [](const QDir &) {}, true},
        {"empty", [](const QDir &d) { d.mkpath(QStringLiteral(".")); }, true},
        {"one empty sub-folder", [](const QDir &d) { d.mkpath(QStringLiteral("sub")); }, true},
        {"two empty sub-folders",
         [](const QDir &d) {
             // Both folders are empty, so the count alone decides this case: one would be new, two
             // are not.
             d.mkpath(QStringLiteral("one"));
             d.mkpath(QStringLiteral("two"));
         },
         false},
        {"one file",
         [](const QDir &d) {
             d.mkpath(QStringLiteral("."));
             // The file is created with no content and an unfamiliar name, so its mere presence
             // has to be enough.
             QFile f(d.filePath(QStringLiteral("anything.bin")));
             f.open(QIODevice::WriteOnly);
         },
         false},
        {"a vault id folder with a key file",
         [hex64](const QDir &d) {
             d.mkpath(hex64);
             QFile f(d.filePath(hex64 + QStringLiteral("/mk.json")));
             f.open(QIODevice::WriteOnly);
         },
         false},
        {"a sub-folder holding something",
         [](const QDir &d) {
             // Creates "sub" and "inner" in one call, which leaves one sub-folder at the top level
             // as in the new-vault case, but not an empty one.
             d.mkpath(QStringLiteral("sub/inner"));
         },
         false},
    };
    for (const Case &c : cases) {
        // The case's name doubles as its folder name, which keeps the cases apart under one root.
        // Nothing creates the folder here, so "missing" really is missing when it is checked.
        const QDir dir(root.filePath(QString::fromLatin1(c.name)));
        c.make(dir);
        EXPECT_EQ(VaultReinit::isBrandNew(dir.path()), c.brandNew) << c.name;
    }
}

TEST(VaultReinitOverlap, ALocationOverlapsTheSyncRepositoryWhenEqualInsideOrAround) {
    QTemporaryDir root;
    // Joins the path without creating it, so the answers below are for folders that do not exist
    // on disk.
    const QString repo = root.filePath(QStringLiteral("hub/repo"));
    EXPECT_TRUE(VaultReinit::overlapsRepo(repo, repo));
    EXPECT_TRUE(VaultReinit::overlapsRepo(repo, repo + QStringLiteral("/vault")));
    EXPECT_TRUE(VaultReinit::overlapsRepo(repo, root.filePath(QStringLiteral("hub"))));
    // "hub/repository" begins with the same letters as "hub/repo" but is a sibling folder. A plain
    // text prefix comparison would wrongly call it an overlap.
    EXPECT_FALSE(VaultReinit::overlapsRepo(repo, root.filePath(QStringLiteral("hub/repository"))));
    EXPECT_FALSE(VaultReinit::overlapsRepo(repo, root.filePath(QStringLiteral("other"))));
}

TEST_F(VaultSwitchHost, ReminderServicesFollowTheOpenVaultAndAClickOpensTheNote) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const auto remindersOf = [](const QString &vault) { return QDir(vault).filePath(QStringLiteral("reminders")); };
    // Polled rather than checked at once, because the reminder store may be bound to the vault's
    // folder a little after the window is up.
    ASSERT_TRUE(waitUntil([&] { return ReminderStore::instance().folder() == remindersOf(m_vaultA); }));
    EXPECT_TRUE(DeliveryReceiptStore::instance().isOpen());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"), kPasswordA);
    // The tap names the note by id, so the test first waits until the page lists it.
    ASSERT_TRUE(waitUntil([&] { return listedIds().contains(a.record.id); }));
    ASSERT_TRUE(NotificationService::instance().onNotificationTap);
    // Calls the tap handler directly with a payload built around the note's id. No reminder "r"
    // was made in this test, so the note has to be found through `linkedNoteId`.
    NotificationService::instance().onNotificationTap(
        QStringLiteral(R"({"type":"standalone","reminderId":"r","linkedNoteId":")") + a.record.id + "\"}");
    ASSERT_TRUE(waitUntil([&] {
        // There may be no current note while the tap is still being handled, so the pointer is
        // tested before its id is read.
        const auto current = m_page->state().currentNote();
        return current && current->id() == a.record.id;
    }));
    ASSERT_EQ("", switchTo(m_vaultB, kPasswordB));
    // The folder has to move from A's "reminders" to B's, which shows the reminder store was bound
    // again by the switch and not just at startup.
    EXPECT_TRUE(waitUntil([&] { return ReminderStore::instance().folder() == remindersOf(m_vaultB); }));
}
