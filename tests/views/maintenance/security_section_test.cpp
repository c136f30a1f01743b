// The Vault Center's security section, driven with clicks over scripted home page answers:
// the password and encryption rows, the recovery key row in each state and width, and the
// unlock modes, whose choice shows at once and goes back when the page refuses it.
#include "maintenance_test_support.h"

#include "theme/color_scheme.h"
#include "utils/errors.h"
#include "views/maintenance/security_section.h"

#include <QGraphicsOpacityEffect>
#include <QRadioButton>

using namespace zd;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Opens the panel at its security section with callbacks that log their calls and answer from the
// fixture's fields. A test sets those fields, opens the section, clicks rows by object name and
// then compares the log and the widgets now visible. Most answers are read when the section asks,
// so a field changed later shows after the next rebuild. Rebuilds replace widgets, which is why
// the lookups go by name again and skip hidden ones. The recovery row's layout is tested alone,
// without the panel.
class SecuritySectionTest : public MaintenanceCenterFixture {
protected:
    SecuritySectionInputs inputs() {
        SecuritySectionInputs in;
        in.onChangePassword = [this] { calls << QStringLiteral("change password"); };
        in.getRecoveryKeyState = [this] { return recovery; };
        in.onSetupRecoveryKey = [this]() -> QCoro::Task<void> {
            calls << QStringLiteral("set up key");
            // The state changes before the callback finishes, so a rebuild that follows it already
            // finds the saved key.
            recovery = RecoveryKeyState::saved;
            co_return;
        };
        in.usesArgon2id = [this] { return argon2id; };
        // Read once, while the inputs are built, unlike the fields the lambdas read when called.
        // Without the callback the section has no upgrade to offer and leaves the row out.
        if (offerUpgrade)
            in.onUpgradeEncryption = [this] { calls << QStringLiteral("upgrade"); };
        in.onUnlockModeChanged = [this](QString mode) -> QCoro::Task<bool> {
            calls << QStringLiteral("mode ") + mode;
            // Taken from the panel while the callback runs, this tells whether the new mode was
            // set before the opener was asked.
            shownDuringCall = panel->state().localUnlockMode;
            // Thrown after the call is logged, so a refused choice still leaves its traces for the
            // test to compare.
            if (refuseMode)
                throw StateError(QStringLiteral("no password in memory"));
            co_return true;
        };
        in.localAuthSupported = [this]() -> QCoro::Task<bool> { co_return biometricSupported; };
        return in;
    }
    // Can be called again within one test; it then opens the panel anew and builds fresh inputs
    // from the current fields.
    void openSecurity(const QString &unlockMode = QStringLiteral("password"), QSize size = QSize(900, 700)) {
        MaintenanceCenterInputs frame;
        frame.initialSection = QStringLiteral("security");
        frame.unlockMode = unlockMode;
        open(frame, size);
        // The section is installed after the panel has opened, so the panel has to be notified to
        // build itself with it.
        section = SecuritySection::install(*panel, inputs());
        panel->state().notify();
        QApplication::processEvents();
        // The local authentication answer arrives after the first build.
        ASSERT_TRUE(waitUntil([&] { return section->localAuthSupported().has_value() && find(QStringLiteral("securityMode_biometric")); }, 5s));
        QApplication::processEvents();
    }
    // The shown widget of that name: a rebuild leaves the old ones until they are deleted.
    template <typename T = QWidget> T *shown(const QString &name) const {
        for (T *w : panel->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    QWidget *modeRow(const QString &mode) const { return shown(QStringLiteral("securityMode_") + mode); }
    // A missing row counts as not selected, which lets waits poll this while the rows are being
    // rebuilt.
    bool selected(const QString &mode) const {
        QWidget *row = modeRow(mode);
        return row && row->findChild<QRadioButton *>(QStringLiteral("securityModeRadio"))->isChecked();
    }

    // The defaults describe a vault without a recovery key or Argon2id, with an upgrade on offer,
    // on a device without biometrics.
    RecoveryKeyState recovery = RecoveryKeyState::none;
    bool argon2id = false;
    bool offerUpgrade = true;
    bool refuseMode = false;
    bool biometricSupported = false;
    QStringList calls;
    QString shownDuringCall;
    SecuritySection *section = nullptr;
};

TEST_F(SecuritySectionTest, TheRowsLeadToTheirActions) {
    openSecurity();
    click(QStringLiteral("securityChangePassword"));
    ASSERT_TRUE(find(QStringLiteral("securityUpgradeEncryption")));
    click(QStringLiteral("securityUpgradeEncryption"));
    EXPECT_EQ(calls, QStringList({"change password", "upgrade"}));
    EXPECT_EQ(find(QStringLiteral("securityEncryptionUpToDate")), nullptr);
}

TEST_F(SecuritySectionTest, TheEncryptionRowFollowsTheVaultsProtection) {
    // Argon2id decides first: with {true, true} the up-to-date row shows although an upgrade is
    // offered. Without it the upgrade row depends on the offer, so {false, false} shows neither.
    struct Case {
        bool argon2id;
        bool offerUpgrade;
        bool upToDateRow;
        bool upgradeRow;
    };
    for (const Case &c : {Case{true, true, true, false}, Case{false, true, false, true}, Case{false, false, false, false}}) {
        // Both fields are set before opening, because the offer is read while the inputs are
        // built.
        argon2id = c.argon2id;
        offerUpgrade = c.offerUpgrade;
        openSecurity();
        EXPECT_EQ(find(QStringLiteral("securityEncryptionUpToDate")) != nullptr, c.upToDateRow) << c.argon2id << c.offerUpgrade;
        EXPECT_EQ(find(QStringLiteral("securityUpgradeEncryption")) != nullptr, c.upgradeRow) << c.argon2id << c.offerUpgrade;
        if (c.upToDateRow) {
            click(QStringLiteral("securityEncryptionUpToDate"));
            EXPECT_TRUE(calls.isEmpty()) << "the information row has no action";
        }
    }
}

TEST_F(SecuritySectionTest, TheRecoveryKeyRowShowsItsStateAndAfterTheSetUpTheNewOne) {
    openSecurity();
    ASSERT_TRUE(find(QStringLiteral("vault_center_recovery_none")));
    EXPECT_EQ(text(QStringLiteral("vault_center_recovery_none")), QStringLiteral("Recovery key not set (recommended)"));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("vault_center_recovery_action"))->toolTip(), QStringLiteral("Set Up Recovery Key"));
    // The test sends no notification after this click, so the section itself must ask for the
    // state again once the set-up has finished.
    click(QStringLiteral("vault_center_recovery_action"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("vault_center_recovery_saved")) != nullptr; }, 5s));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("vault_center_recovery_saved"))->text(), QStringLiteral("Recovery key set"));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("vault_center_recovery_action"))->toolTip(), QStringLiteral("Regenerate"));
    EXPECT_EQ(calls, QStringList{"set up key"});

    // Here the state changes without the section taking part, so the panel has to be told.
    recovery = RecoveryKeyState::unsaved;
    panel->state().notify();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("vault_center_recovery_unsaved")) != nullptr; }, 5s));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("vault_center_recovery_action"))->toolTip(), QStringLiteral("Save now"));
}

TEST_F(SecuritySectionTest, TheRecoveryButtonStandsUnderTheTextsWhenNarrowAndBesideWhenWide) {
    // Declared before the host, the scheme outlives the row, which the host deletes as its parent.
    const ColorScheme scheme;
    QWidget host;
    auto *row = new VaultRecoveryKeyRow(RecoveryKeyState::saved, {}, scheme, &host);
    // The host is wide and shown so that the row, which has no layout around it, takes the sizes
    // set below and receives its resize events.
    host.resize(800, 200);
    host.show();
    row->resize(400, 80);
    QApplication::processEvents();
    // The change of layout lies somewhere between the two widths tried, 400 and 700; the test does
    // not fix the exact point.
    EXPECT_FALSE(row->buttonBeside());
    EXPECT_GE(row->button()->geometry().top(), row->title()->parentWidget()->geometry().bottom());
    row->resize(700, 80);
    QApplication::processEvents();
    EXPECT_TRUE(row->buttonBeside());
    // The button may take at most 315 of the 700 pixels, which leaves the larger part to the
    // texts.
    EXPECT_LE(row->button()->width(), 315);
    EXPECT_GT(row->button()->geometry().left(), row->title()->parentWidget()->geometry().right());
}

TEST_F(SecuritySectionTest, ChoosingAModeShowsItAtOnceAndARefusalMovesItBack) {
    openSecurity();
    EXPECT_TRUE(selected(QStringLiteral("password")));
    // The selected row does nothing.
    click(modeRow(QStringLiteral("password")));
    EXPECT_TRUE(calls.isEmpty());

    click(modeRow(QStringLiteral("trust_device")));
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 1; }, 5s));
    EXPECT_EQ(calls.first(), QStringLiteral("mode trust_device"));
    EXPECT_EQ(shownDuringCall, QStringLiteral("trust_device")) << "the choice shows before it is applied";
    EXPECT_TRUE(waitUntil([&] { return selected(QStringLiteral("trust_device")); }, 5s));

    // The callback reads this field when called, so the section that is already open refuses from
    // now on.
    refuseMode = true;
    click(modeRow(QStringLiteral("password")));
    // The log grows before the throw, so reaching two entries means the request was made, not yet
    // that the selection has gone back. The wait below covers that.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }, 5s));
    EXPECT_EQ(shownDuringCall, QStringLiteral("password"));
    ASSERT_TRUE(waitUntil([&] { return selected(QStringLiteral("trust_device")); }, 5s)) << "refused: back to the previous mode";
    // The stored mode must go back along with the radio button, or the next rebuild would show the
    // refused choice.
    EXPECT_EQ(panel->state().localUnlockMode, QStringLiteral("trust_device"));
}

TEST_F(SecuritySectionTest, WithoutLocalAuthenticationTheBiometricRowIsFadedAndIgnoresTaps) {
    // The stored mode is biometric while the device reports no support, so the row must be
    // selected and disabled at once.
    openSecurity(QStringLiteral("biometric"));
    QWidget *row = modeRow(QStringLiteral("biometric"));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isEnabled());
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(row->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.45);
    EXPECT_TRUE(selected(QStringLiteral("biometric"))) << "the stored mode stays selected";
    const QString description = row->findChild<QLabel *>(QStringLiteral("securityModeDescription"))->text();
    EXPECT_EQ(description, QStringLiteral("Verify with fingerprint/face to unlock.\nBiometrics not available on this device"));
    click(row);
    EXPECT_TRUE(calls.isEmpty());

    // The answer changes, and the section is opened again so that it asks for it afresh.
    biometricSupported = true;
    openSecurity(QStringLiteral("password"));
    row = modeRow(QStringLiteral("biometric"));
    // The row is looked up anew in each poll, since the arriving answer can replace the widget
    // found before.
    ASSERT_TRUE(waitUntil([&] { return (row = modeRow(QStringLiteral("biometric"))) && row->isEnabled(); }, 5s));
    // The effect is gone altogether, not merely set to full opacity.
    EXPECT_EQ(row->graphicsEffect(), nullptr);
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("securityModeDescription"))->text(),
              QStringLiteral("Verify with fingerprint/face to unlock."));
    click(row);
    ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("mode biometric")); }, 5s));
}

} // namespace
