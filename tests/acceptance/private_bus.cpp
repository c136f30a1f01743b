/*
 * Runs a separate dbus-daemon as a child process and puts services on it for the tests. start()
 * has to succeed first, because the address it reads from the daemon goes into the environment of
 * everything started later. Each service counts as up only when its well-known name is registered
 * on the bus, which is polled over one named Qt connection. The destructor takes things down in
 * reverse: connection, services, then the bus.
 */
#include "private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace zd::acceptance {

namespace {
// Qt keeps one connection per name in a process, so later waits reuse this one. The destructor has
// to drop it before another bus can be reached under the same name.
const QString kConnection = QStringLiteral("acceptance-private-bus");
}

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus() {
    QDBusConnection::disconnectFromBus(kConnection);
    // The keyring daemon is no child QProcess and can be reached only by its pid. The check
    // matters because kill() with 0 would signal the whole process group of the test.
    if (m_keyringPid > 0)
        ::kill(pid_t(m_keyringPid), SIGTERM);
    for (auto &p : m_services) {
        if (p->state() == QProcess::NotRunning)
            continue;
        // Asks first and kills only after 3 s without an exit.
        p->terminate();
        if (!p->waitForFinished(3000))
            p->kill();
    }
    // There is no process here if start() was never called or could not write the configuration.
    if (m_bus && m_bus->state() != QProcess::NotRunning) {
        m_bus->terminate();
        if (!m_bus->waitForFinished(3000))
            m_bus->kill();
    }
}

bool PrivateSessionBus::start(QString *why) {
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile conf(config);
    if (!conf.open(QIODevice::WriteOnly) ||
        conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n") < 0) {
        *why = QStringLiteral("the bus configuration could not be written");
        return false;
    }
    // Closing flushes the text to disk, which has to happen before the daemon reads it.
    conf.close();
    m_bus = std::make_unique<QProcess>();
    // Without forking the daemon stays this object's child and can be stopped through it. Its
    // address comes on standard output, where start() reads it as one line.
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(5000) || !m_bus->waitForReadyRead(5000)) {
        *why = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    m_address = QString::fromUtf8(m_bus->readLine()).trimmed();
    return !m_address.isEmpty();
}

QProcessEnvironment PrivateSessionBus::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

bool PrivateSessionBus::waitForName(const QString &name) {
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnection);
    // 100 tries 100 ms apart, so about 10 s before giving up. An error reply counts as not
    // registered.
    for (int i = 0; i < 100; ++i) {
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(name).value())
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool PrivateSessionBus::startKeyring(QString *why) {
    // The keyring keeps its files in a home of its own and unlocks with the password it reads.
    const QString home = m_dir.filePath(QStringLiteral("keyring-home"));
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    QDir().mkpath(home + QStringLiteral("/run"));
    // The XDG specification asks for a runtime folder that only its owner can access (0700).
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QProcess keyring;
    keyring.setProcessEnvironment(env);
    keyring.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!keyring.waitForStarted(5000)) {
        *why = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    keyring.write("acceptance keyring password");
    // The end of input tells the daemon that the password is complete.
    keyring.closeWriteChannel();
    // The started process leaves a daemon behind and exits, so here its end is the sign of
    // success.
    if (!keyring.waitForFinished(10000)) {
        *why = QStringLiteral("gnome-keyring-daemon did not hand over to its daemon");
        return false;
    }
    const QString out = QString::fromUtf8(keyring.readAllStandardOutput());
    const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("GNOME_KEYRING_PID=(\\d+)")).match(out);
    if (pid.hasMatch())
        m_keyringPid = pid.captured(1).toLongLong();
    if (!waitForName(QStringLiteral("org.freedesktop.secrets"))) {
        *why = QStringLiteral("the keyring did not take its name on the bus: ") + out;
        return false;
    }
    return true;
}

bool PrivateSessionBus::startNotificationServer(const QString &logFile, QString *why) {
    auto mock = std::make_unique<QProcess>();
    mock->setProcessEnvironment(environment());
    mock->start(QStringLiteral("/usr/bin/python3"), {"-m", "dbusmock", "--template", "notification_daemon", "-l", logFile});
    if (!mock->waitForStarted(5000)) {
        *why = QStringLiteral("the mock notification server did not start");
        return false;
    }
    // Handed over before the name is checked, so the destructor stops the server even when that
    // check fails.
    m_services.push_back(std::move(mock));
    if (!waitForName(QStringLiteral("org.freedesktop.Notifications"))) {
        *why = QStringLiteral("the mock notification server did not take its name");
        return false;
    }
    return true;
}

} // namespace zd::acceptance
