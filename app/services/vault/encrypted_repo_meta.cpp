// Batched index metadata edits and the master-key boxes of small vault files.
#include "services/vault/encrypted_repo.h"

#include "l10n/localization_scope.h"
#include "services/vault/vault_crypto.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QtDebug>

namespace zd {

// The edits run in the map's key order and change the records in place, then one save covers the
// whole batch. Ids without a record are skipped; if no record is found, nothing is saved.
QCoro::Task<void> EncryptedRepo::batchUpdateMeta(QMap<QString, IndexRecordEdit> edits, bool preserveUpdatedMs) {
    requireUnlocked(&AppLocalizations::services_vault_locked_modifications_prohibited);
    if (edits.isEmpty())
        co_return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<std::pair<QString, IndexRecord>> before;
    for (auto it = edits.constBegin(); it != edits.constEnd(); ++it) {
        IndexRecord *r = findRecord(it.key());
        if (!r)
            continue;
        // This copy must be taken before the edit runs: it is what the catch below restores from.
        before.append({it.key(), *r});
        const qint64 updated = r->updated;
        it.value()(*r);
        // Set after the edit, so a value the edit itself wrote to updated does not survive.
        r->updated = preserveUpdatedMs ? updated : now;
    }
    if (before.isEmpty())
        co_return;
    try {
        co_await m_indexStore.saveIndex();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] batchUpdateMeta: the index save failed, records put back:"
                             << errorMessage(e);
        // Records are looked up again by id, since the index may have changed during the save.
        for (const auto &[id, record] : before)
            if (IndexRecord *r = findRecord(id))
                *r = record;
        throw;
    }
    if (preserveUpdatedMs)
        co_return;
    // Announced only after a good save; an exception from one receiver does not keep the remaining
    // ids from being announced.
    for (const auto &[id, record] : before) {
        try {
            emit indexMetaWritten(id);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] onUserIndexMetaWritten failed:" << errorMessage(e);
        }
    }
}

QCoro::Task<QString> EncryptedRepo::encryptWithMk(QString text) {
    requireUnlocked(&AppLocalizations::services_vault_not_unlocked);
    const QByteArray key = m_mk.bytes();
    co_return co_await encryptTextWithDek(key, text);
}

// Unlike encryptWithMk, a locked store is not an error here: it gives nullopt, as does a box that
// fails to open.
QCoro::Task<std::optional<QString>> EncryptedRepo::decryptWithMk(QString box) {
    if (!isUnlocked())
        co_return std::nullopt;
    const QByteArray key = m_mk.bytes();
    try {
        co_return co_await decryptTextWithDek(key, box);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] decryptWithMk: the box does not open:" << errorMessage(e);
    }
    co_return std::nullopt;
}

} // namespace zd
