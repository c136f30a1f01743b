// Reminders written while the real application runs fire on time, on the real clock, with a
// real notification server (dunst on this test's X display) on a private session bus whose
// Notify calls dbus-monitor records. While another X window has the keyboard, a note
// reminder written into the index and standalone reminders written into the reminder store
// each give exactly one Notify within 3 s of their time, in the "strict" wording without the
// title; one moved earlier fires at its new time and never at its old one; ones removed
// before their time never fire. With the application's window active a due reminder gives no
// Notify and is listed in the floating panel instead, where Done dismisses it and Undo puts it
// back (a standalone reminder's status, a note's index record). Opened again, the vault
// delivers nothing late, neither to the desktop nor to the panel.
#include "app_session.h"
#include "other_window.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "main/home/home_in_app_reminders.h"
#include "main/home/home_page.h"
#include "models/reminders/standalone_reminder.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/reminder_panel/reminder_floating_panel.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace reminder_fire_acceptance {

const QString kNoteTitle = QStringLiteral("Violet harbour errand");
const QString kReminderTitle = QStringLiteral("Violet harbour call");

// When each written reminder falls due, after the writes begin (ms); the removed ones and the
// old time of the moved one must stay silent.
constexpr qint64 kNoteDue = 6'000;
constexpr qint64 kPostedDue = 10'000;
constexpr qint64 kMovedDue = 14'000;
constexpr qint64 kMovedOldDue = 24'000;
constexpr qint64 kClearedDue = 8'000;
constexpr qint64 kDeletedDue = 12'000;

// ---------------------------------------------------------------- inside the application

bool rfWrite(AppSession &s, QCoro::Task<void> task, const QString &what) {
    try {
        ::zd::test::wait(std::move(task));
        return true;
    } catch (const std::exception &e) {
        return s.fail(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> rfSetRemindAt(EncryptedRepo *repo, QString noteId, std::optional<qint64> at) {
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(noteId, [at](IndexRecord &r) {
        r.remindAt = at;
        r.remindFiredMs.reset();
    });
    co_await repo->batchUpdateMeta(std::move(edits));
}

QCoro::Task<void> rfCreate(StandaloneReminder r) { (void)co_await ReminderStore::instance().create(std::move(r)); }

StandaloneReminder rfReminder(qint64 at) {
    StandaloneReminder r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.title = kReminderTitle;
    r.startAtMs = at;
    r.createdMs = r.updatedMs = QDateTime::currentMSecsSinceEpoch();
    return r;
}

bool rfSettled() {
    SystemNotificationScheduler &schedule = SystemNotificationScheduler::instance();
    return schedule.rebuildsRun() > 0 && !schedule.rebuildPending() && !schedule.rebuilding();
}

void rfLivePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    if (!test::waitUntil(rfSettled, 30s))
        return void(s.fail(QStringLiteral("the schedule of the opened vault was not made")));
    EncryptedRepo *repo = reminderVaultStore().get();
    if (!repo || !ReminderStore::instance().isOpen())
        return void(s.fail(QStringLiteral("the reminders of the vault are not open")));
    HomePage *page = s.page();

    // Another program's window takes the keyboard: the application is in the background.
    QProcess other;
    const QString otherId = startOtherWindow(other);
    if (otherId.isEmpty() || !focusXWindow(otherId))
        return void(s.fail(QStringLiteral("the other window did not show or take the keyboard")));
    if (!test::waitUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 5s))
        return void(s.fail(QStringLiteral("the application stayed active behind the other window")));
    AppSession::report(QStringLiteral("BACKGROUND"), QStringLiteral("yes"));

    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    const QString clearedId = phaseArg(args, QStringLiteral("cleared"));
    // A standalone reminder stored; another stored for later, then moved earlier.
    if (!rfWrite(s, rfCreate(rfReminder(start + kPostedDue)), QStringLiteral("posted")))
        return;
    StandaloneReminder moved = rfReminder(start + kMovedOldDue);
    if (!rfWrite(s, rfCreate(moved), QStringLiteral("moved, stored")))
        return;
    moved.startAtMs = start + kMovedDue;
    if (!rfWrite(s, ReminderStore::instance().update(moved), QStringLiteral("moved")))
        return;
    // Written and removed again before their time.
    if (!rfWrite(s, rfSetRemindAt(repo, clearedId, start + kClearedDue), QStringLiteral("cleared, set")) ||
        !rfWrite(s, rfSetRemindAt(repo, clearedId, std::nullopt), QStringLiteral("cleared")))
        return;
    const StandaloneReminder deleted = rfReminder(start + kDeletedDue);
    if (!rfWrite(s, rfCreate(deleted), QStringLiteral("deleted, stored")) ||
        !rfWrite(s, ReminderStore::instance().deleteReminder(deleted.id), QStringLiteral("deleted")))
        return;
    // Last, once the rebuilds the writes above asked for have run, so that no other write's
    // rebuild brings it along: a note reminder written into the index, the way the agenda and
    // the dialogs write it.
    AppSession::pause(1'000);
    if (!test::waitUntil(rfSettled, 5s))
        return void(s.fail(QStringLiteral("the rebuilds of the writes did not settle")));
    if (!rfWrite(s, rfSetRemindAt(repo, noteId, start + kNoteDue), QStringLiteral("note reminder")))
        return;
    AppSession::report(QStringLiteral("START"), QString::number(start));
    // Past the old time of the moved one, with room for a late notification.
    while (QDateTime::currentMSecsSinceEpoch() < start + kMovedOldDue + 4'000)
        AppSession::pause(100);

    // The window active again: a due reminder goes to the floating panel, not to the desktop.
    // Without a window manager on the display the test gives the keyboard back itself.
    focusXWindow(QString::number(window.winId()));
    if (!s.giveKeyboardTo(window) ||
        !test::waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 5s))
        return void(s.fail(QStringLiteral("the application did not become active")));
    const qint64 foreground = QDateTime::currentMSecsSinceEpoch();
    const StandaloneReminder inApp = rfReminder(foreground + 3'000);
    if (!rfWrite(s, rfCreate(inApp), QStringLiteral("foreground reminder")))
        return;
    AppSession::report(QStringLiteral("FOREGROUND_DUE"), QString::number(inApp.startAtMs));
    ReminderFloatingPanel *panel = page->reminderPanel();
    AnimatedReminderCard *card = nullptr;
    const bool listed = test::waitUntil(
        [&] {
            card = nullptr;
            for (AnimatedReminderCard *c : panel->shownEntries())
                if (c->entry().id == inApp.id)
                    card = c;
            return card && panel->isVisible();
        },
        10s);
    AppSession::report(QStringLiteral("PANEL"), listed ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!listed)
        return void(s.fail(QStringLiteral("the due reminder is not in the floating panel")));
    AppSession::pause(2'000); // a Notify, should one follow, has come by now
    s.screenshot(QStringLiteral("reminder_panel"));
    const auto buttonOf = [](QWidget *in, const QString &name) -> QPushButton * {
        for (QPushButton *b : in->findChildren<QPushButton *>())
            if (b->accessibleName() == name && b->isVisible())
                return b;
        return nullptr;
    };
    const auto status = [&] {
        const std::optional<StandaloneReminder> r = ReminderStore::instance().get(inApp.id);
        return r ? reminderStatusName(r->status) : QStringLiteral("gone");
    };
    if (!s.click(buttonOf(card, QStringLiteral("Done")), QStringLiteral("Done")))
        return;
    test::waitUntil([&] { return status() == QLatin1String("dismissed"); }, 5s);
    AppSession::report(QStringLiteral("AFTER_DONE"), status());
    QPushButton *undo = nullptr;
    test::waitUntil([&] { return card && (undo = buttonOf(card, QStringLiteral("Undo"))) != nullptr; }, 3s);
    if (!s.click(undo, QStringLiteral("Undo")))
        return;
    test::waitUntil([&] { return status() == QLatin1String("active"); }, 5s);
    AppSession::report(QStringLiteral("AFTER_UNDO"), status());
    AppSession::report(QStringLiteral("LISTED_AFTER_UNDO"),
                       QString::number(std::count_if(page->inAppReminders().list().begin(),
                                                     page->inAppReminders().list().end(),
                                                     [&](const InAppReminderInfo &e) { return e.id == inApp.id; })));

    // The note reminder that fired in the background is listed too: Done clears it from the
    // note's index record, Undo writes it back as it was (fired).
    AnimatedReminderCard *noteCard = nullptr;
    test::waitUntil(
        [&] {
            noteCard = nullptr;
            for (AnimatedReminderCard *c : panel->shownEntries())
                if (c->entry().id == noteId)
                    noteCard = c;
            return noteCard != nullptr;
        },
        3s);
    if (!noteCard)
        return void(s.fail(QStringLiteral("the fired note reminder is not in the floating panel")));
    const auto remindAt = [&]() -> std::optional<qint64> {
        try {
            return ::zd::test::wait(repo->index().getRecord(noteId)).remindAt;
        } catch (const std::exception &e) {
            s.fail(QStringLiteral("the note's record: ") + QString::fromUtf8(e.what()));
            return std::nullopt;
        }
    };
    if (!s.click(buttonOf(noteCard, QStringLiteral("Done")), QStringLiteral("the note's Done")))
        return;
    test::waitUntil([&] { return !remindAt().has_value(); }, 5s);
    AppSession::report(QStringLiteral("NOTE_AFTER_DONE"), remindAt() ? QStringLiteral("set") : QStringLiteral("cleared"));
    undo = nullptr;
    test::waitUntil([&] { return noteCard && (undo = buttonOf(noteCard, QStringLiteral("Undo"))) != nullptr; }, 3s);
    if (!s.click(undo, QStringLiteral("the note's Undo")))
        return;
    // Its time is the moment the in-app timer fired it, within the 3 s of its due time.
    const auto restored = [&] {
        const std::optional<qint64> at = remindAt();
        return at && *at >= start + kNoteDue && *at <= start + kNoteDue + 3'000;
    };
    test::waitUntil(restored, 5s);
    const IndexRecord back = ::zd::test::wait(repo->index().getRecord(noteId));
    AppSession::report(QStringLiteral("NOTE_AFTER_UNDO"),
                       restored() && back.remindFiredMs ? QStringLiteral("restored, fired")
                                                        : QStringLiteral("not restored: remind_at ") +
                                                              QString::number(back.remindAt.value_or(0) - start) +
                                                              QStringLiteral(", fired ") +
                                                              (back.remindFiredMs ? QStringLiteral("yes") : QStringLiteral("no")));
    other.kill();
    other.waitForFinished(3000);
    closeMainWindow(s, window);
}

void rfRestartPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    test::waitUntil(rfSettled, 30s);
    AppSession::pause(5'000);
    AppSession::report(QStringLiteral("RESTARTED"), QStringLiteral("yes"));
    // The window is active: a late delivery would show here rather than on the desktop.
    AppSession::report(QStringLiteral("LISTED"), QString::number(s.page()->inAppReminders().list().size()));
    closeMainWindow(s, window);
}

const bool kFirePhases =
    registerPhase(QStringLiteral("reminder-fire-live"), rfLivePhase) &&
    registerPhase(QStringLiteral("reminder-fire-restart"), rfRestartPhase);

// ---------------------------------------------------------------- the test's side

// One Notify as dbus-monitor printed it: when the server was called and what it was given.
struct MonitoredNotify {
    qint64 atMs = 0;
    QString summary;
    QString body;
};

QList<MonitoredNotify> rfNotifies(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression head(QStringLiteral(R"re(^method call time=(\d+)\.(\d+) .*member=Notify$)re"));
    static const QRegularExpression str(QStringLiteral(R"re(^\s+string "(.*)"$)re"));
    QList<MonitoredNotify> out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = head.match(lines[i]);
        if (!m.hasMatch())
            continue;
        MonitoredNotify n;
        n.atMs = m.captured(1).toLongLong() * 1000 + m.captured(2).left(3).toLongLong();
        // app name, replaced id, icon, summary, body
        QStringList strings;
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].startsWith(QStringLiteral("method")) &&
                                  !lines[j].startsWith(QStringLiteral("signal")) && strings.size() < 4;
             ++j) {
            const QRegularExpressionMatch sm = str.match(lines[j]);
            if (sm.hasMatch())
                strings << sm.captured(1);
        }
        n.summary = strings.value(2);
        n.body = strings.value(3);
        out.append(n);
    }
    return out;
}

bool rfNameOnBus(const QString &address, const QString &name) {
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("reminder-fire-probe"));
    for (int i = 0; i < 100; ++i) {
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(name).value())
            return true;
        QThread::msleep(100);
    }
    return false;
}

TEST(ReminderFireInTheApp, RemindersWrittenWhileRunningNotifyOnceOnTimeOrShowInThePanel) {
    ASSERT_TRUE(kFirePhases);
    for (const char *tool : {"dunst", "dbus-monitor", "xdotool", "xmessage"})
        if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v ") + QLatin1String(tool)}) != 0)
            GTEST_SKIP() << tool << " is not installed";
    const QString shots = freshScreenshotFolder();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    const QProcessEnvironment env = bus.environment();
    // The notification server, with a configuration of its own (none of the user's).
    const QString dunstrc = work.filePath(QStringLiteral("dunstrc"));
    {
        QFile rc(dunstrc);
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write("[global]\n    font = Sans 8\n");
    }
    QProcess dunst;
    dunst.setProcessEnvironment(env);
    dunst.setStandardOutputFile(work.filePath(QStringLiteral("dunst.log")));
    dunst.setStandardErrorFile(work.filePath(QStringLiteral("dunst.log")));
    dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), dunstrc});
    ASSERT_TRUE(dunst.waitForStarted(5000));
    ASSERT_TRUE(rfNameOnBus(bus.address(), QStringLiteral("org.freedesktop.Notifications")))
        << "dunst did not take the notification service's name";
    const QString monitorLog = work.filePath(QStringLiteral("notify.log"));
    QProcess monitor;
    monitor.setProcessEnvironment(env);
    monitor.setStandardOutputFile(monitorLog);
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"),
                   QStringLiteral("type='method_call',interface='org.freedesktop.Notifications',member='Notify'")});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    QThread::msleep(500); // its match rule is on the bus

    const QString vault = freshVaultFolder(QStringLiteral("ReminderFire"), currentTestName());
    openVaultService(vault);
    const StoredNote note = createStoredNote(kNoteTitle);
    const StoredNote cleared = createStoredNote(QStringLiteral("Cleared errand"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 150s;
    options.environment = env;
    const PhaseRun run = runApplicationPhase(QStringLiteral("reminder-fire-live"),
                                             {QStringLiteral("note=") + note.id, QStringLiteral("cleared=") + cleared.id},
                                             shots, options);
    EXPECT_EQ(run.failures(), QString()) << run.all();
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("BACKGROUND"), QStringLiteral("yes")) << run.all();
    const qint64 start = qint64(run.number("START"));
    ASSERT_GT(start, 0) << run.all();

    const QList<MonitoredNotify> notified = rfNotifies(monitorLog);
    QString seen;
    for (const MonitoredNotify &n : notified)
        seen += QString::number(n.atMs - start) + QStringLiteral(" ms: ") + n.summary + QStringLiteral(" / ") + n.body +
                QLatin1Char('\n');
    // The three that stay written, each once, within 3 s of its time and not before it.
    for (const qint64 due : {kNoteDue, kPostedDue, kMovedDue}) {
        SCOPED_TRACE(due);
        const qsizetype inWindow = std::count_if(notified.begin(), notified.end(), [&](const MonitoredNotify &n) {
            return n.atMs >= start + due - 100 && n.atMs <= start + due + 3'000;
        });
        EXPECT_EQ(inWindow, 1) << seen.toStdString();
    }
    EXPECT_EQ(notified.size(), 3) << "nothing at the old time, nothing removed, nothing while active:\n"
                                  << seen.toStdString();
    for (const MonitoredNotify &n : notified) {
        EXPECT_EQ(n.summary.toStdString(), "Zodozad Erire") << "strict: no title";
        EXPECT_EQ(n.body.toStdString(), "You have a pending reminder");
    }
    EXPECT_EQ(run.value("PANEL"), QStringLiteral("yes")) << run.all();
    EXPECT_EQ(run.value("AFTER_DONE"), QStringLiteral("dismissed")) << run.all();
    EXPECT_EQ(run.value("AFTER_UNDO"), QStringLiteral("active")) << run.all();
    EXPECT_EQ(run.value("LISTED_AFTER_UNDO"), QStringLiteral("0")) << run.all();
    EXPECT_EQ(run.value("NOTE_AFTER_DONE"), QStringLiteral("cleared")) << run.all();
    EXPECT_EQ(run.value("NOTE_AFTER_UNDO"), QStringLiteral("restored, fired")) << run.all();
    const QString monitored = QString::fromUtf8([&] {
        QFile f(monitorLog);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    EXPECT_FALSE(monitored.contains(QStringLiteral("Violet"))) << "a title reached the bus";

    // Opened again: nothing comes late as "missed".
    const PhaseRun restart = runApplicationPhase(QStringLiteral("reminder-fire-restart"), {}, shots, options);
    ASSERT_EQ(restart.failures(), QString()) << restart.all();
    EXPECT_EQ(restart.value("RESTARTED"), QStringLiteral("yes")) << restart.all();
    EXPECT_EQ(restart.value("LISTED"), QStringLiteral("0")) << "a missed reminder came late: " << restart.all();
    EXPECT_EQ(rfNotifies(monitorLog).size(), 3) << "delivered again after the restart";

    monitor.terminate();
    monitor.waitForFinished(3000);
    dunst.terminate();
    dunst.waitForFinished(3000);
}

} // namespace reminder_fire_acceptance
