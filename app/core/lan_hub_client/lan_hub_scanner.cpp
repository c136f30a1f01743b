/*
 * Turns the device lists of the nearby scanner into named hub candidates. start() subscribes
 * before it begins to browse, and each list then passes through onDevices(), which waits for the
 * trust store, matches fingerprint prefixes and publishes the hubs and the unpaired count. Those
 * waits can outlast the scanner, so the work carries a weak pointer to m_alive and stops once
 * dispose() has replaced it.
 */
#include "core/lan_hub_client/lan_hub_scanner.h"

#include "core/nearby/nearby_trust_store.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

namespace zd::sync {

LanHubScanner::LanHubScanner(QString ownFingerprintPrefix, NearbyTrustStore *trustStore, NearbyDnsSd *dnsSd)
    : m_trust(trustStore ? trustStore : &NearbyTrustStore::instance()),
      m_scanner(std::move(ownFingerprintPrefix), QStringLiteral("sync"), dnsSd) {}

LanHubScanner::~LanHubScanner() { dispose(); }

QCoro::Task<void> LanHubScanner::start() {
    if (!m_subscription) {
        std::weak_ptr<bool> alive = m_alive;
        m_subscription = m_scanner.devices().subscribe([this, alive](const QList<NearbyDevice> &devices) {
            if (alive.expired())
                return;
            // Each change starts a fresh resolution; the last to finish is what shows.
            [](LanHubScanner *self, std::weak_ptr<bool> life, QList<NearbyDevice> list) -> QCoro::Task<void> {
                // The coroutine gets what it needs as parameters, which live in its own frame.
                // Captures would vanish with the temporary lambda at the first suspension.
                QString failure;
                try {
                    QCoro::Task<void> resolving = self->onDevices(std::move(list));
                    co_await std::move(resolving);
                } catch (const std::exception &e) {
                    failure = errorMessage(e);
                }
                if (!failure.isNull() && !life.expired())
                    qWarning().noquote() << QStringLiteral("[LanHub] hub discovery resolve failed: ") + failure;
            }(this, alive, devices);
        });
    }
    QCoro::Task<void> starting = m_scanner.start();
    co_await std::move(starting);
}

QCoro::Task<void> LanHubScanner::onDevices(QList<NearbyDevice> devices) {
    std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<QList<TrustedDevice>> listing = m_trust->list();
    const QList<TrustedDevice> paired = co_await std::move(listing);
    // The object may have been disposed of during the wait, so no member is touched before this
    // check.
    if (alive.expired())
        co_return;
    // Newest pairing first: for a shared prefix the later one in the list, the older pairing, wins.
    QHash<QString, TrustedDevice> byPrefix;
    for (const TrustedDevice &device : paired)
        if (device.fingerprint.size() >= 16)
            byPrefix.insert(device.fingerprint.left(16), device);
    QList<LanHubCandidate> found;
    int unpaired = 0;
    for (const NearbyDevice &device : devices) {
        const auto it = byPrefix.constFind(device.fingerprint);
        if (it == byPrefix.constEnd()) {
            ++unpaired;
            continue;
        }
        found << LanHubCandidate{it->fingerprint, it->name.isEmpty() ? device.name : it->name, device.host, device.port};
    }
    // Hubs of equal name keep the order in which the scanner listed them.
    std::stable_sort(found.begin(), found.end(),
                     [](const LanHubCandidate &a, const LanHubCandidate &b) { return a.name < b.name; });
    m_hubs.set(found);
    m_unpaired.set(unpaired);
}

void LanHubScanner::dispose() {
    // Unsubscribing comes first, so the changes that follow start no new resolution.
    if (m_subscription) {
        m_scanner.devices().unsubscribe(*m_subscription);
        m_subscription.reset();
    }
    *m_alive = false;
    // Dropping the old flag expires the weak pointers held by running resolutions; they end at
    // their next check.
    m_alive = std::make_shared<bool>(false);
    m_scanner.dispose();
    m_hubs.dispose();
    m_unpaired.dispose();
}

} // namespace zd::sync
