#pragma once
// A D-Bus session bus of the test's own for a run of the application, with the services the
// test puts on it: the desktop's keyring (unlocked, in a folder of its own) and a mock
// notification server that records every call into a log. The bus starts no service on
// demand, so nothing else (a keyring asking for a new password in a window) shows up.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace zd::acceptance {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // False with `why` filled when the bus did not come up.
    bool start(QString *why);
    // The keyring's secret service, unlocked with a password of the test's.
    bool startKeyring(QString *why);
    // python3-dbusmock's notification server, its calls logged into `logFile`.
    bool startNotificationServer(const QString &logFile, QString *why);
    QString address() const { return m_address; }
    // The environment of a run of the application on this bus.
    QProcessEnvironment environment() const;

private:
    bool waitForName(const QString &name);
    QTemporaryDir m_dir;
    QString m_address;
    std::unique_ptr<QProcess> m_bus;
    std::vector<std::unique_ptr<QProcess>> m_services;
    qint64 m_keyringPid = 0;
};

} // namespace zd::acceptance
