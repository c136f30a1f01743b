// The home page's vault switch and create flow on the real page: the folder comes from the
// open-vault dialog (or is given), the password is accepted in the master password dialog
// before anything of the open vault closes, the key it derived is the one the open uses,
// and every way out leaves the switching state clear and the open vault as it was.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/home/home_page_locks.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/vault/launch_vault_services.h"
#include "main/vault/vault_gates.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_password_prompts.h"
#include "main/vault/vault_reinit.h"
#include "main/vault/vault_switch.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "services/vault_registry/vault_registry.h"
#include "support/startup_unlock.h"
#include "support/two_vault_window.h"
#include "support/wait_until.h"
#include "utils/json_util.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/recovery_key_input_dialog.h"
#include "views/dialogs/recovery_key_setup_dialog.h"
#include "views/onboarding/first_run_screen.h"
#include "views/onboarding/open_vault_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace switchflow {

using test::kPasswordA;
using test::kPasswordB;
using test::visibleWidget;

MasterPasswordDialog *passwordDialog() { return visibleWidget<MasterPasswordDialog>(); }

bool typePassword(const QString &password) {
    MasterPasswordDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = passwordDialog()) != nullptr; }, 20s))
        return false;
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), password);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    return true;
}

bool cancelPassword() {
    MasterPasswordDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = passwordDialog()) != nullptr; }, 20s))
        return false;
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    return waitUntil([] { return passwordDialog() == nullptr; }, 10s);
}

// Counts the master-key derivations made while it lives.
struct Derivations {
    std::atomic<int> n{0};
    Derivations() { setMkDerivationCounterForTesting(&n); }
    ~Derivations() { setMkDerivationCounterForTesting(nullptr); }
    int operator()() const { return n.load(); }
};

// Notes whether a master password dialog was ever visible while it lives.
struct DialogWatch {
    QTimer timer;
    bool seen = false;
    DialogWatch() {
        QObject::connect(&timer, &QTimer::timeout, [this] { seen = seen || passwordDialog() != nullptr; });
        timer.start(5);
    }
};

class SwitchFlow : public test::TwoVaultWindowTest {
protected:
    // Vaults are made with a light key derivation, which the tests count.
    void prepareVaults() override { EncryptedRepo::setNewMkIterationsForTesting(1000); }
    void releaseVaults() override { EncryptedRepo::setNewMkIterationsForTesting(0); }

    void openWindowOnA() {
        ASSERT_NO_FATAL_FAILURE(TwoVaultWindowTest::openWindowOnA());
        // A new vault's recovery key is confirmed at once.
        VaultReinitHooks hooks = state().vaultReinit().hooks();
        hooks.showRecoveryKey = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        state().vaultReinit().setHooks(std::move(hooks));
        QObject::connect(&state(), &HomePageState::toastShown, [this](const QString &m) { m_toasts << m; });
    }

    // Starts a switch; `done` turns true when it has ended.
    std::shared_ptr<bool> startSwitch(bool newVault = false, std::optional<QString> fixedPath = std::nullopt) {
        auto done = std::make_shared<bool>(false);
        [](HomePageState &s, bool create, std::optional<QString> fixed, std::shared_ptr<bool> out) -> QCoro::Task<void> {
            co_await s.vaultSwitch().switchOrCreateVault(create, std::move(fixed));
            *out = true;
        }(state(), newVault, std::move(fixedPath), done);
        return done;
    }

    // A per-vault service whose stops and starts are logged: any open shows in it.
    void watchOpens() {
        PerVaultService service;
        service.name = QStringLiteral("watched");
        service.stop = [this]() -> QCoro::Task<void> {
            m_opens << QStringLiteral("stop");
            co_return;
        };
        service.start = [this](QString folder) -> QCoro::Task<void> {
            m_opens << QStringLiteral("start ") + folder;
            co_return;
        };
        state().vaultReinit().addService(std::move(service));
    }

    // Answers the open-vault dialog with `folder` instead of showing it.
    void answerOpenDialogWith(const QString &folder) {
        state().vaultSwitch().vaultSwitchHooks().chooseFolder = [folder](std::optional<QString>, QString,
                                                           QStringList) -> QCoro::Task<std::optional<QString>> {
            co_return folder;
        };
    }

    void expectIdleOn(const QString &vault) {
        EXPECT_FALSE(state().vaultSwitching());
        EXPECT_EQ(state().gates().loadingLabel(), std::nullopt);
        EXPECT_EQ(state().gates().loadingEntryKind(), std::nullopt);
        EXPECT_EQ(state().vaultFolder(), std::optional<QString>(vault));
        EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(vault));
    }

    // Picks `folder` in the real open-vault dialog by typing its path and pressing Open.
    bool pickInOpenDialog(const QString &folder) {
        OpenVaultDialogContent *dialog = nullptr;
        if (!waitUntil([&] { return (dialog = visibleWidget<OpenVaultDialogContent>()) != nullptr; }, 20s))
            return false;
        auto *path = dialog->findChild<QLineEdit *>(QStringLiteral("openVaultPath"));
        path->selectAll();
        QTest::keyClick(path, Qt::Key_Delete);
        QTest::keyClicks(path, folder);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("openVaultOpen")), Qt::LeftButton);
        return true;
    }

    QStringList m_opens;
    QStringList m_toasts;
};

} // namespace switchflow

using switchflow::SwitchFlow;

// A → B → A through the open-vault dialog and the password dialog: what was typed 100 ms
// before each switch stays in its own vault, each switch derives the vault key once (the
// dialog's check hands it to the open), and the opened vault is recorded with a label.
TEST_F(SwitchFlow, SwitchesThroughTheDialogsKeepingNotesApartWithOneDerivationEach) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"), switchflow::kPasswordA);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(a.entry));
    type(QStringLiteral("alpha words"));
    QTest::qWait(100);

    auto switchTo = [&](const QString &folder, const QString &password) -> std::string {
        switchflow::Derivations derivations;
        const auto done = startSwitch();
        if (!pickInOpenDialog(folder))
            return "no open-vault dialog";
        if (!switchflow::typePassword(password))
            return "no password dialog; toasts: " + m_toasts.join(QStringLiteral(" | ")).toStdString();
        if (!waitUntil([&] { return *done; }, 30s))
            return "the switch did not end";
        if (state().vaultFolder() != std::optional<QString>(folder))
            return "not switched; toasts: " + m_toasts.join(QStringLiteral(" | ")).toStdString();
        if (derivations() != 1)
            return "key derivations: " + std::to_string(derivations());
        return {};
    };

    ASSERT_EQ("", switchTo(m_vaultB, switchflow::kPasswordB));
    expectIdleOn(m_vaultB);
    EXPECT_FALSE(listedIds().contains(a.record.id)) << "vault B lists the note of vault A";
    EXPECT_EQ(stored(a.record.id), QStringList{QStringLiteral("<none>")}) << "vault A's note was written into B";
    EXPECT_EQ(QCoro::waitFor(VaultRegistry().getLastUsed()), std::optional<QString>(m_vaultB));
    EXPECT_EQ(QCoro::waitFor(VaultRegistry().listRecent()).value(0), m_vaultB);
    QFile label(QDir(m_vaultB).filePath(QStringLiteral(".sync/vault.label")));
    ASSERT_TRUE(label.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(label.readAll()), QStringLiteral("bravo"));

    const NoteCreationResult b = createNote(QStringLiteral("Bravo"), switchflow::kPasswordB);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(b.entry));
    type(QStringLiteral("bravo words"));
    QTest::qWait(100);
    ASSERT_EQ("", switchTo(m_vaultA, switchflow::kPasswordA));
    expectIdleOn(m_vaultA);
    EXPECT_EQ(stored(a.record.id), QStringList{QStringLiteral("alpha words")});
    EXPECT_FALSE(listedIds().contains(b.record.id)) << "vault A lists the note of vault B";
    EXPECT_EQ(stored(b.record.id), QStringList{QStringLiteral("<none>")}) << "vault B's note was written into A";

    ASSERT_EQ("", switchTo(m_vaultB, switchflow::kPasswordB));
    EXPECT_EQ(stored(b.record.id), QStringList{QStringLiteral("bravo words")});
    EXPECT_FALSE(VaultOpenSession::hasVerifiedMkForTesting()) << "the checked key outlived the open that used it";
}

// The open vault chosen again, in any spelling, is not reopened and no password is asked.
TEST_F(SwitchFlow, TheOpenVaultChosenAgainInAnySpellingReopensNothing) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    watchOpens();
    const QString link = m_root.filePath(QStringLiteral("link-to-alpha"));
    ASSERT_TRUE(QFile::link(m_vaultA, link));
    const QStringList spellings{m_vaultA, m_vaultA + QStringLiteral("/"), m_vaultA + QStringLiteral("/./"),
                                m_vaultA + QStringLiteral("/../alpha"), QStringLiteral("  ") + m_vaultA, link};
    for (const QString &spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        answerOpenDialogWith(spelling);
        switchflow::DialogWatch watch;
        const auto done = startSwitch();
        ASSERT_TRUE(waitUntil([&] { return *done; }, 10s));
        QTest::qWait(20);
        EXPECT_FALSE(watch.seen) << "a password was asked";
        EXPECT_TRUE(m_opens.isEmpty()) << m_opens.join(QStringLiteral(", ")).toStdString();
        expectIdleOn(m_vaultA);
    }
}

// The auto-locked panel's reopen gives the open vault as `fixedPath`: its password is asked
// and the same vault opens again, behind the loading splash of a reopen.
TEST_F(SwitchFlow, AFixedPathReopensTheSameVaultAskingForItsPassword) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    watchOpens();
    QList<std::pair<std::optional<QString>, std::optional<VaultEnteredKind>>> splash;
    QObject::connect(&state(), &HomePageState::rebuilt, [&] {
        if (state().vaultSwitching() && state().gates().loadingLabel())
            splash.append({state().gates().loadingLabel(), state().gates().loadingEntryKind()});
    });
    const auto done = startSwitch(false, m_vaultA);
    ASSERT_TRUE(waitUntil([] { return switchflow::passwordDialog() != nullptr; }, 20s));
    EXPECT_TRUE(state().vaultSwitching());
    EXPECT_EQ(state().gates().loadingLabel(), std::nullopt) << "the splash covers the password dialog";
    ASSERT_TRUE(switchflow::typePassword(switchflow::kPasswordA));
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30s));
    EXPECT_EQ(m_opens, (QStringList{QStringLiteral("stop"), QStringLiteral("start ") + m_vaultA}));
    ASSERT_FALSE(splash.isEmpty());
    EXPECT_EQ(splash.first().first, std::optional<QString>(VaultLabels::readVaultLabelSync(m_vaultA)));
    EXPECT_EQ(splash.first().second, std::optional<VaultEnteredKind>(VaultEnteredKind::reopened));
    expectIdleOn(m_vaultA);
}

// A folder that holds only one empty folder stands for it; with anything beside, or
// something inside, the folder itself is the target.
TEST(SwitchTarget, ASingleEmptySubfolderBecomesTheTarget) {
    QTemporaryDir root;
    struct Case {
        const char *name;
        std::function<void(const QDir &)> make;
        const char *target; // relative to the case's folder
    };
    const QList<Case> cases{
        {"one empty folder", [](const QDir &d) { d.mkpath(QStringLiteral("inner")); }, "inner"},
        {"one empty folder and a file",
         [](const QDir &d) {
             d.mkpath(QStringLiteral("inner"));
             QFile f(d.filePath(QStringLiteral("readme.txt")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "."},
        {"one empty folder and a hidden folder",
         [](const QDir &d) {
             d.mkpath(QStringLiteral("inner"));
             d.mkpath(QStringLiteral(".hidden"));
         },
         "."},
        {"one folder that holds something", [](const QDir &d) { d.mkpath(QStringLiteral("inner/deeper")); }, "."},
        {"empty", [](const QDir &d) { d.mkpath(QStringLiteral(".")); }, "."},
        {"missing (made)", [](const QDir &) {}, "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDir dir(root.filePath(QString::fromLatin1(c.name)));
        c.make(dir);
        const QString target = resolveSwitchTarget(dir.path());
        EXPECT_EQ(QDir::cleanPath(target), QDir::cleanPath(dir.filePath(QString::fromLatin1(c.target))));
        EXPECT_TRUE(QFileInfo(target).isDir());
    }
    // A link to an empty folder is not followed.
    const QDir linked(root.filePath(QStringLiteral("linked")));
    linked.mkpath(QStringLiteral("."));
    QDir().mkpath(root.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("elsewhere")), linked.filePath(QStringLiteral("inner"))));
    EXPECT_EQ(resolveSwitchTarget(linked.path()), linked.path());
}

// A target without "mk.json" is opened without the switch's password dialog: here a folder
// holding one empty folder, whose new vault takes the session password set for it.
TEST_F(SwitchFlow, ATargetWithoutKeyFileSkipsThePasswordDialog) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const QString outer = m_root.filePath(QStringLiteral("outer"));
    QDir().mkpath(outer + QStringLiteral("/fresh"));
    const QString inner = QDir(outer).filePath(QStringLiteral("fresh"));
    state().vaultSwitch().setSessionPasswordFor(QStringLiteral("fresh vault password"), inner);
    switchflow::DialogWatch watch;
    const auto done = startSwitch(false, outer);
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30s));
    EXPECT_FALSE(watch.seen);
    ASSERT_TRUE(waitUntil([&] { return !state().vaultReinit().recoverySetupRunning(); }, 20s));
    EXPECT_TRUE(QFileInfo::exists(QDir(inner).filePath(QStringLiteral("mk.json"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(outer).filePath(QStringLiteral("mk.json"))));
    expectIdleOn(inner);
}

// A key file naming a key derivation this version does not know ends the switch with the
// update message before any password; one that cannot be read does not end it.
TEST_F(SwitchFlow, AnUnknownKeyDerivationEndsTheSwitchButAnUnreadableKeyFileDoesNot) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    watchOpens();
    const QString mkFile = QDir(m_vaultB).filePath(QStringLiteral("mk.json"));
    for (const QByteArray &unknown : {QByteArray(R"({"kdf":"scrypt","salt":"AAAAAAAAAAA=","iter":5})"),
                                      QByteArray(R"({"kdf":7})")}) {
        SCOPED_TRACE(unknown.toStdString());
        {
            QFile f(mkFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(unknown);
        }
        m_toasts.clear();
        switchflow::DialogWatch watch;
        const auto done = startSwitch(false, m_vaultB);
        ASSERT_TRUE(waitUntil([&] { return *done; }, 10s));
        EXPECT_FALSE(watch.seen);
        EXPECT_EQ(m_toasts, QStringList{QStringLiteral("This vault was encrypted by a newer version of Zodozad Erire. "
                                                       "Update the app to open it. Nothing in it has been changed.")});
        EXPECT_TRUE(m_opens.isEmpty());
        expectIdleOn(m_vaultA);
        QFile f(mkFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), unknown) << "the key file was changed";
    }
    {
        QFile f(mkFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not json at all");
    }
    const auto done = startSwitch(false, m_vaultB);
    ASSERT_TRUE(switchflow::cancelPassword()) << "an unreadable key file ended the switch";
    ASSERT_TRUE(waitUntil([&] { return *done; }, 10s));
    expectIdleOn(m_vaultA);
}

// While a switch waits in its password dialog a second call does nothing; cancelling
// clears the switching state and keeps the open vault with its note.
TEST_F(SwitchFlow, ASecondCallWhileWaitingDoesNothingAndCancelClearsTheFlag) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    watchOpens();
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"), switchflow::kPasswordA);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(a.entry));
    const auto first = startSwitch(false, m_vaultB);
    ASSERT_TRUE(waitUntil([] { return switchflow::passwordDialog() != nullptr; }, 20s));
    ASSERT_TRUE(state().vaultSwitching());
    int chooserCalls = 0;
    state().vaultSwitch().vaultSwitchHooks().chooseFolder = [&chooserCalls](std::optional<QString>, QString,
                                                              QStringList) -> QCoro::Task<std::optional<QString>> {
        ++chooserCalls;
        co_return std::nullopt;
    };
    const auto second = startSwitch();
    const auto third = startSwitch(false, m_vaultA);
    ASSERT_TRUE(waitUntil([&] { return *second && *third; })) << "a second call waited";
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_FALSE(*first);
    QSet<MasterPasswordDialog *> dialogs;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<MasterPasswordDialog *>(top); d && d->isVisible())
            dialogs.insert(d);
        for (auto *d : top->findChildren<MasterPasswordDialog *>())
            if (d->isVisible())
                dialogs.insert(d);
    }
    EXPECT_EQ(dialogs.size(), 1);
    ASSERT_TRUE(switchflow::cancelPassword());
    ASSERT_TRUE(waitUntil([&] { return *first; }, 10s));
    expectIdleOn(m_vaultA);
    EXPECT_TRUE(m_opens.isEmpty());
    EXPECT_EQ(state().currentNote(), a.entry);
}

// The create flow neither reads nor sets the switching flag: it runs while a switch waits,
// and leaves the flag as it found it.
TEST_F(SwitchFlow, TheCreateFlowLeavesTheSwitchingFlagAlone) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    QList<bool> flagInForm;
    state().vaultSwitch().vaultSwitchHooks().createVaultForm =
        [&](QString, std::function<QCoro::Task<std::optional<QString>>(CreateVaultRequest)>)
        -> QCoro::Task<std::optional<CreateVaultRequest>> {
        flagInForm << state().vaultSwitching();
        co_return std::nullopt;
    };
    auto created = startSwitch(true);
    ASSERT_TRUE(waitUntil([&] { return *created; }, 10s));
    EXPECT_FALSE(state().vaultSwitching());

    const auto waiting = startSwitch(false, m_vaultB);
    ASSERT_TRUE(waitUntil([] { return switchflow::passwordDialog() != nullptr; }, 20s));
    created = startSwitch(true);
    ASSERT_TRUE(waitUntil([&] { return *created; }, 10s));
    EXPECT_EQ(flagInForm, (QList<bool>{false, true})) << "the create flow was refused or changed the flag";
    EXPECT_TRUE(state().vaultSwitching());
    ASSERT_TRUE(switchflow::cancelPassword());
    ASSERT_TRUE(waitUntil([&] { return *waiting; }, 10s));
    expectIdleOn(m_vaultA);
}

// A creation whose open fails puts the earlier session password back as it was, its taken
// mark included, and leaves nothing of the new folder.
TEST_F(SwitchFlow, AFailedCreateRestoresTheSessionPasswordWithItsTakenMark) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    state().vaultSwitch().setSessionPasswordFor(switchflow::kPasswordA, m_vaultA);
    ASSERT_EQ(state().vaultSwitch().takeSessionPasswordFor(m_vaultA), std::optional<QString>(switchflow::kPasswordA));
    const SessionPassword before = state().passwordPrompts().sessionPassword();
    ASSERT_TRUE(before.taken());
    // The new folder overlaps the sync repository folder: its open is refused.
    const QString fresh = m_root.filePath(QStringLiteral("refused"));
    AppSettings settings = state().settings();
    settings.lanHubRepoPath = fresh;
    state().setSettings(settings);

    CreateVaultRequest request{QStringLiteral("Refused"), fresh, QStringLiteral("a new vault password"), QStringLiteral("hint")};
    const std::optional<QString> outcome = QCoro::waitFor(state().vaultSwitch().createVaultSteps(request));
    ASSERT_TRUE(outcome.has_value());
    const SessionPassword after = state().passwordPrompts().sessionPassword();
    EXPECT_EQ(after.password(), before.password());
    EXPECT_EQ(after.path(), before.path());
    EXPECT_EQ(after.atMs(), before.atMs());
    EXPECT_TRUE(after.taken()) << "the taken mark was lost";
    EXPECT_EQ(state().passwordPrompts().pendingVaultHint(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(fresh));
    expectIdleOn(m_vaultA);
}

// The create-vault form of the page: names the system reserves, names with a slash and a
// folder inside another vault are refused in the form with a message and write nothing; a
// good request creates the vault, opens it and says so.
TEST_F(SwitchFlow, TheCreateFormRefusesHostileNamesAndCreatesAGoodVault) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const QStringList before = QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const auto done = startSwitch(true);
    QPointer<CreateVaultFormShell> shell;
    ASSERT_TRUE(waitUntil([&] { return (shell = switchflow::visibleWidget<CreateVaultFormShell>()) != nullptr; }, 20s));
    auto field = [&](const char *name) { return shell->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    ASSERT_TRUE(field("create_vault_name") && field("create_vault_path") && field("create_vault_password") &&
                field("create_vault_confirm"));
    auto fill = [&](QLineEdit *edit, const QString &text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    };
    fill(field("create_vault_password"), QStringLiteral("new vault password 1"));
    fill(field("create_vault_confirm"), QStringLiteral("new vault password 1"));
    auto *submit = shell->findChild<QPushButton *>(QStringLiteral("create_vault_submit"));
    ASSERT_NE(submit, nullptr);
    struct Case {
        QString name;
        QString path;
    };
    // A slash typed into the name never reaches a request.
    fill(field("create_vault_name"), QStringLiteral("a/b"));
    EXPECT_FALSE(field("create_vault_name")->text().contains(QLatin1Char('/')));
    const QList<Case> refused{{QStringLiteral("CON"), m_root.filePath(QStringLiteral("CON"))},
                              {QStringLiteral("Relative"), QStringLiteral("a/b")},
                              {QStringLiteral("Inside"), QDir(m_vaultA).filePath(QStringLiteral("inside"))}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name.toStdString());
        fill(field("create_vault_name"), c.name);
        fill(field("create_vault_path"), c.path);
        QTest::mouseClick(submit, Qt::LeftButton);
        QTest::qWait(300);
        ASSERT_TRUE(shell && shell->isVisible()) << "the form closed on a refused request; toasts: "
                                                 << m_toasts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(*done);
        QStringList shownMessages;
        for (const char *name : {"create_vault_error", "create_vault_name_help", "create_vault_path_error"})
            if (auto *label = shell->findChild<QLabel *>(QString::fromLatin1(name)); label && label->isVisible())
                shownMessages << label->text();
        EXPECT_FALSE(shownMessages.join(QString()).trimmed().isEmpty()) << "refused without a message";
        EXPECT_FALSE(QFileInfo::exists(c.path));
        EXPECT_FALSE(QFileInfo::exists(QDir(m_vaultA).filePath(QStringLiteral("inside"))));
        EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
    const QString good = m_root.filePath(QStringLiteral("Garden"));
    fill(field("create_vault_name"), QStringLiteral("Garden"));
    fill(field("create_vault_path"), good);
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30s)) << m_toasts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(m_toasts.contains(QStringLiteral("Created and opened: Garden")))
        << m_toasts.join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !state().vaultReinit().recoverySetupRunning(); }, 20s));
    expectIdleOn(good);
    EXPECT_TRUE(QFileInfo::exists(QDir(good).filePath(QStringLiteral("mk.json"))));
}

// The recovery entry of a folder's key file, and whether a path names the open vault.
TEST_F(SwitchFlow, TellsRecoveryEntriesAndTheOpenVault) {
    const QString probe = m_root.filePath(QStringLiteral("probe"));
    QDir().mkpath(probe);
    struct Case {
        const char *mk; // nullptr: no file
        bool recovery;
    };
    const QList<Case> cases{{nullptr, false},
                            {R"({"recovery":null})", false},
                            {R"({"salt":"x"})", false},
                            {R"({"recovery":{"salt":"x"}})", true},
                            {R"(["recovery"])", false},
                            {"not json", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mk ? c.mk : "no file");
        QFile::remove(QDir(probe).filePath(QStringLiteral("mk.json")));
        if (c.mk) {
            QFile f(QDir(probe).filePath(QStringLiteral("mk.json")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.mk);
        }
        EXPECT_EQ(QCoro::waitFor(vaultHasRecoveryKey(probe)), c.recovery);
    }

    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    EXPECT_TRUE(state().vaultSwitch().isAlreadyOpenVault(m_vaultA + QStringLiteral("/./")));
    EXPECT_TRUE(state().vaultSwitch().isAlreadyOpenVault(QStringLiteral(" ") + m_vaultA + QStringLiteral(" ")));
    EXPECT_FALSE(state().vaultSwitch().isAlreadyOpenVault(m_vaultB));
    EXPECT_FALSE(state().vaultSwitch().isAlreadyOpenVault(QStringLiteral("   ")));
    state().locks().setAutoLocked(true);
    EXPECT_FALSE(state().vaultSwitch().isAlreadyOpenVault(m_vaultA)) << "an auto-locked vault counts as not open";
    state().locks().setAutoLocked(false);
}

// The save before leaving a note runs only when the note changed, and clears the unsaved
// flag once written; what was typed in the body is still written to its own vault.
TEST_F(SwitchFlow, TheSaveBeforeLeavingANoteRunsOnlyForChanges) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"), switchflow::kPasswordA);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(a.entry));
    QTest::qWait(100);
    QList<bool> runs;
    QObject::connect(&state(), &HomePageState::noteSaveRunFinished,
                     [&runs](const QString &, int, bool written) { runs << written; });
    QCoro::waitFor(state().vaultSwitch().maybeSaveBeforeSwitch());
    QTest::qWait(50);
    EXPECT_TRUE(runs.isEmpty()) << "an unchanged note was saved";
    // An edit known to be unsaved is written even when the note's fingerprint is unchanged.
    state().setCurrentNoteDirty(true);
    QCoro::waitFor(state().vaultSwitch().maybeSaveBeforeSwitch());
    EXPECT_EQ(runs, QList<bool>{true});
    EXPECT_FALSE(state().currentNoteDirty());
    runs.clear();

    type(QStringLiteral("typed words"));
    state().setTitleField(QStringLiteral("Renamed"));
    ASSERT_TRUE(state().currentNoteDirty());
    QCoro::waitFor(state().vaultSwitch().maybeSaveBeforeSwitch());
    EXPECT_EQ(runs, QList<bool>{true});
    EXPECT_FALSE(state().currentNoteDirty());
    EXPECT_EQ(QCoro::waitFor(FileService::instance().repo().index().getRecord(a.record.id)).title, QStringLiteral("Renamed"));

    const auto done = startSwitch(false, m_vaultB);
    ASSERT_TRUE(switchflow::typePassword(switchflow::kPasswordB));
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30s));
    expectIdleOn(m_vaultB);
    EXPECT_EQ(stored(a.record.id), QStringList{QStringLiteral("<none>")});
    const auto back = startSwitch(false, m_vaultA);
    ASSERT_TRUE(switchflow::typePassword(switchflow::kPasswordA));
    ASSERT_TRUE(waitUntil([&] { return *back; }, 30s));
    EXPECT_EQ(stored(a.record.id), QStringList{QStringLiteral("typed words")});
}

// The password dialog's "Enter Recovery Key": the switch ends at once with the open vault
// kept; the recovery key then resets the target's password, the reset is told, and the
// target opens with the new password.
TEST_F(SwitchFlow, TheRecoveryKeyResetsTheTargetsPasswordAndOpensIt) {
    // Vault B gets a recovery key.
    QCoro::waitFor(FileService::instance().init(m_vaultB, [](QString) -> QCoro::Task<std::optional<QString>> {
        co_return switchflow::kPasswordB;
    }));
    const QString key = QCoro::waitFor(FileService::instance().repo().setupRecoveryKey());
    FileService::instance().resetForTesting();
    ASSERT_FALSE(key.isEmpty());

    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const auto done = startSwitch(false, m_vaultB);
    MasterPasswordDialog *unlock = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (unlock = switchflow::passwordDialog()) != nullptr; }, 20s));
    auto *recovery = unlock->findChild<QPushButton *>(QStringLiteral("recoveryKeyButton"));
    ASSERT_TRUE(recovery && recovery->isVisible()) << "no recovery option for a vault with a recovery key";
    QTest::mouseClick(recovery, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *done; }, 10s));
    expectIdleOn(m_vaultA);

    QPointer<RecoveryKeyInputDialog> input;
    ASSERT_TRUE(waitUntil([&] { return (input = switchflow::visibleWidget<RecoveryKeyInputDialog>()) != nullptr; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return input->throttleLoaded(); }, 10s));
    auto *field = input->findChild<QPlainTextEdit *>(QStringLiteral("recovery_key_field"));
    field->setFocus();
    QTest::keyClicks(field, key);
    auto *verify = input->findChild<QPushButton *>(QStringLiteral("recovery_verify"));
    ASSERT_TRUE(waitUntil([&] { return verify->isEnabled(); }, 10s)) << input->errorText().toStdString();
    QTest::mouseClick(verify, Qt::LeftButton);

    // The new password, twice.
    const QString renewed = QStringLiteral("renewed bravo password");
    MasterPasswordDialog *setNew = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        setNew = switchflow::passwordDialog();
        return setNew && setNew->mode() == MasterPasswordMode::setNewMaster;
    }, 30s));
    QTest::keyClicks(setNew->findChild<QLineEdit *>(QStringLiteral("passwordField")), renewed);
    QTest::keyClicks(setNew->findChild<QLineEdit *>(QStringLiteral("confirmField")), renewed);
    QTest::mouseClick(setNew->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);

    // The replacement key is confirmed as saved.
    QPointer<RecoveryKeySetupDialog> replacement;
    ASSERT_TRUE(waitUntil([&] { return (replacement = switchflow::visibleWidget<RecoveryKeySetupDialog>()) != nullptr; }, 60s));
    QTest::mouseClick(replacement->findChild<QCheckBox *>(QStringLiteral("recovery_confirm_check")), Qt::LeftButton);
    QTest::mouseClick(replacement->findChild<QPushButton *>(QStringLiteral("recovery_ok")), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return m_toasts.contains(QStringLiteral("Vault Password Reset")); }, 30s))
        << m_toasts.join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(switchflow::typePassword(renewed));
    ASSERT_TRUE(waitUntil([&] { return state().vaultFolder() == std::optional<QString>(m_vaultB); }, 30s))
        << m_toasts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(QCoro::waitFor(EncryptedRepo::verifyPasswordForVault(m_vaultB, renewed)));
    EXPECT_FALSE(QCoro::waitFor(EncryptedRepo::verifyPasswordForVault(m_vaultB, switchflow::kPasswordB)));
}

// A recent-vault registry that cannot be read is said once and the open-vault dialog still
// opens, with an empty list; the open vault stays.
TEST_F(SwitchFlow, AnUnreadableRegistryIsSaidAndTheDialogOpensEmpty) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    {
        QFile f(SettingsService::defaultFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"vault_registry\": {\"recents\": [\"");
    }
    std::optional<QStringList> offered;
    state().vaultSwitch().vaultSwitchHooks().chooseFolder = [&offered](std::optional<QString>, QString,
                                                         QStringList recent) -> QCoro::Task<std::optional<QString>> {
        offered = recent;
        co_return std::nullopt;
    };
    const auto done = startSwitch();
    ASSERT_TRUE(waitUntil([&] { return *done; }, 10s));
    ASSERT_TRUE(offered.has_value()) << "the dialog was not shown";
    EXPECT_TRUE(offered->isEmpty());
    ASSERT_EQ(m_toasts.size(), 1);
    EXPECT_TRUE(m_toasts.first().contains(QStringLiteral("recent vaults could not be read")));
    expectIdleOn(m_vaultA);
}
