/*
 * Holds the delivered occurrences in a map and mirrors that map to one JSON file. init sets the
 * folder, the encryption flag and the store getter before load fills the map, since load reads all
 * three. record changes the map first and then has save rewrite the whole file. Exceptions raised
 * while reading or writing end in a log line, so callers get no error from a failed load or save.
 */
#include "services/reminders/delivery_receipts.h"

#include "services/reminders/vault_text_file.h"
#include "services/vault/encrypted_repo.h"
#include "utils/clock.h"
#include "services/vault/store_slot.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>
#include <nlohmann/json.hpp>

namespace zd {

// Joins the three fields into the map key, so reminder r1 at 5000 with offset 10 gives
// "r1:5000:10". The offset takes part so that two alerts of one occurrence count as separate
// deliveries.
QString DeliveryKey::key() const {
    return reminderId + QLatin1Char(':') + QString::number(occurrenceStart) + QLatin1Char(':') +
           QString::number(alertOffset);
}

DeliveryReceiptStore &DeliveryReceiptStore::instance() {
    static DeliveryReceiptStore store;
    return store;
}

qint64 DeliveryReceiptStore::nowMs() const {
    return (m_clock ? m_clock : &Clock::system())->nowMs();
}

QString DeliveryReceiptStore::filePath() const {
    return QDir(m_vaultDir).filePath(fileName());
}

QCoro::Task<void> DeliveryReceiptStore::init(QString vaultDir, bool encrypted, std::function<EncryptedRepo *()> store) {
    m_vaultDir = vaultDir;
    m_encrypted = encrypted;
    m_store = std::move(store);
    m_receipts.clear();
    co_await load();
}

// Asks the getter again on each call, so no pointer is kept from one use to the next.
EncryptedRepo &DeliveryReceiptStore::store() const {
    return requireStore(m_store ? m_store() : nullptr);
}

void DeliveryReceiptStore::dispose() {
    m_vaultDir.clear();
    m_encrypted = false;
    m_store = {};
    m_receipts.clear();
}

QCoro::Task<void> DeliveryReceiptStore::load() {
    const QString path = filePath();
    if (!QFileInfo::exists(path))
        co_return;
    try {
        QString text = readVaultTextFile(path);
        if (m_encrypted) {
            const std::optional<QString> plain = co_await store().decryptWithMk(text);
            if (!plain) {
                qWarning().noquote() << "[DeliveryReceiptStore] Decrypt failed, treating as empty";
                m_receipts.clear();
                co_return;
            }
            text = *plain;
        }
        const std::optional<Json> json = parseJson(text);
        if (!json || !json->is_array())
            throw FormatError(QStringLiteral("not a JSON array"));
        // With now at 10,000,000,000 the cutoff is 7,408,000,000: a receipt stamped exactly then
        // is kept, one stamped a millisecond earlier is dropped.
        const qint64 cutoff = nowMs() - kKeepMs;
        QMap<QString, DeliveryReceipt> read;
        for (const Json &o : *json) {
            // One malformed entry rejects the whole file, because the throw ends in the handler
            // that empties the map.
            if (!o.is_object() || !o.contains("reminder_id") || !o["reminder_id"].is_string() ||
                !o.contains("occurrence_start") || !o["occurrence_start"].is_number() ||
                !o.contains("alert_offset") || !o["alert_offset"].is_number() || !o.contains("delivered_at") ||
                !o["delivered_at"].is_number())
                throw FormatError(QStringLiteral("a receipt lacks a field"));
            DeliveryReceipt r;
            r.key.reminderId = fromStd(o["reminder_id"].get<std::string>());
            r.key.occurrenceStart = o["occurrence_start"].get<qint64>();
            r.key.alertOffset = o["alert_offset"].get<int>();
            r.deliveredAtMs = o["delivered_at"].get<qint64>();
            if (r.deliveredAtMs < cutoff)
                continue;
            read.insert(r.key.key(), r);
        }
        m_receipts = read;
        qInfo().noquote() << "[DeliveryReceiptStore] Loaded " + QString::number(m_receipts.size()) +
                                 " receipts (cleaned entries older than 30 days)";
    } catch (const std::exception &e) {
        m_receipts.clear();
        qWarning().noquote() << "[DeliveryReceiptStore] Load error: " + errorMessage(e);
    }
}

QCoro::Task<void> DeliveryReceiptStore::record(DeliveryKey key) {
    DeliveryReceipt r;
    r.key = key;
    r.deliveredAtMs = nowMs();
    // The map is updated before the first suspension, so isDelivered answers true while the file
    // is still being written. Recording the same key again replaces its time stamp.
    m_receipts.insert(key.key(), r);
    co_await save();
}

QCoro::Task<void> DeliveryReceiptStore::save() {
    // After dispose the folder is empty and nothing is written.
    if (m_vaultDir.isEmpty())
        co_return;
    const QString path = filePath();
    try {
        Json arr = Json::array();
        for (const DeliveryReceipt &r : std::as_const(m_receipts)) {
            Json o = Json::object();
            o["reminder_id"] = toStd(r.key.reminderId);
            o["occurrence_start"] = r.key.occurrenceStart;
            o["alert_offset"] = r.key.alertOffset;
            o["delivered_at"] = r.deliveredAtMs;
            arr.push_back(std::move(o));
        }
        QString text = QString::fromStdString(arr.dump(2));
        // With no store open the error is raised here, before the write, so an encrypted vault's
        // receipts don't reach the disk as plain text.
        if (m_encrypted)
            text = co_await store().encryptWithMk(text);
        writeVaultTextFile(path, text.toUtf8());
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DeliveryReceiptStore] Save error: " + errorMessage(e);
    }
}

} // namespace zd
