#pragma once
// Which standalone reminder occurrences this device has delivered, so that none is shown
// twice: ".delivery_receipts.json" in the vault folder, sealed under the master key in an
// encrypted vault, written through a temporary sibling renamed over it. Receipts older than
// 30 days are dropped when the file is loaded. One store per process.
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <functional>

namespace zd {

class EncryptedRepo;

class Clock;

struct DeliveryKey {
    QString reminderId;
    qint64 occurrenceStart = 0;
    int alertOffset = 0;
    QString key() const;
    bool operator==(const DeliveryKey &) const = default;
};

struct DeliveryReceipt {
    DeliveryKey key;
    qint64 deliveredAtMs = 0;
};

class DeliveryReceiptStore {
public:
    static DeliveryReceiptStore &instance();
    static QString fileName() { return QStringLiteral(".delivery_receipts.json"); }
    static constexpr qint64 kKeepMs = 2'592'000'000; // 30 days

    // `store` gives the vault store whose master key seals the files, or null while none is open.
    QCoro::Task<void> init(QString vaultDir, bool encrypted, std::function<EncryptedRepo *()> store);
    bool isDelivered(const DeliveryKey &key) const { return m_receipts.contains(key.key()); }
    // Stores the receipt stamped now and saves the file; a failed save is logged.
    QCoro::Task<void> record(DeliveryKey key);
    void dispose();

    bool isOpen() const { return !m_vaultDir.isEmpty(); }
    int count() const { return int(m_receipts.size()); }
    void setClock(Clock *clock) { m_clock = clock; }

private:
    QString filePath() const;
    // Raises the store's "not initialized" state error while none is open.
    EncryptedRepo &store() const;
    QCoro::Task<void> load();
    QCoro::Task<void> save();
    qint64 nowMs() const;

    QString m_vaultDir;
    bool m_encrypted = false;
    std::function<EncryptedRepo *()> m_store;
    QMap<QString, DeliveryReceipt> m_receipts;
    Clock *m_clock = nullptr;
};

} // namespace zd
