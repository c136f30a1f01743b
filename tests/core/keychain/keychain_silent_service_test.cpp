// The real keychain backend against a secret service that takes every call and never
// answers (as a keyring daemon does while it waits on a prompt nobody can see): each call
// fails as "unavailable" after the time limit instead of waiting forever. The service is this
// process itself, on a private session bus of its own.
#include "core/keychain/keychain.h"
#include "support/qcoro_wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Takes every call on the secret service's path and answers none of them.
class SilentSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override {
        ++calls;
        held.append(message);
        return true;
    }
    int calls = 0;
    QList<QDBusMessage> held;
};

} // namespace

TEST(QtKeychainBackendSilentService, ACallThatIsNeverAnsweredFailsAfterTheTimeLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                             QStringLiteral("--print-address"),
                                             QStringLiteral("--address=unix:path=") + dir.path() + QStringLiteral("/bus")});
    ASSERT_TRUE(bus.waitForStarted(30000));
    ASSERT_TRUE(bus.waitForReadyRead(30000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Before anything in this process connects to a session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    {
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("silent"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.secrets")));
        SilentSecretService silent;
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                                  QDBusConnection::SubPath));

        QtKeychainBackend backend(QStringLiteral("ZodozadErireTests"));
        QElapsedTimer clock;
        clock.start();
        bool unavailable = false;
        try {
            (void)zd::test::wait(backend.read(QStringLiteral("probe_key")), std::chrono::seconds(60));
        } catch (const KeychainError &e) {
            unavailable = QString::fromUtf8(e.what()).contains(QStringLiteral("no answer"));
        }
        EXPECT_TRUE(unavailable);
        EXPECT_GE(silent.calls, 1) << "the call reached the silent service";
        // The backend's own limit of 5 s, not D-Bus's 25 s (generous for a slow machine).
        EXPECT_GE(clock.elapsed(), 4500);
        EXPECT_LT(clock.elapsed(), 20000);
        service.unregisterObject(QStringLiteral("/org/freedesktop/secrets"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("silent"));
    bus.terminate();
    bus.waitForFinished(5000);
}
