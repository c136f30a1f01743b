/*
 * Drives the master password dialog with real key presses and clicks and checks its texts,
 * refusals, countdown and outcome in each mode. A fixture builds the options, with a manual clock
 * and a fake check that records what it receives, can be held at a gate and can raise. Tests open
 * a dialog through the fixture, type, submit, wait until it is no longer busy and then read the
 * error row, the shake count or the outcome. Others construct dialogs without showing them, to
 * inspect the initial state. The last parts go through the entry function and the scroll area.
 */
#include "views/dialogs/master_password_dialog.h"

#include "services/vault/password_policy.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "views/vault/new_password_fields.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace zd;

namespace {

// Holds a running check: the coroutine awaits the signal and a test emits it to let the check go
// on. As a Q_OBJECT class in a source file it needs the moc include further down.
class Gate : public QObject {
    Q_OBJECT
signals:
    void release();
};

// Owns one dialog at a time, together with the state the fake check reads and writes. That check
// captures the fixture, so changes to rightPassword, gate or raise apply to the next submission.
class MasterPasswordDialogTest : public ::testing::Test {
protected:
    // The countdown is driven from here: a test moves it on with advance() and need not sleep
    // through real seconds.
    ManualClock clock;
    QString rightPassword = QStringLiteral("correct horse");
    // Passwords that reached the check, in order. An entry the dialog refuses by itself leaves no
    // trace here, which is how tests tell the two apart.
    QStringList checked;
    // Null lets the check answer without waiting. The object belongs to the test that sets it.
    Gate *gate = nullptr;
    bool raise = false;
    int recoveryRuns = 0;
    std::unique_ptr<MasterPasswordDialog> dialog;
    // Result code of the closed dialog, empty while it is open. A test that opens a second dialog
    // resets it first, or the old code would pass for the new one.
    std::optional<int> finished;

    MasterPasswordOptions options(bool withValidator) {
        MasterPasswordOptions o;
        o.clock = &clock;
        // Answers with no value, so the real Caps Lock state of the machine cannot change what the
        // dialog shows.
        o.capsLockQuery = [](CapsLockTracker::Answer answer) { answer(std::nullopt); };
        if (withValidator) {
            // Returning nullopt accepts the password and a string refuses it with that message.
            // The password is recorded before the gate and before any exception, so held and
            // failed checks are counted too.
            o.onValidate = [this](QString password) -> QCoro::Task<std::optional<QString>> {
                checked << password;
                if (gate)
                    co_await qCoro(gate, &Gate::release);
                if (raise)
                    throw std::runtime_error("the vault could not be read");
                if (password == rightPassword)
                    co_return std::nullopt;
                co_return QStringLiteral("Incorrect password. Please try again.");
            };
        }
        return o;
    }

    void open(MasterPasswordMode mode, MasterPasswordOptions o) {
        // Assigning here destroys the dialog of an earlier open() in the same test, so pointers to
        // its widgets must not be kept across calls.
        dialog = std::make_unique<MasterPasswordDialog>(mode, std::move(o));
        QObject::connect(dialog.get(), &QDialog::finished, [this](int r) { finished = r; });
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // Key presses in the tests rely on the password field having the focus, which may arrive
        // some time after the window is exposed.
        ASSERT_TRUE(test::waitUntil([&] { return field()->hasFocus(); }));
    }
    QLineEdit *field(const char *name = "passwordField") const {
        return dialog->findChild<QLineEdit *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return dialog->findChild<QPushButton *>(QLatin1String(name)); }
    // Visibility is taken relative to the dialog, so it tells whether the widget itself is hidden,
    // whatever the state of the window.
    bool shown(const char *name) const {
        auto *w = dialog->findChild<QWidget *>(QLatin1String(name));
        return w && w->isVisibleTo(dialog.get());
    }
    QString boxText(const char *name) const {
        auto *w = dialog->findChild<QWidget *>(QLatin1String(name));
        return w ? w->findChild<QLabel *>(QStringLiteral("boxText"))->text() : QString();
    }
    // A hidden row counts as no error even if it still holds old text. The row is expected to
    // exist in every dialog this is used on.
    QString error() const {
        auto *row = dialog->findChild<StatusRow *>(QStringLiteral("errorBox"));
        return row->isVisibleTo(dialog.get()) ? row->text() : QString();
    }
    // Adds to what the field already holds; a test that needs a fresh value clears the field first
    // or relies on a refusal having emptied it.
    void type(const char *name, const QString &text) {
        field(name)->setFocus();
        QTest::keyClicks(field(name), text);
    }
    // Returns once no check is running, which is at once if the click started none. It cannot be
    // used with a closed gate, because the wait would run out.
    void confirm() {
        QTest::mouseClick(button("confirmButton"), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->busy(); }));
    }
};

TEST_F(MasterPasswordDialogTest, EveryModeShowsItsTextsAndFields) {
    struct Case {
        MasterPasswordMode mode;
        const char *title;
        const char *label;
        const char *confirm;
        // Stands for three widgets that come together: the confirmation field, the hint field and
        // the warning that the password cannot be recovered. Only the two modes that set a
        // password have them.
        bool confirmField;
        const char *leftButton;
    };
    const std::vector<Case> cases{
        {MasterPasswordMode::unlock, "Unlock Vault", "Vault Password", "Unlock", false, "cancelButton"},
        {MasterPasswordMode::setNotePassword, "Lock Note", "Note Password", "Confirm", true, "cancelButton"},
        {MasterPasswordMode::unlockNote, "Unlock Note", "Note Password", "Unlock", false, "cancelButton"},
        {MasterPasswordMode::enterOldMaster, "Verify Current Vault Password", "Vault Password", "Verify", false, "cancelButton"},
        {MasterPasswordMode::setNewMaster, "Set New Vault Password", "Vault Password", "Confirm Change", true, "cancelButton"},
        {MasterPasswordMode::recoverOldMaster, "Recover Reminders and AI Chats", "Earlier vault password", "Recover", false,
         "skipButton"},
    };
    for (const Case &c : cases) {
        auto o = options(false);
        o.vaultName = QStringLiteral("Work");
        // Given to every mode on purpose: the last check of the loop shows that the dialog drops
        // it unless isNotePasswordMode() holds.
        o.paperColorHex = QStringLiteral("#FF223344");
        // Never shown, so the checks ask whether a widget exists and not whether it is visible.
        MasterPasswordDialog d(c.mode, o);
        SCOPED_TRACE(c.title);
        EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QLatin1String(c.title));
        EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("passwordField"))->placeholderText(), QLatin1String(c.label));
        EXPECT_EQ(d.findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(), QLatin1String(c.confirm));
        EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("confirmField")) != nullptr, c.confirmField);
        EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("pwd_hint_field")) != nullptr, c.confirmField);
        EXPECT_EQ(d.findChild<QWidget *>(QStringLiteral("irrecoverableWarning")) != nullptr, c.confirmField);
        EXPECT_NE(d.findChild<QPushButton *>(QLatin1String(c.leftButton)), nullptr);
        EXPECT_EQ(d.options().paperColorHex.has_value(), isNotePasswordMode(c.mode)) << "paper only for note modes";
    }
    MasterPasswordDialog unlock(MasterPasswordMode::unlock, [&] {
        auto o = options(false);
        o.vaultName = QStringLiteral("Work");
        return o;
    }());
    EXPECT_EQ(unlock.findChild<QLabel *>(QStringLiteral("subtitle"))->text(), QStringLiteral("\"Work\""));
    MasterPasswordDialog nameless(MasterPasswordMode::unlock, options(false));
    // Without a vault name the label is not created at all, rather than left empty.
    EXPECT_EQ(nameless.findChild<QLabel *>(QStringLiteral("subtitle")), nullptr);
}

TEST_F(MasterPasswordDialogTest, ANewPasswordOfSevenIsRefusedAndStrengthFollowsCodePoints) {
    open(MasterPasswordMode::setNewMaster, options(false));
    // Seven characters, one short of the minimum of eight. Both fields match, so length is the one
    // reason left for the refusal.
    type("passwordField", QStringLiteral("1234567"));
    type("confirmField", QStringLiteral("1234567"));
    QTest::keyClick(field("confirmField"), Qt::Key_Return);
    EXPECT_EQ(error(), QStringLiteral("Minimum 8 characters required"));
    EXPECT_EQ(dialog->shakeBox()->shakeCount(), 1);
    EXPECT_FALSE(finished.has_value());

    auto *strength = dialog->findChild<PasswordStrengthIndicator *>();
    for (const auto &[length, label] : std::vector<std::pair<int, QString>>{
             {11, QStringLiteral("Weak")}, {12, QStringLiteral("Medium")}, {15, QStringLiteral("Strong")}}) {
        field()->clear();
        // One character fewer than the length under test; the emoji below supplies the last.
        type("passwordField", QString(length - 1, QLatin1Char('q')));
        // A character outside the basic plane, typed as one key, counts once.
        QTest::sendKeyEvent(QTest::Click, field(), Qt::Key_unknown, QString::fromUcs4(U"\U0001F600"), Qt::NoModifier);
        // The emoji takes two UTF-16 units, so the text is one unit longer than its count of
        // characters. For length 11 that is 10 + 2 = 12 units, yet the label must stay Weak;
        // counting units would already give Medium.
        ASSERT_EQ(field()->text().size(), length + 1);
        EXPECT_TRUE(strength->isVisibleTo(dialog.get()));
        EXPECT_EQ(strength->labelText(), label) << length;
    }
    // Select all and Backspace empty the field by way of the keyboard, as a user would.
    QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field(), Qt::Key_Backspace);
    ASSERT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(strength->isVisibleTo(dialog.get())) << "no meter for an empty field";
}

TEST_F(MasterPasswordDialogTest, SetModesTrimOnlyTheVaultPassword) {
    // setNewMaster: blanks around are dropped from both fields.
    open(MasterPasswordMode::setNewMaster, options(false));
    // Two blanks on each side here against a single trailing blank in the confirmation: the pair
    // is equal only after trimming.
    type("passwordField", QStringLiteral("  Secret word1  "));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(field("confirmField")->hasFocus()) << "Enter moves to the confirmation";
    type("confirmField", QStringLiteral("Secret word1 "));
    QTest::keyClick(field("confirmField"), Qt::Key_Return);
    ASSERT_EQ(finished, QDialog::Accepted);
    EXPECT_EQ(dialog->outcome().password, QStringLiteral("Secret word1"));
    // An untouched hint field comes back as no hint, not as an empty string.
    EXPECT_EQ(dialog->outcome().hint, std::nullopt);

    // setNotePassword keeps them, so the same pair differs.
    finished.reset();
    open(MasterPasswordMode::setNotePassword, options(false));
    type("passwordField", QStringLiteral("  Secret word1  "));
    type("confirmField", QStringLiteral("Secret word1 "));
    confirm();
    EXPECT_EQ(error(), QStringLiteral("Passwords do not match"));
    EXPECT_EQ(dialog->findChild<PasswordMatchIndicator *>()->text(), QStringLiteral("Mismatch"));
    // An empty confirmation has its own message and is not reported as a mismatch.
    field("confirmField")->clear();
    confirm();
    EXPECT_EQ(error(), QStringLiteral("Please confirm your password"));
}

TEST_F(MasterPasswordDialogTest, AHintGivingThePasswordAwayWarnsOnceThenGoesThrough) {
    auto o = options(false);
    // Prefills the hint field, so it has to be cleared before another hint is typed.
    o.existingHint = QStringLiteral("old hint");
    open(MasterPasswordMode::setNewMaster, o);
    EXPECT_EQ(field("pwd_hint_field")->text(), QStringLiteral("old hint"));
    field("pwd_hint_field")->clear();
    type("passwordField", QStringLiteral("tulip garden 1987"));
    type("confirmField", QStringLiteral("tulip garden 1987"));
    // Repeats the 1987 of the password, which is what the two texts have in common.
    type("pwd_hint_field", QStringLiteral("flowers 1987"));
    QTest::keyClick(field("pwd_hint_field"), Qt::Key_Return);
    EXPECT_TRUE(dialog->hintWarningShown());
    EXPECT_TRUE(shown("pwd_hint_warning"));
    EXPECT_FALSE(finished.has_value());
    EXPECT_EQ(dialog->shakeBox()->shakeCount(), 0) << "advice, not a refusal";
    EXPECT_EQ(error(), QString());
    // Any edit takes the warning back, even a single blank. The next confirmation therefore warns
    // again and only the one after it goes through.
    QTest::keyClicks(field("pwd_hint_field"), QStringLiteral(" "));
    EXPECT_FALSE(dialog->hintWarningShown()) << "editing the hint clears the warning";
    confirm();
    EXPECT_TRUE(dialog->hintWarningShown());
    confirm();
    ASSERT_EQ(finished, QDialog::Accepted);
    // The blank typed above is gone: the hint is trimmed before it is returned.
    EXPECT_EQ(dialog->outcome().hint, QStringLiteral("flowers 1987"));
}

TEST_F(MasterPasswordDialogTest, ACommonPasswordIsWeakWithItsNotice) {
    QTemporaryDir dir;
    const QString asset = dir.filePath(QStringLiteral("common.txt"));
    QFile file(asset);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The entry is in lower case while the password typed below has capitals, so the match must
    // ignore case.
    file.write("iloveyouiloveyou1234\n");
    file.close();
    // The list is one instance for the whole process. It is reset before the path changes, so that
    // ensureLoaded() reads this file, and again at the end so that later tests do not see its
    // entry.
    CommonPasswordList::instance().resetForTesting();
    CommonPasswordList::instance().setAssetPathForTesting(asset);
    test::wait(CommonPasswordList::instance().ensureLoaded());
    open(MasterPasswordMode::setNotePassword, options(false));
    type("passwordField", QStringLiteral("ILoveYouILoveYou1234"));
    EXPECT_EQ(dialog->findChild<PasswordStrengthIndicator *>()->labelText(), QStringLiteral("Weak"));
    EXPECT_TRUE(shown("pwd_common_notice"));
    // With one more character the text no longer equals the entry. The list matches whole
    // passwords, not beginnings, so the 21 characters rate as Strong again.
    QTest::keyClicks(field(), QStringLiteral("!"));
    EXPECT_EQ(dialog->findChild<PasswordStrengthIndicator *>()->labelText(), QStringLiteral("Strong"));
    EXPECT_FALSE(shown("pwd_common_notice"));
    CommonPasswordList::instance().resetForTesting();
}

TEST_F(MasterPasswordDialogTest, RefusalsShakeTipAndCountDown) {
    auto o = options(true);
    o.passwordHint = QStringLiteral("the horse");
    open(MasterPasswordMode::unlock, o);
    // The rounds cross two limits: the third refusal changes the message and brings the tips and
    // the hint button, and the fifth starts a wait of five seconds.
    for (int i = 1; i <= 5; ++i) {
        type("passwordField", QStringLiteral("wrong"));
        QTest::keyClick(field(), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->busy(); }));
        SCOPED_TRACE(i);
        EXPECT_EQ(dialog->shakeBox()->shakeCount(), i);
        // The dialog empties the field after a refusal, which is why each round can type without
        // clearing.
        EXPECT_TRUE(field()->text().isEmpty());
        EXPECT_EQ(error(), i < 3 ? QStringLiteral("Incorrect password. Please try again.")
                                 : QStringLiteral("Incorrect password. Check input method and Caps Lock."));
        EXPECT_EQ(shown("inputTips"), i >= 3);
        EXPECT_EQ(shown("viewHintButton"), i >= 3);
    }
    EXPECT_EQ(boxText("inputTips"), QStringLiteral("Please check your input method, Caps Lock, and keyboard layout."));
    EXPECT_EQ(button("confirmButton")->text(), QStringLiteral("Please wait 5 seconds"));
    EXPECT_FALSE(button("confirmButton")->isEnabled());
    // Typing stays possible during the countdown; just the submission is held back, so the check
    // count stays at five.
    type("passwordField", rightPassword);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(checked.size(), 5) << "no submission during the countdown";
    EXPECT_TRUE(button("cancelButton")->isEnabled());

    QTest::mouseClick(button("viewHintButton"), Qt::LeftButton);
    EXPECT_FALSE(shown("viewHintButton"));
    EXPECT_EQ(boxText("hintBox"), QStringLiteral("the horse"));

    // 5 seconds less 2 leaves 3. The next 3000 ms reach zero, and the button gets its usual label
    // back.
    clock.advance(2000);
    EXPECT_EQ(button("confirmButton")->text(), QStringLiteral("Please wait 3 seconds"));
    clock.advance(3000);
    EXPECT_EQ(button("confirmButton")->text(), QStringLiteral("Unlock"));
    // The password typed during the countdown is still in the field, so Enter alone submits it
    // now.
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(dialog->outcome().password, rightPassword);
    // The stored hint that was shown to the user is not passed back as part of the outcome.
    EXPECT_EQ(dialog->outcome().hint, std::nullopt);
}

TEST_F(MasterPasswordDialogTest, StoredFailuresStartTheDialog) {
    struct Case {
        MasterPasswordMode mode;
        qint64 failures;
        // What was left of an earlier wait, in milliseconds. It is shown in whole seconds, rounded
        // down.
        qint64 remainingMs;
        const char *button;
        bool tooMany;
        bool noKeyLine;
    };
    // 7600 ms reads as 7 seconds, and 400 ms rounds to 0, so the button has its normal label. The
    // notice of too many attempts starts at ten failures but stays away in recoverOldMaster. The
    // line about the recovery key belongs to the vault modes and does not depend on the count: it
    // is there at 4 as well.
    const std::vector<Case> cases{
        {MasterPasswordMode::unlock, 12, 7'600, "Please wait 7 seconds", true, true},
        {MasterPasswordMode::unlock, 12, 400, "Unlock", true, true},
        {MasterPasswordMode::enterOldMaster, 10, 0, "Verify", true, true},
        {MasterPasswordMode::unlockNote, 10, 0, "Unlock", true, false},
        {MasterPasswordMode::recoverOldMaster, 10, 0, "Recover", false, false},
        {MasterPasswordMode::unlock, 4, 0, "Unlock", false, true},
    };
    for (const Case &c : cases) {
        auto o = options(true);
        o.initialThrottleState = ThrottleState{c.failures, c.remainingMs};
        MasterPasswordDialog d(c.mode, o);
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(d.findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(), QLatin1String(c.button));
        auto *tooMany = d.findChild<QWidget *>(QStringLiteral("tooManyAttempts"));
        // The widget may be absent or merely hidden; both count as not shown.
        EXPECT_EQ(tooMany && tooMany->isVisibleTo(&d), c.tooMany);
        EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("noRecoveryKeyLine")) != nullptr, c.noKeyLine);
        // The tips depend on the failure count alone, in every mode listed.
        EXPECT_TRUE(d.findChild<QWidget *>(QStringLiteral("inputTips"))->isVisibleTo(&d) == (c.failures >= 3));
    }
    // With a recovery key and its action there is no such line, and the button is offered.
    auto o = options(true);
    o.hasRecoveryKey = true;
    // Does nothing, but it has to be set: the button is offered when there is both a key and an
    // action to run.
    o.onUseRecoveryKey = [] {};
    o.initialThrottleState = ThrottleState{10, 0};
    MasterPasswordDialog withKey(MasterPasswordMode::unlock, o);
    EXPECT_EQ(withKey.findChild<QLabel *>(QStringLiteral("noRecoveryKeyLine")), nullptr);
    EXPECT_NE(withKey.findChild<QPushButton *>(QStringLiteral("recoveryKeyButton")), nullptr);
}

TEST_F(MasterPasswordDialogTest, TheTenthRefusalWaitsThirtySeconds) {
    auto o = options(true);
    // Nine stored failures plus one refusal make ten, so the stored count and the new one add up.
    // At ten the wait is 30 seconds, against 5 at the fifth.
    o.initialThrottleState = ThrottleState{9, 0};
    open(MasterPasswordMode::unlockNote, o);
    type("passwordField", QStringLiteral("nope"));
    confirm();
    EXPECT_EQ(dialog->failCount(), 10);
    EXPECT_TRUE(shown("tooManyAttempts"));
    EXPECT_EQ(button("confirmButton")->text(), QStringLiteral("Please wait 30 seconds"));
}

TEST_F(MasterPasswordDialogTest, EmptyIsRefusedLocallyAndBlanksReachTheCheck) {
    open(MasterPasswordMode::unlock, options(true));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(error(), QStringLiteral("Please enter vault password"));
    // The empty entry was turned down by the dialog itself, without running the check.
    EXPECT_TRUE(checked.isEmpty());
    // Blanks are a legal password here and must arrive untrimmed, unlike in setNewMaster, where
    // they are dropped at both ends.
    type("passwordField", QStringLiteral("   "));
    EXPECT_EQ(error(), QString()) << "typing clears the error";
    confirm();
    EXPECT_EQ(checked, QStringList{QStringLiteral("   ")});
}

TEST_F(MasterPasswordDialogTest, ACheckThatRaisesKeepsThePasswordAndCountsNothing) {
    // An exception means that the check could not be made, not that the password was wrong. So the
    // text stays for another try, and neither the failure count nor the shake count moves.
    raise = true;
    open(MasterPasswordMode::enterOldMaster, options(true));
    type("passwordField", QStringLiteral("correct horse"));
    confirm();
    EXPECT_EQ(error(), QStringLiteral("the vault could not be read"));
    EXPECT_EQ(field()->text(), QStringLiteral("correct horse"));
    EXPECT_EQ(dialog->failCount(), 0);
    EXPECT_EQ(dialog->shakeBox()->shakeCount(), 0);
}

TEST_F(MasterPasswordDialogTest, EscapeWaitsForARunningCheckThenCloses) {
    // Lives on the stack of this test, so the held check has to be released before the body ends.
    Gate g;
    gate = &g;
    open(MasterPasswordMode::unlock, options(true));
    type("passwordField", QStringLiteral("wrong"));
    QTest::keyClick(field(), Qt::Key_Return);
    // The check is suspended at the gate, so the dialog is busy as soon as Enter has been handled.
    ASSERT_TRUE(dialog->busy());
    EXPECT_EQ(button("confirmButton")->text(), QStringLiteral("Verifying..."));
    EXPECT_TRUE(field()->isReadOnly());
    EXPECT_FALSE(button("cancelButton")->isEnabled());
    // Ignored while the check runs, so the dialog cannot close beneath a pending answer. The same
    // key works further down, once the dialog is idle.
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(finished.has_value());
    emit g.release();
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->busy(); }));
    QTest::keyClick(field(), Qt::Key_Escape);
    ASSERT_EQ(finished, QDialog::Rejected);
    // Neither a password nor a skip: this pair of values marks a plain cancel.
    EXPECT_FALSE(dialog->outcome().password.has_value());
    EXPECT_FALSE(dialog->outcome().skipped);
}

TEST_F(MasterPasswordDialogTest, SkipRecoveryKeyAndTheEntryFunction) {
    // Skip in the recovery of earlier passwords; Escape there is a plain cancel.
    open(MasterPasswordMode::recoverOldMaster, options(true));
    QTest::mouseClick(button("skipButton"), Qt::LeftButton);
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(dialog->outcome().skipped);
    finished.reset();
    open(MasterPasswordMode::recoverOldMaster, options(true));
    QTest::keyClick(field(), Qt::Key_Escape);
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(dialog->outcome().skipped);
    // The fixture's dialog is finished with; from here on the dialogs are children of the host and
    // are created by the entry function.
    dialog.reset();

    // The recovery-key action runs once the dialog has closed, with the empty result.
    QWidget host;
    host.show();
    auto o = options(true);
    o.hasRecoveryKey = true;
    bool dialogGoneWhenRun = false;
    o.onUseRecoveryKey = [&] {
        ++recoveryRuns;
        auto *d = host.findChild<MasterPasswordDialog *>();
        // Evaluated inside the action, so it records the state at the moment of the call. A dialog
        // that is hidden but not yet deleted counts as gone.
        dialogGoneWhenRun = !d || !d->isVisible();
    };
    // The call runs up to its first suspension before it returns, so the dialog can be driven here
    // and the task awaited afterwards.
    auto task = showMasterPasswordDialog(&host, MasterPasswordMode::unlock, o);
    MasterPasswordDialog *shownDialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (shownDialog = host.findChild<MasterPasswordDialog *>()) && shownDialog->isVisible(); }));
    QTest::mouseClick(shownDialog->findChild<QPushButton *>(QStringLiteral("recoveryKeyButton")), Qt::LeftButton);
    const MasterPasswordResult result = test::wait(std::move(task));
    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(recoveryRuns, 1);
    EXPECT_TRUE(dialogGoneWhenRun);

    // A successful entry answers the password.
    auto accepted = showMasterPasswordDialog(&host, MasterPasswordMode::unlock, options(true));
    // The dialog of the first call may still be a child of the host, so the visible one is looked
    // for among all of them rather than taking the first match.
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto *d : host.findChildren<MasterPasswordDialog *>())
            if (d->isVisible())
                return (shownDialog = d) != nullptr;
        return false;
    }));
    shownDialog->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setFocus();
    QTest::keyClicks(shownDialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), rightPassword);
    QTest::keyClick(shownDialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), Qt::Key_Return);
    const MasterPasswordResult ok = test::wait(std::move(accepted));
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.password, rightPassword);
}

} // namespace

#include "master_password_dialog_test.moc"

// What a refusal adds to the body (the error, after three the tips and the hint button) is in
// view: the dialog grows to hold it instead of scrolling it out of sight.
TEST_F(MasterPasswordDialogTest, ARefusalsMessagesAreInViewWithoutScrolling) {
    auto o = options(true);
    o.passwordHint = QStringLiteral("the horse");
    o.vaultName = QStringLiteral("Larch");
    open(MasterPasswordMode::unlock, o);
    auto *scroll = dialog->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // As a window system may leave it: just tall enough for the title, the name, the field and
    // the buttons.
    dialog->resize(460, 220);
    QCoreApplication::processEvents();
    // True when the whole widget lies inside the visible part of the scroll area; one that is
    // partly cut off does not count.
    const auto inView = [&](const char *name) {
        auto *w = dialog->findChild<QWidget *>(QLatin1String(name));
        if (!w || !w->isVisibleTo(dialog.get()))
            return false;
        // Delivers the waiting layout requests first, so that the geometry read below belongs to
        // the current contents.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Translated into viewport coordinates, which take the scroll position into account.
        const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        return scroll->viewport()->rect().contains(r);
    };
    // Three rounds, because the tips and the hint button first appear with the third refusal.
    for (int i = 1; i <= 3; ++i) {
        type("passwordField", QStringLiteral("wrong"));
        QTest::keyClick(field(), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->busy(); }));
        SCOPED_TRACE(i);
        // Polled for up to two seconds, since the dialog may reach its new height only after the
        // check has ended.
        EXPECT_TRUE(test::waitUntil([&] { return inView("errorBox"); }, std::chrono::milliseconds(2000)));
    }
    EXPECT_TRUE(inView("inputTips"));
    EXPECT_TRUE(inView("viewHintButton"));
    // Growing must not push the field out either: the error, the tips, the hint button and the
    // field have to fit together.
    EXPECT_TRUE(inView("passwordField"));
}
