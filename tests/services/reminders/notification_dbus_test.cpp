// The notification service against a notification server on a private session bus
// (python3-dbusmock's notification template, started here): what goes over the bus with
// the default "strict" level, the replacement of a repeated id, and a click coming back.
// CTest runs it under dbus-run-session.
#include "services/reminders/notification_service.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// interface() is null when there is no connection to the session bus, and that counts as no
// server.
bool serverUp() {
    auto *iface = QDBusConnection::sessionBus().interface();
    return iface && iface->isServiceRegistered(kService).value();
}

class NotificationDBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus; CTest runs this under dbus-run-session";
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import dbusmock"}) != 0)
            GTEST_SKIP() << "python3-dbusmock is not installed";
        // This has to come before the mock starts: with the name already owned, the wait below
        // would succeed at once and the calls would go to the other server.
        ASSERT_FALSE(serverUp()) << "another notification server owns the name on this bus";
        logFile = dir.filePath("calls.log");
        mock.start(QStringLiteral("/usr/bin/python3"),
                   {"-m", "dbusmock", "--template", "notification_daemon", "-l", logFile});
        ASSERT_TRUE(mock.waitForStarted(30000));
        // A started process has not claimed its bus name yet, so the name is polled before the
        // service is used.
        ASSERT_TRUE(waitUntil(serverUp, std::chrono::milliseconds(10000)));
        // The service is one instance shared by the whole process, so it is reset at both ends of
        // a test.
        NotificationService::instance().resetForTesting();
    }
    void TearDown() override {
        NotificationService::instance().resetForTesting();
        // TearDown also runs after a skip in SetUp, when the mock was never started.
        if (mock.state() != QProcess::NotRunning) {
            mock.terminate();
            if (!mock.waitForFinished(3000))
                mock.kill();
        }
    }
    // Reads the log from the start each time because the mock keeps appending to it; a file that
    // cannot be opened counts as no calls.
    QString calls() const {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Makes the mock emit ActionInvoked as if the user had clicked. The reply only says that the
    // mock took the request; the signal still has to reach the service through the event loop, so
    // a test must wait for its effect.
    void emitAction(uint serverId, const QString &key) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                        QStringLiteral("EmitSignal"));
        // "us" is the D-Bus signature of the signal, an unsigned 32-bit id and a string, so the id
        // has to be wrapped as uint to match.
        m.setArguments({kService, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                        QVariantList{QVariant::fromValue(serverId), key}});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    QTemporaryDir dir;
    QString logFile;
    QProcess mock;
};

} // namespace

TEST_F(NotificationDBusTest, StrictNotificationsCarryNoTitleAndClicksComeBack) {
    NotificationService &service = NotificationService::instance();
    QStringList tapped;
    service.onNotificationTap = [&](const QString &payload) { tapped << payload; };
    wait(service.init());
    EXPECT_EQ(service.checkNotificationPermission(), std::optional<bool>(true));

    wait(service.showReminderNotification("note-1", "Secret-Title-31", "strict", "note"));
    wait(service.showScheduledNotification(QString("note-2"), "rem-1", "Secret-Title-32", 555, false, "strict", 1,
                                           "standalone"));
    wait(service.showReminderNotification("note-1", "Secret-Title-31", "strict", "note"));
    // Another process writes the log, so wait for at least three calls here; the exact count below
    // then catches a fourth.
    ASSERT_TRUE(waitUntil([&] { return calls().count(QStringLiteral("Notify")) >= 3; }));
    const QString log = calls();
    EXPECT_EQ(log.count(QStringLiteral("Notify")), 3) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("You have a pending reminder")), 3) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Secret-Title"))) << log.toStdString();
    // The third call replaces the first (replaces_id 1, the server's first id).
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"Zodozad Erire\" 0 "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("\"Zodozad Erire\" 1 "))) << lines[2].toStdString();

    // The server numbered note-1 as 1 and the scheduled reminder as 2, and the repeat of note-1
    // kept 1. A click on 2 must therefore lead to rem-1 with its linked note-2, and a click on 1
    // to the plain note id.
    emitAction(2, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return !tapped.isEmpty(); }));
    EXPECT_EQ(NotificationService::parsePayload(tapped[0]).reminderId, QString("rem-1"));
    EXPECT_EQ(NotificationService::parsePayload(tapped[0]).linkedNoteId, QString("note-2"));
    emitAction(1, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return tapped.size() == 2; }));
    EXPECT_EQ(tapped[1], "note-1");
}

TEST_F(NotificationDBusTest, PermissionFollowsTheServer) {
    NotificationService &service = NotificationService::instance();
    wait(service.init());
    EXPECT_EQ(service.checkNotificationPermission(), std::optional<bool>(true));
    // Ending the mock frees the bus name, and the answer has to follow without another init(). The
    // bus may notice a moment after the process has ended, hence the second wait.
    mock.terminate();
    ASSERT_TRUE(mock.waitForFinished(30000));
    ASSERT_TRUE(waitUntil([] { return !serverUp(); }));
    EXPECT_EQ(service.checkNotificationPermission(), std::optional<bool>(false));
}
