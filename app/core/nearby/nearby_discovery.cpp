/*
 * Advertises this device over DNS-SD and turns the events of a browse into a list of other
 * devices. Both halves reach the network through a NearbyDnsSd, either the one given at
 * construction or what NearbyDnsSd::system() returns when start() runs. The broadcast waits for a
 * confirmation, an error or a timeout. The scanner goes from a found event to a resolve request,
 * and from the resolved record through upsert() into m_table, which publish() copies out to
 * subscribers. The scanner's callback and the resumed broadcast start check m_alive before
 * touching their object, since it may be gone by then.
 */
#include "core/nearby/nearby_discovery.h"

#include "core/nearby/nearby_device_name.h"
#include "utils/clock.h"
#include "utils/lifetime.h"

#include <QDebug>

namespace zd {

// The Avahi daemon's DNS-SD (nearby_discovery_avahi.cpp).
NearbyDnsSd &avahiDnsSd();

namespace {

// Gives a reference to the pointer, so system() reads the same slot that setForTesting() writes.
// The pointer is not owned; a replacement must outlive its use.
NearbyDnsSd *&testDnsSd() {
    static NearbyDnsSd *dnsSd = nullptr;
    return dnsSd;
}

// "key=value" within 511 bytes of UTF-8, the value shortened one character at a time.
QString fittedValue(const QString &key, QString value) {
    // The limit counts the key and "=" too, so "nm" leaves 508 bytes for the name. A name of 200
    // three-byte characters (600 bytes) is cut to 169, as 3 + 507 fits and 3 + 510 does not.
    constexpr qsizetype kMaxEntryBytes = 511;
    while (!value.isEmpty() && (key + QLatin1Char('=') + value).toUtf8().size() > kMaxEntryBytes) {
        value.chop(1);
        if (!value.isEmpty() && value.back().isHighSurrogate())
            value.chop(1); // never half a character
    }
    return value;
}

} // namespace

// The first entry with the key wins. An empty value comes back as an empty string, which callers
// can tell from a missing key.
std::optional<QString> NearbyServiceRecord::txtValue(const QString &key) const {
    for (const auto &[k, v] : txt)
        if (k == key)
            return v;
    return std::nullopt;
}

NearbyDnsSd &NearbyDnsSd::system() {
    if (NearbyDnsSd *replaced = testDnsSd())
        return *replaced;
    return avahiDnsSd();
}

void NearbyDnsSd::setForTesting(NearbyDnsSd *dnsSd) { testDnsSd() = dnsSd; }

// Services of one type need distinct instance names, so a subtype other than "nearby" becomes part
// of the name: "sync" with "ab12" gives "Daveruz-sync-ab12".
QString nearbyInstanceName(const QString &subtype, const QString &fingerprint) {
    if (subtype == QLatin1String("nearby"))
        return QStringLiteral("Daveruz-") + fingerprint;
    return QStringLiteral("Daveruz-") + subtype + QLatin1Char('-') + fingerprint;
}

NearbyTxtRecord nearbyTxtRecord(const QString &deviceName, const QString &platform, const QString &fingerprint,
                                const QString &subtype) {
    NearbyTxtRecord txt;
    const std::pair<const char *, QString> entries[] = {
        {"v", QStringLiteral("1")}, {"nm", deviceName}, {"pf", platform}, {"fp", fingerprint}, {"st", subtype}};
    for (const auto &[key, value] : entries) {
        const QString k = QString::fromLatin1(key);
        txt.append({k, fittedValue(k, value)});
    }
    return txt;
}

// ------------------------------------------------------------------------------ broadcast

NearbyBroadcast::NearbyBroadcast(NearbyDnsSd *dnsSd, Clock *clock) : m_dnsSd(dnsSd), m_clock(clock) {}

// With m_alive cleared, a start() that is still waiting returns quietly when it resumes, without
// touching the members.
NearbyBroadcast::~NearbyBroadcast() {
    *m_alive = false;
    if (m_advertiser)
        m_advertiser->stop();
}

// m_current is set before the wait, so isAdvertising() is already true while the confirmation is
// pending, and a second start() in that time returns at once.
QCoro::Task<void> NearbyBroadcast::start(QString deviceName, QString fingerprintPrefix, quint16 port, QString subtype) {
    if (m_current)
        co_return;
    NearbyAdvertisement ad;
    ad.instanceName = nearbyInstanceName(subtype, fingerprintPrefix);
    ad.type = QString::fromLatin1(kNearbyServiceType);
    ad.port = port;
    ad.txt = nearbyTxtRecord(deviceName, QString::fromLatin1(kNearbyPlatformWord), fingerprintPrefix, subtype);
    m_current = ad;

    const std::weak_ptr<bool> alive = m_alive;
    Clock &time = m_clock ? *m_clock : Clock::system();
    // None: confirmed; text: the error that ended the wait.
    const NearbyOneShot<std::optional<QString>> outcome;
    std::optional<Clock::TimerId> timer;
    std::optional<QString> error;
    try {
        NearbyDnsSd &dnsSd = m_dnsSd ? *m_dnsSd : NearbyDnsSd::system();
        m_advertiser = dnsSd.createAdvertiser();
        m_advertiser->start(ad, [outcome](const std::optional<QString> &e) { outcome.give(e); });
        // A backend may answer from within its own start(); then there is nothing left to time.
        if (!outcome.given())
            timer = time.startTimer(kConfirmTimeoutMs, [outcome] {
                outcome.give(QStringLiteral("the advertisement was not confirmed within 10 seconds"));
            });
    } catch (const std::exception &e) {
        // A failure to create or start the advertiser is fed into the same outcome as a reported
        // error, so both share the clean-up below.
        outcome.give(errorMessage(e));
    }
    error = co_await outcome;
    if (!stillAlive(alive))
        co_return;
    if (timer)
        time.cancelTimer(*timer);
    if (!error)
        co_return;
    if (m_current && m_current->instanceName == ad.instanceName)
        m_current.reset();
    qWarning().noquote() << QStringLiteral("[NearbyDiscovery] broadcast start failed: ") + *error;
    // Moved out first, so m_advertiser is empty even if stopping throws. That second error is only
    // logged; the caller gets the one that ended the wait.
    if (std::unique_ptr<NearbyDnsSdAdvertiser> advertiser = std::move(m_advertiser)) {
        try {
            advertiser->stop();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyDiscovery] stopping a failed broadcast failed: ") + errorMessage(e);
        }
    }
    throw ZdError(*error);
}

QCoro::Task<void> NearbyBroadcast::stop() {
    const bool had = m_current.has_value();
    m_current.reset();
    std::unique_ptr<NearbyDnsSdAdvertiser> advertiser = std::move(m_advertiser);
    if (had && advertiser) {
        try {
            advertiser->stop();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyDiscovery] broadcast stop failed: ") + errorMessage(e);
        }
    }
    co_return;
}

// ------------------------------------------------------------------------------ scanner

NearbyScanner::NearbyScanner(QString ownFingerprintPrefix, QString subtype, NearbyDnsSd *dnsSd)
    : m_ownFingerprint(std::move(ownFingerprintPrefix)), m_subtype(std::move(subtype)), m_dnsSd(dnsSd) {}

// Subscribers hear nothing from here: the browse is stopped directly and the table is not
// published as empty, unlike in stopNow().
NearbyScanner::~NearbyScanner() {
    *m_alive = false;
    m_disposed = true;
    if (m_browse) {
        try {
            m_browse->stop();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyDiscovery] scan stop failed: ") + errorMessage(e);
        }
    }
}

QCoro::Task<void> NearbyScanner::start() {
    if (m_browse || m_disposed)
        co_return;
    try {
        NearbyDnsSd &dnsSd = m_dnsSd ? *m_dnsSd : NearbyDnsSd::system();
        m_browse = dnsSd.createBrowse(QString::fromLatin1(kNearbyServiceType));
        const std::weak_ptr<bool> alive = m_alive;
        m_browse->start([this, alive](const NearbyDnsSdEvent &event) {
            if (stillAlive(alive))
                onEvent(event);
        });
    } catch (const std::exception &e) {
        // Drops the half-started browse, so that isBrowsing() is false again and a later start()
        // can try anew.
        stopNow();
        qWarning().noquote() << QStringLiteral("[NearbyDiscovery] scan start failed: ") + errorMessage(e);
        throw;
    }
}

void NearbyScanner::onEvent(const NearbyDnsSdEvent &event) {
    // stopNow() empties m_browse before it stops the browse, so an event that still arrives is
    // ignored here.
    if (!m_browse)
        return;
    switch (event.kind) {
    case NearbyDnsSdEventKind::found:
        try {
            // A found event names the service but the address and TXT are still to be asked for;
            // the device is listed only when the resolved event comes.
            m_browse->resolve(event.service);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyDiscovery] resolve request failed: ") + errorMessage(e);
        }
        return;
    case NearbyDnsSdEventKind::resolved:
    case NearbyDnsSdEventKind::updated:
        upsert(event.service);
        return;
    case NearbyDnsSdEventKind::lost: {
        const auto before = m_table.size();
        m_table.removeIf([&](const auto &entry) { return entry.first == event.service.instanceName; });
        if (m_table.size() != before)
            publish();
        return;
    }
    case NearbyDnsSdEventKind::other:
        return;
    }
}

void NearbyScanner::upsert(const NearbyServiceRecord &service) {
    // A record without "st" compares unequal to any subtype and is skipped as well.
    if (service.txtValue(QStringLiteral("st")) != m_subtype)
        return;
    const std::optional<QString> fp = service.txtValue(QStringLiteral("fp"));
    if (!fp || fp->isEmpty() || *fp == m_ownFingerprint)
        return;
    const QString host = !service.addresses.isEmpty() ? service.addresses.first() : service.hostName;
    if (host.isEmpty())
        return;
    NearbyDevice device;
    device.name = service.txtValue(QStringLiteral("nm")).value_or(service.instanceName);
    device.platform = service.txtValue(QStringLiteral("pf")).value_or(QStringLiteral("unknown"));
    device.fingerprint = *fp;
    device.host = host;
    device.port = service.port;
    // A known instance name is overwritten in place, so a device that changes its address or name
    // keeps its position in the list.
    for (auto &entry : m_table)
        if (entry.first == service.instanceName) {
            entry.second = device;
            publish();
            return;
        }
    m_table.append({service.instanceName, device});
    publish();
}

void NearbyScanner::publish() {
    if (m_disposed)
        return;
    QList<NearbyDevice> list;
    list.reserve(m_table.size());
    for (const auto &entry : m_table)
        list.append(entry.second);
    m_devices.set(std::move(list));
}

void NearbyScanner::stopNow() {
    if (std::unique_ptr<NearbyDnsSdBrowse> browse = std::move(m_browse)) {
        try {
            browse->stop();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyDiscovery] scan stop failed: ") + errorMessage(e);
        }
    }
    m_table.clear();
    publish();
}

QCoro::Task<void> NearbyScanner::stop() {
    stopNow();
    co_return;
}

// m_disposed is set before stopNow(), so emptying the table does not send subscribers a last empty
// list, as an ordinary stop() does.
void NearbyScanner::dispose() {
    m_disposed = true;
    // Stopping here is synchronous with every backend, so it cannot outlive the scanner.
    stopNow();
    m_devices.dispose();
}

} // namespace zd
