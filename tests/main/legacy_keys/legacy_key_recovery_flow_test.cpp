// The work over a vault's earlier master-key copies, on real vault folders whose password
// was changed, with scripted prompts: what is deleted silently, what is asked, what the
// answers recover and what stays when the user leaves or the vault changes.
#include "main/vault/legacy_key_recovery_flow.h"

#include "core/keychain/keychain.h"
#include "models/reminders/standalone_reminder.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/legacy_mk_copies.h"
#include "services/vault/recovery_key.h"
#include "services/vault/vault_crypto.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/recovery_key_input_dialog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// Creates missing parent folders, so tests can name paths such as "chat/x" in a new vault. The
// file is closed when the function returns, which lets callers reopen it at once.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, the same as one without content.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Global because a Qt message handler is a plain function and cannot carry a fixture with it. A
// test clears it before installing the handler.
QStringList capturedLines;
// While this is installed, log lines are only collected here and not printed, so the previous
// handler has to be put back right after the run.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message) {
    capturedLines.append(message);
}

// How one scripted password prompt ends after its attempts were refused.
enum class End { escape, skip, recoveryKey };
// The attempts are tried in order within one prompt. The first one accepted closes it and `end` is
// then unused; with no attempts, or when all are refused, `end` decides.
struct PasswordStep {
    QStringList attempts;
    End end = End::escape;
};

class LegacyKeyFlow : public ::testing::Test {
protected:
    // The keychain lives in memory, so the system's own is untouched, and the low iteration count
    // keeps the many key derivations quick. The context widget has to be shown, because a hidden
    // one ends the run before any prompt.
    void SetUp() override {
        keychain = std::make_shared<MemoryKeychainBackend>();
        setKeychainBackendForTesting(keychain);
        EncryptedRepo::setNewMkIterationsForTesting(1000);
        vault = dir.filePath(QStringLiteral("vault"));
        context.resize(400, 300);
        context.show();
    }
    // The reminder store, the iteration count and the keychain backend are shared by the whole
    // process. The store may also hold a callback into this fixture, so it is disposed before the
    // fixture goes.
    void TearDown() override {
        ReminderStore::instance().dispose();
        EncryptedRepo::setNewMkIterationsForTesting(0);
        setKeychainBackendForTesting(nullptr);
    }

    // Opens the vault in `folder`, giving a new one an mk.json with 1000 iterations first. An
    // existing mk.json is kept, since replacing its parameters would change the key that a
    // password derives.
    std::unique_ptr<EncryptedRepo> openVault(const QString &folder, const QString &password) {
        QDir().mkpath(folder);
        if (!QFileInfo::exists(QDir(folder).filePath("mk.json")))
            writeFile(QDir(folder).filePath("mk.json"),
                      R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
        PasswordPrompt ask = [password](QString) -> QCoro::Task<std::optional<QString>> { co_return password; };
        AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
            writeFileAtomic(p, text.toUtf8());
            co_return;
        };
        auto repo = std::make_unique<EncryptedRepo>(ask, writer, false);
        wait(repo->init(folder));
        return repo;
    }

    // Derives the key from the mk.json on disk at this moment, so it gives the right key only for
    // the vault's current password. The key of an earlier password has to be taken before the next
    // change.
    QByteArray keyFor(const QString &password) const {
        const auto j = parseJson(readFile(path("mk.json")));
        return deriveMkFromParamsNow(password, *MkParams::fromJson(*j));
    }

    QString path(const QString &rel) const { return QDir(vault).filePath(rel); }

    // A vault whose password went through `passwords` (each change keeping a copy); the key
    // of every password is kept in `keys`.
    void changedVault(const QStringList &passwords, bool recoveryKeyFirst = false) {
        // Each key is saved before the following change rewrites mk.json. Three passwords mean two
        // changes and so two copies. A recovery key, when wanted, is set up under the first
        // password, which makes it one from before every change.
        repo = openVault(vault, passwords.first());
        if (recoveryKeyFirst)
            recoveryKey = wait(repo->setupRecoveryKey());
        keys[passwords.first()] = keyFor(passwords.first());
        for (qsizetype i = 1; i < passwords.size(); ++i) {
            wait(repo->changeMasterPassword(passwords[i - 1], passwords[i]));
            keys[passwords[i]] = keyFor(passwords[i]);
        }
        // Assigning `repo` destroys the store of an earlier call, so `current` is pointed at the
        // new one here.
        current = repo.get();
    }

    // A file sealed under `key`, last modified an hour ago (before every copy was made).
    void sealed(const QString &rel, const QByteArray &key, const QByteArray &plain, qint64 ageSecs = 3600) {
        // The time is set after the content, because writing would make the file new again. The
        // age is subtracted from now: 3600 gives an hour ago, and -3600 gives an hour ahead, newer
        // than every copy.
        writeFile(path(rel), wait(encryptWithDek(key, plain)).toUtf8());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime));
    }

    // Gives the plain content, or "locked" when the key does not fit, so a test can compare either
    // outcome as text. Other errors are not caught, and a password without a saved key throws.
    QByteArray opened(const QString &password, const QString &rel) {
        try {
            return wait(decryptBytesWithDek(keys.at(password), QString::fromUtf8(readFile(path(rel)))));
        } catch (const crypto::AuthenticationError &) {
            return "locked";
        }
    }

    // Looks in both places that can hold copies, the .keyguard folder and the vault's root. Hidden
    // files are listed too, and a folder that does not exist adds nothing.
    int copyCount() const {
        int n = 0;
        for (const QString &folder : {path(".keyguard"), vault})
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                n += LegacyMkCopies::isCopyName(name) ? 1 : 0;
        return n;
    }

    // Plays the password dialog. It records what the prompt would show, then passes each scripted
    // attempt to the flow's own validation, so the recovery itself is the real one.
    QCoro::Task<MasterPasswordResult> scriptedPassword(MasterPasswordOptions options) {
        labels.append(options.sourceLabel);
        recoveryOffered.append(options.hasRecoveryKey);
        // Runs while the prompt counts as open and before any attempt is checked, which lets a
        // test change vaults at exactly that point.
        if (duringPrompt)
            duringPrompt();
        // An unplanned prompt fails the test but still answers as Escape would, so the run comes
        // to an end instead of asking on.
        if (passwordScript.isEmpty()) {
            ADD_FAILURE() << "an unexpected password prompt";
            co_return MasterPasswordResult{};
        }
        const PasswordStep step = passwordScript.takeFirst();
        for (const QString &attempt : step.attempts) {
            QCoro::Task<std::optional<QString>> checking = options.onValidate(attempt);
            const std::optional<QString> refusal = co_await std::move(checking);
            // No refusal text means the password was accepted. A refusal is recorded and the same
            // prompt goes on with the next attempt.
            if (!refusal)
                co_return MasterPasswordResult{attempt, std::nullopt, false};
            refusals.append(*refusal);
        }
        // Escape returns an empty result and Skip sets the last flag. Choosing the recovery key
        // also returns an empty result, so only the callback before it tells the flow that this
        // was not an Escape.
        switch (step.end) {
        case End::escape:
            co_return MasterPasswordResult{};
        case End::skip:
            co_return MasterPasswordResult{std::nullopt, std::nullopt, true};
        case End::recoveryKey:
            options.onUseRecoveryKey();
            co_return MasterPasswordResult{};
        }
        co_return MasterPasswordResult{};
    }

    // Plays the recovery key dialog: each call uses up one list of keys, tries them in order and
    // stops at the first that is accepted.
    QCoro::Task<bool> scriptedKey(RecoveryKeyInputOptions options) {
        keyDescriptions.append(options.description.value_or(QString()));
        if (keyScript.isEmpty()) {
            ADD_FAILURE() << "an unexpected recovery key prompt";
            co_return false;
        }
        for (const QString &key : keyScript.takeFirst()) {
            QCoro::Task<bool> checking = options.verifyOnly(key);
            if (co_await std::move(checking))
                co_return true;
        }
        co_return false; // cancelled
    }

    LegacyKeyRunEnvironment env() {
        LegacyKeyRunEnvironment e;
        // With no vault open this throws, which is how the flow learns that the vault was locked.
        e.currentStore = [this]() -> EncryptedRepo * {
            if (!current)
                throw StateError(QStringLiteral("No vault is open"));
            return current;
        };
        e.askPassword = [this](QWidget *, MasterPasswordOptions o) { return scriptedPassword(std::move(o)); };
        e.askRecoveryKey = [this](QWidget *, EncryptedRepo *, QString, RecoveryKeyInputOptions o) {
            return scriptedKey(std::move(o));
        };
        e.toast = [this](QString message) { toasts.append(message); };
        // Does not really wait, so two minutes of waiting pass at once. The count is raised before
        // the hook is called, so duringSleep gets 1 for the first wait.
        e.sleep = [this](int ms) -> QCoro::Task<void> {
            EXPECT_EQ(ms, kLegacyKeyReadyWaitMs);
            ++sleeps;
            if (duringSleep)
                duringSleep(sleeps);
            co_return;
        };
        // When a test wants the real reload, the field is left as the environment sets it, and the
        // reminder store itself has to show the recovered reminder.
        if (!realReminderReload)
            e.reloadReminders = [this](QString) -> QCoro::Task<void> {
                ++reminderReloads;
                co_return;
            };
        e.chatIndexLocked = [this](QString) -> QCoro::Task<bool> { co_return chatLocked; };
        // Records only whether a locked index may be replaced: false adds sessions that became
        // readable, true also replaces an index that does not open.
        e.adoptOrphanChats = [this](QString folder, bool replaceLocked) -> QCoro::Task<int> {
            EXPECT_EQ(folder, vault);
            adoptions.append(replaceLocked);
            co_return 0;
        };
        return e;
    }

    void run() {
        auto reloadTags = [this]() -> QCoro::Task<void> {
            ++tagReloads;
            co_return;
        };
        // canPrompt is called through a lambda and not copied, so the flow always asks the
        // function that is set at that moment.
        wait(runLegacyKeyCopyMaintenance([this] { return canPrompt(); }, [this]() -> QWidget * { return &context; },
                                         reloadTags, vault, env()));
    }

    QTemporaryDir dir;
    QString vault;
    std::shared_ptr<MemoryKeychainBackend> keychain;
    std::unique_ptr<EncryptedRepo> repo;
    // Not owned: it points to `repo` or to a store the test holds itself, and null means that no
    // vault is open.
    EncryptedRepo *current = nullptr;
    std::map<QString, QByteArray> keys;
    QString recoveryKey;
    QWidget context;

    std::function<bool()> canPrompt = [] { return true; };
    std::function<void()> duringPrompt;
    std::function<void(int)> duringSleep;
    // One entry for each expected prompt. An entry left over is not noticed by run(), so a test
    // that depends on the prompt must check that it came.
    QList<PasswordStep> passwordScript;
    QList<QStringList> keyScript;
    bool chatLocked = false;
    bool realReminderReload = false;

    QList<std::optional<QString>> labels;
    QList<bool> recoveryOffered;
    QStringList refusals, toasts, keyDescriptions;
    QList<bool> adoptions;
    int sleeps = 0, reminderReloads = 0, tagReloads = 0;
};

} // namespace

// A separate vault for each case, so the second does not start with anything the first left
// behind. A readable index leads to no call at all, not to one with false.
TEST_F(LegacyKeyFlow, WithoutCopiesOnlyAnUnreadableChatIndexIsReplaced) {
    for (bool locked : {false, true}) {
        adoptions.clear();
        vault = dir.filePath(locked ? "locked-index" : "readable-index");
        repo = openVault(vault, "pw");
        current = repo.get();
        chatLocked = locked;
        run();
        EXPECT_EQ(adoptions, locked ? QList<bool>{true} : QList<bool>{}) << locked;
        EXPECT_TRUE(labels.isEmpty());
        EXPECT_TRUE(toasts.isEmpty());
    }
}

TEST_F(LegacyKeyFlow, CopiesWithNothingLockedAreDeletedWithoutAPrompt) {
    changedVault({"old", "new"});
    // Sealed under the present key, so nothing is locked and the copy has no more use.
    sealed("reminders/r1.json.enc", keys["new"], "current");
    ASSERT_EQ(copyCount(), 1);
    run();
    EXPECT_EQ(copyCount(), 0);
    EXPECT_TRUE(labels.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(opened("new", "reminders/r1.json.enc"), "current");
}

TEST_F(LegacyKeyFlow, LockedFilesNewerThanEveryCopyAreLeftAlone) {
    changedVault({"old", "new"});
    // The key is random and the file is dated an hour ahead. A copy can only help with files from
    // before it was made, so asking would be pointless, yet the copy stays because something is
    // still locked.
    sealed("reminders/r1.json.enc", randBytes(32), "some other key", -3600);
    run();
    EXPECT_TRUE(labels.isEmpty());
    EXPECT_EQ(copyCount(), 1);
}

TEST_F(LegacyKeyFlow, AnEarlierPasswordRecoversTheFilesReloadsAndDeletesTheCopies) {
    changedVault({"old", "new"});
    StandaloneReminder reminder;
    reminder.id = QStringLiteral("r1");
    reminder.title = QStringLiteral("Dentist");
    // 86,400,000 milliseconds are one day, which puts the reminder in the future.
    reminder.startAtMs = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
    reminder.createdMs = reminder.updatedMs = 1;
    sealed("reminders/r1.json.enc", keys["old"], dumpJson(reminder.toJson()));
    // The reminder store of the open vault cannot read the reminder yet.
    wait(ReminderStore::instance().init(vault, true, [this] { return current; }));
    // Confirms the starting point: the store was loaded with the present key and missed the
    // reminder, so finding it later must come from the reload after the recovery.
    ASSERT_FALSE(ReminderStore::instance().get("r1"));
    realReminderReload = true;
    // Both attempts belong to one prompt: "wrong" is refused and "old" is accepted in the same
    // dialog, so there is one refusal and one label.
    passwordScript = {{{"wrong", "old"}, End::escape}};
    run();

    EXPECT_EQ(refusals, QStringList{"That isn't an earlier password for this vault."});
    EXPECT_EQ(labels, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(opened("new", "reminders/r1.json.enc"), dumpJson(reminder.toJson()));
    ASSERT_TRUE(ReminderStore::instance().get("r1"));
    EXPECT_EQ(ReminderStore::instance().get("r1")->title, "Dentist");
    EXPECT_EQ(tagReloads, 1);
    // Sessions that became readable join the index, and once no copy is left an index that
    // still does not open is replaced.
    EXPECT_EQ(adoptions, (QList<bool>{false, true}));
    EXPECT_EQ(toasts, QStringList{"Recovered 1 item."});
    EXPECT_EQ(copyCount(), 0);
}

// Two changes leave files from two eras. The first password opens three of the four files, so the
// second prompt speaks of 4 - 3 = 1 item, and Escape there must not undo what was recovered.
TEST_F(LegacyKeyFlow, ThePromptAfterAPartialRecoveryNamesWhatIsStillLocked) {
    changedVault({"first", "second", "third"});
    ASSERT_EQ(copyCount(), 2);
    for (const char *rel : {"reminders/a.json.enc", "reminders/b.json.enc", "chat/s.session.json.enc"})
        sealed(rel, keys["first"], "first era");
    sealed(".reminder_history.json", keys["second"], "second era");
    passwordScript = {{{"first"}, End::escape}, {{}, End::escape}};
    run();

    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0], std::nullopt);
    EXPECT_EQ(labels[1], std::optional<QString>("Recovered some items. 1 item is still locked — try another earlier password."));
    EXPECT_EQ(toasts, QStringList{"Recovered 3 items."});
    EXPECT_EQ(copyCount(), 2); // left for the next opening
    EXPECT_EQ(opened("third", "chat/s.session.json.enc"), "first era");
    EXPECT_EQ(opened("third", ".reminder_history.json"), "locked");
    EXPECT_EQ(reminderReloads, 1);

    // The next opening asks again; the second password recovers the rest and the copies go.
    labels.clear();
    toasts.clear();
    // "first" opened files in the previous run but is refused now, because everything sealed under
    // it has already been moved to the present key. Only "second" still opens something.
    passwordScript = {{{"first", "second"}, End::escape}};
    run();
    EXPECT_EQ(labels, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(refusals, QStringList{"That isn't an earlier password for this vault."});
    EXPECT_EQ(opened("third", ".reminder_history.json"), "second era");
    EXPECT_EQ(toasts, QStringList{"Recovered 1 item."});
    EXPECT_EQ(copyCount(), 0);
}

TEST_F(LegacyKeyFlow, SkipDeletesTheCopiesAndEscapeKeepsThem) {
    // The two endings run on separate vaults with the same content, so the number of copies left
    // differs only because of the answer given.
    for (End end : {End::escape, End::skip}) {
        vault = dir.filePath(end == End::skip ? "skip" : "escape");
        changedVault({"old", "new"});
        sealed("reminders/r1.json.enc", keys["old"], "old era");
        toasts.clear();
        passwordScript = {{{}, end}};
        run();
        // The scripted step was used, so the prompt did appear and the copies were not handled
        // silently.
        EXPECT_TRUE(passwordScript.isEmpty());
        EXPECT_EQ(copyCount(), end == End::skip ? 0 : 1);
        EXPECT_TRUE(toasts.isEmpty());
        EXPECT_EQ(opened("old", "reminders/r1.json.enc"), "old era"); // nothing recovered
    }
}

TEST_F(LegacyKeyFlow, SwitchingVaultsWhileThePromptIsOpenEndsTheRunWithoutDeleting) {
    changedVault({"old", "new"});
    sealed("reminders/r1.json.enc", keys["old"], "old era");
    // The second store is declared before the hook and lives until the test ends, so `current`
    // stays valid during the whole run.
    auto other = openVault(dir.filePath("other"), "other");
    duringPrompt = [&] { current = other.get(); };
    // The password would be right, and Skip would delete: neither counts for another vault.
    passwordScript = {{{"old"}, End::skip}};
    run();
    EXPECT_EQ(labels.size(), 1);
    // "old" is the right password for the first vault, yet it is refused, because the open vault
    // is checked again before an attempt counts.
    EXPECT_EQ(refusals, QStringList{"That isn't an earlier password for this vault."});
    EXPECT_EQ(opened("old", "reminders/r1.json.enc"), "old era");
    EXPECT_EQ(copyCount(), 1);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(LegacyKeyFlow, ARecoveryKeyThatOpensNothingReturnsToThePasswordPrompt) {
    changedVault({"old", "new"}, true);
    sealed("chat/sessions.json.enc", keys["old"], R"({"items":[]})");
    // Well formed but made at random, so it is refused because it opens nothing here and not
    // because of its format.
    const QString otherKey = RecoveryKey::encode(RecoveryKey::generate());
    // In the first round the only key fails and the dialog is cancelled, which leads back to the
    // password prompt. In the second the wrong key is followed by the right one. Nothing was
    // recovered in between, so both password prompts come without a label.
    passwordScript = {{{}, End::recoveryKey}, {{}, End::recoveryKey}};
    keyScript = {{otherKey}, {otherKey, recoveryKey}};
    run();
    EXPECT_EQ(recoveryOffered, (QList<bool>{true, true}));
    EXPECT_EQ(labels, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(keyDescriptions, (QStringList(2, "Enter the recovery key you had before you changed the vault password.")));
    EXPECT_EQ(opened("new", "chat/sessions.json.enc"), R"({"items":[]})");
    EXPECT_EQ(toasts, QStringList{"Recovered 1 item."});
    EXPECT_EQ(copyCount(), 0);
}

TEST_F(LegacyKeyFlow, ThePromptWaitsForTheHomePageAndGivesUpAfterTwoMinutes) {
    changedVault({"old", "new"});
    sealed("reminders/r1.json.enc", keys["old"], "old era");
    // Ready after five waits: the prompt comes then.
    canPrompt = [this] { return sleeps >= 5; };
    passwordScript = {{{}, End::escape}};
    run();
    EXPECT_EQ(sleeps, 5);
    EXPECT_EQ(labels.size(), 1);

    // Never ready: 240 waits and no prompt.
    sleeps = 0;
    labels.clear();
    canPrompt = [] { return false; };
    run();
    // The wait is bounded: after the last one the run gives up without asking, and the copies stay
    // for another opening.
    EXPECT_EQ(sleeps, kLegacyKeyReadyChecks);
    EXPECT_TRUE(labels.isEmpty());
    EXPECT_EQ(copyCount(), 1);

    // Ready only after the last wait: the last check still lets the prompt through.
    sleeps = 0;
    // Becomes true only when all the waits are used up, so the prompt can appear only if readiness
    // is checked once more after the last of them.
    canPrompt = [this] { return sleeps >= kLegacyKeyReadyChecks; };
    passwordScript = {{{}, End::escape}};
    run();
    EXPECT_EQ(labels.size(), 1);

    // The vault locked while waiting: the run ends at once.
    sleeps = 0;
    labels.clear();
    canPrompt = [] { return false; };
    // Clears the store during the third wait. The count must then stop at 3, where a run that
    // missed the change would go on to the full number.
    duringSleep = [this](int n) {
        if (n == 3)
            current = nullptr;
    };
    run();
    EXPECT_EQ(sleeps, 3);
    EXPECT_TRUE(labels.isEmpty());
}

TEST_F(LegacyKeyFlow, NoOpenStoreAndAHiddenContextEndTheRun) {
    changedVault({"old", "new"});
    sealed("reminders/r1.json.enc", keys["old"], "old era");
    // The vault and its locked file would call for a prompt, so its absence comes from the hidden
    // widget alone.
    context.hide();
    run();
    EXPECT_TRUE(labels.isEmpty());
    EXPECT_EQ(copyCount(), 1);

    current = nullptr;
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    run();
    qInstallMessageHandler(previous);
    // The failure is caught inside the run and logged once with the type of the error, so it does
    // not reach the caller.
    EXPECT_TRUE(capturedLines.filter("[LegacyKeys] maintenance failed (zd::StateError)").size() == 1)
        << capturedLines.join('\n').toStdString();
    EXPECT_EQ(copyCount(), 1);
}

TEST_F(LegacyKeyFlow, NothingTheUserTypesIsLogged) {
    // Each password, including the wrong one typed below, contains "secret", so a single search
    // covers them all. The recovery key is random and has to be searched for by itself.
    changedVault({"old-secret", "new-secret"}, true);
    sealed("reminders/r1.json.enc", keys["old-secret"], "old era");
    passwordScript = {{{"typed-wrong-secret", "old-secret"}, End::escape}};
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    run();
    qInstallMessageHandler(previous);
    // Shows that the run went through the whole recovery, so clean log lines do not merely mean
    // that it ended early.
    EXPECT_EQ(toasts, QStringList{"Recovered 1 item."});
    for (const QString &line : capturedLines)
        for (const QString &secret : {QStringLiteral("secret"), recoveryKey})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}
