// The settings dialog's sync, backup and notifications pages driven with typed text and
// clicks: what each control stores in the working copy and hands to the host, the saved
// connection profiles, the extra destination, the password in the keychain and the
// connection test against a real Apache with mod_dav.
#include "views/settings/settings_dialog.h"
#include "views/settings/fake_settings_inputs.h"

#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"
#include "l10n/localization_scope.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "support/self_signed_server.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"
#include "views/settings/also_sync_to.h"
#include "views/settings/keyed_secret_writer.h"
#include "views/settings/settings_backup_section.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// The argument is taken by value, so it lives in the coroutine's own frame. A hook lambda can
// build its answer, call this and return, and the awaiting dialog still finds the string intact. A
// nullopt stands for a prompt the user cancelled.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> value) { co_return value; }
QCoro::Task<bool> answerBool(bool value) { co_return value; }

// Fixture for driving a real dialog from the outside. A test fills `inputs`, calls `open()`, then
// works with controls by object name. Results show in three places: `s()` is the dialog's working
// copy, `changes` is what the host was handed, and `keychain->items` is what was written as a
// secret. Comparing the first two tells a mere display change from one that was applied.
class SettingsSectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        keychain = std::make_shared<MemoryKeychainBackend>();
        // The fixture keeps a shared pointer to the in-memory backend, so tests can plant entries
        // before opening and inspect them afterwards. It has to be installed before `open()`,
        // because the sync page reads the stored token and password while opening.
        setKeychainBackendForTesting(keychain);
        // The secret writer and the status board are process-wide singletons. Without these two
        // calls, a write or a published status left by an earlier test would carry over into the
        // next one.
        KeyedSecretWriter::instance().resetForTesting();
        SecondaryLegStatusBoard::instance().clear();
    }
    void TearDown() override {
        // The order matters. Destroying the dialog can itself start a keychain write, as closing
        // with a pending rebridge does, so the dialog goes first, then the writer is flushed, and
        // the in-memory backend is taken away last. Removing the backend earlier would leave a
        // late write without the store it was meant for.
        dialog.reset();
        test::wait(KeyedSecretWriter::instance().flush(), 10s);
        setKeychainBackendForTesting(nullptr);
        S::resetForTesting();
    }
    // Works on a copy of `inputs`, so hooks set on `inputs` after this call have no effect on the
    // open dialog. The settings, the section, the default backup folder and the
    // `onSettingsChanged`, `askText` and `confirm` hooks are overwritten here. `changes` is not
    // cleared: records from an earlier opening stay in the list unless the test empties it.
    void open(const QString &section, AppSettings settings = {}) {
        test::FakeSettingsInputs in = inputs;
        in.settings = settings;
        in.initialSection = section;
        in.hook.onSettingsChanged = [this](const AppSettings &s) { changes << s; };
        in.defaultBackupsDir = QStringLiteral("/home/u/Documents/daveruznotesBackups");
        // Records the text the prompt was prefilled with and answers with whatever `nextName`
        // holds at that moment. A test therefore sets `nextName` before the click that opens the
        // prompt, and leaves it empty to play a cancel.
        in.hook.askText = [this](QString, QString, QString initial) {
            askedWith << initial;
            return answer(nextName);
        };
        in.hook.confirm = [this](QString question, QString, QString) {
            questions << question;
            return answerBool(confirmAnswer);
        };
        // On a second `open()` the new dialog is constructed before the assignment destroys the
        // old one, so for a moment two exist. A test that needs the first one gone beforehand
        // calls `dialog.reset()` itself.
        dialog = std::make_unique<SettingsDialog>(std::make_shared<test::FakeSettingsInputs>(std::move(in)));
        dialog->setHostSizeForTesting(QSize(1200, 900));
        dialog->show();
        // A failed ASSERT leaves this helper only, not the calling test, which then goes on with a
        // dialog that may not be on screen. The same holds for the ASSERTs in `click`, `type` and
        // `choose`.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // Returns the first visible widget of that name and type. Hidden ones are passed over, so a
    // null result means "absent or hidden", and that is what the `EXPECT_FALSE(find(...))` checks
    // rely on. Code that needs a hidden widget cannot use this.
    template <typename T = QWidget> T *find(const QString &name) const {
        for (T *w : dialog->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Fails on a disabled control instead of clicking into nothing. The click lands 8 px from the
    // left edge at half height, where a check box or radio button has its indicator; the centre of
    // a wide one can lie beyond its label. Events are processed once afterwards, so asynchronous
    // results still need `waitUntil`.
    void click(const QString &name) {
        QWidget *w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        ASSERT_TRUE(w->isEnabled()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        QCoreApplication::processEvents();
    }
    // Replaces the field's content through real key events: select everything, Backspace, then one
    // press per character. The dialog therefore sees each intermediate text as well; "-3" arrives
    // as an empty field, "-" and "-3". Taking the focus also makes the previously edited field
    // lose it, which is what triggers the tidying of a typed address.
    void type(const QString &name, const QString &text) {
        auto *edit = find<QLineEdit>(name);
        ASSERT_TRUE(edit) << name.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QCoreApplication::processEvents();
    }
    // Finds the entry by its item data, not by its label. Home selects the first entry and each
    // Down moves one further, so the entries in front of the target are selected on the way and
    // their change handling runs too. The count is right as long as no entry up to the target is
    // disabled, because Down skips those.
    void choose(const QString &combo, const QString &value) {
        auto *box = find<QComboBox>(combo);
        ASSERT_TRUE(box) << combo.toStdString();
        const int index = box->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        box->setFocus();
        // Keyboard selection through the popup-less path: Home, then Down to the item.
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    QString text(const QString &name) const {
        auto *l = find<QLabel>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    QString feedback(const QString &name) const {
        QWidget *row = find(name);
        if (!row)
            return QStringLiteral("<none>");
        auto *l = row->findChild<QLabel *>(QStringLiteral("settingsFeedbackText"));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // A reference into the open dialog. It dies with that dialog, so after `dialog.reset()` or
    // another `open()` it has to be fetched again, and it must not be called while no dialog
    // exists.
    const AppSettings &s() const { return dialog->state().s; }

    std::unique_ptr<QObject> l10nRoot;
    std::shared_ptr<MemoryKeychainBackend> keychain;
    // Template for the next `open()`. Hooks that a test wants to change while the dialog is open
    // have to capture a variable by reference, since the struct itself has been copied.
    test::FakeSettingsInputs inputs;
    std::unique_ptr<SettingsDialog> dialog;
    QList<AppSettings> changes;
    std::optional<QString> nextName;
    QStringList askedWith;
    QStringList questions;
    // Read when the question is asked, not when the dialog opens, so one test can decline first
    // and agree later.
    bool confirmAnswer = true;
};

// ---- loads at opening -----------------------------------------------------------------

TEST_F(SettingsSectionsTest, TheStoredAgentTokenAndPasswordFlagLoadWithoutSaving) {
    keychain->items[QStringLiteral("agent-api-token")] = QStringLiteral("token-from-keychain");
    keychain->items[sync::SyncKeychain::keyFor(QStringLiteral("https://n/|me"))] = QStringLiteral("pw");
    AppSettings settings;
    settings.webdavUrl = QStringLiteral(" https://n/ ");
    settings.webdavUser = QStringLiteral("me");
    open(QStringLiteral("sync"), settings);
    ASSERT_TRUE(test::waitUntil([&] { return s().aiAgentApiToken == QStringLiteral("token-from-keychain"); }));
    // Checked without a second wait, so the applied token has to be in place as soon as the token
    // itself is.
    EXPECT_EQ(dialog->state().agentAppliedToken, QStringLiteral("token-from-keychain"));
    // Waited for separately, because the password flag comes from its own keychain lookup and may
    // arrive later than the token.
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().hasSavedSyncPwd; }));
    EXPECT_EQ(text(QStringLiteral("syncPwdLabel")), QStringLiteral("Password (saved in system keychain)"));
    // Loading is not a change: nothing reached the host.
    EXPECT_TRUE(changes.isEmpty());
    // Another method: no password flag.
    choose(QStringLiteral("syncMethod"), QStringLiteral("local_folder"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->state().hasSavedSyncPwd; }));
}

// ---- backup ---------------------------------------------------------------------------

TEST_F(SettingsSectionsTest, BackupNumbersStoreOnlyValidValues) {
    open(QStringLiteral("backup"));
    // The rows are steps in one open dialog, not independent cases: each expects the values left
    // by the rows before it. After "7" is stored, "0", "-3" and "ab" must leave `keepDays` at 7.
    struct Case {
        QString field;
        QString typed;
        int keepDays;
        int maxCount;
    };
    // Zero is treated differently by the two fields. The second row expects 0 days to be ignored,
    // while the last row takes the count from 5 back to 0. Having 5 there first is what shows that
    // the 0 was stored and not merely left over.
    const QList<Case> cases = {
        {QStringLiteral("backupKeepDays"), QStringLiteral("7"), 7, 0},
        {QStringLiteral("backupKeepDays"), QStringLiteral("0"), 7, 0},
        {QStringLiteral("backupKeepDays"), QStringLiteral("-3"), 7, 0},
        {QStringLiteral("backupKeepDays"), QStringLiteral("ab"), 7, 0},
        {QStringLiteral("backupMaxCount"), QStringLiteral("5"), 7, 5},
        {QStringLiteral("backupMaxCount"), QStringLiteral("-1"), 7, 5},
        {QStringLiteral("backupMaxCount"), QStringLiteral("0"), 7, 0},
    };
    for (const Case &c : cases) {
        // The half-typed texts must not slip through either. Replacing "5" by "-1" passes through
        // an empty field and a lone "-", and neither may disturb the stored 5.
        type(c.field, c.typed);
        EXPECT_EQ(s().backupKeepDays, c.keepDays) << c.typed.toStdString();
        EXPECT_EQ(s().backupMaxCount, c.maxCount) << c.typed.toStdString();
        // The field keeps what was typed, valid or not.
        EXPECT_EQ(find<QLineEdit>(c.field)->text(), c.typed);
    }
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last().backupKeepDays, 7);
}

TEST_F(SettingsSectionsTest, BackupSwitchesTimeFolderAndCompression) {
    // This lambda is itself a coroutine, and a coroutine lambda's captures stay in the lambda
    // object instead of the frame. It captures nothing, so it does not matter how long the hook
    // object lives.
    inputs.hook.pickTime = [](int, int) -> QCoro::Task<std::optional<std::pair<int, int>>> {
        co_return std::make_pair(4, 5);
    };
    // 13 characters plus 60 make 73, well over the 48 the folder line shows. The line must
    // therefore end in 48 times "b" behind an ellipsis, while the setting holds the whole path.
    // The spaces added by the hook below must be trimmed before storing.
    const QString chosen = QStringLiteral("/srv/backups/") + QString(60, QLatin1Char('b'));
    inputs.hook.pickFolder = [chosen](QString) { return answer(QStringLiteral("  ") + chosen + QStringLiteral(" ")); };
    open(QStringLiteral("backup"));
    EXPECT_EQ(text(QStringLiteral("backupTime")), QStringLiteral("Time: 03:00"));
    EXPECT_EQ(text(QStringLiteral("backupFolder")),
              QStringLiteral("Backup directory: (Default) /home/u/Documents/daveruznotesBackups"));
    click(QStringLiteral("backupPickTime"));
    ASSERT_TRUE(test::waitUntil([&] { return s().autoBackupHour == 4; }));
    EXPECT_EQ(s().autoBackupMinute, 5);
    EXPECT_EQ(text(QStringLiteral("backupTime")), QStringLiteral("Time: 04:05"));

    click(QStringLiteral("backupChooseFolder"));
    ASSERT_TRUE(test::waitUntil([&] { return s().backupDir.has_value(); }));
    EXPECT_EQ(*s().backupDir, chosen);
    EXPECT_EQ(text(QStringLiteral("backupFolder")), QStringLiteral("Backup directory: …") + chosen.right(48));
    // Going back to the default unsets the value. It does not store the default path, so the
    // setting stays independent of where the default folder happens to be.
    click(QStringLiteral("backupDefaultFolder"));
    EXPECT_FALSE(s().backupDir.has_value());

    // Daily backup off: the time and the every-opening switch are disabled.
    click(QStringLiteral("backupDaily"));
    EXPECT_FALSE(s().autoBackupEnabled);
    EXPECT_FALSE(find(QStringLiteral("backupPickTime"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("backupEveryOpen"))->isEnabled());
    // The limits on kept backups stay editable while the daily backup is off; the switch governs
    // just the time and the every-opening box.
    EXPECT_TRUE(find(QStringLiteral("backupKeepDays"))->isEnabled());
    // Daily backup has to be on again before the next line, since `click` refuses a disabled
    // control. The every-opening box starts ticked, so one click leaves it off.
    click(QStringLiteral("backupDaily"));
    click(QStringLiteral("backupEveryOpen"));
    EXPECT_FALSE(s().backupOnEveryOpen);

    auto *slider = find<QSlider>(QStringLiteral("backupZipLevel"));
    EXPECT_EQ(slider->value(), 6);
    slider->setFocus();
    // End jumps to the slider's maximum, so the 9 checked below is the upper limit and not just
    // some higher level. The setting, the label beside the slider and the record handed to the
    // host must agree on it.
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(s().backupZipLevel, 9);
    EXPECT_EQ(text(QStringLiteral("backupZipLevelLabel")), QStringLiteral("9"));
    EXPECT_EQ(changes.last().backupZipLevel, 9);
}

// Pins the breakpoint from both sides: at 519 px the button sits under the path, at 520 px beside
// it.
TEST_F(SettingsSectionsTest, BackupFolderLineStacksBelow520) {
    open(QStringLiteral("backup"));
    QWidget *line = find(QStringLiteral("backupFolderLine"));
    ASSERT_TRUE(line);
    for (int width : {519, 520}) {
        line->resize(width, line->height());
        // Runs the layout at once. Without it the positions read below could still be those of the
        // previous width.
        line->layout()->activate();
        const QWidget *text = find(QStringLiteral("backupFolder"));
        const QWidget *button = find(QStringLiteral("backupChooseFolder"));
        // Compares two booleans, so one line covers both widths. "Button starts below the label's
        // bottom edge" must be true at 519 and false at 520.
        EXPECT_EQ(button->y() > text->geometry().bottom(), width < 520) << width;
    }
}

// A path of exactly 48 characters is left alone. One of 60 loses its first 12 and gets an
// ellipsis, giving 49 characters on screen; the end is kept because it names the folder. An empty
// string counts as no folder, just like nullopt, and both show the default.
TEST_F(SettingsSectionsTest, BackupShortPath) {
    const QString d = QStringLiteral("/d");
    EXPECT_EQ(SettingsBackupSection::shortPath(QString(48, QLatin1Char('x')), d), QString(48, QLatin1Char('x')));
    const QString sixty = QString(12, QLatin1Char('a')) + QString(48, QLatin1Char('z'));
    EXPECT_EQ(SettingsBackupSection::shortPath(sixty, d), QStringLiteral("…") + QString(48, QLatin1Char('z')));
    EXPECT_EQ(SettingsBackupSection::shortPath(QString(), d), QStringLiteral("(Default) /d"));
    EXPECT_EQ(SettingsBackupSection::shortPath(std::nullopt, d), QStringLiteral("(Default) /d"));
}

// ---- appearance -----------------------------------------------------------------------

TEST_F(SettingsSectionsTest, TheMenuBarCanBeKeptShown) {
    open(QStringLiteral("appearance"));
    auto *box = find<QCheckBox>(QStringLiteral("alwaysShowMenuBar"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked());
    click(QStringLiteral("alwaysShowMenuBar"));
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_TRUE(changes.last().alwaysShowMenuBar);
    click(QStringLiteral("alwaysShowMenuBar"));
    EXPECT_FALSE(changes.last().alwaysShowMenuBar);

    // The second opening starts from a record with the flag already set, to check that the box
    // takes its state from the settings and not from a fixed default.
    AppSettings shown;
    shown.alwaysShowMenuBar = true;
    open(QStringLiteral("appearance"), shown);
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("alwaysShowMenuBar"))->isChecked());
}

// ---- notifications --------------------------------------------------------------------

TEST_F(SettingsSectionsTest, NotificationsSwitchLevelsAndPermissionNotice) {
    // Captured by reference, so the test can change the system's answer while the dialog is open.
    // It has three states: false is refused, true is allowed, and an empty optional means the
    // system gave no answer.
    std::optional<bool> allowed = false;
    int openedSettings = 0;
    inputs.hook.checkNotificationPermission = [&] { return allowed; };
    inputs.hook.openSystemNotificationSettings = [&] { ++openedSettings; };
    open(QStringLiteral("notifications"));
    EXPECT_TRUE(find(QStringLiteral("notificationPermissionNotice")));
    EXPECT_TRUE(find<QRadioButton>(QStringLiteral("notificationPrivacy_strict"))->isChecked());
    click(QStringLiteral("notificationPrivacy_full"));
    EXPECT_EQ(s().notificationPrivacyLevel, QStringLiteral("full"));
    EXPECT_FALSE(find<QRadioButton>(QStringLiteral("notificationPrivacy_strict"))->isChecked());
    EXPECT_EQ(changes.last().notificationPrivacyLevel, QStringLiteral("full"));

    // Allowed in the system settings: back in the foreground the notice goes.
    allowed = true;
    // The answer was switched to allowed after the page had been built. The notice can disappear
    // only if the permission is queried again following this click.
    click(QStringLiteral("notificationOpenSystemSettings"));
    EXPECT_EQ(openedSettings, 1);
    EXPECT_FALSE(find(QStringLiteral("notificationPermissionNotice")));

    click(QStringLiteral("notificationsEnabled"));
    EXPECT_FALSE(s().systemNotificationsEnabled);
    // Turning notifications off takes away the privacy levels along with the notice, whatever the
    // permission is.
    EXPECT_FALSE(find(QStringLiteral("notificationPrivacy")));
    EXPECT_FALSE(find(QStringLiteral("notificationPermissionNotice")));
    // On again with the permission refused: fresh tiles ask again.
    allowed = false;
    click(QStringLiteral("notificationsEnabled"));
    EXPECT_TRUE(s().systemNotificationsEnabled);
    EXPECT_TRUE(find(QStringLiteral("notificationPermissionNotice")));
    // No answer counts as allowed.
    allowed.reset();
    // Changing the answer alone refreshes nothing, so the switch is turned off and on to make the
    // page ask again. An unknown permission must not produce the notice.
    click(QStringLiteral("notificationsEnabled"));
    click(QStringLiteral("notificationsEnabled"));
    EXPECT_FALSE(find(QStringLiteral("notificationPermissionNotice")));
}

// A value outside the three known levels must not be shown as one of them. If the page fell back
// to "strict", the user would see a level that the stored record does not hold.
TEST_F(SettingsSectionsTest, AnUnknownPrivacyLevelSelectsNothing) {
    AppSettings odd;
    odd.notificationPrivacyLevel = QStringLiteral("loud");
    open(QStringLiteral("notifications"), odd);
    for (const char *level : {"strict", "normal", "full"})
        EXPECT_FALSE(find<QRadioButton>(QStringLiteral("notificationPrivacy_") + QLatin1String(level))->isChecked());
}

// ---- sync: method, folder, password ---------------------------------------------------

TEST_F(SettingsSectionsTest, MethodChoiceShowsItsBlockAndClearsResults) {
    inputs.hook.pickFolder = [](QString) { return answer(QStringLiteral("/mnt/cloud/sync")); };
    open(QStringLiteral("sync"));
    EXPECT_TRUE(find(QStringLiteral("syncWebdavBlock")));
    // Both buttons are pressed on an empty form to leave a message each, which the method change
    // further down has to clear. The messages differ because the test asks for URL and username
    // first and reports a missing password separately.
    click(QStringLiteral("syncPwdSave"));
    EXPECT_EQ(feedback(QStringLiteral("syncPwdFeedback")), QStringLiteral("Please fill in URL, username and password first"));
    click(QStringLiteral("syncTestConnection"));
    EXPECT_EQ(feedback(QStringLiteral("syncTestResult")), QStringLiteral("Please fill in URL and username first"));

    choose(QStringLiteral("syncMethod"), QStringLiteral("local_folder"));
    EXPECT_EQ(s().syncProvider, QStringLiteral("local_folder"));
    EXPECT_FALSE(find(QStringLiteral("syncWebdavBlock")));
    EXPECT_TRUE(find(QStringLiteral("syncFolderBlock")));
    // The state is checked here, not the visible rows. The rows vanish with the WebDAV block
    // anyway, so a result left in the state would reappear on switching back.
    EXPECT_FALSE(dialog->state().syncTestResult.has_value());
    EXPECT_FALSE(dialog->state().syncPwdFeedback.has_value());
    type(QStringLiteral("syncFolderPath"), QStringLiteral("  /data/sync  "));
    // Only the stored path is trimmed here. A folder picked through Browse, below, must reach both
    // the setting and the text field.
    EXPECT_EQ(s().localFolderPath, QStringLiteral("/data/sync"));
    click(QStringLiteral("syncFolderBrowse"));
    ASSERT_TRUE(test::waitUntil([&] { return s().localFolderPath == QStringLiteral("/mnt/cloud/sync"); }));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("syncFolderPath"))->text(), QStringLiteral("/mnt/cloud/sync"));
    choose(QStringLiteral("syncMethod"), QStringLiteral("lan_hub"));
    EXPECT_FALSE(find(QStringLiteral("syncFolderBlock")));
    EXPECT_FALSE(find(QStringLiteral("syncWebdavBlock")));
}

TEST_F(SettingsSectionsTest, DirectShareCardNamesTheDeviceThroughTheDialog) {
    AppSettings start;
    start = start.copyWith({.nearbyDeviceName = QStringLiteral("Old name")});
    open(QStringLiteral("sync"), start);
    auto *card = find(QStringLiteral("syncNearbyCard"));
    ASSERT_TRUE(card);
    auto *field = find<QLineEdit>(QStringLiteral("nearbyDeviceName"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Old name"));
    // Drops anything recorded so far, so that the check on `changes` below can be met by the typed
    // name alone.
    changes.clear();
    type(QStringLiteral("nearbyDeviceName"), QStringLiteral("Studio"));
    EXPECT_EQ(s().nearbyDeviceName, QStringLiteral("Studio"));
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last().nearbyDeviceName, QStringLiteral("Studio"));
    // Another setting changed afterwards keeps the name: the block edits the dialog's record.
    type(QStringLiteral("webdavUser"), QStringLiteral("ann"));
    EXPECT_EQ(s().nearbyDeviceName, QStringLiteral("Studio"));
    type(QStringLiteral("nearbyDeviceName"), QStringLiteral("Desk"));
    EXPECT_EQ(s().webdavUser, QStringLiteral("ann")) << "a name edit keeps the other settings";
    EXPECT_EQ(s().nearbyDeviceName, QStringLiteral("Desk"));
}

TEST_F(SettingsSectionsTest, TheLanHubCardShowsOnlyWhenTheHostRunsAHub) {
    open(QStringLiteral("sync"));
    EXPECT_FALSE(find(QStringLiteral("syncLanHubCard")));
    EXPECT_FALSE(find(QStringLiteral("lanHubSettingsBlock")));
    // The hooks assigned next reach a dialog at its opening, so the first one is closed and a new
    // one is opened with them.
    dialog.reset();

    int joins = 0;
    inputs.hook.onJoinFromHub = [&] { ++joins; };
    inputs.hook.onOpenHubVault = [] {};
    AppSettings hub;
    hub.syncProvider = QStringLiteral("lan_hub");
    // Repeating two characters 32 times gives a 64-character fingerprint. Together with the
    // provider, host and port it describes a complete hub connection.
    hub.lanHubFingerprint = QStringLiteral("ab").repeated(32);
    hub.lanHubHost = QStringLiteral("192.168.1.20");
    hub.lanHubPort = 47833;
    open(QStringLiteral("sync"), hub);
    ASSERT_TRUE(find(QStringLiteral("syncLanHubCard")));
    // The block's edits go through the dialog like any other.
    type(QStringLiteral("hubPort"), QStringLiteral("47900"));
    EXPECT_EQ(s().lanHubPort, 47900);
    click(QStringLiteral("hubJoinFromHub"));
    EXPECT_TRUE(test::waitUntil([&] { return joins == 1; }));
}

TEST_F(SettingsSectionsTest, PasswordSavesToTheKeychainNeverTheSettings) {
    open(QStringLiteral("sync"));
    type(QStringLiteral("webdavUrl"), QStringLiteral("https://nas.local/dav"));
    // A URL without a user stores nothing.
    type(QStringLiteral("syncPwd"), QStringLiteral("pw1"));
    click(QStringLiteral("syncPwdSave"));
    EXPECT_EQ(feedback(QStringLiteral("syncPwdFeedback")), QStringLiteral("Please fill in URL, username and password first"));
    EXPECT_TRUE(keychain->items.empty());

    type(QStringLiteral("webdavUser"), QStringLiteral(" bob "));
    EXPECT_EQ(s().webdavUser, QStringLiteral("bob"));
    type(QStringLiteral("syncPwd"), QStringLiteral("pw1"));
    click(QStringLiteral("syncPwdSave"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().syncPwdFeedback.has_value(); }));
    EXPECT_EQ(feedback(QStringLiteral("syncPwdFeedback")), QStringLiteral("Saved to system keychain"));
    // The key uses the trimmed user, "bob" and not " bob ". Saving under the typed spelling would
    // make the password impossible to find from the stored settings.
    const QString key = sync::SyncKeychain::keyFor(QStringLiteral("https://nas.local/dav|bob"));
    EXPECT_EQ(keychain->items[key], QStringLiteral("pw1"));
    // Once saved, the password leaves the field; the label tells the user that one is stored, and
    // the clear button becomes available.
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("syncPwd"))->text().isEmpty());
    EXPECT_EQ(text(QStringLiteral("syncPwdLabel")), QStringLiteral("Password (saved in system keychain)"));
    EXPECT_TRUE(find(QStringLiteral("syncPwdClear"))->isEnabled());
    // Goes through the records handed to the host so far as serialized JSON, so a password leaking
    // into any field would be caught, not just one in an expected place.
    for (const AppSettings &c : changes)
        EXPECT_FALSE(QString::fromStdString(c.toJson().dump()).contains(QStringLiteral("pw1")));

    click(QStringLiteral("syncPwdClear"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->state().hasSavedSyncPwd; }));
    EXPECT_EQ(feedback(QStringLiteral("syncPwdFeedback")), QStringLiteral("Password removed from system keychain"));
    // Clearing has to remove the entry itself. An entry with an empty value would still count as 1
    // here.
    EXPECT_EQ(keychain->items.count(key), 0u);
    EXPECT_FALSE(find(QStringLiteral("syncPwdClear"))->isEnabled());
}

// ---- sync: the address field ---------------------------------------------------------

// The settings file as the dialog's host keeps it: every applied record is saved, and a fresh
// service reads it back.
class SyncAddressFieldTest : public SettingsSectionsTest {
protected:
    // The base set-up comes first because it installs the in-memory keychain and the texts that
    // `open()` depends on. The temporary folder is new for each test and is deleted with the
    // fixture.
    void SetUp() override {
        SettingsSectionsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("settings.json"));
    }
    // Opening for writing truncates the file, so a shorter record leaves no remains of a longer
    // one. The file is closed when `f` goes out of scope, which means the bytes are on disk before
    // a following `load()`.
    void writeFile(const QByteArray &json) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    // A new service for each read, so the result comes from the file and not from anything an
    // earlier instance may have held in memory.
    AppSettings load() {
        SettingsService service(path);
        return test::wait(service.loadApp(), 10s);
    }
    void openFromFile() {
        open(QStringLiteral("sync"), load());
    }
    // What the host saved last, read back from the file.
    AppSettings saved() {
        // With no recorded change the file is returned as the test wrote it. Otherwise the last
        // record is saved first. Loops that open several dialogs must therefore clear `changes`
        // for each case, or the previous case's record would be written over the new file.
        if (!changes.isEmpty()) {
            SettingsService service(path);
            test::wait(service.saveApp(changes.last()), 10s);
        }
        return load();
    }
    QLineEdit *urlEdit() const { return find<QLineEdit>(QStringLiteral("webdavUrl")); }
    // Focus into the address field, then away to the user field, as a click does.
    void visitUrl() {
        // The address is tidied and judged when the field loses focus, so the move has to be real:
        // the first wait makes sure the field had the focus, the second that it lost it. Leaving
        // without having entered would test nothing.
        QTest::mouseClick(urlEdit(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return urlEdit()->hasFocus(); }));
        QTest::mouseClick(find<QLineEdit>(QStringLiteral("webdavUser")), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return !urlEdit()->hasFocus(); }));
        QCoreApplication::processEvents();
    }
    // Returns an empty text when no message is visible, so a missing message compares unequal to
    // an expected one instead of crashing.
    QString urlMessage() const {
        auto *l = find<QLabel>(QStringLiteral("urlInputFieldMessage"));
        return l ? l->text() : QString();
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(SyncAddressFieldTest, AnOldAddressWithATrailingSlashStillFindsItsPassword) {
    writeFile(R"({"app": {"syncProvider": "webdav", "webdavUrl": "https://dav.example.com/remote.php/dav/",
                  "webdavUser": "alice"}})");
    // The keychain entry is filed under the spelling with the final "/". If opening or visiting
    // the field dropped it from the setting, the lookup would use a different key and the saved
    // password would seem to be gone.
    const QString key = sync::SyncKeychain::keyFor(QStringLiteral("https://dav.example.com/remote.php/dav/|alice"));
    keychain->items[key] = QStringLiteral("secret");
    openFromFile();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().hasSavedSyncPwd; }));
    EXPECT_EQ(urlEdit()->text(), QStringLiteral("dav.example.com/remote.php/dav/"));

    // Visiting the field takes the slash off what it shows, not off what is stored.
    visitUrl();
    EXPECT_EQ(urlEdit()->text(), QStringLiteral("dav.example.com/remote.php/dav"));
    // Typing away from the address and back to it brings the stored spelling back too.
    QTest::mouseClick(urlEdit(), Qt::LeftButton);
    // Puts the cursor at the end without selecting, because the mouse click left it wherever it
    // landed. The shown text ends in "/dav", so typing "/x" gives "/dav/x", and two Backspaces
    // lead back to "/dav".
    urlEdit()->end(false);
    QTest::keyClicks(urlEdit(), QStringLiteral("/x"));
    EXPECT_EQ(s().webdavUrl, QStringLiteral("https://dav.example.com/remote.php/dav/x"));
    QTest::keyClick(urlEdit(), Qt::Key_Backspace);
    QTest::keyClick(urlEdit(), Qt::Key_Backspace);
    EXPECT_EQ(s().webdavUrl, QStringLiteral("https://dav.example.com/remote.php/dav/"));
    visitUrl();
    EXPECT_EQ(s().webdavUrl, QStringLiteral("https://dav.example.com/remote.php/dav/"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().hasSavedSyncPwd; }));
    EXPECT_EQ(text(QStringLiteral("syncPwdLabel")), QStringLiteral("Password (saved in system keychain)"));
    // The key for the current connection is checked directly too, because it decides which
    // password is used.
    EXPECT_EQ(dialog->state().syncKeyForCurrent(), QStringLiteral("https://dav.example.com/remote.php/dav/|alice"));
    EXPECT_EQ(saved().webdavUrl, QStringLiteral("https://dav.example.com/remote.php/dav/"));
    EXPECT_EQ(keychain->items[key], QStringLiteral("secret"));
}

TEST_F(SyncAddressFieldTest, AnotherSchemeIsRefusedAndNothingStored) {
    // Covers a refused address over an empty setting and over an existing one. In the first case
    // the stored address must stay empty, in the others the old one must survive complete with its
    // final "/".
    const struct {
        const char *file;
        const char *typed;
        const char *stored; // the address in the settings file afterwards
    } cases[] = {
        {R"({"app": {"syncProvider": "webdav"}})", "ftp://x", ""},
        {R"({"app": {"syncProvider": "webdav", "webdavUrl": "https://dav.example.com/dav/"}})", "ftp://x",
         "https://dav.example.com/dav/"},
        {R"({"app": {"syncProvider": "webdav", "webdavUrl": "https://dav.example.com/dav/"}})",
         "file:///etc/passwd", "https://dav.example.com/dav/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        changes.clear();
        writeFile(c.file);
        openFromFile();
        type(QStringLiteral("webdavUrl"), QString::fromUtf8(c.typed));
        visitUrl();
        EXPECT_EQ(urlMessage(), QStringLiteral("Invalid URL format"));
        // An unset address and an empty one count as the same here. Whatever the single key
        // presses did on the way, the address from the file has to be back once the field has been
        // left.
        EXPECT_EQ(s().webdavUrl.value_or(QString()), QString::fromUtf8(c.stored));
        EXPECT_EQ(saved().webdavUrl.value_or(QString()), QString::fromUtf8(c.stored));
        for (const AppSettings &change : changes)
            EXPECT_FALSE(change.webdavUrl.value_or(QString()).contains(QStringLiteral("://x")));
    }
}

TEST_F(SyncAddressFieldTest, AGoodAddressTypedWithKeysIsStored) {
    const struct {
        const char *typed;
        const char *stored;
        const char *scheme;
    } cases[] = {
        {"dav.example.com/remote.php/dav/", "https://dav.example.com/remote.php/dav", "https://"},
        {"http://192.168.1.5:8080/dav", "http://192.168.1.5:8080/dav", "http://"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        changes.clear();
        writeFile(R"({"app": {"syncProvider": "webdav"}})");
        openFromFile();
        type(QStringLiteral("webdavUrl"), QString::fromUtf8(c.typed));
        visitUrl();
        EXPECT_EQ(text(QStringLiteral("urlInputFieldScheme")), QString::fromUtf8(c.scheme));
        EXPECT_EQ(s().webdavUrl, QString::fromUtf8(c.stored));
        EXPECT_EQ(saved().webdavUrl, QString::fromUtf8(c.stored));
    }
}

// ---- sync: profiles -------------------------------------------------------------------

TEST_F(SettingsSectionsTest, ProfilesCreateSwitchRenameAndDelete) {
    open(QStringLiteral("sync"));
    auto *combo = find<QComboBox>(QStringLiteral("profileCombo"));
    // With no profiles yet there is nothing to select or rename: the box is disabled with index
    // -1, and a hint is shown.
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_FALSE(find(QStringLiteral("profileRename"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("profileHint")));

    // "Home": the current connection and its password become a profile.
    type(QStringLiteral("webdavUrl"), QStringLiteral("https://home/dav/"));
    type(QStringLiteral("webdavUser"), QStringLiteral("me"));
    type(QStringLiteral("syncPwd"), QStringLiteral("homepw"));
    // The password is saved under the address and user first. Creating the profile then has to
    // copy it to a second entry keyed by the profile's id, which is checked below.
    click(QStringLiteral("syncPwdSave"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().hasSavedSyncPwd; }));
    nextName = QStringLiteral("Home");
    click(QStringLiteral("profileNew"));
    ASSERT_TRUE(test::waitUntil([&] { return s().activeWebdavProfileId.has_value(); }));
    const QString homeId = *s().activeWebdavProfileId;
    EXPECT_EQ(keychain->items[sync::ConnectionSecretStorage::keyFor(homeId)], QStringLiteral("homepw"));

    // "Work": another address; cancelling the name changes nothing.
    type(QStringLiteral("webdavUrl"), QStringLiteral("https://work/dav/"));
    type(QStringLiteral("webdavUser"), QStringLiteral("w"));
    // An empty answer plays a cancelled prompt.
    nextName.reset();
    const int before = int(sync::profilesOf(s()).size());
    click(QStringLiteral("profileNew"));
    // A cancel gives no event to wait for, so the test lets 50 ms pass in which an unwanted
    // profile could still appear. The declined deletion further down does the same.
    QTest::qWait(50);
    EXPECT_EQ(int(sync::profilesOf(s()).size()), before);
    nextName = QStringLiteral("Work");
    click(QStringLiteral("profileNew"));
    ASSERT_TRUE(test::waitUntil([&] { return s().activeWebdavProfileId != homeId; }));
    EXPECT_EQ(sync::profilesOf(s()).size(), 2);

    // Switching back to Home brings its address and user into the fields.
    choose(QStringLiteral("profileCombo"), homeId);
    ASSERT_TRUE(test::waitUntil([&] { return s().activeWebdavProfileId == homeId; }));
    // Leaving the field took the trailing "/" off the address as it was typed.
    EXPECT_EQ(s().webdavUrl, QStringLiteral("https://home/dav"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("webdavUrl"))->text(), QStringLiteral("home/dav"));
    EXPECT_EQ(text(QStringLiteral("urlInputFieldScheme")), QStringLiteral("https://"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("webdavUser"))->text(), QStringLiteral("me"));

    nextName = QStringLiteral("  Home NAS ");
    click(QStringLiteral("profileRename"));
    ASSERT_TRUE(test::waitUntil([&] { return find<QComboBox>(QStringLiteral("profileCombo"))->currentText() ==
                                             QStringLiteral("Home NAS"); }));
    // The rename prompt must open with the old name, "Home", already filled in. The new name is
    // trimmed before it is used.
    EXPECT_EQ(askedWith.last(), QStringLiteral("Home"));

    // Deleting the active profile empties the slot and keeps the live connection.
    confirmAnswer = false;
    click(QStringLiteral("profileDelete"));
    QTest::qWait(50);
    EXPECT_EQ(sync::profilesOf(s()).size(), 2);
    confirmAnswer = true;
    click(QStringLiteral("profileDelete"));
    ASSERT_TRUE(test::waitUntil([&] { return sync::profilesOf(s()).size() == 1; }));
    EXPECT_EQ(questions.last(), QStringLiteral("Delete \"Home NAS\"? Its address and password are removed from this "
                                               "device. Your other connections are unaffected."));
    // An empty id, not an unset one: an optional without a value would not equal `QString()`.
    // Before the first profile was made the id was unset, so the two states can be told apart.
    EXPECT_EQ(s().activeWebdavProfileId, QString());
    EXPECT_EQ(s().webdavUrl, QStringLiteral("https://home/dav"));
    // The profile's own secret goes with it, while the live address checked above stays in use.
    EXPECT_EQ(keychain->items.count(sync::ConnectionSecretStorage::keyFor(homeId)), 0u);
    EXPECT_EQ(find<QComboBox>(QStringLiteral("profileCombo"))->currentIndex(), -1);
}

TEST_F(SettingsSectionsTest, EditsOfTheActiveProfileRebridgeOnceAfterTyping) {
    open(QStringLiteral("sync"));
    type(QStringLiteral("webdavUrl"), QStringLiteral("https://a/"));
    type(QStringLiteral("webdavUser"), QStringLiteral("u"));
    nextName = QStringLiteral("A");
    click(QStringLiteral("profileNew"));
    ASSERT_TRUE(test::waitUntil([&] { return s().activeWebdavProfileId.has_value(); }));
    auto *url = find<QLineEdit>(QStringLiteral("webdavUrl"));
    url->setFocus();
    QTest::keyClicks(url, QStringLiteral("/sub/"));
    // Within the 800 ms the profile still has the old address (trimmed when the field was
    // left); after them the new one.
    EXPECT_EQ(sync::profilesOf(s()).first().url, QStringLiteral("https://a"));
    EXPECT_TRUE(dialog->state().rebridgeTimer->isActive());
    ASSERT_TRUE(test::waitUntil([&] { return sync::profilesOf(s()).first().url == QStringLiteral("https://a/sub/"); }));
    // The field the user typed in is the same one.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("webdavUrl")), url);
    EXPECT_TRUE(url->hasFocus());
}

TEST_F(SettingsSectionsTest, ClosingWithARebridgePendingCopiesThePasswordWithoutApplying) {
    open(QStringLiteral("sync"));
    type(QStringLiteral("webdavUrl"), QStringLiteral("https://a/"));
    type(QStringLiteral("webdavUser"), QStringLiteral("u"));
    type(QStringLiteral("syncPwd"), QStringLiteral("apw"));
    // Stored under the address before the edit. Making the profile copies it to the profile's id,
    // and from there it can be carried over to the edited address when the dialog closes.
    click(QStringLiteral("syncPwdSave"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().hasSavedSyncPwd; }));
    nextName = QStringLiteral("A");
    click(QStringLiteral("profileNew"));
    ASSERT_TRUE(test::waitUntil([&] { return s().activeWebdavProfileId.has_value(); }));
    auto *url = find<QLineEdit>(QStringLiteral("webdavUrl"));
    url->setFocus();
    QTest::keyClicks(url, QStringLiteral("/x/"));
    // Confirms that the delay is still running. If it had already fired, closing the dialog would
    // find no pending work and the checks below would prove nothing.
    ASSERT_TRUE(dialog->state().rebridgeTimer->isActive());
    const int applied = int(changes.size());
    dialog.reset();
    // The profile's password now also stands under the edited address; nothing was applied.
    const QString moved = sync::SyncKeychain::keyFor(QStringLiteral("https://a/x/|u"));
    // The write finishes after the dialog is gone, so it has to be waited for. The fixture's
    // keychain and `changes` outlive the dialog, which makes both the late write and any late
    // change visible.
    ASSERT_TRUE(test::waitUntil([&] { return keychain->items.count(moved) == 1; }));
    EXPECT_EQ(keychain->items[moved], QStringLiteral("apw"));
    QTest::qWait(100);
    EXPECT_EQ(int(changes.size()), applied);
}

// ---- sync: also sync to ---------------------------------------------------------------

TEST_F(SettingsSectionsTest, AlsoSyncToPicksShowsStatusAndRemoves) {
    AppSettings settings;
    settings.webdavUrl = QStringLiteral("https://primary/");
    settings.webdavUser = QStringLiteral("p");
    // Three profiles for three outcomes: the first has the address and user of the primary
    // connection, the second has no name, and the third is of a kind that cannot be synced to.
    sync::ConnectionProfile same{QStringLiteral("same"), sync::ConnectionKind::webdav, QStringLiteral("Primary"),
                                 QStringLiteral("https://primary/"), QStringLiteral("p")};
    sync::ConnectionProfile other{QStringLiteral("other"), sync::ConnectionKind::webdav, QString(),
                                  QStringLiteral("https://other/"), QStringLiteral("o")};
    sync::ConnectionProfile ai{QStringLiteral("ai1"), sync::ConnectionKind::ai, QStringLiteral("AI")};
    settings = sync::withProfiles(settings, {same, other, ai});
    open(QStringLiteral("sync"), settings);
    click(QStringLiteral("alsoSyncToAdd"));
    QWidget *chooser = nullptr;
    // The assignment inside the condition keeps the pointer from the attempt that succeeded, so
    // the chooser need not be searched for again.
    ASSERT_TRUE(test::waitUntil([&] { return (chooser = find(QStringLiteral("alsoSyncToChooser"))) != nullptr; }));
    auto *sameRow = chooser->findChild<QPushButton *>(QStringLiteral("alsoSyncToChoice_same"));
    ASSERT_TRUE(sameRow);
    // The profile matching the primary destination is listed but cannot be chosen, with the reason
    // in its text. The AI profile is left out of the list altogether.
    EXPECT_FALSE(sameRow->isEnabled());
    EXPECT_TRUE(sameRow->text().endsWith(QStringLiteral("Same as the primary destination")));
    EXPECT_FALSE(chooser->findChild<QPushButton *>(QStringLiteral("alsoSyncToChoice_ai1")));
    auto *otherRow = chooser->findChild<QPushButton *>(QStringLiteral("alsoSyncToChoice_other"));
    QTest::mouseClick(otherRow, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !s().extraSyncBindings.isEmpty(); }));
    // Comparing the serialized text fixes the order of the keys and also shows that nothing beyond
    // the provider and the profile id is stored.
    EXPECT_EQ(QString::fromStdString(s().extraSyncBindings.first().get().dump()),
              QStringLiteral("{\"provider\":\"webdav\",\"connectionProfileId\":\"other\"}"));
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("alsoSyncToCard")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("alsoSyncToLabel")), QStringLiteral("https://other/"));
    EXPECT_EQ(text(QStringLiteral("alsoSyncToStatus")), QStringLiteral("Starts syncing after you close Settings"));

    // Taken once, so that the published time and the expected text from `fmtTime` are worked out
    // from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        SecondaryLegStatus status;
        QString line;
        bool stale;
    };
    // The stale mark needs both a long time and no success. 25 hours without a sync set it; a
    // failure within the first hour does not, and neither does a destination three days old that
    // synced a minute ago.
    const QList<Case> cases = {
        {{QStringLiteral("fp"), QStringLiteral("https://other/"), now.addSecs(-25 * 3600), std::nullopt, std::nullopt},
         QStringLiteral("Not synced yet"), true},
        {{QStringLiteral("fp"), QStringLiteral("https://other/"), now.addSecs(-3600), std::nullopt, QStringLiteral("HTTP 507")},
         QStringLiteral("Last sync failed: HTTP 507"), false},
        {{QStringLiteral("fp"), QStringLiteral("https://other/"), now.addDays(-3), now.addSecs(-60), std::nullopt},
         QStringLiteral("Last synced ") + AlsoSyncToBlock::fmtTime(now.addSecs(-60), now), false},
    };
    for (const Case &c : cases) {
        SecondaryLegStatusBoard::instance().publish(c.status);
        QCoreApplication::processEvents();
        EXPECT_EQ(text(QStringLiteral("alsoSyncToStatus")), c.line);
        EXPECT_EQ(find(QStringLiteral("alsoSyncToStale")) != nullptr, c.stale) << c.line.toStdString();
    }
    // A long failure stays on one line inside the card: the page does not grow sideways.
    const QString longError = QString(117, QLatin1Char('e')) + QStringLiteral("...");
    SecondaryLegStatusBoard::instance().publish(
        {QStringLiteral("fp"), QStringLiteral("https://other/"), now.addSecs(-60), std::nullopt, longError});
    auto *content = find<QScrollArea>(QStringLiteral("settingsContent"));
    ASSERT_TRUE(content);
    ASSERT_TRUE(test::waitUntil([&] { return text(QStringLiteral("alsoSyncToStatus")).endsWith(longError); }));
    QTest::qWait(50);
    // A maximum of 0 means the page has nothing to scroll sideways. The short wait before it gives
    // the layout time to react to the new text.
    EXPECT_EQ(content->horizontalScrollBar()->maximum(), 0);
    auto *line = find<QLabel>(QStringLiteral("alsoSyncToStatus"));
    auto *card = find(QStringLiteral("alsoSyncToCard"));
    ASSERT_TRUE(line && card);
    // Converts the label's right edge into the card's coordinates, since the two need not have the
    // same parent. The full message remains readable in the tooltip.
    EXPECT_LE(line->mapTo(card, QPoint(line->width(), 0)).x(), card->width());
    EXPECT_EQ(line->toolTip(), text(QStringLiteral("alsoSyncToStatus")));
    SecondaryLegStatusBoard::instance().clear();
    click(QStringLiteral("alsoSyncToRemove"));
    EXPECT_TRUE(s().extraSyncBindings.isEmpty());
    EXPECT_TRUE(find(QStringLiteral("alsoSyncToAdd")));
}

TEST_F(SettingsSectionsTest, AlsoSyncToWithoutProfilesExplainsAndABindingToADeletedProfileShowsItsId) {
    open(QStringLiteral("sync"));
    click(QStringLiteral("alsoSyncToAdd"));
    QWidget *chooser = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (chooser = find(QStringLiteral("alsoSyncToChooser"))) != nullptr; }));
    EXPECT_TRUE(chooser->findChild<QLabel *>(QStringLiteral("alsoSyncToNone")));
    QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("alsoSyncToCancel")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("alsoSyncToChooser")) == nullptr; }));
    EXPECT_TRUE(s().extraSyncBindings.isEmpty());

    sync::SyncBinding gone;
    gone.provider = QStringLiteral("webdav");
    gone.connectionProfileId = QStringLiteral("deleted-id");
    open(QStringLiteral("sync"), withSyncBindings(AppSettings{}, {gone}));
    // Last fallback for the label. As the tests around here show, a profile's name comes first,
    // then its address, and when the profile no longer exists the stored id is shown, so the user
    // can still recognise and remove the entry.
    EXPECT_EQ(text(QStringLiteral("alsoSyncToLabel")), QStringLiteral("deleted-id"));
}

// The sync engine's own report of the extra destination, over a real Apache: the good
// destination reads as synced, one that answers 500 shows the failure in the error colour.
TEST_F(SettingsSectionsTest, AlsoSyncToShowsWhatTheEngineReportsOfARealDestination) {
    test::ApacheDavServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
    struct Case {
        QString url;
        QString prefix;
        QString mustContain;
    };
    const QList<Case> cases = {
        {server.davUrl(), QStringLiteral("Last synced "), QString()},
        {server.brokenUrl(), QStringLiteral("Last sync failed: "), QStringLiteral("500")},
    };
    QStringList styles;
    // Each round builds its own vault, dialog and controller, so the failing destination cannot
    // profit from what the good one left behind.
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString vault = tmp.path() + QStringLiteral("/vault");
        const QString shared = tmp.path() + QStringLiteral("/shared");
        QDir().mkpath(vault + QStringLiteral("/.sync"));
        QDir().mkpath(vault + QStringLiteral("/notes"));
        QDir().mkpath(shared);
        // The smallest vault the sync accepts here: an index, an id and one note. The id "v1"
        // comes back as the folder name in the path checked on the server below.
        for (const auto &[path, bytes] : {std::pair{QStringLiteral("/index.json.enc"), QByteArray("local index")},
                                          std::pair{QStringLiteral("/.sync/active_vault_id"), QByteArray("v1")},
                                          std::pair{QStringLiteral("/notes/n1.json.enc"), QByteArray("sealed")}}) {
            QFile f(vault + path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        sync::VaultSyncConfig vc;
        // Sync is switched on per vault in a file inside it, so this has to be saved before the
        // controller is configured.
        vc.enabled = true;
        test::wait(vc.save(vault));

        AppSettings settings;
        // The primary destination is a plain local folder that works in both rounds. Any
        // difference in the outcome therefore comes from the extra destination.
        settings.syncProvider = QStringLiteral("local_folder");
        settings.localFolderPath = shared;
        sync::ConnectionProfile nas{QStringLiteral("nas"), sync::ConnectionKind::webdav, QStringLiteral("Home NAS"),
                                    c.url, server.user(), false, QString(), QString()};
        settings = sync::withProfiles(settings, {nas});
        sync::SyncBinding binding;
        binding.provider = QStringLiteral("webdav");
        binding.connectionProfileId = QStringLiteral("nas");
        settings = withSyncBindings(settings, {binding});
        // Filed under the profile id, because the binding names just the profile and carries
        // neither address nor password.
        test::wait(sync::ConnectionSecretStorage::write(QStringLiteral("nas"), server.password()));
        open(QStringLiteral("sync"), settings);
        EXPECT_EQ(text(QStringLiteral("alsoSyncToLabel")), QStringLiteral("Home NAS"));
        EXPECT_EQ(text(QStringLiteral("alsoSyncToStatus")), QStringLiteral("Starts syncing after you close Settings"));

        // The controller keeps a pointer to this object and its hooks refer to `prefs`, so both
        // have to outlive it. That is ensured by resetting the controller before the end of the
        // round.
        sync::SyncStatusService status;
        sync::SyncControllerConfig config;
        config.getSettings = [settings] { return settings; };
        config.getVaultDir = [vault] { return std::optional<QString>(vault); };
        config.getVaultKey = [] { return std::optional<crypto::SecretKey>(crypto::SecretKey(QByteArray(32, '\x12'))); };
        config.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        QHash<QString, QString> prefs;
        config.readPreference = [&prefs](const QString &k) -> std::optional<QString> {
            if (!prefs.contains(k))
                return std::nullopt;
            return prefs.value(k);
        };
        config.writePreference = [&prefs](const QString &k, const QString &v) { prefs.insert(k, v); };
        config.status = &status;
        auto controller = std::make_unique<sync::SyncController>(config);
        test::wait(controller->configureSyncForCurrentVault(), 60s);
        // The primary sync must succeed even when the extra destination answers 500. It is checked
        // again after that failure has been reported, so a late error cannot slip through either.
        ASSERT_EQ(status.status().state, sync::SyncState::synced) << status.status().errorText.toStdString();
        // Nothing connects this controller to the dialog directly. The result travels over the
        // shared status board, and the extra destination may finish after the primary one, hence
        // the separate wait.
        ASSERT_TRUE(test::waitUntil([&] { return text(QStringLiteral("alsoSyncToStatus")).startsWith(c.prefix); }, 60s))
            << text(QStringLiteral("alsoSyncToStatus")).toStdString();
        EXPECT_TRUE(text(QStringLiteral("alsoSyncToStatus")).contains(c.mustContain))
            << text(QStringLiteral("alsoSyncToStatus")).toStdString();
        EXPECT_EQ(status.status().state, sync::SyncState::synced);
        styles << find<QLabel>(QStringLiteral("alsoSyncToStatus"))->styleSheet();
        if (c.mustContain.isEmpty()) {
            // Looks on the server's own disk, so the "Last synced" line is backed by a note that
            // really arrived.
            EXPECT_TRUE(QFileInfo::exists(server.davRoot() + QStringLiteral("/QuenVaults/v1/notes/n1.json.enc")));
        }
        // Sync stopping takes the destination off the board: the card waits for the next start.
        test::wait(controller->stopAllSyncsImmediate());
        controller.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(text(QStringLiteral("alsoSyncToStatus")), QStringLiteral("Starts syncing after you close Settings"));
        dialog.reset();
    }
    ASSERT_EQ(styles.size(), 2);
    // Compares the two styles with each other rather than with a fixed colour, so the test
    // survives a change of theme.
    EXPECT_NE(styles[0], styles[1]) << "a failure is not in the error colour";
}

// ---- sync: connection test against Apache ---------------------------------------------

TEST_F(SettingsSectionsTest, ConnectionTestAgainstARealServer) {
    test::ApacheDavServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
    open(QStringLiteral("sync"));
    QString url = server.davUrl();
    url.chop(1); // no final "/": the root folder is still looked for below it
    type(QStringLiteral("webdavUrl"), url);
    type(QStringLiteral("webdavUser"), server.user());
    // No password is typed or saved yet, so the answer comes at once and no wait is needed.
    click(QStringLiteral("syncTestConnection"));
    EXPECT_EQ(feedback(QStringLiteral("syncTestResult")), QStringLiteral("Please enter or save a password first"));

    struct Case {
        QString password;
        QString result;
    };
    const QList<Case> cases = {
        {QStringLiteral("wrong"), QStringLiteral("Authentication failed, check username and password")},
        {server.password(), QStringLiteral("Connection successful")},
    };
    for (const Case &c : cases) {
        type(QStringLiteral("syncPwd"), c.password);
        click(QStringLiteral("syncTestConnection"));
        // Either state is fine: the request may still be running, or it may already have finished
        // while `click` was processing events.
        EXPECT_TRUE(dialog->state().testingConnection || dialog->state().syncTestResult);
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->state().testingConnection; }, 40s));
        EXPECT_EQ(feedback(QStringLiteral("syncTestResult")), c.result);
        EXPECT_TRUE(find(QStringLiteral("syncTestConnection")));
    }
    // The test made the root folder and stored nothing.
    EXPECT_TRUE(QDir(QDir(server.davRoot()).filePath(QStringLiteral("QuenVaults"))).exists());
    // Testing with a typed password must not save it, not even after a successful attempt.
    EXPECT_TRUE(keychain->items.empty());

    // With the password saved and the field empty, the saved one is used.
    type(QStringLiteral("syncPwd"), server.password());
    click(QStringLiteral("syncPwdSave"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().hasSavedSyncPwd; }));
    // The previous run left a successful result behind. Without this reset the wait below could be
    // satisfied before the new run had answered.
    dialog->state().syncTestResult.reset();
    click(QStringLiteral("syncTestConnection"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().syncTestResult.has_value() &&
                                             !dialog->state().testingConnection; },
                                40s));
    EXPECT_EQ(feedback(QStringLiteral("syncTestResult")), QStringLiteral("Connection successful"));

    // A server error is a failure with its text (the saved password belongs to the other
    // address, so this one is typed).
    type(QStringLiteral("webdavUrl"), server.brokenUrl());
    type(QStringLiteral("syncPwd"), server.password());
    click(QStringLiteral("syncTestConnection"));
    // The previous result is "ok", the state's own code for what the page shows as "Connection
    // successful". Waiting for a different one keeps the old success from being taken for this
    // run's answer.
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->state().testingConnection &&
                                             dialog->state().syncTestResult != QStringLiteral("ok"); },
                                40s));
    EXPECT_TRUE(feedback(QStringLiteral("syncTestResult")).startsWith(QStringLiteral("Connection failed: ")))
        << feedback(QStringLiteral("syncTestResult")).toStdString();
}

// The "Ignore SSL certificate errors" box reaches the connection test: unticked, a
// self-signed server is refused at the handshake and asked nothing; ticked, it is asked.
TEST_F(SettingsSectionsTest, ConnectionTestHonoursTheCertificateChoice) {
    test::SelfSignedServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    open(QStringLiteral("sync"));
    type(QStringLiteral("webdavUrl"), server.url());
    type(QStringLiteral("webdavUser"), QStringLiteral("u"));
    type(QStringLiteral("syncPwd"), QStringLiteral("p"));
    auto *cert = find<QCheckBox>(QStringLiteral("syncSkipCert"));
    ASSERT_TRUE(cert);
    ASSERT_FALSE(cert->isChecked());

    // Runs one connection test and returns whether it finished within 40 seconds. The old result
    // is dropped first, so the second run cannot be answered by the first one's outcome.
    const auto runTest = [&] {
        dialog->state().syncTestResult.reset();
        click(QStringLiteral("syncTestConnection"));
        return test::waitUntil([&] { return dialog->state().syncTestResult.has_value() &&
                                            !dialog->state().testingConnection; },
                               40s);
    };
    ASSERT_TRUE(runTest());
    const QString refused = feedback(QStringLiteral("syncTestResult"));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Connection failed: "))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QLatin1String("certificate"), Qt::CaseInsensitive)) << refused.toStdString();
    // The message alone would not show at which point the connection was given up. A count of 0
    // proves that no request, and so no user name or password in one, reached the server.
    EXPECT_EQ(server.served, 0);

    QTest::mouseClick(cert, Qt::LeftButton, {}, QPoint(8, cert->height() / 2));
    // The setting has to follow the click directly, since the next run takes the choice from it.
    ASSERT_TRUE(s().webdavSkipCertVerification);
    ASSERT_TRUE(runTest());
    // Whether the second test succeeds is left open. What matters is that the server was asked
    // something and that any remaining error is not about the certificate.
    EXPECT_GT(server.served, 0);
    EXPECT_FALSE(feedback(QStringLiteral("syncTestResult")).contains(QLatin1String("certificate"), Qt::CaseInsensitive))
        << feedback(QStringLiteral("syncTestResult")).toStdString();
}

} // namespace
