/*
 * Lets the nearby screens run against the real NearbyTransferService with nothing sent over a
 * network. The service calls a FakeTransport, which records what it was asked and keeps the
 * listener configuration, and a test then calls the callbacks in it to play the other device.
 * NearbyScreenFixture wires two such transports, a trust store in a temporary directory and a
 * shown window together. Both transports point at one FakeReceiver, so its code and lockout are
 * shared between them.
 */
#pragma once
// A transfer service over a fake local-network transport for the nearby screens: scanners
// whose peers the test reports, a receiver that checks the pairing code against a lockout
// as a real one does, and listeners whose offers and payloads the test plays.
#include "core/nearby/nearby_pairing.h"
#include "core/nearby/nearby_transfer_service.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace zd::test_nearby {

// Counts its disposals in an integer owned by the transport, so the count can still be read after
// the scanner is gone. The transport has to outlive its scanners for that pointer to hold.
class FakeScanner final : public NearbyPeerScanner {
public:
    FakeScanner(bool failStart, int *disposals) : m_failStart(failStart), m_disposals(disposals) {}
    // As this is a coroutine, the exception is kept in the task and appears where the task is
    // awaited, not at the call.
    QCoro::Task<void> start() override {
        if (m_failStart)
            throw StateError(QStringLiteral("no multicast"));
        co_return;
    }
    void dispose() override {
        ++*m_disposals;
        m_peers.dispose();
    }
    void report(QList<NearbyPeer> peers) { m_peers.set(std::move(peers)); }

private:
    bool m_failStart;
    int *m_disposals;
};

class FakeListener final : public TransportListener {
public:
    QCoro::Task<void> stop() override { co_return; }
    bool broadcastUnavailable() const override { return false; }
};

// The handle is filled with the display name, so peers that a test must tell apart by handle need
// different names.
inline NearbyPeer peer(const QString &transport, const QString &fp, const QString &name,
                       const QString &platform = QStringLiteral("linux")) {
    NearbyPeer p;
    p.transportId = transport;
    p.fingerprint = fp;
    p.displayName = name;
    p.platform = platform;
    p.handle = name;
    return p;
}

// The receiving device as the fake transport plays it.
struct FakeReceiver {
    QString pin = QStringLiteral("482913");
    PinLockout lockout;
    QString name = QStringLiteral("Desk");
    QString fullFingerprint; // what pairing stores
};

class FakeTransport final : public NearbyTransport {
public:
    FakeTransport(QString id, FakeReceiver *receiver) : m_id(std::move(id)), m_receiver(receiver) {}
    QString id() const override { return m_id; }
    // Only the transport with the id "lan" offers pairing without a transfer, which lets the
    // fixture's two transports cover both cases.
    bool supportsPairOnly() const override { return m_id == QLatin1String("lan"); }
    std::unique_ptr<NearbyPeerScanner> createScanner(const QString &prefix) override {
        scannerPrefix = prefix;
        auto scanner = std::make_unique<FakeScanner>(scanFails, &scannerDisposals);
        // A bare pointer for calling report() later. The caller owns the scanner, so this is valid
        // only while that scanner lives.
        lastScanner = scanner.get();
        if (!initialPeers.isEmpty())
            scanner->report(initialPeers);
        return scanner;
    }
    // The stored configuration is the test's way in: its callbacks deliver offers, progress and
    // payloads. Once it has a value, the service has asked to listen.
    QCoro::Task<std::unique_ptr<TransportListener>> startListener(TransportListenerConfig config) override {
        if (listenFails)
            throw StateError(QStringLiteral("port 53317 in use"));
        listener = config;
        co_return std::make_unique<FakeListener>();
    }
    // Plays a whole send and stops in the middle until the test decides. A wrong code throws
    // before waitingConfirmation and failCode throws after it. Then 1536 bytes of 3 MiB are
    // reported and the send waits: giving true through the gate completes it, while false, also
    // sent by the cancel token, ends it as an aborted connection.
    QCoro::Task<NearbySendOutcome> sendTransfer(TransportSendRequest r) override {
        ++sendCount;
        r.onPhase(NearbySendPhase::connecting);
        if (r.pin) {
            TrustedDevice device = co_await checkCode(*r.pin, r.trustStore);
            (void)device;
        }
        r.onPhase(NearbySendPhase::waitingConfirmation);
        if (failCode)
            throw NearbyProtocolException(*failCode);
        r.onPhase(NearbySendPhase::uploading);
        r.onProgress(1536, 3 * 1024 * 1024);
        const NearbyOneShot<bool> released;
        // Published before the wait, so a test can reach it once the send is suspended. The copies
        // share one result, and a later send replaces the stored gate.
        gate = released;
        r.cancelToken->setOnCancel([released] { released.give(false); });
        const bool go = co_await released;
        if (!go)
            throw IoError(QStringLiteral("connection aborted"));
        r.onProgress(3 * 1024 * 1024, 3 * 1024 * 1024);
        r.onPhase(NearbySendPhase::done);
        co_return NearbySendOutcome{NearbyImportSummary{2, 1}, m_receiver->name};
    }
    QCoro::Task<TrustedDevice> pairOnly(TransportPairRequest r) override {
        ++pairCount;
        co_return co_await checkCode(r.pin, r.trustStore);
    }

    // What the receiver does with a code: a locked run refuses at once, a wrong code counts.
    QCoro::Task<TrustedDevice> checkCode(QString code, NearbyTrustStore *store) {
        if (m_receiver->lockout.isLocked())
            throw NearbyProtocolException(QStringLiteral("pin_locked_out"), 403, 0);
        if (code != m_receiver->pin) {
            const bool locked = m_receiver->lockout.recordFailure();
            throw NearbyProtocolException(locked ? QStringLiteral("pin_locked_out") : QStringLiteral("bad_pin"), 401,
                                          m_receiver->lockout.attemptsLeft());
        }
        TrustedDevice device = TrustedDevice::paired(m_receiver->fullFingerprint, QStringLiteral("cert"), m_receiver->name,
                                                     QStringLiteral("linux"), QDateTime::currentDateTime());
        co_await store->add(device);
        co_return device;
    }

    QString scannerPrefix;
    FakeScanner *lastScanner = nullptr;
    QList<NearbyPeer> initialPeers;
    int scannerDisposals = 0;
    bool scanFails = false;
    bool listenFails = false;
    std::optional<QString> failCode;
    std::optional<NearbyOneShot<bool>> gate;
    std::optional<TransportListenerConfig> listener;
    int sendCount = 0;
    int pairCount = 0;

private:
    QString m_id;
    FakeReceiver *m_receiver;
};

struct NearbyScreenFixture : ::testing::Test {
    QTemporaryDir dir;
    NearbyDeviceIdentity identity = NearbyDeviceIdentity::generate();
    // Declared before the service, which keeps only a bare pointer to it, so the store is
    // destroyed after the service.
    std::unique_ptr<NearbyTrustStore> trust;
    NearbyTransferService service;
    FakeReceiver receiver;
    std::shared_ptr<FakeTransport> lan = std::make_shared<FakeTransport>(QStringLiteral("lan"), &receiver);
    std::shared_ptr<FakeTransport> mpc = std::make_shared<FakeTransport>(QStringLiteral("mpc"), &receiver);
    QList<QStringList> rendered;
    QWidget window;

    void SetUp() override {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        ASSERT_TRUE(dir.isValid());
        // 32 repeats of two characters give a fingerprint of 64 hex digits.
        receiver.fullFingerprint = QStringLiteral("9c").repeated(32);
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        service.identityLoader = [this]() -> QCoro::Task<NearbyDeviceIdentity> {
            NearbyDeviceIdentity copy = identity;
            co_return copy;
        };
        service.trustStore = trust.get();
        service.hostName = [] { return QStringLiteral("deskbox"); };
        // Notes which ids were asked for in rendered and returns a fixed package, so no real notes
        // are needed.
        service.renderPackageBytes = [this](QStringList ids) -> QCoro::Task<std::optional<QByteArray>> {
            rendered << ids;
            co_return QByteArray("package");
        };
        service.registerTransport(lan);
        service.registerTransport(mpc);
        window.resize(900, 700);
        window.show();
    }

    void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    template <typename W = QWidget> W *find(QWidget *root, const char *name) {
        return root->findChild<W *>(QString::fromLatin1(name));
    }
    // Returns a marker text for a missing label, so a failed comparison shows that the label was
    // absent, not empty.
    QString textOf(QWidget *root, const char *name) {
        auto *label = find<QLabel>(root, name);
        if (!label)
            return QStringLiteral("<none>");
        // A callout keeps its plain message as the accessible name.
        return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
    }
    // A visible button named `name` under `root`, clicked with the mouse.
    ::testing::AssertionResult click(QWidget *root, const char *name, int index = 0) {
        // Settling first lets a button that was just created or shown be found. The index counts
        // visible buttons only, in the order findChildren lists them.
        settle();
        QList<QPushButton *> found;
        for (QPushButton *b : root->findChildren<QPushButton *>(QString::fromLatin1(name)))
            if (b->isVisibleTo(root->window()))
                found << b;
        if (index >= found.size())
            return ::testing::AssertionFailure() << "no visible button " << name << " #" << index;
        // A mouse click on a disabled button does nothing and reports nothing, so it is turned
        // into a failure here.
        if (!found[index]->isEnabled())
            return ::testing::AssertionFailure() << name << " is disabled";
        QTest::mouseClick(found[index], Qt::LeftButton);
        settle();
        return ::testing::AssertionSuccess();
    }
};

} // namespace zd::test_nearby
