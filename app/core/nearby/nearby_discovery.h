#pragma once
// Finding devices on the local network by DNS service discovery: a broadcast advertises this
// device's service, a scanner keeps a live list of the others'. Nearby transfer ("nearby")
// and the LAN hub ("sync") share one service type and are told apart by the TXT "st" word.
// The system's DNS-SD service is reached through NearbyDnsSd, which tests replace.
#include "core/nearby/nearby_transport.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

class Clock;

inline constexpr const char *kNearbyServiceType = "_daveruznotes._tcp";

using NearbyTxtRecord = QList<std::pair<QString, QString>>;

// One service as the DNS-SD system reports it.
struct NearbyServiceRecord {
    QString instanceName;
    QString type;
    QString domain;
    QString hostName;
    QStringList addresses; // resolved addresses, first preferred
    quint16 port = 0;
    NearbyTxtRecord txt;
    // Where the system saw it (its interface and protocol), needed to resolve it.
    int interfaceIndex = -1;
    int protocol = -1;

    std::optional<QString> txtValue(const QString &key) const;
};

struct NearbyAdvertisement {
    QString instanceName;
    QString type;
    quint16 port = 0;
    NearbyTxtRecord txt;
};

enum class NearbyDnsSdEventKind { found, resolved, updated, lost, other };
struct NearbyDnsSdEvent {
    NearbyDnsSdEventKind kind = NearbyDnsSdEventKind::other;
    NearbyServiceRecord service;
};

// A running browse; events arrive on the thread that started it.
class NearbyDnsSdBrowse {
public:
    virtual ~NearbyDnsSdBrowse() = default;
    // Raises ZdError when the system cannot browse.
    virtual void start(std::function<void(const NearbyDnsSdEvent &)> onEvent) = 0;
    // Asks for the service's address, port and TXT; the answer is a `resolved` event.
    virtual void resolve(const NearbyServiceRecord &service) = 0;
    virtual void stop() = 0;
};

// One advertisement. `onEvent` hears none once the system confirmed it, else the error.
class NearbyDnsSdAdvertiser {
public:
    virtual ~NearbyDnsSdAdvertiser() = default;
    virtual void start(const NearbyAdvertisement &advertisement,
                       std::function<void(const std::optional<QString> &error)> onEvent) = 0;
    virtual void stop() = 0;
};

class NearbyDnsSd {
public:
    virtual ~NearbyDnsSd() = default;
    virtual std::unique_ptr<NearbyDnsSdBrowse> createBrowse(const QString &type) = 0;
    virtual std::unique_ptr<NearbyDnsSdAdvertiser> createAdvertiser() = 0;

    // The system's DNS-SD (the Avahi daemon), unless a test put another in its place.
    static NearbyDnsSd &system();
    // Null puts the system's back.
    static void setForTesting(NearbyDnsSd *dnsSd);
};

// "Daveruz-" + fingerprint for "nearby"; "Daveruz-" + subtype + "-" + fingerprint otherwise.
QString nearbyInstanceName(const QString &subtype, const QString &fingerprint);
// v, nm, pf, fp, st in this order; each "key=value" entry shortened to at most 511 bytes.
NearbyTxtRecord nearbyTxtRecord(const QString &deviceName, const QString &platform, const QString &fingerprint,
                                const QString &subtype);

class NearbyBroadcast {
public:
    static constexpr qint64 kConfirmTimeoutMs = 10'000;
    explicit NearbyBroadcast(NearbyDnsSd *dnsSd = nullptr, Clock *clock = nullptr);
    ~NearbyBroadcast();

    // Completes once the system confirmed the advertisement (at most 10 s); raises its error
    // otherwise, leaving nothing advertised.
    QCoro::Task<void> start(QString deviceName, QString fingerprintPrefix, quint16 port,
                            QString subtype = QStringLiteral("nearby"));
    // Withdraws the advertisement; never fails.
    QCoro::Task<void> stop();
    bool isAdvertising() const noexcept { return bool(m_current); }
    const std::optional<NearbyAdvertisement> &current() const noexcept { return m_current; }

private:
    NearbyDnsSd *m_dnsSd;
    Clock *m_clock;
    std::optional<NearbyAdvertisement> m_current;
    std::unique_ptr<NearbyDnsSdAdvertiser> m_advertiser;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class NearbyScanner {
public:
    explicit NearbyScanner(QString ownFingerprintPrefix, QString subtype = QStringLiteral("nearby"),
                           NearbyDnsSd *dnsSd = nullptr);
    ~NearbyScanner();

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    // Ends the scanner for good: browsing stops, nothing is published again.
    void dispose();
    NearbyObservable<QList<NearbyDevice>> &devices() noexcept { return m_devices; }
    bool isBrowsing() const noexcept { return bool(m_browse); }

private:
    void onEvent(const NearbyDnsSdEvent &event);
    void upsert(const NearbyServiceRecord &service);
    void publish();
    void stopNow();

    QString m_ownFingerprint;
    QString m_subtype;
    NearbyDnsSd *m_dnsSd;
    NearbyObservable<QList<NearbyDevice>> m_devices;
    std::unique_ptr<NearbyDnsSdBrowse> m_browse;
    QList<std::pair<QString, NearbyDevice>> m_table; // instance name -> device, insertion order
    bool m_disposed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
