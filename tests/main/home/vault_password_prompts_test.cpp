// The vault password prompts over real vault folders: the ways of unlocking without a
// dialog, the dialog's check against the key file, the keychain kept in line, and the
// session password handed out once.
#include "main/vault/vault_password_prompts.h"
#include "main/vault/vault_prompt_dialogs.h"
#include "main/vault/vault_session.h"

#include "core/keychain/vault_keychain.h"
#include "core/settings/settings_service.h"
#include "core/tags/tag_service.h"
#include "services/vault/vault_fixture.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "services/vault/unlock_throttle.h"
#include "views/dialogs/master_password_dialog.h"
#include "support/wait_until.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

constexpr auto kVaultPw = "correct horse";

// Answers the unlock dialog as a user would: types each text in turn until the check lets
// the dialog close; when every text is refused the user cancels.
struct ScriptedDialog {
    QStringList typing;
    int shown = 0;
    QStringList messages;
    std::optional<UnlockDialogRequest> last;
    int delayMs = 0;

    std::function<QCoro::Task<std::optional<QString>>(UnlockDialogRequest)> fn() {
        return [this](UnlockDialogRequest request) -> QCoro::Task<std::optional<QString>> {
            ++shown;
            last = request;
            if (delayMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
            for (const QString &typed : typing) {
                if (!request.onValidate)
                    co_return typed;
                const std::optional<QString> error = co_await request.onValidate(typed);
                if (!error)
                    co_return typed;
                messages.append(*error);
            }
            co_return std::nullopt;
        };
    }
};

class VaultPromptTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        open(QString::fromLatin1(kVaultPw)); // lays the vault out under the password
        services.showUnlockDialog = dialog.fn();
        services.session = [this] { return session.get(); };
        services.throttleFail = [this](QString path) -> QCoro::Task<void> {
            throttleCalls.append(QStringLiteral("fail ") + path);
            co_return;
        };
        services.throttleSuccess = [this](QString path) -> QCoro::Task<void> {
            throttleCalls.append(QStringLiteral("ok ") + path);
            co_return;
        };
    }

    std::unique_ptr<VaultPasswordPrompts> makePrompts() {
        return std::make_unique<VaultPasswordPrompts>([this] { return settings; }, services, &clock);
    }

    // Opens the vault with a candidate store whose password callback is the attempt's.
    // Answers the store's error message, empty when it opened.
    QString openWith(const std::shared_ptr<VaultOpenAttempt> &attempt) {
        PasswordPrompt ask = [attempt](QString prompt) { return attempt->promptPassword(prompt); };
        AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
            writeFileAtomic(p, text.toUtf8());
            co_return;
        };
        auto repo = std::make_shared<EncryptedRepo>(ask, writer, false);
        attempt->setTrialStore(repo);
        try {
            wait(repo->init(vault));
        } catch (const ZdError &e) {
            attempt->setTrialStore(nullptr);
            return e.message();
        }
        attempt->setTrialStore(nullptr);
        return repo->isUnlocked() ? QString() : QStringLiteral("locked");
    }

    void remember(const QString &password, const QString &fingerprint) {
        wait(VaultKeychain::instance().savePasswordWithFingerprint(vault, fingerprint, password));
    }
    bool keychainHolds() const { return keychain->items.count(VaultKeychain::keyFor(vault)) > 0; }

    ManualClock clock;
    AppSettings settings;
    // The open vault the prompts are handed, as the home page hands it; none at first.
    std::unique_ptr<VaultSession> session;
    VaultPromptServices services;
    ScriptedDialog dialog;
    QStringList throttleCalls;
};

} // namespace

TEST_F(VaultPromptTest, TypedPasswordIsCheckedAgainstTheKeyFileInBothForms) {
    // Surrounding spaces of a password set trimmed are dropped; a refusal stays in the dialog
    // with its message and counts for this vault.
    dialog.typing = {QStringLiteral("wrong"), QStringLiteral("  correct horse  ")};
    auto prompts = makePrompts();
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QString());
    EXPECT_EQ(openWith(attempt), QString());
    EXPECT_EQ(attempt->password(), QString::fromLatin1(kVaultPw));
    EXPECT_EQ(attempt->source(), VaultOpenAttempt::Source::dialog);
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.messages, QStringList{QStringLiteral("Incorrect password. Please try again.")});
    EXPECT_EQ(throttleCalls, (QStringList{QStringLiteral("fail ") + vault, QStringLiteral("ok ") + vault}));
    ASSERT_TRUE(dialog.last);
    EXPECT_EQ(dialog.last->vaultName, QStringLiteral("vault"));
    EXPECT_FALSE(dialog.last->hasRecoveryKey);
}

TEST_F(VaultPromptTest, PasswordWithSpacesOpensInItsTypedFormWhenTrimmedFails) {
    // A vault whose password really has spaces around it.
    QTemporaryDir other;
    vault = other.filePath(QStringLiteral("spaced"));
    QDir().mkpath(vault);
    useFastKdf();
    open(QStringLiteral("  spaced pw "));
    dialog.typing = {QStringLiteral("  spaced pw ")};
    auto prompts = makePrompts();
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QString());
    EXPECT_EQ(openWith(attempt), QString());
    EXPECT_EQ(attempt->password(), QStringLiteral("  spaced pw "));
}

TEST_F(VaultPromptTest, SessionPasswordOfTheSameVaultOpensWithoutADialog) {
    auto prompts = makePrompts();
    prompts->setSessionPassword(QString::fromLatin1(kVaultPw), vault + QStringLiteral("/"));
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QString());
    EXPECT_EQ(openWith(attempt), QString());
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_EQ(attempt->source(), VaultOpenAttempt::Source::session);

    // Another vault's session password is not used.
    prompts->setSessionPassword(QString::fromLatin1(kVaultPw), dir.filePath(QStringLiteral("elsewhere")));
    dialog.typing = {QString::fromLatin1(kVaultPw)};
    auto second = prompts->beginAttempt(vault, std::nullopt, false, QString());
    EXPECT_EQ(openWith(second), QString());
    EXPECT_EQ(dialog.shown, 1);
}

TEST_F(VaultPromptTest, KeychainByUnlockModeAndFingerprint) {
    remember(QString::fromLatin1(kVaultPw), QStringLiteral("fp-1"));
    settings = settings.withVaultUnlockMode(vault, QStringLiteral("keychain"));
    auto prompts = makePrompts();

    auto fromKeychain = prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-1"));
    EXPECT_EQ(openWith(fromKeychain), QString());
    EXPECT_EQ(fromKeychain->source(), VaultOpenAttempt::Source::keychain);
    EXPECT_EQ(dialog.shown, 0);

    // Another master key file (fingerprint): the remembered password is not offered.
    dialog.typing = {QString::fromLatin1(kVaultPw)};
    auto changed = prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-2"));
    EXPECT_EQ(openWith(changed), QString());
    EXPECT_EQ(dialog.shown, 1);

    // Re-authentication on every switch: the keychain is not used at all.
    settings.forceReauthOnSwitch = true;
    auto forced = prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-1"));
    EXPECT_EQ(openWith(forced), QString());
    EXPECT_EQ(dialog.shown, 2);
    EXPECT_EQ(forced->source(), VaultOpenAttempt::Source::dialog);
}

TEST_F(VaultPromptTest, RefusedBiometricCheckShowsTheDialog) {
    remember(QString::fromLatin1(kVaultPw), QStringLiteral("fp-1"));
    settings = settings.withVaultUnlockMode(vault, QStringLiteral("biometric"));
    int checks = 0;
    services.authenticate = [&checks](QString) -> QCoro::Task<bool> {
        ++checks;
        co_return false;
    };
    dialog.typing = {QString::fromLatin1(kVaultPw)};
    auto prompts = makePrompts();
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-1"));
    EXPECT_EQ(openWith(attempt), QString());
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_EQ(attempt->source(), VaultOpenAttempt::Source::dialog);
}

TEST_F(VaultPromptTest, TypedPasswordBringsTheKeychainInLine) {
    // Mode "password": a successful dialog entry deletes what the keychain remembered.
    remember(QStringLiteral("old"), QStringLiteral("fp-1"));
    ASSERT_TRUE(keychainHolds());
    dialog.typing = {QString::fromLatin1(kVaultPw)};
    auto prompts = makePrompts();
    EXPECT_EQ(openWith(prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-1"))), QString());
    EXPECT_FALSE(keychainHolds());

    // A keychain mode: the typed password is remembered with the vault's fingerprint.
    settings = settings.withVaultUnlockMode(vault, QStringLiteral("keychain"));
    EXPECT_EQ(openWith(prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-9"))), QString());
    EXPECT_EQ(wait(VaultKeychain::instance().readPasswordIfFingerprintMatches(vault, QStringLiteral("fp-9"))),
              QString::fromLatin1(kVaultPw));
}

// The keychain's password is deleted after a failed open only when it was the password
// tried and the store refused it; a cancelled dialog keeps it.
TEST_F(VaultPromptTest, KeychainPasswordIsForgottenOnlyWhenTriedAndRefused) {
    settings = settings.withVaultUnlockMode(vault, QStringLiteral("keychain"));
    auto prompts = makePrompts();

    // Remembered under another fingerprint: never tried; the user cancels the dialog.
    remember(QString::fromLatin1(kVaultPw), QStringLiteral("fp-old"));
    auto cancelled = prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-new"));
    const QString cancelError = openWith(cancelled);
    EXPECT_FALSE(cancelError.isEmpty());
    EXPECT_TRUE(cancelled->promptCancelled());
    EXPECT_FALSE(wait(cancelled->forgetKeychainPasswordIfRefused(cancelError)));
    EXPECT_TRUE(keychainHolds());

    // A stale password remembered for this key file: tried, refused, forgotten.
    remember(QStringLiteral("stale password"), QStringLiteral("fp-new"));
    const auto before = folderDump(vault);
    auto stale = prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-new"));
    const QString refused = openWith(stale);
    EXPECT_EQ(refused, QStringLiteral("Password incorrect or canceled"));
    EXPECT_EQ(stale->source(), VaultOpenAttempt::Source::keychain);
    EXPECT_EQ(folderDump(vault), before); // the refused open wrote nothing
    EXPECT_TRUE(wait(stale->forgetKeychainPasswordIfRefused(refused)));
    EXPECT_FALSE(keychainHolds());
}

TEST_F(VaultPromptTest, ConcurrentRequestsShareOnePromptAndACancelSticks) {
    dialog.typing = {QString::fromLatin1(kVaultPw)};
    dialog.delayMs = 30;
    auto prompts = makePrompts();
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QString());
    auto both = [](std::shared_ptr<VaultOpenAttempt> a) -> QCoro::Task<QStringList> {
        auto first = a->promptPassword(QStringLiteral("one"));
        auto second = a->promptPassword(QStringLiteral("two"));
        const std::optional<QString> x = co_await first;
        const std::optional<QString> y = co_await second;
        co_return QStringList{x.value_or(QStringLiteral("-")), y.value_or(QStringLiteral("-"))};
    };
    EXPECT_EQ(wait(both(attempt)), (QStringList{QString::fromLatin1(kVaultPw), QString::fromLatin1(kVaultPw)}));
    EXPECT_EQ(dialog.shown, 1);

    dialog.typing = {};
    auto cancelled = prompts->beginAttempt(vault, std::nullopt, false, QString());
    EXPECT_EQ(wait(cancelled->promptPassword(QString())), std::nullopt);
    EXPECT_EQ(wait(cancelled->promptPassword(QString())), std::nullopt);
    EXPECT_EQ(dialog.shown, 2); // the second request did not ask again
}

TEST_F(VaultPromptTest, EveryRequestOfOnePromptGetsThePassword) {
    // Two requests join the first; two more come after it was answered. Each gets the
    // password, and the attempt still holds it afterwards.
    dialog.typing = {QString::fromLatin1(kVaultPw)};
    dialog.delayMs = 30;
    auto prompts = makePrompts();
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QString());
    auto all = [](std::shared_ptr<VaultOpenAttempt> a) -> QCoro::Task<QStringList> {
        auto first = a->promptPassword(QStringLiteral("one"));
        auto second = a->promptPassword(QStringLiteral("two"));
        auto third = a->promptPassword(QStringLiteral("three"));
        QStringList got;
        for (auto *task : {&first, &second, &third}) {
            const std::optional<QString> p = co_await std::move(*task);
            got << p.value_or(QStringLiteral("-"));
        }
        for (int i = 0; i < 2; ++i) {
            const std::optional<QString> p = co_await a->promptPassword(QStringLiteral("later"));
            got << p.value_or(QStringLiteral("-"));
        }
        co_return got;
    };
    const QString pw = QString::fromLatin1(kVaultPw);
    EXPECT_EQ(wait(all(attempt)), (QStringList{pw, pw, pw, pw, pw}));
    EXPECT_EQ(attempt->password(), pw);
    EXPECT_EQ(dialog.shown, 1);
}

TEST_F(VaultPromptTest, NewLocationAsksWithTheCreateFormAndKeepsItsHintAndLabel) {
    services.showCreateVaultForm = [](QString) -> QCoro::Task<std::optional<NewVaultFormAnswer>> {
        co_return NewVaultFormAnswer{QStringLiteral("new vault pw"), QString(), QStringLiteral("Travel")};
    };
    auto prompts = makePrompts();
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    auto attempt = prompts->beginAttempt(fresh, std::nullopt, true, QString());
    EXPECT_EQ(wait(attempt->promptPassword(QString())), QStringLiteral("new vault pw"));
    EXPECT_EQ(prompts->pendingVaultLabel(), QStringLiteral("Travel"));
    EXPECT_EQ(prompts->pendingVaultHint(), std::nullopt);
    EXPECT_EQ(dialog.shown, 0);
}

// Choosing "Enter Recovery Key" closes the unlock dialog (the open ends as cancelled); the
// recovery input works on the candidate store, which stays alive for it, and a reset opens
// the vault again.
TEST_F(VaultPromptTest, RecoveryOptionRunsTheRecoveryInputAndReopensAfterAReset) {
    {
        auto repo = open(QString::fromLatin1(kVaultPw));
        (void)wait(repo->setupRecoveryKey());
    }
    QStringList events;
    std::shared_ptr<QPointer<EncryptedRepo>> inputStore = std::make_shared<QPointer<EncryptedRepo>>();
    services.showUnlockDialog = [&events](UnlockDialogRequest request) -> QCoro::Task<std::optional<QString>> {
        events << (request.hasRecoveryKey ? QStringLiteral("dialog with recovery") : QStringLiteral("dialog"));
        if (request.onUseRecoveryKey)
            request.onUseRecoveryKey();
        co_return std::nullopt;
    };
    services.showRecoveryKeyInput = [&events, inputStore](EncryptedRepo *store, QString) -> QCoro::Task<bool> {
        *inputStore = store;
        co_await QCoro::sleepFor(std::chrono::milliseconds(30)); // the user types the key
        events << (*inputStore ? QStringLiteral("input over a live store") : QStringLiteral("input over a gone store"));
        co_return true;
    };
    services.snack = [&events](QString text) { events << text; };
    services.reopenVault = [&events](QString folder) -> QCoro::Task<void> {
        events << QStringLiteral("reopen ") + QFileInfo(folder).fileName();
        co_return;
    };
    auto prompts = makePrompts();
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QString());
    EXPECT_EQ(openWith(attempt), QStringLiteral("Password incorrect or canceled"));
    EXPECT_TRUE(attempt->promptCancelled());
    attempt.reset(); // the open is over
    EXPECT_TRUE(zd::test::waitUntil([&] { return events.size() >= 4; }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("dialog with recovery"), QStringLiteral("input over a live store"),
                                   QStringLiteral("Vault Password Reset"), QStringLiteral("reopen vault")}));
}

TEST(SessionPassword, HandedOutOnceWithinFiveMinutesForTheSameVault) {
    struct Case {
        const char *name;
        qint64 afterMs;
        const char *askedPath;
        bool expected;
    };
    const Case cases[] = {
        {"same vault, at once", 0, "/v/a", true},
        {"same vault, other spelling", 1000, "/v/./a/", true},
        {"exactly five minutes", 300'000, "/v/a", true},
        {"five minutes and a millisecond", 300'001, "/v/a", false},
        {"another vault", 0, "/v/b", false},
    };
    for (const Case &c : cases) {
        ManualClock clock;
        VaultPasswordPrompts prompts([] { return AppSettings(); }, {}, &clock);
        prompts.setSessionPassword(QStringLiteral("pw"), QStringLiteral("/v/a"));
        clock.advance(c.afterMs);
        const auto first = prompts.takeSessionPasswordFor(QString::fromLatin1(c.askedPath));
        EXPECT_EQ(first.has_value(), c.expected) << c.name;
        EXPECT_EQ(prompts.takeSessionPasswordFor(QString::fromLatin1(c.askedPath)), std::nullopt) << c.name;
        // The next open of the same vault still reuses it, taken or not.
        EXPECT_EQ(prompts.sessionPassword().reuseFor(QStringLiteral("/v/a")), QStringLiteral("pw")) << c.name;
    }
}

TEST_F(VaultPromptTest, MasterPasswordRequestsForOneVaultShareOneDialog) {
    auto prompts = makePrompts();
    EXPECT_THROW(wait(prompts->askMasterPasswordDialog(vault, QStringLiteral("Sync"))), StateError);

    auto repo = makeRepo({QString::fromLatin1(kVaultPw)}, true);
    wait(repo->init(vault));
    session = std::make_unique<VaultSession>(*repo, vault, TagService::instance());
    dialog.typing = {QStringLiteral("nope"), QStringLiteral(" correct horse")};
    dialog.delayMs = 30;
    auto both = [&prompts, this]() -> QCoro::Task<QStringList> {
        auto first = prompts->askMasterPasswordDialog(vault, QStringLiteral("Sync"));
        auto second = prompts->askMasterPasswordDialog(vault + QStringLiteral("/"), QStringLiteral("Sync"));
        const auto x = co_await first;
        const auto y = co_await second;
        co_return QStringList{x.value_or(QStringLiteral("-")), y.value_or(QStringLiteral("-"))};
    };
    EXPECT_EQ(wait(both()), (QStringList{QString::fromLatin1(kVaultPw), QString::fromLatin1(kVaultPw)}));
    EXPECT_EQ(dialog.shown, 1);
    ASSERT_TRUE(dialog.last);
    EXPECT_TRUE(dialog.last->skipAnimation);
    EXPECT_EQ(dialog.last->sourceLabel, QStringLiteral("Sync"));
    EXPECT_EQ(throttleCalls, (QStringList{QStringLiteral("fail ") + vault, QStringLiteral("ok ") + vault}));

    // Without validation: no hint, no recovery, no throttle; the text comes back as typed.
    dialog.typing = {QStringLiteral(" typed elsewhere ")};
    dialog.delayMs = 0;
    EXPECT_EQ(wait(prompts->askMasterPasswordDialog(vault, QStringLiteral("Sync"), false)),
              QStringLiteral(" typed elsewhere "));
    EXPECT_FALSE(dialog.last->onValidate);
    EXPECT_FALSE(dialog.last->onUseRecoveryKey);
    EXPECT_FALSE(dialog.last->initialThrottleState);
    EXPECT_EQ(throttleCalls.size(), 2);
    session.reset();
    EncryptedRepo::setCurrent(nullptr);
}

// The real master password dialog behind the prompt: a wrong password keeps it open with its
// message and is counted in the unlock throttle; the right one (typed with spaces) opens the
// vault; the recovery option is shown only when the vault has a recovery key.
TEST_F(VaultPromptTest, UnlockDialogOfTheApplicationChecksCountsAndOpens) {
    QWidget window;
    window.resize(700, 500);
    window.show();
    VaultPromptServices real;
    real.pageShown = [] { return true; };
    real = withVaultPromptDialogs(real, &window);
    services = real;
    auto prompts = makePrompts();
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QString());

    MasterPasswordDialog *seen = nullptr;
    QString errorAfterWrong;
    qint64 failuresAfterWrong = -1;
    bool recoveryOffered = true;
    QTimer::singleShot(0, &window, [&] {
        (void)QTest::qWaitFor([&] {
            seen = window.findChild<MasterPasswordDialog *>();
            return seen && seen->isVisible();
        }, 10'000);
        if (!seen)
            return;
        recoveryOffered = seen->options().hasRecoveryKey;
        auto *field = seen->findChild<QLineEdit *>(QStringLiteral("passwordField"));
        auto *confirm = seen->findChild<QPushButton *>(QStringLiteral("confirmButton"));
        QTest::keyClicks(field, QStringLiteral("not it"));
        QTest::mouseClick(confirm, Qt::LeftButton);
        (void)QTest::qWaitFor([&] { return !seen->errorText().isEmpty(); }, 10'000);
        errorAfterWrong = seen->errorText();
        failuresAfterWrong = UnlockThrottle(UnlockThrottle::defaultFilePath()).stateNow(vault).failures;
        field->clear();
        QTest::keyClicks(field, QStringLiteral(" correct horse "));
        QTest::mouseClick(confirm, Qt::LeftButton);
    });
    EXPECT_EQ(openWith(attempt), QString());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(errorAfterWrong, QStringLiteral("Incorrect password. Please try again."));
    EXPECT_EQ(failuresAfterWrong, 1);
    EXPECT_FALSE(recoveryOffered);
    EXPECT_EQ(attempt->password(), QString::fromLatin1(kVaultPw));
    EXPECT_EQ(UnlockThrottle(UnlockThrottle::defaultFilePath()).stateNow(vault).failures, 0);
}

// Recovery keys shown but not confirmed as saved are remembered in the settings file, once
// each, newest last, at most 32.
TEST(RecoveryKeyMarks, KeptOnceDroppedWhenSavedAndCappedAtThirtyTwo) {
    VaultPasswordPrompts prompts([] { return AppSettings(); }, {});
    const auto marks = [] { return wait(SettingsService::instance().loadApp()).recoveryKeyLaterMarks; };
    wait(prompts.markRecoveryKey(QStringLiteral("m1"), false));
    wait(prompts.markRecoveryKey(QStringLiteral("m1"), false));
    wait(prompts.markRecoveryKey(QStringLiteral("m2"), false));
    EXPECT_EQ(marks(), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    wait(prompts.markRecoveryKey(QStringLiteral("m1"), true));
    wait(prompts.markRecoveryKey(std::nullopt, false));
    EXPECT_EQ(marks(), QStringList{QStringLiteral("m2")});
    for (int i = 0; i < 32; ++i)
        wait(prompts.markRecoveryKey(QStringLiteral("k%1").arg(i), false));
    const QStringList capped = marks();
    EXPECT_EQ(capped.size(), 32);
    EXPECT_FALSE(capped.contains(QStringLiteral("m2")));
    EXPECT_EQ(capped.last(), QStringLiteral("k31"));
}

// A keychain that fails is passed over for the dialog; a page that is gone asks nothing.
TEST_F(VaultPromptTest, FailingKeychainFallsBackToTheDialogAndAGonePageAsksNothing) {
    remember(QString::fromLatin1(kVaultPw), QStringLiteral("fp-1"));
    keychain->failing = true;
    settings = settings.withVaultUnlockMode(vault, QStringLiteral("keychain"));
    dialog.typing = {QString::fromLatin1(kVaultPw)};
    auto prompts = makePrompts();
    auto attempt = prompts->beginAttempt(vault, std::nullopt, false, QStringLiteral("fp-1"));
    EXPECT_EQ(openWith(attempt), QString());
    EXPECT_EQ(attempt->source(), VaultOpenAttempt::Source::dialog);
    EXPECT_EQ(dialog.shown, 1);

    bool shown = false;
    services.pageShown = [&shown] { return shown; };
    auto hidden = makePrompts();
    const auto before = folderDump(vault);
    auto gone = hidden->beginAttempt(vault, std::nullopt, false, QString());
    EXPECT_EQ(openWith(gone), QStringLiteral("Password incorrect or canceled"));
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_EQ(folderDump(vault), before);
}
