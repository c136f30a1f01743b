// The settings dialog of the real application on a real display (Xvfb), opened from the
// activity bar's settings button. A change on each of its notifications, backup and sync
// pages reaches app_settings.json at once; the sync password goes to the keyring of the
// test's own session bus and nowhere else; the connection test against a real Apache with
// mod_dav succeeds with the right password and names a wrong one; a saved connection profile
// is made. A provider key changed once per keystroke, quickly, ends in the keyring with its
// last value. A second run of the application shows every change again.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "core/sync/connection_profiles.h"
#include "main/wiring/backup_wiring.h"
#include "services/backup/backup_scheduler.h"
#include "support/apache_dav_server.h"
#include "views/chrome/url_input_field.h"
#include "views/settings/settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace settings_acceptance {

const QString kAiKey = QStringLiteral("sk-live-typed-fast-0123456789");

// ---------------------------------------------------------------- inside the application

QString feedbackText(const QString &row) {
    QWidget *w = findShown(row, "QWidget");
    if (!w)
        return QStringLiteral("<none>");
    auto *l = w->findChild<QLabel *>(QStringLiteral("settingsFeedbackText"));
    return l ? l->text() : QStringLiteral("<none>");
}

SettingsDialog *openSettings(AppSession &s) {
    auto *button = s.waitForShown<QToolButton>(QStringLiteral("activity_settings"), 10s);
    if (!button || !s.click(button, QStringLiteral("the settings button")))
        return nullptr;
    return s.waitForShown<SettingsDialog>(QStringLiteral("settingsDialog"), 10s);
}

// Scrolls the settings page until `w` is in view, as the user does before a click.
QWidget *reveal(QWidget *w) {
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            area->ensureWidgetVisible(w, 20, 20);
            AppSession::pause(50);
            break;
        }
    return w;
}

bool showSection(AppSession &s, const QString &id) {
    auto *entry = s.waitForShown<QPushButton>(QStringLiteral("settingsNav_") + id, 5s);
    return entry && s.click(entry, QStringLiteral("the rail entry ") + id) &&
           s.waitForShown<QWidget>(QStringLiteral("settingsPage_") + id, 5s);
}

// The address field shows the scheme apart: the whole address is typed into its text, and
// the field answers it joined again.
bool typeIntoAddress(AppSession &s, const QString &field, const QString &text) {
    auto *edit = s.waitForShown<QLineEdit>(field, 5s);
    UrlInputField *url = nullptr;
    for (QWidget *w = edit; w && !url; w = w->parentWidget())
        url = dynamic_cast<UrlInputField *>(w);
    if (!edit || !url || !s.click(reveal(edit), field))
        return false;
    edit->selectAll();
    s.key(Qt::Key_Backspace);
    s.type(text);
    return url->fullUrl() == text || s.fail(field + QStringLiteral(" shows ") + url->fullUrl());
}

// Clicks into a line edit, empties it and types `text` as keys.
bool typeInto(AppSession &s, const QString &field, const QString &text) {
    auto *edit = s.waitForShown<QLineEdit>(field, 5s);
    if (!edit || !s.click(reveal(edit), field))
        return false;
    edit->selectAll();
    s.key(Qt::Key_Backspace);
    s.type(text);
    return edit->text() == text || s.fail(field + QStringLiteral(" shows ") + edit->text());
}

bool clickShown(AppSession &s, const QString &name) {
    auto *w = s.waitForShown<QWidget>(name, 5s);
    return w && s.click(reveal(w), name);
}

// A click on the box of a check box or radio button, whose far side holds no label to hit.
bool tick(AppSession &s, const QString &name) {
    auto *w = reveal(s.waitForShown<QWidget>(name, 5s));
    if (!w)
        return false;
    QWidget *top = w->window();
    if (!s.giveKeyboardTo(*top))
        return s.fail(name + QStringLiteral(": its window could not be given the keyboard"));
    const bool before = w->property("checked").toBool();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(top, QPoint(8, w->height() / 2)));
    QApplication::processEvents();
    return w->property("checked").toBool() != before || s.fail(name + QStringLiteral(" did not change"));
}

// Waits until the sync page's connection test has ended and reports its line under `tag`.
void reportTest(AppSession &s, SettingsDialog &dialog, const QString &tag) {
    if (!clickShown(s, QStringLiteral("syncTestConnection")))
        return;
    // The test starts once the password is known (the saved one is read first), then ends.
    for (int i = 0; i < 100 && !dialog.state().testingConnection; ++i)
        AppSession::pause(50);
    for (int i = 0; i < 400 && (dialog.state().testingConnection || !dialog.state().syncTestResult); ++i)
        AppSession::pause(100);
    AppSession::pause(100);
    AppSession::report(tag, feedbackText(QStringLiteral("syncTestResult")));
}

void changePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    SettingsDialog *dialog = openSettings(s);
    if (!dialog)
        return;
    s.screenshotScreen(QStringLiteral("opened"));

    // Notifications: the fullest privacy level, then notifications off.
    if (!showSection(s, QStringLiteral("notifications")) || !tick(s, QStringLiteral("notificationPrivacy_full")) ||
        !tick(s, QStringLiteral("notificationsEnabled")))
        return;

    // Backup: three weeks, no backup on every opening.
    if (!showSection(s, QStringLiteral("backup")) || !typeInto(s, QStringLiteral("backupKeepDays"), QStringLiteral("21")) ||
        !tick(s, QStringLiteral("backupEveryOpen")))
        return;
    // The open vault's backup scheduler follows at once, with the dialog still open.
    BackupScheduler *scheduler = currentBackupScheduler();
    AppSession::report(QStringLiteral("SCHEDULER_KEEP_HOURS"),
                       scheduler ? QString::number(std::chrono::duration_cast<std::chrono::hours>(
                                                       scheduler->service().retention())
                                                       .count())
                                 : QStringLiteral("<no scheduler>"));

    // Sync: the server, the user, a wrong password tested, then the right one saved and tested.
    if (!showSection(s, QStringLiteral("sync")) ||
        !typeIntoAddress(s, QStringLiteral("webdavUrl"), phaseArg(args, QStringLiteral("url"))) ||
        !typeInto(s, QStringLiteral("webdavUser"), phaseArg(args, QStringLiteral("user"))) ||
        !typeInto(s, QStringLiteral("syncPwd"), QStringLiteral("wrong password")))
        return;
    reportTest(s, *dialog, QStringLiteral("TEST_WRONG"));
    if (!typeInto(s, QStringLiteral("syncPwd"), phaseArg(args, QStringLiteral("password"))) ||
        !clickShown(s, QStringLiteral("syncPwdSave")))
        return;
    for (int i = 0; i < 100 && !dialog->state().syncPwdFeedback; ++i)
        AppSession::pause(100);
    AppSession::report(QStringLiteral("SAVED"), feedbackText(QStringLiteral("syncPwdFeedback")));
    reportTest(s, *dialog, QStringLiteral("TEST_SAVED"));

    // A saved connection: named in the name prompt.
    if (!clickShown(s, QStringLiteral("profileNew")))
        return;
    if (!s.waitForShown<QLineEdit>(QStringLiteral("settingsPromptField"), 5s))
        return;
    s.type(QStringLiteral("Home NAS"));
    s.key(Qt::Key_Return);
    for (int i = 0; i < 100 && !dialog->state().s.activeWebdavProfileId; ++i)
        AppSession::pause(50);
    AppSession::report(QStringLiteral("PROFILE"), dialog->state().s.activeWebdavProfileId.value_or(QString()));

    // A provider key as a key field hands it over: one change per keystroke, quickly.
    for (int i = 1; i <= kAiKey.size(); ++i) {
        AppSettings next = dialog->state().s;
        next.aiApiKey = kAiKey.left(i);
        dialog->state().apply(next);
        AppSession::pause(2);
    }
    s.screenshotScreen(QStringLiteral("sync"));
    if (!clickShown(s, QStringLiteral("settingsClose")))
        return;
    for (int i = 0; i < 50 && AppSession::dialog(QStringLiteral("settingsDialog")); ++i)
        AppSession::pause(100);
    AppSession::pause(1500); // the keychain and the settings file take their writes
    closeMainWindow(s, window);
}

void reopenPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    SettingsDialog *dialog = openSettings(s);
    if (!dialog)
        return;
    if (showSection(s, QStringLiteral("notifications"))) {
        auto *enabled = findShown(QStringLiteral("notificationsEnabled"), "QCheckBox");
        AppSession::report(QStringLiteral("NOTIFY_ON"),
                           enabled && static_cast<QCheckBox *>(enabled)->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"));
        AppSession::report(QStringLiteral("LEVEL"), dialog->state().s.notificationPrivacyLevel);
    }
    if (showSection(s, QStringLiteral("backup"))) {
        auto *days = s.waitForShown<QLineEdit>(QStringLiteral("backupKeepDays"), 5s);
        AppSession::report(QStringLiteral("KEEP_DAYS"), days ? days->text() : QString());
        auto *every = findShown(QStringLiteral("backupEveryOpen"), "QCheckBox");
        AppSession::report(QStringLiteral("EVERY_OPEN"),
                           every && static_cast<QCheckBox *>(every)->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    if (showSection(s, QStringLiteral("sync"))) {
        // The address field shows the scheme apart from host and path.
        auto *url = s.waitForShown<QLineEdit>(QStringLiteral("webdavUrl"), 5s);
        auto *scheme = s.waitForShown<QLabel>(QStringLiteral("urlInputFieldScheme"), 5s);
        AppSession::report(QStringLiteral("URL"), url && scheme ? scheme->text() + url->text() : QString());
        for (int i = 0; i < 50 && !dialog->state().hasSavedSyncPwd; ++i)
            AppSession::pause(100);
        auto *label = s.waitForShown<QLabel>(QStringLiteral("syncPwdLabel"), 5s);
        AppSession::report(QStringLiteral("PWD_LABEL"), label ? label->text() : QString());
        auto *combo = findShown(QStringLiteral("profileCombo"), "QComboBox");
        AppSession::report(QStringLiteral("PROFILE_SHOWN"), combo ? combo->property("currentText").toString() : QString());
        // The saved password is used when the field is empty.
        reportTest(s, *dialog, QStringLiteral("TEST_AFTER_RESTART"));
    }
    clickShown(s, QStringLiteral("settingsClose"));
    AppSession::pause(500);
    closeMainWindow(s, window);
}

const bool kSettingsPhases = registerPhase(QStringLiteral("settings-change"), changePhase) &&
                             registerPhase(QStringLiteral("settings-reopen"), reopenPhase);

// ---------------------------------------------------------------- the test's side

QString settingsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}

// The secret the keyring holds for `account`; empty without one.
QString keyringSecret(const PrivateSessionBus &bus, const QString &account) {
    QProcess lookup;
    lookup.setProcessEnvironment(bus.environment());
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"), QStringLiteral("user"), account});
    if (!lookup.waitForFinished(10000))
        return QStringLiteral("<secret-tool timed out>");
    const QByteArray found = lookup.readAllStandardOutput() + lookup.readAllStandardError();
    for (const QByteArray &line : found.split('\n'))
        if (line.startsWith("secret = "))
            return QString::fromUtf8(line.mid(9)).trimmed();
    return QString();
}


TEST(SettingsDialogInTheApp, EachPageStoresItsChangeWithoutSecretsAndARestartShowsIt) {
    ASSERT_TRUE(kSettingsPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("SettingsDialog"), currentTestName());
    openVaultService(vault);
    createStoredNote(QStringLiteral("A note"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    // The server drops to another user when the test runs as root, so its folder lies where
    // that user may pass: not below the test's private (owner-only) home.
    QTemporaryDir davParent(QStringLiteral("/tmp/zd-settings-dav-XXXXXX"));
    ASSERT_TRUE(davParent.isValid());
    QFile::setPermissions(davParent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QByteArray privateTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(davParent.path()));
    auto server = std::make_unique<test::ApacheDavServer>();
    qputenv("TMPDIR", privateTmp);
    QString why;
    ASSERT_TRUE(server->start(&why)) << "cannot start Apache with mod_dav: " << why.toStdString();
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startKeyring(&why)) << why.toStdString();
    PhaseRunOptions options;
    options.environment = bus.environment();
    options.keyDelayMs = 5;

    const QString url = server->davUrl();
    const PhaseRun run = runApplicationPhase(
        QStringLiteral("settings-change"),
        {QStringLiteral("url=") + url, QStringLiteral("user=") + server->user(), QStringLiteral("password=") + server->password()},
        shots, options);
    ASSERT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("TEST_WRONG"), QStringLiteral("Authentication failed, check username and password")) << run.all();
    EXPECT_EQ(run.value("SAVED"), QStringLiteral("Saved to system keychain")) << run.all();
    EXPECT_EQ(run.value("TEST_SAVED"), QStringLiteral("Connection successful")) << run.all();
    EXPECT_EQ(run.value("SCHEDULER_KEEP_HOURS"), QStringLiteral("504")) << run.all();
    const QString profileId = run.value("PROFILE");
    ASSERT_FALSE(profileId.isEmpty()) << run.all();

    // Every page's change is in the file.
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const auto stored = nlohmann::ordered_json::parse(raw.toStdString(), nullptr, false);
    ASSERT_TRUE(stored.is_object() && stored.contains("app")) << raw.toStdString();
    const auto &app = stored["app"];
    EXPECT_EQ(app["notifications"].value("privacyLevel", std::string()), "full") << raw.toStdString();
    EXPECT_EQ(app["notifications"].value("enabled", true), false) << raw.toStdString();
    EXPECT_EQ(app.value("backupKeepDays", 0), 21) << raw.toStdString();
    EXPECT_EQ(app.value("backupOnEveryOpen", true), false) << raw.toStdString();
    EXPECT_EQ(app.value("webdavUrl", std::string()), url.chopped(1).toStdString()) << raw.toStdString();
    EXPECT_EQ(app.value("webdavUser", std::string()), server->user().toStdString());
    EXPECT_EQ(app.value("activeWebdavProfileId", std::string()), profileId.toStdString());
    EXPECT_NE(raw.indexOf("Home NAS"), -1) << raw.toStdString();

    // The secrets are in the keyring and in no settings file or report.
    // Stored under the address less the "/" leaving the field took off.
    const QString account = url.chopped(1) + QLatin1Char('|') + server->user();
    EXPECT_EQ(keyringSecret(bus, sync::SyncKeychain::keyFor(account)), server->password());
    EXPECT_EQ(keyringSecret(bus, sync::ConnectionSecretStorage::keyFor(profileId)), server->password());
    EXPECT_EQ(keyringSecret(bus, QStringLiteral("ai-api-key")), kAiKey) << "an older key landed last";
    for (const QString &secret : {server->password(), kAiKey}) {
        EXPECT_EQ(filesHolding(QFileInfo(settingsPath()).path(), secret.toUtf8()), QStringList{}) << secret.toStdString();
        EXPECT_EQ(filesHolding(vault, secret.toUtf8()), QStringList{}) << secret.toStdString();
        EXPECT_FALSE(run.errors.contains(secret)) << "a secret reached the log";
    }

    // A second run shows the stored values, and the saved password serves the test.
    const PhaseRun again = runApplicationPhase(QStringLiteral("settings-reopen"), {}, shots, options);
    ASSERT_EQ(again.exitCode, 0) << again.all();
    EXPECT_EQ(again.value("NOTIFY_ON"), QStringLiteral("no")) << again.all();
    EXPECT_EQ(again.value("LEVEL"), QStringLiteral("full"));
    EXPECT_EQ(again.value("KEEP_DAYS"), QStringLiteral("21"));
    EXPECT_EQ(again.value("EVERY_OPEN"), QStringLiteral("no"));
    // The address as typed, less the trailing "/" leaving the field took off.
    EXPECT_EQ(again.value("URL"), url.chopped(1));
    EXPECT_EQ(again.value("PWD_LABEL"), QStringLiteral("Password (saved in system keychain)"));
    EXPECT_EQ(again.value("PROFILE_SHOWN"), QStringLiteral("Home NAS"));
    EXPECT_EQ(again.value("TEST_AFTER_RESTART"), QStringLiteral("Connection successful")) << again.all();
    EXPECT_EQ(keyringSecret(bus, QStringLiteral("ai-api-key")), kAiKey);
}

} // namespace settings_acceptance
