// Reminders in the real application on a real display (Xvfb), with a notification server on a
// private session bus (python3-dbusmock's notification template, started by the test). A note
// reminder and a standalone reminder fall due while the application runs: each gives exactly
// one Notify, in the default "strict" wording, without the title. A click on the note's
// notification (the server's ActionInvoked "default") brings the minimised window back with
// that note open. After a restart neither fires again, and the index holds the fired mark.
//
// Reminders that an outside tool adds and changes through the local agent API (curl) while the
// application runs notify on time, each exactly once, in the "full" wording: a new one, one
// moved from tomorrow to now, one without a title (the product name stands in for it) and a
// note's reminder set by the note writer. Every file the run leaves in the vault, in the
// application's data folder and among its backups is for the owner alone (0600, folders 0700).
#include "app_session.h"
#include "other_window.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "models/reminders/standalone_reminder.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_server.h"
#include "services/backup/backup_service.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/files/file_service.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "support/regular_files.h"
#include "support/wait_until.h"
#include "utils/atomic_file.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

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
    // Another program has the keyboard: due reminders go to the desktop, not only to the
    // floating panel of an active window.
    QProcess other;
    const QString otherId = startOtherWindow(other);
    if (otherId.isEmpty() || !focusXWindow(otherId) ||
        !test::waitUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 5s))
        return void(s.fail(QStringLiteral("the application stayed active")));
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

// "<status> <body>" of one request to the agent API made with curl; the token goes in on
// standard input, never on the command line.
QString agentRequest(quint16 port, const QString &token, const QString &method, const QString &path,
                     const QByteArray &json) {
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-w"),
                                     QStringLiteral("\n%{http_code}"), QStringLiteral("-X"), method, QStringLiteral("-H"),
                                     QStringLiteral("@-"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                     QStringLiteral("--data-binary"), QString::fromUtf8(json),
                                     QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    if (!p.waitForStarted(5000))
        return QStringLiteral("curl did not start");
    p.write(QStringLiteral("Authorization: Bearer %1\n").arg(token).toUtf8());
    p.closeWriteChannel();
    for (int waited = 0; p.state() != QProcess::NotRunning && waited < 20000; waited += 20)
        AppSession::pause(20);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype cut = out.lastIndexOf(QLatin1Char('\n'));
    return out.mid(cut + 1) + QLatin1Char(' ') + out.left(cut);
}

QByteArray jsonText(const Json &j) { return QByteArray::fromStdString(j.dump()); }

std::string isoIn(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// The reminders of the live run, a few seconds apart so that they fall due in this order.
struct LiveReminder {
    const char *name;
    qint64 offsetMs; // after the first request
};
const LiveReminder kLiveReminders[] = {{"posted", 8000}, {"moved", 11000}, {"untitled", 14000}, {"note", 17000}};

QString idOfAnswer(const QString &answer) {
    const Json body = Json::parse(answer.mid(answer.indexOf(QLatin1Char(' ')) + 1).toStdString(), nullptr, false);
    return body.is_object() ? QString::fromStdString(body.value("id", std::string())) : QString();
}

// Adds and changes reminders through the agent API while the application runs and waits for
// their notifications. Once the schedule the vault's opening made stands, each request is
// followed by a wait (of at most 5 s) for the desktop's schedule to hold that reminder at its
// time, so that no later rebuild stands in for a missing one. Reports "DUE_<name>" (the due
// time in ms), "ANSWER_<name>" and "SCHEDULED_<name>".
void liveReminderPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    AgentApiServer &server = AgentApiServer::instance();
    for (int i = 0; i < 200 && !server.isRunning(); ++i)
        AppSession::pause(100);
    if (!server.isRunning())
        return void(s.fail(QStringLiteral("the agent API did not start")));
    const std::optional<QString> token = QCoro::waitFor(AgentApiTokenStorage::readEffective());
    if (!token || token->isEmpty())
        return void(s.fail(QStringLiteral("no token")));
    SystemNotificationScheduler &schedule = SystemNotificationScheduler::instance();
    const auto settled = [&] { return schedule.rebuildsRun() > 0 && !schedule.rebuildPending() && !schedule.rebuilding(); };
    for (int i = 0; i < 300 && !settled(); ++i)
        AppSession::pause(100);
    if (!settled())
        return void(s.fail(QStringLiteral("the schedule of the opened vault was not made")));

    QProcess other;
    const QString otherId = startOtherWindow(other);
    if (otherId.isEmpty() || !focusXWindow(otherId) ||
        !test::waitUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 5s))
        return void(s.fail(QStringLiteral("the application stayed active")));

    const quint16 port = server.port();
    const QString log = phaseArg(args, QStringLiteral("log"));
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QMap<QString, qint64> due;
    for (const LiveReminder &r : kLiveReminders)
        due.insert(QString::fromLatin1(r.name), start + r.offsetMs);
    const auto request = [&](const QString &method, const QString &path, const Json &body) {
        return agentRequest(port, *token, method, path, jsonText(body));
    };
    // Reports the answer and whether the schedule came to hold the reminder at its time.
    const auto check = [&](const char *name, const QString &answer, const std::function<bool(const ScheduledItem &)> &is) {
        const QString tag = QString::fromLatin1(name);
        AppSession::report(QStringLiteral("ANSWER_") + tag, answer);
        const auto held = [&] {
            const QList<ScheduledItem> &items = schedule.items();
            return std::any_of(items.begin(), items.end(),
                               [&](const ScheduledItem &i) { return is(i) && i.fireAtMs() == due[tag]; });
        };
        const qint64 until = QDateTime::currentMSecsSinceEpoch() + 5000;
        while (!held() && QDateTime::currentMSecsSinceEpoch() < until)
            AppSession::pause(20);
        AppSession::report(QStringLiteral("SCHEDULED_") + tag, held() ? QStringLiteral("yes") : QStringLiteral("no"));
    };
    const auto byId = [](const QString &id) { return [id](const ScheduledItem &i) { return !id.isEmpty() && i.sourceId == id; }; };

    const QString posted = request(QStringLiteral("POST"), QStringLiteral("/api/v1/reminders"),
                                   {{"title", "Posted call"}, {"startAt", isoIn(due["posted"])}});
    check("posted", posted, byId(idOfAnswer(posted)));
    // Made for tomorrow, then moved to now.
    const QString movedId = idOfAnswer(request(QStringLiteral("POST"), QStringLiteral("/api/v1/reminders"),
                                               {{"title", "Moved call"}, {"startAt", isoIn(start + 86'400'000)}}));
    check("moved",
          request(QStringLiteral("PATCH"), QStringLiteral("/api/v1/reminders/") + movedId, {{"startAt", isoIn(due["moved"])}}),
          byId(movedId));
    const QString untitled = request(QStringLiteral("POST"), QStringLiteral("/api/v1/reminders"), {{"startAt", isoIn(due["untitled"])}});
    check("untitled", untitled, byId(idOfAnswer(untitled)));
    check("note",
          request(QStringLiteral("PATCH"), QStringLiteral("/api/v1/notes/") + noteId, {{"reminder", {{"at", isoIn(due["note"])}}}}),
          [&](const ScheduledItem &i) { return i.linkedNoteId == noteId; });
    for (auto it = due.cbegin(); it != due.cend(); ++it)
        AppSession::report(QStringLiteral("DUE_") + it.key(), QString::number(it.value()));

    // Every one is due within 17 s; a minute is plenty to see them all arrive.
    const qint64 waitUntil = due["note"] + 60'000;
    while (notifyCount(readText(log)) < int(std::size(kLiveReminders)) && QDateTime::currentMSecsSinceEpoch() < waitUntil)
        AppSession::pause(100);
    // A moment more, so that a second notification of any of them would be seen too.
    AppSession::pause(2000);
    AppSession::report(QStringLiteral("NOTIFIED"), QString::number(notifyCount(readText(log))));
    closeMainWindow(s, window);
}

const bool kReminderPhases = registerPhase(QStringLiteral("reminder-tap"), reminderTapPhase) &&
                             registerPhase(QStringLiteral("reminder-restart"), reminderRestartPhase) &&
                             registerPhase(QStringLiteral("reminder-live"), liveReminderPhase);

// One Notify of the server's log: when it came (ms) and its summary.
struct LoggedNotify {
    qint64 atMs = 0;
    QString summary;
};

// Lines as the server logs them: `<seconds>.<ms> Notify "<app>" <id> "<icon>" "<summary>" "<body>" ...`.
QList<LoggedNotify> loggedNotifies(const QString &log) {
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QList<LoggedNotify> out;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QStringLiteral(" Notify "));
        if (at <= 0)
            continue;
        QStringList strings;
        for (auto m = quoted.globalMatch(line.mid(at)); m.hasNext();)
            strings << m.next().captured(1);
        out.append({qint64(line.left(at).toDouble() * 1000.0), strings.value(2)});
    }
    return out;
}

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
    QCoro::waitFor(FileService::instance().repo().index().settleIndexSaves());
    QCoro::waitFor(ReminderStore::instance().init(vault, true, [] { return EncryptedRepo::currentOrNull(); }));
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

TEST(RemindersInTheApp, RemindersAddedAndChangedThroughTheAgentApiWhileRunningNotifyOnTime) {
    ASSERT_TRUE(kReminderPhases);
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import dbusmock"}) != 0)
        GTEST_SKIP() << "python3-dbusmock is not installed";
    const QString shots = freshScreenshotFolder();
    QTemporaryDir work;
    const QString log = work.filePath(QStringLiteral("calls.log"));
    PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startKeyring(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startNotificationServer(log, &why)) << why.toStdString();

    const QString vault = freshVaultFolder(QStringLiteral("Reminders"), currentTestName());
    openVaultService(vault);
    const StoredNote beans = createStoredNote(QStringLiteral("Plant the beans"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    // The agent API on a free port with consent given, and notifications in the "full" wording.
    const quint16 port = portForTheApplication();
    ASSERT_NE(port, 0);
    const QString settingsFile = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                     .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
    {
        QFile f(settingsFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Json settings = Json::parse(f.readAll().toStdString());
        f.close();
        settings["app"]["ai"] = {{"enabled", true}, {"agentApiEnabled", true}, {"agentApiPort", port}, {"agentApiConsentGiven", true}};
        settings["app"]["notifications"] = {{"enabled", true}, {"privacyLevel", "full"}};
        // Written as the application writes its settings, so that their mode is its own.
        writeFileAtomic(settingsFile, QByteArray::fromStdString(settings.dump()));
    }

    PhaseRunOptions options;
    options.timeout = 150s;
    options.environment = bus.environment();
    const PhaseRun run = runApplicationPhase(QStringLiteral("reminder-live"),
                                             {QStringLiteral("log=") + log, QStringLiteral("note=") + beans.id}, shots, options);
    ASSERT_EQ(run.failures(), QString()) << run.all();
    ASSERT_EQ(run.exitCode, 0) << run.all();
    const QString calls = readText(log);

    // What each reminder shows as its summary.
    const struct {
        const char *name;
        QString summary;
    } expected[] = {{"posted", QStringLiteral("Posted call")},
                    {"moved", QStringLiteral("Moved call")},
                    {"untitled", QStringLiteral("Zodozad Erire")},
                    {"note", QStringLiteral("Plant the beans")}};
    static_assert(std::size(expected) == std::size(kLiveReminders));
    const QList<LoggedNotify> notified = loggedNotifies(calls);
    EXPECT_EQ(run.value("NOTIFIED"), QString::number(std::size(expected))) << run.all() << calls.toStdString();
    EXPECT_EQ(notified.size(), qsizetype(std::size(expected))) << calls.toStdString();
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name);
        const QString answerTag = QStringLiteral("ANSWER_") + QString::fromLatin1(e.name);
        const QString answer = run.value(answerTag.toLatin1().constData());
        EXPECT_TRUE(answer.startsWith(QStringLiteral("20"))) << answer.toStdString();
        const QString scheduledTag = QStringLiteral("SCHEDULED_") + QString::fromLatin1(e.name);
        EXPECT_EQ(run.value(scheduledTag.toLatin1().constData()), QStringLiteral("yes")) << "not on the desktop's schedule after the request";
        const QString dueTag = QStringLiteral("DUE_") + QString::fromLatin1(e.name);
        const qint64 due = qint64(run.number(dueTag.toLatin1().constData()));
        ASSERT_GT(due, 0) << run.all();
        int shown = 0;
        for (const LoggedNotify &n : notified) {
            if (n.summary != e.summary)
                continue;
            ++shown;
            // Not before its time (the log keeps milliseconds of the wall clock).
            EXPECT_GE(n.atMs, due - 100) << "notified " << (due - n.atMs) << " ms early";
        }
        EXPECT_EQ(shown, 1) << "\"" << e.summary.toStdString() << "\" in " << calls.toStdString();
    }
    EXPECT_FALSE(calls.contains(QStringLiteral("Untitled Reminder"))) << calls.toStdString();

    // What the run wrote (the vault's and the data folder's own folders the test made).
    const QString data = QFileInfo(settingsFile).path();
    const QString backups = defaultBackupsDir();
    EXPECT_TRUE(QFileInfo(QDir(vault).filePath(QStringLiteral("reminders"))).isDir());
    EXPECT_TRUE(QFileInfo(backups).isDir()) << "no backup of the vault was made";
    QStringList open;
    for (const QString &root : {vault, data, backups})
        for (const QString &entry : test::openToOthersUnder(root))
            open << root + QLatin1Char('/') + entry;
    if (QFileInfo(backups).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther))
        open << backups;
    EXPECT_EQ(open.join(QLatin1Char('\n')).toStdString(), "");
}

} // namespace reminder_acceptance
