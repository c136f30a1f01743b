/*
 * Runs the vault unlock form against a host that checks passwords in a coroutine and records right
 * and wrong ones in a throttle file. Key presses and clicks lead to onValidate, whose answer
 * becomes an error row, a shake, a hint, a countdown or the success page; an accepted password
 * leaves through onSubmit. Form, throttle and tests share one ManualClock, so countdowns and the
 * pause before the handover move when a test advances it, while checks and shakes are polled with
 * waitUntil. The last test checks the shake's curve on its own.
 */
#include "views/vault/vault_unlock_core.h"

#include "support/wait_until.h"
#include "utils/clock.h"
#include "views/vault/password_form_parts.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace zd;

namespace {

// Holds a check open until the test releases it.
class Gate : public QObject {
    Q_OBJECT
signals:
    // A check awaiting this signal resumes when a test emits it. Because the Q_OBJECT class is
    // defined in a .cpp file, the file has to include its own .moc at the end.
    void release();
};

// What the start-up screen passes: a check of the vault password that records each outcome
// in the durable throttle, and the answers it got.
class UnlockHost {
public:
    // The throttle takes the clock from the parameter, since m_clock is declared later and has no
    // value yet at that point.
    UnlockHost(const QString &throttleFile, ManualClock *clock) : throttle(throttleFile, clock), m_clock(clock) {}

    UnlockThrottle throttle;
    QString vaultPath = QStringLiteral("/vaults/work");
    QString rightPassword = QStringLiteral("correct horse");
    QStringList checked;
    QStringList submitted;
    int cancelled = 0;
    int recoveryAsked = 0;
    Gate *gate = nullptr;     // set: checks wait for it
    bool raise = false;       // the check cannot read the vault

    // The callbacks hold this host by pointer, so it has to be alive whenever the form calls one.
    VaultUnlockCoreOptions options(std::optional<ThrottleState> initial = std::nullopt) {
        VaultUnlockCoreOptions o;
        o.vaultName = QStringLiteral("Work");
        o.sourceLabel = QStringLiteral("  Opening at start-up  ");
        o.passwordHint = QStringLiteral("first pet");
        o.hasRecoveryKey = true;
        o.onUseRecoveryKey = [this] { ++recoveryAsked; };
        o.initialThrottleState = initial;
        o.onSubmit = [this](const QString &p) { submitted << p; };
        o.onCancel = [this] { ++cancelled; };
        o.clock = m_clock;
        o.capsLockQuery = [](CapsLockTracker::Answer answer) { answer(std::nullopt); };
        // An empty optional means accepted, a string is the message to show, and an exception
        // means the check itself broke. The password comes by value so that the coroutine still
        // has its own copy after being suspended.
        o.onValidate = [this](QString password) -> QCoro::Task<std::optional<QString>> {
            checked << password;
            if (gate)
                co_await qCoro(gate, &Gate::release);
            // Thrown before either record call, so a broken check leaves the stored count as it
            // was.
            if (raise)
                throw std::runtime_error("index.json.enc unreadable");
            // Blanks around the password are forgiven. The second comparison matters for a right
            // password that itself begins or ends with blanks.
            if (password.trimmed() == rightPassword || password == rightPassword) {
                co_await throttle.recordSuccess(vaultPath);
                co_return std::nullopt;
            }
            co_await throttle.recordFail(vaultPath);
            co_return QStringLiteral("Incorrect password. Please try again.");
        };
        return o;
    }

private:
    ManualClock *m_clock;
};

class VaultUnlockCoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualClock clock;
    // Uses dir and clock, so it stays below them, and above form, which is then destroyed before
    // the host its callbacks point to.
    UnlockHost host{dir.filePath(QStringLiteral("unlock_throttle.json")), &clock};
    std::unique_ptr<VaultUnlockCore> form;

    // An ASSERT that fails in a helper ends the helper, not the test, so the test body still runs
    // on.
    void open(std::optional<ThrottleState> initial = std::nullopt) {
        form = std::make_unique<VaultUnlockCore>(host.options(initial));
        form->resize(420, 400);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(test::waitUntil([&] { return field()->hasFocus(); })) << "the field takes the focus";
    }
    QLineEdit *field() const { return form->findChild<QLineEdit *>(QStringLiteral("passwordField")); }
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1String(name)); }
    // A missing row and a hidden one both read as empty. Visibility is taken relative to the form,
    // whether or not its window is on screen.
    QString rowText(const char *name) const {
        auto *row = form->findChild<StatusRow *>(QLatin1String(name));
        return row && row->isVisibleTo(form.get()) ? row->text() : QString();
    }
    QString unlockShown() const { return form->findChild<QLabel *>(QStringLiteral("unlockLabel"))->text(); }
    // Types into the field and presses Enter, as the user does; waits for the check to end.
    void enter(const QString &text) {
        field()->setFocus();
        QTest::keyClicks(field(), text);
        QTest::keyClick(field(), Qt::Key_Return);
        // Relies on validating() being true as soon as Return is handled, which the gated test
        // asserts. If the form starts no check, the wait ends at once.
        ASSERT_TRUE(test::waitUntil([&] { return !form->validating(); }));
    }
};

TEST_F(VaultUnlockCoreTest, ShowsNameTrimmedReasonAndTheButtonsItWasGiven) {
    open();
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("unlockTitle"))->text(), QStringLiteral("Unlock Vault"));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("vaultName"))->text(), QStringLiteral("Work"));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("sourceLabel"))->text(), QStringLiteral("Opening at start-up"));
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Vault Password"));
    EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(unlockShown(), QStringLiteral("Unlock"));
    EXPECT_EQ(button("biometricButton"), nullptr) << "no biometric action was given";
    ASSERT_NE(button("recoveryKeyButton"), nullptr);
    QTest::mouseClick(button("recoveryKeyButton"), Qt::LeftButton);
    EXPECT_EQ(host.recoveryAsked, 1);
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(host.cancelled, 1);

    // The trailing button shows and hides the text.
    auto *toggle = field()->findChild<QToolButton *>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show password"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide password"));
}

TEST_F(VaultUnlockCoreTest, WithoutCancelActionOrRecoveryKeyTheButtonsAreOffOrGone) {
    auto options = host.options();
    options.onCancel = nullptr;
    options.hasRecoveryKey = false;
    options.vaultName.clear();
    options.sourceLabel = QStringLiteral("   ");
    VaultUnlockCore bare(options);
    EXPECT_FALSE(bare.findChild<QPushButton *>(QStringLiteral("cancelButton"))->isEnabled());
    EXPECT_EQ(bare.findChild<QPushButton *>(QStringLiteral("recoveryKeyButton")), nullptr);
    EXPECT_EQ(bare.findChild<QLabel *>(QStringLiteral("vaultName")), nullptr);
    EXPECT_EQ(bare.findChild<QLabel *>(QStringLiteral("sourceLabel")), nullptr);
}

TEST_F(VaultUnlockCoreTest, WrongPasswordsShakeWithTheirMessageAndTheFifthCountsDownFiveSeconds) {
    open();
    // A null error stands for the tip, which replaces the host's message from the third failure
    // on, when the hint appears too.
    struct Step {
        int failure;
        const char *error;
        bool hint;
        const char *label;
    };
    const QString tip = QStringLiteral("Incorrect password. Check input method and Caps Lock.");
    const std::vector<Step> steps{
        {1, "Incorrect password. Please try again.", false, "Unlock"},
        {2, "Incorrect password. Please try again.", false, "Unlock"},
        {3, nullptr, true, "Unlock"},
        {4, nullptr, true, "Unlock"},
        {5, nullptr, true, "Please wait 5 seconds"},
    };
    for (const Step &step : steps) {
        const int shakes = form->shakeBox()->shakeCount();
        enter(QStringLiteral("wrong %1").arg(step.failure));
        SCOPED_TRACE(step.failure);
        EXPECT_EQ(form->failCount(), step.failure);
        EXPECT_EQ(rowText("errorRow"), step.error ? QString::fromLatin1(step.error) : tip);
        EXPECT_EQ(form->shakeBox()->shakeCount(), shakes + 1);
        EXPECT_TRUE(form->shakeBox()->isShaking());
        EXPECT_TRUE(field()->text().isEmpty()) << "a refused password is cleared";
        EXPECT_TRUE(field()->hasFocus());
        EXPECT_EQ(rowText("hintRow"), step.hint ? QStringLiteral("Password Hint: first pet") : QString());
        EXPECT_EQ(unlockShown(), QString::fromLatin1(step.label));
    }
    // The shake moves the field sideways and brings it back.
    EXPECT_TRUE(test::waitUntil([&] { return form->shakeBox()->offset() != 0; }));
    // The shake plays while the manual clock stands still, so its end is polled. The offset must
    // return to exactly 0, or the field would stay out of line.
    EXPECT_TRUE(test::waitUntil([&] { return !form->shakeBox()->isShaking(); }));
    EXPECT_EQ(form->shakeBox()->offset(), 0);

    // During the countdown Enter and the button do nothing; typing still works.
    EXPECT_FALSE(button("unlockButton")->isEnabled());
    QTest::keyClicks(field(), host.rightPassword);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(host.checked.size(), 5);
    EXPECT_TRUE(button("cancelButton")->isEnabled());

    // The clock has not moved since the fifth failure, so the 5 seconds become 4 after 1000 ms and
    // 1 after 3000 more.
    clock.advance(1000);
    EXPECT_EQ(unlockShown(), QStringLiteral("Please wait 4 seconds"));
    clock.advance(3000);
    EXPECT_EQ(unlockShown(), QStringLiteral("Please wait 1 seconds"));
    clock.advance(1000);
    EXPECT_EQ(unlockShown(), QStringLiteral("Unlock"));
    EXPECT_TRUE(button("unlockButton")->isEnabled());
    EXPECT_EQ(clock.pendingTimers(), 0) << "the countdown stops at zero";

    // The durable throttle the host wrote agrees.
    EXPECT_EQ(host.throttle.stateNow(host.vaultPath).failures, 5);
}

TEST_F(VaultUnlockCoreTest, TheCountAndTheWaitSurviveARestart) {
    open();
    for (int i = 1; i <= 5; ++i)
        enter(QStringLiteral("nope"));
    EXPECT_EQ(form->cooldownSeconds(), 5);
    form.reset(); // the app quits mid-countdown
    clock.advance(1'100);

    // A new process: a new throttle reads the stored counts, a new form starts from them.
    UnlockHost restarted(dir.filePath(QStringLiteral("unlock_throttle.json")), &clock);
    // The new throttle reads the same file against the same clock: 5000 - 1100 leaves 3900 ms.
    const ThrottleState state = restarted.throttle.stateNow(restarted.vaultPath);
    EXPECT_EQ(state, (ThrottleState{5, 3'900}));
    form = std::make_unique<VaultUnlockCore>(restarted.options(state));
    form->show();
    EXPECT_EQ(form->failCount(), 5);
    EXPECT_EQ(unlockShown(), QStringLiteral("Please wait 3 seconds")) << "fractions of a second are dropped";
    EXPECT_EQ(rowText("hintRow"), QStringLiteral("Password Hint: first pet")) << "three failures show the hint at once";
    // The form counts down the 3 whole seconds it started with, so it is ready after 3000 ms, not
    // 3900.
    clock.advance(3'000);
    EXPECT_EQ(unlockShown(), QStringLiteral("Unlock"));

    // The end of a wait does not clear the count: one more failure makes six and brings another 5
    // seconds at once.
    field()->setFocus();
    QTest::keyClicks(field(), QStringLiteral("still wrong"));
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !form->validating(); }));
    EXPECT_EQ(form->failCount(), 6);
    EXPECT_EQ(unlockShown(), QStringLiteral("Please wait 5 seconds"));
    EXPECT_EQ(restarted.throttle.stateNow(restarted.vaultPath).failures, 6);
}

TEST_F(VaultUnlockCoreTest, TheTenthFailureWaitsThirtySeconds) {
    // Nine earlier failures with no wait left, so the next password is checked straight away. The
    // form counts on from the state it is given, 9 + 1 = 10, although the host's own file starts
    // empty.
    open(ThrottleState{9, 0});
    enter(QStringLiteral("wrong"));
    EXPECT_EQ(form->failCount(), 10);
    EXPECT_EQ(unlockShown(), QStringLiteral("Please wait 30 seconds"));
}

TEST_F(VaultUnlockCoreTest, AnAcceptedPasswordShowsSuccessAndIsHandedOverOnceAsTyped) {
    open(ThrottleState{2, 0});
    // The host accepts this because it trims, yet onSubmit must receive the outer blanks too: the
    // form passes on what was typed, not what the check compared.
    const QString typed = QStringLiteral("  correct horse ");
    QTest::keyClicks(field(), typed);
    QTest::mouseClick(button("unlockButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return form->succeeded(); }));
    EXPECT_EQ(form->findChild<QStackedWidget *>()->currentWidget()->objectName(), QStringLiteral("unlockSucceeded"));
    EXPECT_TRUE(field()->isReadOnly());
    EXPECT_FALSE(button("cancelButton")->isEnabled());
    EXPECT_FALSE(button("recoveryKeyButton")->isEnabled());
    EXPECT_TRUE(host.submitted.isEmpty()) << "handed over only after the pause";
    // The pause is 300 ms: nothing at 299, the handover at 300.
    clock.advance(299);
    EXPECT_TRUE(host.submitted.isEmpty());
    clock.advance(1);
    EXPECT_EQ(host.submitted, QStringList{typed});
    QTest::keyClick(field(), Qt::Key_Return);
    clock.advance(1000);
    EXPECT_EQ(host.submitted.size(), 1);
    EXPECT_EQ(host.throttle.stateNow(host.vaultPath), ThrottleState{});
}

TEST_F(VaultUnlockCoreTest, EmptyIsRefusedLocallyButBlanksAreChecked) {
    open();
    // The form answers an empty field itself: it shakes, but the host is not asked and no failure
    // is counted.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(rowText("errorRow"), QStringLiteral("Please enter vault password"));
    EXPECT_EQ(form->shakeBox()->shakeCount(), 1);
    EXPECT_TRUE(host.checked.isEmpty());
    EXPECT_EQ(form->failCount(), 0);
    QTest::keyClicks(field(), QStringLiteral("a"));
    EXPECT_EQ(rowText("errorRow"), QString()) << "typing clears the error";
    // Removes the typed letter, so that the host gets just the three blanks.
    field()->clear();
    enter(QStringLiteral("   "));
    EXPECT_EQ(host.checked, QStringList{QStringLiteral("   ")});
}

TEST_F(VaultUnlockCoreTest, ACheckThatFailsShowsItsErrorAndCountsNothing) {
    open();
    // The password is right, but the check breaks before judging it. The exception's text becomes
    // the error, the typed text stays, and neither failures nor shakes go up.
    host.raise = true;
    enter(QStringLiteral("correct horse"));
    EXPECT_EQ(rowText("errorRow"), QStringLiteral("index.json.enc unreadable"));
    EXPECT_EQ(field()->text(), QStringLiteral("correct horse"));
    EXPECT_EQ(form->failCount(), 0);
    EXPECT_EQ(form->shakeBox()->shakeCount(), 0);
}

TEST_F(VaultUnlockCoreTest, WhileCheckingEverythingWaitsAndARemovedFormDropsTheAnswer) {
    Gate gate;
    host.gate = &gate;
    open();
    QTest::keyClicks(field(), host.rightPassword);
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(form->validating());
    EXPECT_TRUE(field()->isReadOnly());
    EXPECT_FALSE(button("unlockButton")->isEnabled());
    EXPECT_FALSE(button("cancelButton")->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(host.checked.size(), 1) << "no second check while one runs";
    // The form goes while its check is suspended. The release lets the check run on with the right
    // password, and 1000 ms more than cover the 300 ms pause, so a handover still pending would
    // show up in submitted.
    form.reset();
    emit gate.release();
    QTest::qWait(20);
    clock.advance(1000);
    EXPECT_TRUE(host.submitted.isEmpty());
}

TEST_F(VaultUnlockCoreTest, CapsLockNoticeFollowsTheSystemState) {
    // Covers on, off and unknown, where unknown hides the notice just as off does. The query
    // answers at once, so the row is settled when the constructor returns.
    for (const std::optional<bool> state : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        auto options = host.options();
        options.capsLockQuery = [state](CapsLockTracker::Answer answer) { answer(state); };
        VaultUnlockCore caps(options);
        auto *row = caps.findChild<StatusRow *>(QStringLiteral("capsLockRow"));
        EXPECT_EQ(row->isVisibleTo(&caps), state.value_or(false));
        EXPECT_EQ(row->text(), QStringLiteral("Caps Lock is ON"));
    }
}

TEST_F(VaultUnlockCoreTest, TypedLettersTellCapsLockWhenTheSystemCannot) {
    open();
    auto *row = form->findChild<StatusRow *>(QStringLiteral("capsLockRow"));
    EXPECT_FALSE(row->isVisibleTo(form.get())) << "unknown until a letter is typed";
    // An upper-case letter without Shift: Caps Lock is on. The key still reaches the field.
    QTest::sendKeyEvent(QTest::Click, field(), Qt::Key_A, QStringLiteral("A"), Qt::NoModifier);
    EXPECT_TRUE(row->isVisibleTo(form.get()));
    EXPECT_EQ(field()->text(), QStringLiteral("A"));
    // sendKeyEvent takes text and modifiers separately, so an upper-case letter can come with or
    // without Shift. With Shift held it means Caps Lock is off, and the notice goes.
    QTest::sendKeyEvent(QTest::Click, field(), Qt::Key_B, QStringLiteral("B"), Qt::ShiftModifier);
    EXPECT_FALSE(row->isVisibleTo(form.get()));
    EXPECT_EQ(field()->text(), QStringLiteral("AB"));
}

TEST(ShakeBoxTest, OffsetsRunThroughTheWeightedSegments) {
    // A segment is start, end and weight. The weights add up to 8, so weight 1 covers 0.125 of the
    // progress and weight 2 covers 0.25.
    ShakeBox box(new QWidget, {{0, -10, 1}, {-10, 10, 2}, {10, -6, 2}, {-6, 4, 2}, {4, 0, 1}}, QEasingCurve::Linear);
    // 0.0625 is halfway through the first segment, from 0 to -10, hence -5. 0.25 is halfway
    // through the second, which spans 0.125 to 0.375, hence 0. The other rows lie on segment
    // boundaries.
    const std::vector<std::pair<double, double>> table{
        {0.0, 0}, {0.0625, -5}, {0.125, -10}, {0.25, 0}, {0.375, 10}, {0.625, -6}, {0.875, 4}, {1.0, 0}};
    for (const auto &[progress, offset] : table)
        EXPECT_NEAR(box.offsetAt(progress), offset, 1e-9) << progress;
}

} // namespace

#include "vault_unlock_core_test.moc"
