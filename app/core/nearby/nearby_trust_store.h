#pragma once
// The devices this installation has paired with, in "nearby_trust.json" of the application
// support folder. Nearby transfer and the LAN hub admit only devices found here; a device's
// certificate verifies the challenge signatures it makes.
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace zd {

// One paired device; an immutable record, replaced whole when it changes.
struct TrustedDevice {
    QString fingerprint;    // the peer's full certificate fingerprint; the store's key
    QString certificatePem; // verifies the peer's challenge signatures
    QString name;           // "Unknown Device" when the peer gave none
    QString platform;       // "unknown" when the peer gave none
    QDateTime pairedAt;
    std::optional<QDateTime> lastSeenAt; // none until the peer has authenticated once

    // The record of a pairing that completed at `now`, with the name and platform the peer sent.
    static TrustedDevice paired(QString fingerprint, QString certificatePem, const std::optional<QString> &name,
                                const std::optional<QString> &platform, QDateTime now);

    TrustedDevice copyWith(QDateTime lastSeen) const;

    // The stored device object; none for an element without a usable fingerprint or
    // certificate. Raises FormatError for a name, platform or time of the wrong type.
    static std::optional<TrustedDevice> fromJson(const Json &object, const QDateTime &loadedAt);
    Json toJson() const;

    friend bool operator==(const TrustedDevice &, const TrustedDevice &) = default;
};

// Local date-time as stored: "yyyy-MM-ddTHH:mm:ss.zzz", no zone designator.
QString trustStoreTimeText(const QDateTime &time);

class NearbyTrustStore {
public:
    // A store over the given file (tests use a temporary folder).
    explicit NearbyTrustStore(QString filePath);

    // The process-wide store over defaultFilePath().
    static NearbyTrustStore &instance();
    // "nearby_trust.json" in the application support folder, which is created when missing.
    static QString defaultFilePath();
    const QString &filePath() const noexcept { return m_filePath; }

    QCoro::Task<std::optional<TrustedDevice>> find(QString fingerprint);
    // Every device, most recently paired first.
    QCoro::Task<QList<TrustedDevice>> list();
    // Stores the device, replacing an entry of the same fingerprint in its place, and writes
    // the file. A write failure is raised; the change stays in memory.
    QCoro::Task<void> add(TrustedDevice device);
    // Marks a stored device as seen now; an unknown fingerprint changes and writes nothing.
    QCoro::Task<void> touch(QString fingerprint);
    // Forgets a device; writes only when one was removed.
    QCoro::Task<void> remove(QString fingerprint);

private:
    void ensureLoaded();
    void persist();
    std::vector<TrustedDevice>::iterator locate(const QString &fingerprint);

    QString m_filePath;
    std::vector<TrustedDevice> m_devices; // insertion order, one per fingerprint
    bool m_loaded = false;
};

} // namespace zd
