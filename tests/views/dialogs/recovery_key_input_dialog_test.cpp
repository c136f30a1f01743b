// The recovery key input dialog on real vault folders, typed into and clicked: the checksum
// row, a huge paste, the durable count of wrong keys with its countdowns, and the reset that
// re-keys the vault, replaces the recovery key and lets an open waiting at start-up go on
// with the new password.
#include "services/vault/recovery_key.h"
#include "services/vault/unlock_throttle.h"
#include "services/vault/vault_fixture.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/recovery_key_input_dialog.h"
#include "views/dialogs/recovery_key_setup_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// Searches the whole tree below `root` and gives null when no child has both the name and the
// type.
template <typename T> T *findIn(QWidget *root, const char *name) {
    return root->findChild<T *>(QString::fromLatin1(name));
}

template <typename T> T *visibleTopLevel() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// An attempt counter in memory that outlives the dialogs, as the unlock throttle's file does.
struct MemoryAttempts {
    // Held by pointer so that each set of callbacks made by `counter` works on the same map. This
    // is how a second dialog sees the failures of the first.
    std::shared_ptr<std::map<QString, qint64>> fails = std::make_shared<std::map<QString, qint64>>();
    RecoveryAttemptCounter counter() const {
        // The callbacks keep this copy of the pointer and not `this`, so they own the map they
        // count in.
        auto f = fails;
        auto state = [f](const QString &key) {
            // The wait in milliseconds follows from the count: 4 failures give 0, 5 to 9 give
            // 5000, and 10 or more give 30000. An unknown key counts as 0 without being added to
            // the map.
            const qint64 n = f->count(key) ? f->at(key) : 0;
            return RecoveryAttemptState{n, n >= 10 ? 30'000 : n >= 5 ? 5'000 : 0};
        };
        // The three callbacks read the state, add a failure and clear the record, in this order.
        return {[state](QString key) -> QCoro::Task<RecoveryAttemptState> { co_return state(key); },
                [f, state](QString key) -> QCoro::Task<RecoveryAttemptState> {
                    // Counted before the state is built, so the fifth failure itself already
                    // brings the wait of five seconds.
                    ++(*f)[key];
                    co_return state(key);
                },
                [f](QString key) -> QCoro::Task<void> {
                    f->erase(key);
                    co_return;
                }};
    }
};

// `answer` stays empty until the dialog has ended. `dialog` is a QPointer and turns null when the
// dialog is deleted, so a test can check it instead of holding a dangling pointer.
struct OpenedInput {
    std::shared_ptr<std::optional<bool>> answer = std::make_shared<std::optional<bool>>();
    QPointer<RecoveryKeyInputDialog> dialog;
};

// No vault is opened in the set-up: each test opens its own, as the start-up case needs one under
// a different password and then a repo that is still waiting.
class InputDialogTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        window.resize(900, 700);
        window.show();
        // The setting is static and outlives the fixture, so `TearDown` puts it back to 0;
        // otherwise it would reach the tests that run later.
        EncryptedRepo::setNewMkIterationsForTesting(1000);
    }
    void TearDown() override {
        EncryptedRepo::setNewMkIterationsForTesting(0);
        VaultTest::TearDown();
    }

    RecoveryKeyInputOptions options() {
        RecoveryKeyInputOptions o;
        o.attempts = attempts.counter();
        // The countdowns run on this manual clock, so a test moves them with `advance` and does
        // not have to sit through 30 real seconds.
        o.clock = &clock;
        // The password is read when the question comes, so a test can change `newPassword` between
        // two tries in the same dialog. A default value plays a user who cancelled.
        o.askNewPassword = [this](QWidget *) -> QCoro::Task<NewVaultPassword> {
            ++passwordAsks;
            co_return newPassword;
        };
        o.onRecoveryKeyMark = [this](std::optional<QString> id, bool confirmed) -> QCoro::Task<void> {
            marks.append({id.value_or("none"), confirmed});
            co_return;
        };
        return o;
    }

    // Starts the dialog and returns while it is open; the result arrives later in `answer`. The
    // caller has to check `dialog`, which is null if none appeared.
    OpenedInput openDialog(EncryptedRepo *repo, RecoveryKeyInputOptions o) {
        OpenedInput out;
        auto answer = out.answer;
        // The coroutine outlives this statement, so what it needs is passed as parameters and
        // nothing is captured.
        [](QWidget *p, EncryptedRepo *r, QString path, RecoveryKeyInputOptions opts,
           std::shared_ptr<std::optional<bool>> a) -> QCoro::Task<void> {
            *a = co_await showRecoveryKeyInputDialog(p, r, path, std::move(opts));
        }(&window, repo, vault, std::move(o), answer);
        // There is no waiting here: the coroutine runs at once up to its first suspension, and the
        // dialog is expected to be visible by then.
        out.dialog = visibleTopLevel<RecoveryKeyInputDialog>();
        if (out.dialog) {
            // The stored failures are loaded asynchronously. Without this wait a test could read
            // the count or the countdown before they have arrived.
            EXPECT_TRUE(waitUntil([&] { return out.dialog->throttleLoaded(); }));
        }
        return out;
    }

    // Replaces what is in the field: select all and delete come first, then real key presses, so
    // the dialog reacts as it does to a user.
    void typeKey(RecoveryKeyInputDialog *d, const QString &text) {
        auto *field = findIn<QPlainTextEdit>(d, "recovery_key_field");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        // Line by line: Enter makes the line break, as the user would.
        const QStringList lines = text.split('\n');
        // Return is pressed between the lines and not after the last one: "-- \n" splits into "--
        // " and an empty line, which gives one Return at the end.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClicks(field, lines[i]);
        }
    }

    // A click on a disabled button does nothing, and the test would then wait for a result that
    // never comes, so the state is checked first. The ASSERT leaves this helper only, not the
    // calling test.
    void clickVerify(RecoveryKeyInputDialog *d) {
        auto *verify = findIn<QPushButton>(d, "recovery_verify");
        ASSERT_TRUE(verify->isEnabled()) << verify->text().toStdString();
        QTest::mouseClick(verify, Qt::LeftButton);
    }

    ManualClock clock;
    QWidget window;
    MemoryAttempts attempts;
    NewVaultPassword newPassword{QStringLiteral("new pw"), QStringLiteral("the blue one")};
    int passwordAsks = 0;
    QList<std::pair<QString, bool>> marks;
};

} // namespace

TEST(RecoveryThrottleKey, HashOfTheTextWithOneByteForEachUnit) {
    // The prefix keeps recovery attempts in a record of their own, apart from the one for the
    // password, which is kept under the bare vault path.
    EXPECT_EQ(RecoveryKeyInputDialog::throttleKey("/v/Notes"), crypto::sha256Hex("recovery:/v/Notes"));
    // Each UTF-16 unit goes in as its low byte: "笔" (U+7B14) counts as 0x14.
    EXPECT_EQ(RecoveryKeyInputDialog::throttleKey(QString::fromUtf8("/v/笔")),
              crypto::sha256Hex(QByteArray("recovery:/v/") + char(0x14)));
    // SHA-256 gives 32 bytes, so 64 hex digits whatever the length of the path.
    EXPECT_EQ(RecoveryKeyInputDialog::throttleKey("/v/Notes").size(), 64);
}

TEST_F(InputDialogTest, ChecksumRowFollowsWhatIsTyped) {
    useFastKdf();
    auto repo = open("pw");
    const QString key = wait(repo->setupRecoveryKey());
    OpenedInput o = openDialog(repo.get(), options());
    ASSERT_TRUE(o.dialog);
    auto *checksum = findIn<QLabel>(o.dialog, "recovery_checksum");
    auto *verify = findIn<QPushButton>(o.dialog, "recovery_verify");
    // An empty field is not reported as a mismatch: the row stays away until something is typed.
    EXPECT_FALSE(checksum->isVisible());
    // The button shows "Verify & Reset Password": a single ampersand would mark a shortcut.
    EXPECT_EQ(verify->text(), "Verify && Reset Password");
    EXPECT_FALSE(verify->isEnabled());
    EXPECT_EQ(findIn<QLabel>(o.dialog, "description")->text(), "Enter the recovery key you saved when creating the vault");

    // Spaces, a line break from Enter and no dashes: the codec ignores them.
    QString spaced = key;
    spaced.replace('-', ' ');
    const qsizetype half = spaced.size() / 2;
    // Half a key cannot pass the checksum, so the row reports a mismatch while the user is still
    // typing.
    typeKey(o.dialog, spaced.left(half));
    EXPECT_TRUE(checksum->isVisible());
    EXPECT_EQ(checksum->text(), "Checksum mismatch, please check input");
    QTest::keyClick(findIn<QPlainTextEdit>(o.dialog, "recovery_key_field"), Qt::Key_Return);
    EXPECT_FALSE(o.answer->has_value()) << "Enter submitted";
    // The second half completes the key. The spaces and the line break in the middle do not count,
    // so the checksum now holds and the button opens.
    QTest::keyClicks(findIn<QPlainTextEdit>(o.dialog, "recovery_key_field"), spaced.mid(half));
    EXPECT_EQ(checksum->text(), "Checksum valid");
    EXPECT_TRUE(verify->isEnabled());
    // One missing character is enough to fail the checksum and lock the button again.
    QTest::keyClick(findIn<QPlainTextEdit>(o.dialog, "recovery_key_field"), Qt::Key_Backspace);
    EXPECT_EQ(checksum->text(), "Checksum mismatch, please check input");
    EXPECT_FALSE(verify->isEnabled());
    typeKey(o.dialog, "-- \n");
    EXPECT_FALSE(checksum->isVisible()) << "only separators left";
    QTest::mouseClick(findIn<QPushButton>(o.dialog, "recovery_cancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
    // Cancelling answers false; it does not leave the result empty.
    EXPECT_EQ(*o.answer, std::optional<bool>(false));
}

TEST_F(InputDialogTest, NarrowWindowTakesThePlainFullWindowForm) {
    useFastKdf();
    auto repo = open("pw");
    // The two widths lie on either side of the limit: 599 gives the compact form, which covers the
    // window exactly, and 600 gives a dialog of at most 480.
    for (const auto &[width, compact] : {std::pair{599, true}, std::pair{600, false}}) {
        window.resize(width, 700);
        OpenedInput o = openDialog(repo.get(), options());
        ASSERT_TRUE(o.dialog);
        EXPECT_EQ(o.dialog->compactForm(), compact) << width;
        if (compact)
            EXPECT_EQ(o.dialog->geometry(), window.geometry());
        else
            EXPECT_LE(o.dialog->width(), 480);
        QTest::mouseClick(findIn<QPushButton>(o.dialog, "recovery_cancel"), Qt::LeftButton);
        // The first dialog must have ended before the next round, or `visibleTopLevel` could
        // return it in place of the new one.
        ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
    }
}

TEST_F(InputDialogTest, AFiveMegabytePasteIsRefusedWithAMessageAtOnce) {
    useFastKdf();
    auto repo = open("pw");
    OpenedInput o = openDialog(repo.get(), options());
    ASSERT_TRUE(o.dialog);
    QString huge;
    huge.reserve(5 * 1024 * 1024);
    // Adds six characters at a time until the text has at least 5242880 of them; the space
    // reserved above spares the string from growing on the way.
    while (huge.size() < 5 * 1024 * 1024)
        huge += QStringLiteral("Zx9k2-");
    QGuiApplication::clipboard()->setText(huge);
    auto *field = findIn<QPlainTextEdit>(o.dialog, "recovery_key_field");
    field->setFocus();
    QElapsedTimer timer;
    timer.start();
    // The text comes in through the real paste shortcut, so the field's own handling of a paste is
    // what gets measured.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Work that the paste left in the event queue belongs to its cost, so it is run before the
    // time is taken.
    QCoreApplication::processEvents();
    const qint64 refusedMs = timer.elapsed();
    // "At once" is set against what the refusal spares, timed the same way on the same machine
    // rather than against a fixed limit: refusing the whole text costs less than laying out a
    // tenth of it in a field of the same kind.
    {
        QPlainTextEdit shown;
        // Given the same size as the real field, so that the text wraps over a comparable width.
        shown.resize(field->size());
        shown.show();
        timer.restart();
        shown.setPlainText(huge.left(huge.size() / 10));
        QCoreApplication::processEvents();
        const qint64 shownMs = timer.elapsed();
        EXPECT_LT(refusedMs, shownMs) << "refusing took " << refusedMs << " ms, showing a tenth " << shownMs << " ms";
    }
    // The refused text is dropped as a whole: no shortened part of it stays in the field.
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_TRUE(o.dialog->errorText().contains("too long to be a recovery key")) << o.dialog->errorText().toStdString();
    EXPECT_TRUE(findIn<QLabel>(o.dialog, "recovery_error")->isVisible());
    EXPECT_FALSE(findIn<QPushButton>(o.dialog, "recovery_verify")->isEnabled());
    EXPECT_EQ(attempts.fails->size(), 0u) << "a refused paste is no attempt";
    // The clipboard is shared beyond this test, so the huge text is not left in it.
    QGuiApplication::clipboard()->clear();
    o.dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
}

TEST_F(InputDialogTest, WrongKeysCountDurablyAndSlowTheUserDown) {
    useFastKdf();
    auto repo = open("pw");
    (void)wait(repo->setupRecoveryKey());
    // A generated key is well formed and passes the checksum, so the button opens; it just does
    // not belong to this vault. A random text would never get as far as an attempt.
    const QString wrong = RecoveryKey::encode(RecoveryKey::generate());
    const QString recordKey = RecoveryKeyInputDialog::throttleKey(vault);

    // A real wrong key against the vault: counted, the field keeps its text.
    OpenedInput o = openDialog(repo.get(), options());
    ASSERT_TRUE(o.dialog);
    typeKey(o.dialog, wrong);
    clickVerify(o.dialog);
    ASSERT_TRUE(waitUntil([&] { return !o.dialog->verifying(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(o.dialog->errorText(), "Incorrect password. Please try again.");
    EXPECT_EQ(findIn<QPlainTextEdit>(o.dialog, "recovery_key_field")->toPlainText(), wrong);
    EXPECT_EQ(attempts.fails->at(recordKey), 1);
    EXPECT_EQ(attempts.fails->count(vault), 0u) << "recovery attempts share the password record";
    o.dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));

    // The rest through a caller's check that refuses every key.
    RecoveryKeyInputOptions refuse = options();
    refuse.verifyOnly = [](QString) -> QCoro::Task<bool> { co_return false; };
    o = openDialog(repo.get(), refuse);
    ASSERT_TRUE(o.dialog);
    // The count is already 1 before anything is typed here, which shows that it came from the
    // store and not from the dialog.
    EXPECT_EQ(o.dialog->failCount(), 1);
    EXPECT_FALSE(findIn<QLabel>(o.dialog, "recovery_tips")->isVisible());
    typeKey(o.dialog, wrong);
    auto *verify = findIn<QPushButton>(o.dialog, "recovery_verify");
    // Starts at 2 because the first failure was made against the vault. Tries 2 to 4 bring no
    // wait, 5 to 9 bring 5 seconds, 10 and 11 bring 30, and the tip shows from the third on.
    for (int n = 2; n <= 11; ++n) {
        clickVerify(o.dialog);
        ASSERT_TRUE(waitUntil([&] { return !o.dialog->verifying(); }));
        EXPECT_EQ(o.dialog->failCount(), n);
        EXPECT_EQ(findIn<QLabel>(o.dialog, "recovery_tips")->isVisible(), n >= 3) << n;
        // Inside the loop this name hides the helper `wait`, so no task can be waited for with it
        // here.
        const qint64 wait = n >= 10 ? 30 : n >= 5 ? 5 : 0;
        EXPECT_EQ(o.dialog->cooldownSeconds(), wait) << n;
        if (wait == 0) {
            EXPECT_TRUE(verify->isEnabled());
            continue;
        }
        EXPECT_EQ(verify->text(), QString("Please wait %1 seconds").arg(wait));
        EXPECT_FALSE(verify->isEnabled());
        QTest::mouseClick(verify, Qt::LeftButton); // refused while counting down
        EXPECT_EQ(o.dialog->failCount(), n);
        // One second on the manual clock takes the label from 5 to 4, or from 30 to 29.
        clock.advance(1000);
        EXPECT_EQ(verify->text(), QString("Please wait %1 seconds").arg(wait - 1));
        if (n == 11) {
            // Closed during the countdown: the next dialog starts from the stored wait.
            o.dialog->reject();
            ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
            break;
        }
        // One second has already gone by, so the rest is one less: 4000 ms after a wait of 5
        // seconds. The button has to be open again before the next round clicks it.
        clock.advance((wait - 1) * 1000);
        EXPECT_EQ(o.dialog->cooldownSeconds(), 0);
        EXPECT_TRUE(verify->isEnabled());
    }
    // The count matches the number of checks made, so the clicks during the countdowns were not
    // stored as attempts.
    EXPECT_EQ(attempts.fails->at(recordKey), 11);
    o = openDialog(repo.get(), refuse);
    ASSERT_TRUE(o.dialog);
    EXPECT_EQ(o.dialog->failCount(), 11);
    EXPECT_TRUE(findIn<QLabel>(o.dialog, "recovery_tips")->isVisible()) << "three stored failures show the tip at once";
    // The full 30 seconds and not the 29 left in the closed dialog: the wait is derived from the
    // stored count, so closing the dialog does not shorten it.
    EXPECT_EQ(o.dialog->cooldownSeconds(), 30);
    o.dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
}

TEST_F(InputDialogTest, VerifyOnlyClosesWithoutAnyReset) {
    useFastKdf();
    auto repo = open("pw");
    const QByteArray mkBefore = readBytes(path("mk.json"));
    // The vault has no recovery key and this one is unrelated to it, so a true answer can only
    // come from the caller's check.
    const QString key = RecoveryKey::encode(RecoveryKey::generate());
    RecoveryKeyInputOptions o = options();
    // Shared with the callback, which writes the key it was given into it for the comparison
    // below.
    auto seen = std::make_shared<QString>();
    o.verifyOnly = [seen](QString k) -> QCoro::Task<bool> {
        *seen = k;
        co_return true;
    };
    o.description = QStringLiteral("Check the key of the earlier copy");
    (*attempts.fails)[RecoveryKeyInputDialog::throttleKey(vault)] = 2;
    OpenedInput d = openDialog(repo.get(), o);
    ASSERT_TRUE(d.dialog);
    EXPECT_EQ(findIn<QLabel>(d.dialog, "description")->text(), "Check the key of the earlier copy");
    // Spaces in front and a line break behind show that the callback gets the trimmed text.
    typeKey(d.dialog, "  " + key + "\n");
    clickVerify(d.dialog);
    ASSERT_TRUE(waitUntil([&] { return d.answer->has_value(); }));
    EXPECT_EQ(*d.answer, std::optional<bool>(true));
    EXPECT_EQ(*seen, key) << "the key is the field's text trimmed";
    // With a check of the caller's own the dialog ends at the right key and does not go on to ask
    // for a new password.
    EXPECT_EQ(passwordAsks, 0);
    EXPECT_EQ(attempts.fails->count(RecoveryKeyInputDialog::throttleKey(vault)), 0u) << "a right key clears the count";
    EXPECT_EQ(readBytes(path("mk.json")), mkBefore);
}

TEST_F(InputDialogTest, CancelledNewPasswordKeepsTheDialogAndAFailedReKeyIsShownNotCounted) {
    useFastKdf();
    auto repo = open("pw");
    const QString key = wait(repo->setupRecoveryKey());
    const std::string before = folderDump(vault);
    // A default value stands for a password dialog that was cancelled.
    newPassword = {};
    OpenedInput o = openDialog(repo.get(), options());
    ASSERT_TRUE(o.dialog);
    typeKey(o.dialog, key);
    clickVerify(o.dialog);
    // Both parts are needed: the counter shows that the key was accepted and the question reached,
    // the second part that the dialog has finished with the answer.
    ASSERT_TRUE(waitUntil([&] { return passwordAsks == 1 && !o.dialog->verifying(); }, std::chrono::milliseconds(20000)));
    EXPECT_FALSE(o.answer->has_value());
    EXPECT_TRUE(findIn<QPushButton>(o.dialog, "recovery_verify")->isEnabled());
    EXPECT_EQ(findIn<QPlainTextEdit>(o.dialog, "recovery_key_field")->toPlainText(), key);
    // The vault folder is compared as a whole: a right key followed by a cancel changes none of
    // the files.
    EXPECT_EQ(folderDump(vault), before);

    // The master key file cannot be written: the error's text, no failure counted.
    newPassword = {QStringLiteral("new pw"), std::nullopt};
    // The write of the master key file fails at its last step before the rename, so the key is
    // right but the change cannot be stored.
    setAtomicWriteFaultHookForTesting([this](AtomicWriteStep s, const QString &temp) {
        return !(s == AtomicWriteStep::BeforeRename && temp.startsWith(path("mk.json")));
    });
    // The key is not typed again, as the field kept it. The question is asked a second time, hence
    // the 2 below.
    clickVerify(o.dialog);
    ASSERT_TRUE(waitUntil([&] { return passwordAsks == 2 && !o.dialog->verifying(); }, std::chrono::milliseconds(20000)));
    setAtomicWriteFaultHookForTesting({});
    EXPECT_FALSE(o.dialog->errorText().isEmpty());
    EXPECT_NE(o.dialog->errorText(), "Incorrect password. Please try again.");
    // The count stands for wrong keys only, and here the key was right, so the failure must not
    // bring the user closer to a wait.
    EXPECT_EQ(o.dialog->failCount(), 0);
    EXPECT_TRUE(marks.isEmpty());
    EXPECT_FALSE(o.answer->has_value());
    o.dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
    // Opened again from the folder with the old password, which shows that the failed change left
    // the stored vault usable and not just the object in memory.
    auto reopened = open("pw");
    EXPECT_TRUE(wait(reopened->unwrapMkWithRecoveryKey(key)).has_value()) << "the failed change kept the old key";
}

// The start-up unlock screen's "Enter Recovery Key": the open waits for a password while the
// key resets it; a replacement key must be confirmed; afterwards only the new password and
// the new key open the vault.
TEST_F(InputDialogTest, RecoveryAtStartUpResetsThePasswordAndForcesANewKey) {
    useFastKdf();
    QString oldKey, noteId;
    Json document;
    {
        // This repo lives in its own scope and is closed before the start-up begins, so the open
        // below works from the files alone.
        auto repo = open("old pw");
        noteId = wait(repo->notes().create("note", {}, "Kept")).id;
        document = *wait(repo->notes().readPrimaryJson(noteId));
        oldKey = wait(repo->setupRecoveryKey());
    }

    // The application's own pieces: the unlock throttle and the master password dialog.
    auto holder = std::make_shared<EncryptedRepo *>(nullptr);
    RecoveryKeyInputOptions recoveryOptions;
    // Only the callback for the marks is taken over. The counter, the clock and the password
    // question keep their defaults, so this test runs through the real ones.
    recoveryOptions.onRecoveryKeyMark = options().onRecoveryKeyMark;
    const QString recordKey = RecoveryKeyInputDialog::throttleKey(vault);
    // The throttle is one instance for the whole process, so both records are cleared to make the
    // counts below start from 0.
    UnlockThrottle::instance().successNow(recordKey);
    UnlockThrottle::instance().successNow(vault);
    // The open asks for a password and gets the one the recovery ends with, so it stays suspended
    // while the dialogs below are worked through.
    PasswordPrompt ask = [this, holder, recoveryOptions](QString) -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<std::optional<QString>> recovering =
            recoverVaultPasswordWithKey(&window, *holder, vault, recoveryOptions);
        co_return co_await recovering;
    };
    AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
        writeFileAtomic(p, text.toUtf8());
        co_return;
    };
    auto repo = std::make_unique<EncryptedRepo>(ask, writer, false);
    *holder = repo.get();
    auto opened = std::make_shared<std::optional<QString>>();
    // Runs the open without blocking the test. `opened` stays empty for as long as the open is
    // waiting, and this is checked further down.
    [](EncryptedRepo *r, QString path, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
        try {
            co_await r->init(path);
            *out = QStringLiteral("open");
        } catch (const std::exception &e) {
            *out = errorMessage(e);
        }
    }(repo.get(), vault, opened);

    RecoveryKeyInputDialog *input = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (input = visibleTopLevel<RecoveryKeyInputDialog>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return input->throttleLoaded(); }));
    // A wrong key first: counted in the throttle file under the recovery record only.
    typeKey(input, RecoveryKey::encode(RecoveryKey::generate()));
    clickVerify(input);
    // The count shows that the try was made, the second part that it is over, so the next key can
    // be typed.
    ASSERT_TRUE(waitUntil([&] { return input->failCount() == 1 && !input->verifying(); },
                          std::chrono::milliseconds(20000)));
    EXPECT_EQ(input->errorText(), "Incorrect password. Please try again.");
    EXPECT_EQ(UnlockThrottle::instance().stateNow(recordKey).failures, 1);
    EXPECT_EQ(UnlockThrottle::instance().stateNow(vault).failures, 0);

    typeKey(input, oldKey);
    clickVerify(input);
    MasterPasswordDialog *newPw = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (newPw = visibleTopLevel<MasterPasswordDialog>()) != nullptr; },
                          std::chrono::milliseconds(20000)));
    EXPECT_EQ(newPw->mode(), MasterPasswordMode::setNewMaster);
    EXPECT_EQ(UnlockThrottle::instance().stateNow(recordKey).failures, 0) << "the right key clears the record";
    // The password is typed twice to match, and the hint goes in as well; it is looked for in the
    // stored file at the end.
    for (const auto &[field, text] : {std::pair{"passwordField", "Correct horse 42"},
                                      std::pair{"confirmField", "Correct horse 42"},
                                      std::pair{"pwd_hint_field", "the blue one"}}) {
        auto *edit = findIn<QLineEdit>(newPw, field);
        ASSERT_NE(edit, nullptr) << field;
        edit->setFocus();
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }
    QTest::mouseClick(findIn<QPushButton>(newPw, "confirmButton"), Qt::LeftButton);

    RecoveryKeySetupDialog *setup = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (setup = visibleTopLevel<RecoveryKeySetupDialog>()) != nullptr; },
                          std::chrono::milliseconds(20000)));
    // The old key is already replaced at this point, so the user cannot put the new one off: the
    // dialog is mandatory and has no "Later" button.
    EXPECT_TRUE(setup->mandatory());
    EXPECT_EQ(findIn<QPushButton>(setup, "recovery_later"), nullptr);
    const QString newKey = findIn<QLabel>(setup, "recovery_key_text")->text();
    EXPECT_TRUE(RecoveryKey::isValid(newKey));
    EXPECT_NE(newKey, oldKey);
    // The new key is marked as not confirmed before the user has answered, so a stop at this
    // dialog would leave it known as unsaved.
    ASSERT_EQ(marks.size(), 1);
    const QString marker = *recoveryKeyMarkerId(repo->recoveryWrappedMk());
    EXPECT_EQ(marks[0], std::make_pair(marker, false));
    EXPECT_FALSE(opened->has_value()) << "the open went on before the new key was confirmed";
    QTest::mouseClick(findIn<QCheckBox>(setup, "recovery_confirm_check"), Qt::LeftButton);
    QTest::mouseClick(findIn<QPushButton>(setup, "recovery_ok"), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return opened->has_value(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(**opened, "open");
    EXPECT_EQ(marks.size(), 2);
    // The same id as in the first mark, now confirmed: it is the same key in both.
    EXPECT_EQ(marks.value(1), std::make_pair(marker, true));
    // The note made under the old password reads the same after the reset, so the change of
    // password did not cost any of its content.
    EXPECT_EQ(dumpJson(*wait(repo->notes().readPrimaryJson(noteId))), dumpJson(document));
    // Closed before the final checks, which look at what was stored and not at the state of this
    // object.
    repo.reset();

    const Json mk = *parseJson(readBytes(path("mk.json")));
    EXPECT_EQ(mk.value("hint", std::string()), "the blue one");
    EXPECT_THROW(open("old pw"), StateError);
    auto reopened = open("Correct horse 42");
    EXPECT_EQ(dumpJson(*wait(reopened->notes().readPrimaryJson(noteId))), dumpJson(document));
    // The replaced key opens nothing any more, although it was the one that started this recovery.
    EXPECT_EQ(wait(reopened->unwrapMkWithRecoveryKey(oldKey)), std::nullopt);
    const auto viaNewKey = wait(reopened->unwrapMkWithRecoveryKey(newKey));
    ASSERT_TRUE(viaNewKey.has_value());
    // The new key and the new password lead to the same master key, so either of them opens the
    // vault.
    EXPECT_EQ(viaNewKey->bytes(), masterKeyFor("Correct horse 42"));
}
