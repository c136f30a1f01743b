// Reminders in the real application on a real display (Xvfb), with a notification server on a
// private session bus (python3-dbusmock's notification template, started by the test). A note
// reminder and a standalone reminder fall due while the application runs: each gives exactly
// one Notify, in the default "strict" wording, without the title. A click on the note's
// notification (the server's ActionInvoked "default") brings the minimised window back with
// that note open. After a restart neither fires again, and the index holds the fired mark.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "main/home_page.h"
#include "main/home_page_state.h"
#include "models/note/note_entry.h"
#include "models/reminders/standalone_reminder.h"
#include "services/files/file_service.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace reminder_acceptance {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kSecretTitle = QStringLiteral("Quarterly dentist zebra");

QString readText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int notifyCount(const QString &log) { return int(log.count(QStringLiteral(" Notify "))); }

// ---------------------------------------------------------------- inside the application

// Opens another note, minimises the window, waits for both notifications and clicks the
// note's (the server numbers them from 1 in the order they came: the note's is due first).
void reminderTapPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    if (!s.openListedNote(phaseArg(args, QStringLiteral("other"))))
        return;
    const QString log = phaseArg(args, QStringLiteral("log"));
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    window.showMinimized();
    AppSession::pause(200);
    for (int i = 0; i < 600 && notifyCount(readText(log)) < 2; ++i)
        AppSession::pause(100);
    AppSession::report(QStringLiteral("NOTIFIED"), QString::number(notifyCount(readText(log))));
    AppSession::report(QStringLiteral("MINIMISED_BEFORE"), window.isMinimized() ? QStringLiteral("yes") : QStringLiteral("no"));

    QDBusMessage click = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                        QStringLiteral("EmitSignal"));
    click.setArguments({kService, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                        QVariantList{QVariant::fromValue(uint(1)), QStringLiteral("default")}});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(click, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        s.fail(QStringLiteral("the server did not send the click: ") + reply.errorMessage());
        return;
    }
    HomePageState &state = static_cast<HomePage *>(s.page())->state();
    auto opened = [&] { return state.currentNote() && state.currentNote()->id() == noteId; };
    for (int i = 0; i < 100 && !opened(); ++i)
        AppSession::pause(100);
    AppSession::report(QStringLiteral("OPENED"), state.currentNote() ? state.currentNote()->title() : QStringLiteral("<none>"));
    AppSession::report(QStringLiteral("MINIMISED_AFTER"), window.isMinimized() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("VISIBLE_AFTER"), window.isVisible() ? QStringLiteral("yes") : QStringLiteral("no"));
    closeMainWindow(s, window);
}

// The vault opened again after the due times: nothing is delivered a second time.
void reminderRestartPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    AppSession::pause(6000);
    AppSession::report(QStringLiteral("RESTARTED"), QStringLiteral("yes"));
    closeMainWindow(s, window);
}

const bool kReminderPhases = registerPhase(QStringLiteral("reminder-tap"), reminderTapPhase) &&
                             registerPhase(QStringLiteral("reminder-restart"), reminderRestartPhase);

// ---------------------------------------------------------------- the test's side

TEST(RemindersInTheApp, DueRemindersNotifyOnceStrictlyAndAClickOpensTheNote) {
    ASSERT_TRUE(kReminderPhases);
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import dbusmock"}) != 0)
        GTEST_SKIP() << "python3-dbusmock is not installed";
    const QString shots = freshScreenshotFolder();
    QTemporaryDir work;
    const QString log = work.filePath(QStringLiteral("calls.log"));
    PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startNotificationServer(log, &why)) << why.toStdString();

    // A note due in 25 s and a standalone reminder 4 s later, both with a title that must not
    // reach the bus; another note is the one open when they fall due.
    const QString vault = freshVaultFolder(QStringLiteral("Reminders"), currentTestName());
    openVaultService(vault);
    const StoredNote other = createStoredNote(QStringLiteral("Shopping list"));
    const StoredNote due = createStoredNote(kSecretTitle);
    const qint64 dueAt = QDateTime::currentMSecsSinceEpoch() + 25000;
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(due.id, [dueAt](IndexRecord &r) { r.remindAt = dueAt; });
    QCoro::waitFor(FileService::instance().repo().batchUpdateMeta(edits));
    QCoro::waitFor(FileService::instance().repo().settleIndexSaves());
    QCoro::waitFor(ReminderStore::instance().init(vault, true));
    StandaloneReminder standalone;
    standalone.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    standalone.title = kSecretTitle + QStringLiteral(" call");
    standalone.startAtMs = dueAt + 4000;
    standalone.createdMs = standalone.updatedMs = QDateTime::currentMSecsSinceEpoch();
    (void)QCoro::waitFor(ReminderStore::instance().create(standalone));
    ReminderStore::instance().dispose();
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 150s;
    options.environment = bus.environment();
    const PhaseRun tap = runApplicationPhase(
        QStringLiteral("reminder-tap"),
        {QStringLiteral("other=") + other.file, QStringLiteral("note=") + due.id, QStringLiteral("log=") + log}, shots, options);
    ASSERT_EQ(tap.failures(), QString()) << tap.all();
    ASSERT_EQ(tap.exitCode, 0) << tap.all();
    const QString calls = readText(log);
    EXPECT_EQ(tap.value("NOTIFIED"), QStringLiteral("2")) << tap.all() << calls.toStdString();
    EXPECT_EQ(notifyCount(calls), 2) << calls.toStdString();
    EXPECT_EQ(int(calls.count(QStringLiteral("You have a pending reminder"))), 2) << calls.toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("dentist"))) << calls.toStdString();
    EXPECT_EQ(tap.value("MINIMISED_BEFORE"), QStringLiteral("yes")) << tap.all();
    EXPECT_EQ(tap.value("OPENED"), kSecretTitle) << tap.all();
    EXPECT_EQ(tap.value("MINIMISED_AFTER"), QStringLiteral("no")) << tap.all();
    EXPECT_EQ(tap.value("VISIBLE_AFTER"), QStringLiteral("yes")) << tap.all();
    EXPECT_FALSE(tap.errors.contains(QStringLiteral("dentist"))) << "a title in the log: " << tap.errors.toStdString();

    const PhaseRun restart = runApplicationPhase(QStringLiteral("reminder-restart"), {}, shots, options);
    ASSERT_EQ(restart.failures(), QString()) << restart.all();
    EXPECT_EQ(restart.value("RESTARTED"), QStringLiteral("yes")) << restart.all();
    EXPECT_EQ(notifyCount(readText(log)), 2) << "a reminder fired again after the restart: " << readText(log).toStdString();

    // The index says why: the note's reminder carries its fired mark.
    openVaultService(vault);
    const QList<IndexRecord> records = QCoro::waitFor(FileService::instance().repo().list());
    closeVaultService();
    bool fired = false;
    for (const IndexRecord &r : records)
        if (r.id == due.id)
            fired = r.remindFiredMs.has_value();
    EXPECT_TRUE(fired) << "no fired mark on the note's reminder";
}

} // namespace reminder_acceptance
