/*
 * Keeps an open vault's records in step with its encrypted index file. bind supplies the paths,
 * loadIndex fills m_index, and changes are made in memory and reach the disk through saveIndex,
 * where overlapping saves are numbered and finish with the newest. Records that cannot wait for
 * that are held in a journal blob or a batch log, whose writes are queued and which are trimmed
 * once the index carries them. The other routines restore, drop or filter records, going by the
 * note files present and by whether the master key opens a record's wrap.
 */
#include "services/vault/vault_index_store.h"

#include "l10n/localization_scope.h"
#include "core/diagnostics/diagnostic_log.h"
#include "services/vault/index_text_reader.h"
#include "services/vault/vault_crypto.h"
#include "utils/detached_task.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <utility>
#include <QObject>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace zd {

namespace {
const QString kJournalKey = QStringLiteral("derived/pending_index_records");
}

VaultIndexStore::VaultIndexStore(QObject *context, const crypto::SecretKey &mk, const FileWriter &write, Host host)
    : m_context(context), m_mk(mk), m_fileWriter(write), m_host(std::move(host)) {}

// The timer is a child of m_context, which may outlive this store, and its handler uses this
// store, so it has to go here.
VaultIndexStore::~VaultIndexStore() {
    delete m_indexSaveTimer;
}

void VaultIndexStore::bind(const QString &indexPath, const QString &notesDir, const QString &trashDir) {
    m_indexEnc = indexPath;
    m_notesDir = notesDir;
    m_trashDir = trashDir;
}

// Takes a member function instead of a text, so the message is looked up in the current language
// only when the error is raised.
void VaultIndexStore::requireUnlocked(QString (AppLocalizations::*message)() const) const {
    if (m_mk.isNull())
        throw StateError((S::current().*message)());
}

QString VaultIndexStore::primaryJsonPath(const QString &noteId) const {
    return QDir(m_notesDir).filePath(noteId + QStringLiteral(".json.enc"));
}

// ---------------------------------------------------------------- the index file

bool VaultIndexStore::vaultHadEncryptedIndex() const {
    if (QFileInfo::exists(m_host.vaultDekSealedPath()))
        return true;
    // One snapshot that looks like a box is enough. A snapshot that cannot be opened proves
    // nothing, and the search goes on.
    QDirIterator it(m_host.snapshotsDir(), QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && crypto::looksLikeBox(f.readAll()))
            return true;
    }
    return false;
}

// A wrong key and a damaged box both give none, and only the damage is logged. loadIndex therefore
// reports either as an incorrect master key, and snapshot recovery passes on to the next file.
std::optional<QByteArray> VaultIndexStore::decryptIndexFile(const QByteArray &fileBytes, const QByteArray &key) const {
    try {
        return crypto::openBox(key, fileBytes);
    } catch (const crypto::AuthenticationError &) {
        return std::nullopt; // the key does not open it
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultIndexStore] decryptIndexFile: damaged index box:" << e.what();
        return std::nullopt;
    }
}

void VaultIndexStore::adoptIndexJson(const Json &root) {
    const qsizetype kept = m_index.adopt(root);
    // The reminder watch starts again from the adopted records, kept inserts included, marked with
    // the current save generation. It has to follow the adoption, which may replace the whole
    // list.
    m_reminderWatch.reset(IndexReminderWatch::take(m_index.records()), m_indexSaveGeneration);
    saveKeptInserts(kept);
}

void VaultIndexStore::adoptIndexRecords(QList<IndexRecord> records) {
    const qsizetype kept = m_index.adoptRecords(std::move(records));
    m_reminderWatch.reset(IndexReminderWatch::take(m_index.records()), m_indexSaveGeneration);
    saveKeptInserts(kept);
}

void VaultIndexStore::reportReminderChanges(const QList<IndexReminderChange> &changes) {
    if (changes.isEmpty() || !m_host.reminderFieldsWritten)
        return;
    try {
        m_host.reminderFieldsWritten(changes);
    } catch (const std::exception &e) {
        // The index is written; only the timers of these reminders wait for the next resync.
        qWarning().noquote() << "[VaultIndexStore] reminder fields listener failed:" << errorMessage(e);
    }
}

void VaultIndexStore::saveKeptInserts(qsizetype kept) {
    if (kept > 0) {
        qWarning().noquote() << "[VaultIndexStore] adoptIndexJson: kept" << kept << "pending insert(s) missing from the loaded index";
        // Queued so that the save starts from the event loop and not inside the load that is still
        // running.
        QMetaObject::invokeMethod(m_context, [this] { runDetachedTask(saveIndex(), QStringLiteral("[VaultIndexStore] adoptIndexJson: scheduled index save")); },
                                  Qt::QueuedConnection);
    }
}

QCoro::Task<void> VaultIndexStore::loadIndex() {
    const QByteArray bytes = vaultio::readAll(m_indexEnc);
    if (crypto::looksLikeBox(bytes)) {
        requireUnlocked(&AppLocalizations::services_vault_not_unlocked);
        const auto plain = decryptIndexFile(bytes, m_mk.bytes());
        if (!plain) {
            dropKey();
            throw StateError(S::current().services_master_key_incorrect());
        }
        // The direct reader is tried first. When it gives no records, the general JSON parser
        // takes over and decides whether the text is an index at all.
        if (auto records = readPlainIndexRecords(*plain)) {
            adoptIndexRecords(std::move(*records));
            co_return;
        }
        const auto root = parseJson(*plain);
        if (!root || !root->is_object())
            throw FormatError(QStringLiteral("index.json.enc does not hold a JSON object"));
        adoptIndexJson(*root);
        co_return;
    }
    // The plain forms below are accepted only where neither a sealed key file nor an encrypted
    // snapshot shows that this vault's index was encrypted before.
    if (vaultHadEncryptedIndex())
        throw FormatError(QStringLiteral(
            "index.json.enc is not encrypted, but this vault's index was encrypted before; refusing to load it"));
    std::optional<Json> root = parseJson(bytes);
    // The second plain form is the JSON in base64. It is trimmed first because strict decoding
    // would reject a line end after it.
    if (!root)
        if (auto decoded = QByteArray::fromBase64Encoding(bytes.trimmed(), QByteArray::AbortOnBase64DecodingErrors))
            root = parseJson(*decoded);
    if (!root || !root->is_object())
        throw FormatError(QStringLiteral("index.json.enc is neither a cipher box nor an index"));
    adoptIndexJson(*root);
}

void VaultIndexStore::scheduleIndexSave() {
    if (!m_indexSaveTimer) {
        m_indexSaveTimer = new QTimer(m_context);
        m_indexSaveTimer->setSingleShot(true);
        QObject::connect(m_indexSaveTimer, &QTimer::timeout, m_context, [this] {
            // The vault may have been locked since the timer was started, and saveIndex would then
            // raise.
            if (isUnlocked())
                runDetachedTask(saveIndex(), QStringLiteral("[VaultIndexStore] coalesced index save"));
        });
    }
    // A running timer is not restarted: a stream of changes is saved kIndexSaveCoalesceMs after
    // the first of them instead of being put off by each one.
    if (!m_indexSaveTimer->isActive())
        m_indexSaveTimer->start(kIndexSaveCoalesceMs);
}

bool VaultIndexStore::indexSaveScheduled() const {
    return m_indexSaveTimer && m_indexSaveTimer->isActive();
}

QCoro::Task<void> VaultIndexStore::flushScheduledIndexSave() {
    if (indexSaveScheduled())
        co_await saveIndex();
}

QCoro::Task<void> VaultIndexStore::settleIndexSaves() {
    qint64 gen = m_indexSaveGeneration;
    // Another save can start during the wait, so the newest number is read again: when 4 starts
    // while 3 is awaited, the loop goes round once more.
    while (m_indexSavesDone.reached() < gen) {
        co_await m_indexSavesDone.until(gen);
        gen = m_indexSaveGeneration;
    }
    // A save that is only scheduled, or a newest save that failed, leads to one more attempt,
    // whose error reaches the caller. The test for gen above 0 leaves out a store that has not
    // saved yet.
    const bool lastFailed = gen > 0 && m_lastIndexSaveErrorGen >= gen;
    if (indexSaveScheduled() || lastFailed)
        co_await saveIndex();
}

// Writes the records as they stand at the call. Of several overlapping saves only the newest
// normally writes; an older one that finds itself overtaken after encrypting waits for it and
// shares its outcome. After the index file come the reminder report and the trimming of the batch
// log and the journal.
QCoro::Task<void> VaultIndexStore::saveIndex() {
    requireUnlocked(&AppLocalizations::services_vault_not_unlocked);
    if (m_indexSaveTimer)
        m_indexSaveTimer->stop(); // this save carries what the scheduled one would have
    // From here to the encryption nothing suspends, so the number, the id lists, the text and the
    // reminder fields all describe the same state of the index. An await put in between would
    // break that.
    const qint64 gen = ++m_indexSaveGeneration;
    const QSet<QString> startIds = m_index.pendingInsertIds();
    const QStringList journalIds = m_index.journalledRecordIds();
    QStringList batchIds;
    if (m_batchJournal)
        for (auto it = m_batchJournal->begin(); it != m_batchJournal->end(); ++it)
            if (findRecord(fromStd(it.key())))
                batchIds.append(fromStd(it.key()));
    const QByteArray plain = m_index.serialize();
    IndexReminderWatch::Snapshot reminderFields = IndexReminderWatch::take(m_index.records());

    try {
        const QString box = co_await encryptWithDek(m_mk.bytes(), plain);
        // A newer save began during the encryption. Writing this older text could put it over the
        // newer one.
        if (gen != m_indexSaveGeneration) {
            // A newer save carries this one's records too; complete with it.
            co_await m_indexSavesDone.until(gen);
            // The newer save failed, so these records are not on disk either. The handler below
            // passes this error on without marking anything, as gen is no longer the newest.
            if (m_lastIndexSaveErrorGen >= gen)
                throw StateError(m_lastIndexSaveError);
            co_return;
        }
        // The note files the index names reach the disk first, folder entries included.
        flushHeldFolderSyncs();
        // Runs before the write, while the index path still holds the file of an earlier save.
        vaultio::snapshotIndex(m_indexEnc, m_host.snapshotsDir(), m_fileWriter);
        co_await sealMkIfChanged();
        co_await writeText(m_indexEnc, box);
        ++m_indexWritesDone;
        // Only the ids pending at the start are cleared. A record inserted during the awaits is
        // not in the written text and must stay pending, or a reload would lose it.
        for (const QString &id : startIds)
            m_index.pendingInsertIds().remove(id);
    } catch (const std::exception &e) {
        // Only the newest save records the error and marks its number as reached. It must do so on
        // failure too, since overtaken saves and settleIndexSaves wait for that number and would
        // otherwise never go on.
        if (gen == m_indexSaveGeneration) {
            m_lastIndexSaveError = QString::fromUtf8(e.what());
            m_lastIndexSaveErrorGen = gen;
            m_indexSavesDone.reach(gen);
        }
        throw;
    }
    // Waiters are released as soon as the file is written. The trimming below is only tidying: a
    // stop before it leaves records both in the index and in the journal, and recovery drops such
    // duplicates.
    m_indexSavesDone.reach(gen);
    reportReminderChanges(m_reminderWatch.advance(std::move(reminderFields), gen));
    if (!batchIds.isEmpty())
        co_await dropFromBatchJournal(batchIds);

    if (!journalIds.isEmpty() && m_index.journalLoaded()) {
        m_index.dropFromJournal(journalIds);
        // A failed trim is logged and does not fail the save, because the index already holds
        // these records.
        try {
            co_await writeDeferredIndexJournal();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultIndexStore] saveIndex: deferred index journal trim failed:" << e.what();
        }
    }
}

// Changes memory only, so the caller has to save or journal the record. The pending id carries it
// through a reload until a save has written it; the unsynced id carries it through a sync merge
// that lacks it.
void VaultIndexStore::insertIndexRecord(const IndexRecord &record) {
    m_index.pendingInsertIds().insert(record.id);
    m_index.unsyncedInsertIds().insert(record.id);
    m_index.prepend(record);
}

void VaultIndexStore::withdrawIndexRecords(const QSet<QString> &noteIds) {
    m_index.records().removeIf([&](const IndexRecord &r) { return noteIds.contains(r.id); });
    // The ids must leave both sets as well; otherwise a later record with the same id would be
    // taken for a local insert. Nothing is saved here.
    for (const QString &id : noteIds) {
        m_index.pendingInsertIds().remove(id);
        m_index.unsyncedInsertIds().remove(id);
    }
}

QCoro::Task<IndexRecord> VaultIndexStore::getRecord(QString noteId) {
    // Read through the const lookup: a records list shared with a caller's copy (the library
    // listing it) is not copied whole to hand out one record.
    if (const IndexRecord *r = std::as_const(m_index).find(noteId))
        co_return IndexRecord(*r); // a copy: returning the lvalue would move it out of the index
    // A miss reads the index file again before giving up. That replaces the whole list, so
    // pointers into it must not be held across this call.
    if (isUnlocked() && QFileInfo::exists(m_indexEnc))
        co_await loadIndex();
    if (const IndexRecord *r = std::as_const(m_index).find(noteId))
        co_return IndexRecord(*r); // a copy: returning the lvalue would move it out of the index
    qDebug().noquote() << "[VaultIndexStore] getRecord: index has no record for" << noteId;
    throw StateError(QStringLiteral("Index missing record for id=") + noteId);
}

QCoro::Task<bool> VaultIndexStore::hasIndexRecord(QString noteId) {
    try {
        (void)co_await getRecord(noteId);
        // Any StateError counts as no record, including one raised by the reload in getRecord.
        co_return true;
    } catch (const StateError &) {
        co_return false;
    }
}

QCoro::Task<bool> VaultIndexStore::hasMkWrap(QString noteId) {
    const bool has = co_await hasIndexRecord(noteId);
    if (!has)
        co_return false;
    co_return findRecord(noteId)->mkWrap.has_value();
}

QCoro::Task<bool> VaultIndexStore::hasNotePassword(QString noteId) {
    const IndexRecord r = co_await getRecord(noteId);
    co_return r.np.has_value();
}

std::optional<QString> VaultIndexStore::getNpHint(const QString &noteId) const {
    // Reads the records in memory only, without the reload getRecord does. An empty hint and an
    // unknown note both give none.
    for (const IndexRecord &record : m_index.records())
        if (record.id == noteId)
            return record.npHint.isEmpty() ? std::nullopt : std::optional<QString>(record.npHint);
    return std::nullopt;
}

QCoro::Task<void> VaultIndexStore::clearNotePassword(QString noteId) {
    (void)co_await getRecord(noteId);
    // getRecord hands out a copy and may have reloaded the list, so the record to change is looked
    // up only now.
    IndexRecord *r = findRecord(noteId);
    if (!r)
        throw StateError(QStringLiteral("Index missing record for id=") + noteId);
    // The wrap, its flag and the hint go together: serialize derives the flag from the wrap, but
    // nothing there would clear the hint.
    r->np.reset();
    r->hasNp = false;
    r->npHint.clear();
    r->updated = QDateTime::currentMSecsSinceEpoch();
    co_await saveIndex();
}

// ---------------------------------------------------------------- deferred index journal

QCoro::Task<Json> VaultIndexStore::loadDeferredIndexJournal() {
    if (m_index.journalLoaded())
        co_return m_index.journal();
    std::optional<QByteArray> bytes;
    try {
        // A blob that cannot be read is logged and replaced by an empty journal, which then counts
        // as loaded and is not read again until forgetJournal.
        bytes = co_await readVaultBlob(kJournalKey);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultIndexStore] loadDeferredIndexJournal failed:" << e.what();
        bytes.reset();
    }
    try {
        m_index.adoptJournal(bytes);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultIndexStore] loadDeferredIndexJournal failed:" << e.what();
        m_index.adoptJournal(std::nullopt);
    }
    // The records of a batch whose journal or index write did not come (the process was
    // killed) join the journal's.
    QList<QByteArray> batch;
    try {
        batch = co_await m_host.readVaultLog(batchJournalBlobKey());
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultIndexStore] reading the batch log failed:" << e.what();
    }
    if (!batch.isEmpty()) {
        QList<IndexRecord> records;
        const Json journal = m_index.journal();
        if (!m_batchJournal)
            m_batchJournal = std::make_shared<Json>(Json::object());
        for (const QByteArray &entry : std::as_const(batch)) {
            // Each entry is read on its own, so a damaged one costs only that record.
            try {
                const auto j = parseJson(entry);
                if (!j || !j->is_object())
                    throw FormatError(QStringLiteral("not a record"));
                IndexRecord r = IndexRecord::fromJson(*j);
                const std::string id = toStd(r.id);
                (*m_batchJournal)[id] = *j;
                // The journal's record wins over one from the log. Among several log entries of
                // one note the last wins, because journalRecords keeps the later of two.
                if (!journal.contains(id))
                    records.append(std::move(r));
            } catch (const std::exception &e) {
                qWarning().noquote() << "[VaultIndexStore] a batch log record is left out:" << e.what();
            }
        }
        // This changes the journal in memory only; the blob gets these records with the next
        // writeDeferredIndexJournal.
        m_index.journalRecords(records);
    }
    co_return m_index.journal();
}

QCoro::Task<void> VaultIndexStore::writeDeferredIndexJournal() {
    // Writes run one at a time in order of their numbers: the third waits until the second has
    // marked its number as reached, whether that one succeeded or failed.
    const qint64 seq = ++m_journalWriteSeq;
    co_await m_journalWritesDone.until(seq - 1);
    try {
        requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
        // The bytes are taken after the wait, so they include what was journalled meanwhile and an
        // older state never follows a newer one.
        const QByteArray bytes = m_index.journalBytes();
        QStringList carried;
        if (m_batchJournal && m_index.journalLoaded()) {
            const Json journal = m_index.journal();
            // Batch records that this blob carries no longer need the log. They are noted now but
            // dropped only after the write, so each is on disk in at least one place.
            for (auto it = m_batchJournal->begin(); it != m_batchJournal->end(); ++it)
                if (journal.contains(it.key()))
                    carried.append(fromStd(it.key()));
        }
        flushHeldFolderSyncs(); // the notes of the journalled records first
        co_await writeVaultBlob(kJournalKey, bytes);
        m_journalWritesDone.reach(seq);
        if (!carried.isEmpty())
            co_await dropFromBatchJournal(carried);
    } catch (...) {
        // A failed write must mark its number too, or the writes behind it would wait for good.
        // The test covers an error that comes after the number was already reached.
        if (m_journalWritesDone.reached() < seq)
            m_journalWritesDone.reach(seq);
        throw;
    }
}

QCoro::Task<void> VaultIndexStore::journalBatchRecord(QString noteId) {
    const IndexRecord *r = findRecord(noteId);
    if (!r)
        co_return;
    // Passes a copy, because the index may change while the log is being written.
    co_await journalBatchRecord(IndexRecord(*r));
}

QCoro::Task<void> VaultIndexStore::journalBatchRecord(IndexRecord r) {
    // This object mirrors the batch log by note id. The record enters it before the append is
    // queued, so a trim queued later writes it back instead of losing it.
    if (!m_batchJournal)
        m_batchJournal = std::make_shared<Json>(Json::object());
    Json record = r.toJson();
    (*m_batchJournal)[toStd(r.id)] = record;
    const QByteArray entry = dumpJson(record);
    // The entry is captured by value because the append may have to wait its turn, and the key is
    // checked only when that turn comes.
    std::function<QCoro::Task<void>()> append = [this, entry]() -> QCoro::Task<void> {
        requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
        co_await m_host.appendVaultLogEntry(batchJournalBlobKey(), entry);
    };
    co_await changeBatchLog(std::move(append));
}

QCoro::Task<void> VaultIndexStore::changeBatchLog(std::function<QCoro::Task<void>()> change) {
    // Appends and rewrites of the log share one queue, which works like the journal's. The number
    // is reached on success and on failure alike.
    const qint64 seq = ++m_batchWriteSeq;
    co_await m_batchWritesDone.until(seq - 1);
    try {
        // The closure is a parameter of this coroutine and so lives until the change is done. The
        // coroutine it starts reads its captures from that closure.
        QCoro::Task<void> changing = change();
        co_await changing;
    } catch (...) {
        m_batchWritesDone.reach(seq);
        throw;
    }
    m_batchWritesDone.reach(seq);
}

QCoro::Task<void> VaultIndexStore::dropFromBatchJournal(QStringList ids) {
    if (!m_batchJournal || ids.isEmpty())
        co_return;
    for (const QString &id : ids)
        m_batchJournal->erase(toStd(id));
    // Nothing suspends between changing the mirror and taking a number in changeBatchLog. Queued
    // log writes therefore follow the order of the changes in memory, and this list may be built
    // before the wait.
    QList<QByteArray> rest;
    for (auto it = m_batchJournal->begin(); it != m_batchJournal->end(); ++it)
        rest.append(dumpJson(it.value()));
    try {
        std::function<QCoro::Task<void>()> replace = [this, rest]() -> QCoro::Task<void> {
            // An empty log is deleted instead of written, which needs no key and so also works
            // once the vault is locked.
            if (rest.isEmpty()) {
                if (!m_host.removeVaultLog(batchJournalBlobKey()))
                    throw IoError(QStringLiteral("Cannot remove the batch log"));
                co_return;
            }
            requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
            co_await m_host.replaceVaultLog(batchJournalBlobKey(), rest);
        };
        co_await changeBatchLog(std::move(replace));
    } catch (const std::exception &e) {
        // The change in memory stands. Entries left in the file join the journal again at the next
        // load, where recovery drops those the index already has.
        qWarning().noquote() << "[VaultIndexStore] trimming the batch log failed:" << e.what();
    }
}

QCoro::Task<void> VaultIndexStore::journalDeferredIndexRecord(QString noteId) {
    const IndexRecord *r = findRecord(noteId);
    if (!r)
        co_return;
    QList<IndexRecord> one;
    one.append(*r);
    co_await journalDeferredIndexRecords(one);
}

QCoro::Task<void> VaultIndexStore::journalDeferredIndexRecords(QList<IndexRecord> records) {
    if (records.isEmpty())
        co_return;
    // The stored journal has to be loaded first: the write below replaces the whole blob and would
    // otherwise keep only the new records.
    if (!m_index.journalLoaded())
        (void)co_await loadDeferredIndexJournal(); // answers a copy: taken only to load it
    m_index.journalRecords(records);
    co_await writeDeferredIndexJournal();
}

QCoro::Task<void> VaultIndexStore::recoverDeferredIndexRecords() {
    // Forces a fresh read of the blob and the batch log instead of reusing the journal in memory.
    m_index.forgetJournal();
    const Json journal = co_await loadDeferredIndexJournal();
    if (journal.empty() || m_mk.isNull())
        co_return;
    QSet<QString> present;
    for (const auto &r : std::as_const(m_index.records()))
        present.insert(r.id);
    QStringList dropped;
    int restored = 0;
    for (auto it = journal.begin(); it != journal.end(); ++it) {
        const QString id = fromStd(it.key());
        // A new note's first file is its stored document or, made with a text, the older
        // plain-text body.
        const bool fileThere = QFileInfo::exists(primaryJsonPath(id)) ||
                               QFileInfo::exists(QDir(m_notesDir).filePath(id + QStringLiteral(".md.enc")));
        // A record already in the index needs no recovery, and one without a note file has nothing
        // to describe; both leave the journal.
        if (present.contains(id) || !fileThere) {
            dropped.append(id);
            continue;
        }
        try {
            const IndexRecord r = IndexRecord::fromJson(it.value());
            // A record without a wrap, or with one the current key does not open, raises here and
            // is dropped from the journal like an unreadable one.
            if (!r.mkWrap)
                throw StateError(QStringLiteral("no mk wrap"));
            (void)unwrapDekNow(m_mk.bytes(), *r.mkWrap);
            // Entered as a local insert with both ids set, as insertIndexRecord does, so a reload
            // or a sync merge before the next save keeps it.
            m_index.records().prepend(r);
            m_index.pendingInsertIds().insert(r.id);
            m_index.unsyncedInsertIds().insert(r.id);
            present.insert(r.id);
            ++restored;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultIndexStore] recoverDeferredIndexRecords: drop " + id + " (" + QString::fromUtf8(e.what()) + ")";
            dropped.append(id);
        }
    }
    m_index.dropFromJournal(dropped);
    co_await dropFromBatchJournal(dropped); // the restored ones go with the index save below
    // Restored records stay in the journal until saveIndex has written them. That save also writes
    // the trimmed journal, so a separate write is needed only when nothing was restored.
    if (restored > 0) {
        qWarning().noquote() << QStringLiteral("[VaultIndexStore] recoverDeferredIndexRecords: recovered %1 record(s) from the journal").arg(restored);
        try {
            co_await saveIndex();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultIndexStore] recoverDeferredIndexRecords: saving the index failed:" << e.what();
        }
    } else if (!dropped.isEmpty()) {
        try {
            co_await writeDeferredIndexJournal();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultIndexStore] recoverDeferredIndexRecords: trimming the journal failed:" << e.what();
        }
    }
}

// ---------------------------------------------------------------- removed records

QCoro::Task<void> VaultIndexStore::rememberRemovedRecords(QList<IndexRecord> removed) {
    if (removed.isEmpty() || m_mk.isNull())
        co_return;
    Json kept = Json::object();
    // The stored records are read and added to, so earlier removals stay restorable; a note
    // removed again replaces its old entry. Callers do this before they take records out of the
    // index, so a failure here leaves the index as it was.
    const auto stored = co_await readVaultBlob(removedRecordsBlobKey());
    if (stored)
        if (auto j = parseJson(*stored); j && j->is_object())
            kept = *j;
    for (const auto &r : removed)
        kept[toStd(r.id)] = r.toJson();
    co_await writeVaultBlob(removedRecordsBlobKey(), dumpJson(kept));
}

QCoro::Task<qint64> VaultIndexStore::restoreRemovedRecords() {
    if (m_mk.isNull())
        co_return 0;
    const auto bytes = co_await readVaultBlob(removedRecordsBlobKey());
    if (!bytes)
        co_return 0;
    auto kept = parseJson(*bytes);
    if (!kept || !kept->is_object())
        co_return 0;
    if (kept->empty())
        co_return 0;
    // Only the kept ids are looked for among the records: a large vault pays one lookup per
    // record in a set of the few kept ones, not a set of all its ids built at every open.
    QSet<QString> keptIds;
    for (auto it = kept->begin(); it != kept->end(); ++it)
        keptIds.insert(fromStd(it.key()));
    QSet<QString> present;
    for (const auto &r : std::as_const(m_index.records()))
        if (keptIds.contains(r.id))
            present.insert(r.id);
    QList<std::string> restoredKeys;
    for (auto it = kept->begin(); it != kept->end(); ++it) {
        const QString id = fromStd(it.key());
        if (present.contains(id)) {
            restoredKeys.append(it.key()); // back in the index by other means
            continue;
        }
        const QDir notes(m_notesDir), trash(m_trashDir);
        const bool fileBack = QFileInfo::exists(notes.filePath(id + QStringLiteral(".json.enc"))) ||
                              QFileInfo::exists(notes.filePath(id + QStringLiteral(".md.enc"))) ||
                              QFileInfo::exists(trash.filePath(id + QStringLiteral(".json.enc")));
        // Without a note file the record stays in the blob, so a later call can restore it once
        // the file is back.
        if (!fileBack)
            continue;
        try {
            const IndexRecord r = IndexRecord::fromJson(it.value());
            // A record whose wrap is missing or does not open is not restored, but it also stays
            // in the blob.
            if (!r.mkWrap)
                continue;
            (void)unwrapDekNow(m_mk.bytes(), *r.mkWrap);
            m_index.records().prepend(r);
            m_index.pendingInsertIds().insert(r.id);
            m_index.unsyncedInsertIds().insert(r.id);
            present.insert(id);
            restoredKeys.append(it.key());
            qWarning().noquote() << "[VaultIndexStore] restoreRemovedRecords: restored removed index record " + id + " (its note file is back)";
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultIndexStore] restoreRemovedRecords: removed record " + id + " not restorable: " + QString::fromUtf8(e.what());
        }
    }
    if (restoredKeys.isEmpty())
        co_return 0;
    // The count covers records found in the index already as well as those put back just now. They
    // are erased only here, because erasing during the walk above would invalidate its iterator.
    qint64 count = 0;
    for (const auto &k : restoredKeys) {
        kept->erase(k);
        ++count;
    }
    // The index is saved before the blob shrinks. A stop between the two leaves a record in both,
    // and the next call finds it present and removes it from the blob.
    co_await saveIndex();
    co_await writeVaultBlob(removedRecordsBlobKey(), dumpJson(*kept));
    co_return count;
}

// ---------------------------------------------------------------- orphans

QCoro::Task<qint64> VaultIndexStore::pruneOrphanedRecords() {
    if (m_mk.isNull())
        co_return 0;
    const QDir notes(m_notesDir);
    QStringList orphans;
    qint64 examined = 0;
    for (const auto &r : std::as_const(m_index.records())) {
        // A trashed note's file is looked for in the trash folder elsewhere, so its absence from
        // the notes folder says nothing.
        if (r.trashed)
            continue;
        ++examined;
        if (QFileInfo::exists(notes.filePath(r.id + QStringLiteral(".json.enc"))) ||
            QFileInfo::exists(notes.filePath(r.id + QStringLiteral(".md.enc"))) ||
            QFileInfo::exists(notes.filePath(r.id + QStringLiteral(".md"))))
            continue;
        orphans.append(r.id);
    }
    const qint64 o = orphans.size();
    if (o == 0)
        co_return 0;
    const double ratio = static_cast<double>(o) / static_cast<double>(examined);
    // Losing every examined record, or at least 4 that make up half or more, looks like a folder
    // that cannot be seen properly. 4 of 8 stops, 4 of 9 goes on, 3 of 5 goes on, and 1 of 1
    // stops.
    if (o == examined || (o >= 4 && ratio >= 0.5)) {
        qWarning().noquote() << QStringLiteral("[VaultIndexStore] pruneOrphanedRecords ABORTED: %1/%2 records appear orphaned "
                                             "(ratio %3); treating as transient filesystem-view false-negative — "
                                             "index left intact. notesDir=%4")
                                  .arg(o)
                                  .arg(examined)
                                  .arg(ratio, 0, 'f', 2)
                                  .arg(m_notesDir);
        co_return 0;
    }
    qWarning().noquote() << "[VaultIndexStore] pruneOrphanedRecords removing " + QString::number(o) +
                              " orphan(s): " + orphans.join(QStringLiteral(", "));
    QList<IndexRecord> removed;
    QList<IndexRecord> rest;
    for (const auto &r : std::as_const(m_index.records()))
        (orphans.contains(r.id) ? removed : rest).append(r);
    // The records are kept before the index loses them, so restoreRemovedRecords can bring one
    // back when its file reappears.
    co_await rememberRemovedRecords(removed);
    m_index.records() = rest;
    co_await saveIndex();
    co_return o;
}

QString VaultIndexStore::setAsideDir() const {
    return QDir(QFileInfo(m_indexEnc).absolutePath()).filePath(QStringLiteral("set_aside_notes"));
}

qint64 VaultIndexStore::reclaimSetAsideNoteFiles() {
    const QDir aside(setAsideDir());
    if (!aside.exists())
        return 0;
    const QDir notes(m_notesDir);
    qint64 back = 0;
    for (const QString &name : aside.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        for (const QString &suffix : {QStringLiteral(".json.enc"), QStringLiteral(".md.enc")}) {
            // A name that is nothing but the suffix has no id. A copy that got a number at its end
            // when set aside matches neither suffix and stays where it is.
            if (!name.endsWith(suffix) || name.size() == suffix.size())
                continue;
            const QString id = name.left(name.size() - suffix.size());
            const IndexRecord *r = std::as_const(m_index).find(id);
            // Moved back only when a record names the note and no file of that name is in the
            // notes folder, so a present file is not replaced.
            if (!r || QFileInfo::exists(notes.filePath(name)))
                break;
            if (QFile::rename(aside.filePath(name), notes.filePath(name))) {
                ++back;
                DiagnosticLog::instance().record(
                    QStringLiteral("[VaultIndexStore] the set-aside note file %1 is named by a record again; moved back").arg(name));
            } else {
                DiagnosticLog::instance().record(
                    QStringLiteral("[VaultIndexStore] the set-aside note file %1 is named by a record again; it could not be "
                                   "moved back")
                        .arg(name));
            }
            break;
        }
    }
    return back;
}

QCoro::Task<qint64> VaultIndexStore::setAsideUnindexedNoteFiles() {
    // Nothing is moved while a rotation is active or without a key.
    if (m_mk.isNull() || m_host.rotationActive())
        co_return 0;
    (void)reclaimSetAsideNoteFiles();
    const QString asideDir = setAsideDir();
    // In a synced vault such a file may be a download whose record comes with the sync's
    // next round, and a file moved away reads to the sync as a note deleted here: there the
    // files stay where they are, logged.
    const QString syncState = QDir(QFileInfo(m_indexEnc).absolutePath()).filePath(QStringLiteral(".sync"));
    const QDir notes(m_notesDir);
    const QStringList suffixes{QStringLiteral(".json.enc"), QStringLiteral(".md.enc")};
    QStringList unnamed;
    qint64 noteFiles = 0;
    for (const QFileInfo &fi : notes.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QString name = fi.fileName();
        for (const QString &suffix : suffixes) {
            if (!name.endsWith(suffix) || name.size() == suffix.size())
                continue;
            // Counts the files with a note suffix, whether or not a record names them; the share
            // of unnamed ones is measured against this number.
            ++noteFiles;
            if (!std::as_const(m_index).find(name.left(name.size() - suffix.size())))
                unnamed.append(name);
            break;
        }
    }
    if (unnamed.isEmpty())
        co_return 0;
    // The same limits as in pruneOrphanedRecords, seen from the files: 4 unnamed of 8 stops, 3 of
    // 5 goes on, and all of them stops at any number.
    if (unnamed.size() == noteFiles || (unnamed.size() >= 4 && unnamed.size() * 2 >= noteFiles)) {
        DiagnosticLog::instance().record(
            QStringLiteral("[VaultIndexStore] %1 of %2 note files have no index record; none is moved, the index may be "
                           "incomplete. notesDir=%3")
                .arg(unnamed.size())
                .arg(noteFiles)
                .arg(m_notesDir));
        co_return 0;
    }
    if (QFileInfo(syncState).isDir()) {
        DiagnosticLog::instance().record(
            QStringLiteral("[VaultIndexStore] %1 note file(s) have no index record; left in place in this synced vault: %2")
                .arg(unnamed.size())
                .arg(unnamed.join(QStringLiteral(", "))));
        co_return 0;
    }
    if (!makeOwnerOnlyPath(asideDir)) {
        DiagnosticLog::instance().record(
            QStringLiteral("[VaultIndexStore] cannot make %1 for %2 note file(s) without an index record")
                .arg(asideDir)
                .arg(unnamed.size()));
        co_return 0;
    }
    const QDir aside(asideDir);
    qint64 moved = 0;
    for (const QString &name : std::as_const(unnamed)) {
        QString target = aside.filePath(name);
        // A taken name gets .1, .2 and so on at its end, so a file set aside earlier is kept.
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = aside.filePath(QStringLiteral("%1.%2").arg(name).arg(n));
        if (QFile::rename(notes.filePath(name), target)) {
            ++moved;
            DiagnosticLog::instance().record(
                QStringLiteral("[VaultIndexStore] the note file %1 has no index record, nor has any journal or kept "
                               "record of the vault a key for it; moved to %2")
                    .arg(name, target));
        } else {
            DiagnosticLog::instance().record(
                QStringLiteral("[VaultIndexStore] the note file %1 has no index record; it could not be moved to %2")
                    .arg(name, target));
        }
    }
    co_return moved;
}

// ---------------------------------------------------------------- foreign entries

QCoro::Task<bool> VaultIndexStore::isForeignVaultItem(QByteArray key, QString id, Json mkWrap, ExistsTest exists,
                                                    bool trashed, QSet<QString> *unwrapOkCache) {
    try {
        if (id.isEmpty())
            co_return false;
        // Without a wrap the key proves nothing, so the item is foreign only when its note file is
        // missing too.
        if (!mkWrap.is_object())
            co_return !exists(id, trashed);
        // The cache is keyed by the three wrap fields and not by the note id, so a changed wrap is
        // tested again. A wrap with a missing or non-text field leaves the text empty and is not
        // cached.
        QString cacheText;
        if (mkWrap.contains("ct") && mkWrap["ct"].is_string() && mkWrap.contains("nonce") &&
            mkWrap["nonce"].is_string() && mkWrap.contains("mac") && mkWrap["mac"].is_string()) {
            cacheText = fromStd(mkWrap["ct"].get<std::string>()) + QLatin1Char('\n') +
                        fromStd(mkWrap["nonce"].get<std::string>()) + QLatin1Char('\n') +
                        fromStd(mkWrap["mac"].get<std::string>());
            if (unwrapOkCache && unwrapOkCache->contains(cacheText))
                co_return false;
        }
        bool opened = false;
        try {
            (void)unwrapDekNow(key, Wrapped::fromJson(mkWrap));
            opened = true;
        } catch (const crypto::AuthenticationError &) {
            // another vault's key wraps it
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultIndexStore] isForeignVaultItem: unreadable wrap of " + id + ":" << e.what();
        }
        // A wrap that does not open is not enough either: with the note file present the item
        // counts as this vault's. This answer is not cached, as the file may appear or go.
        if (!opened)
            co_return !exists(id, trashed);
        if (unwrapOkCache && !cacheText.isEmpty())
            unwrapOkCache->insert(cacheText);
        co_return false;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultIndexStore] isForeignVaultItem " + id + " failed:" << e.what();
        // An unexpected error counts as not foreign, so a failure here does not get a record
        // filtered out or purged.
        co_return false;
    }
}

bool VaultIndexStore::noteJsonExistsForDiagnosis(const QString &id, bool trashed) const {
    return QFileInfo::exists(QDir(trashed ? m_trashDir : m_notesDir).filePath(id + QStringLiteral(".json.enc")));
}

QCoro::Task<QList<Json>> VaultIndexStore::filterDecryptableItems(QByteArray key, QList<Json> items, ExistsTest exists,
                                                               QSet<QString> *cache) {
    QList<Json> out;
    int count = 0;
    for (const Json &item : items) {
        // At every 256th item a zero timer gives the event loop a turn, so a long list does not
        // block it.
        if (++count % 256 == 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(0);
            co_await timer;
        }
        QString id;
        // An id that is not text is used in its JSON form: the number 7 becomes "7".
        if (item.contains("id"))
            id = item["id"].is_string() ? fromStd(item["id"].get<std::string>()) : fromStd(item["id"].dump());
        const bool trashed = item.contains("trashed") && item["trashed"].is_boolean() && item["trashed"].get<bool>();
        Json wrap = nullptr;
        if (item.contains("wraps") && item["wraps"].is_object() && item["wraps"].contains("mk"))
            wrap = item["wraps"]["mk"];
        const bool foreign = co_await isForeignVaultItem(key, id, wrap, exists, trashed, cache);
        if (!foreign)
            out.append(item);
    }
    co_return out;
}

QCoro::Task<QList<Json>> VaultIndexStore::filterOwnVaultItems(QList<Json> items) {
    // Without a key nothing can be tested: the list goes back unfiltered, and the remembered wraps
    // and the key they were tested with are cleared.
    if (m_mk.isNull()) {
        m_ownItemIdsVerified.clear();
        m_ownItemIdsKey = crypto::SecretKey();
        co_return items;
    }
    if (m_host.rotationActive())
        co_return items;
    // Remembered wraps hold only for the key that opened them, so a different key starts with an
    // empty cache.
    if (!m_ownItemIdsKey.sameAs(m_mk)) {
        m_ownItemIdsVerified.clear();
        m_ownItemIdsKey = m_mk;
    }
    auto exists = [this](const QString &id, bool trashed) { return noteJsonExistsForDiagnosis(id, trashed); };
    co_return co_await filterDecryptableItems(m_mk.bytes(), items, exists, &m_ownItemIdsVerified);
}

QCoro::Task<ForeignIndexDiagnosis> VaultIndexStore::diagnoseForeignIndexEntries() {
    if (m_mk.isNull())
        throw StateError(QStringLiteral("Vault not unlocked (no MK) — cannot diagnose."));
    ForeignIndexDiagnosis d;
    // The walk goes over a copy, since the list may change during the awaits. A record count that
    // differs from the copy's ends the diagnosis with an error.
    const QList<IndexRecord> snapshot = m_index.records();
    auto exists = [this](const QString &id, bool trashed) { return noteJsonExistsForDiagnosis(id, trashed); };
    for (const auto &r : snapshot) {
        const Json wrap = r.mkWrap ? r.mkWrap->toJson() : Json(nullptr);
        const bool foreign = co_await isForeignVaultItem(m_mk.bytes(), r.id, wrap, exists, r.trashed);
        if (foreign)
            d.entries.append(ForeignIndexEntry{r.id, r.title});
        if (m_index.records().size() != snapshot.size())
            throw StateError(QStringLiteral("Concurrent modification of the index during diagnosis"));
    }
    d.totalRecords = m_index.records().size();
    co_return d;
}

QCoro::Task<qint64> VaultIndexStore::purgeForeignIndexEntries() {
    if (m_mk.isNull())
        throw StateError(QStringLiteral("Vault not unlocked (no MK) — cannot purge."));
    const QList<IndexRecord> snapshot = m_index.records();
    QSet<QString> foreign;
    auto exists = [this](const QString &id, bool trashed) { return noteJsonExistsForDiagnosis(id, trashed); };
    for (const auto &r : snapshot) {
        const Json wrap = r.mkWrap ? r.mkWrap->toJson() : Json(nullptr);
        // Called without a cache, so each complete wrap is tried with the key again.
        const bool isForeign = co_await isForeignVaultItem(m_mk.bytes(), r.id, wrap, exists, r.trashed);
        if (isForeign)
            foreign.insert(r.id);
        if (m_index.records().size() != snapshot.size())
            throw StateError(QStringLiteral("Concurrent modification of the index during purge"));
    }
    if (foreign.isEmpty())
        co_return 0;
    QList<IndexRecord> removed, rest;
    for (const auto &r : std::as_const(m_index.records()))
        (foreign.contains(r.id) ? removed : rest).append(r);
    // As in pruneOrphanedRecords, the records are kept first: when that fails, the index stays
    // whole.
    co_await rememberRemovedRecords(removed);
    m_index.records() = rest;
    co_await saveIndex();
    co_return foreign.size();
}

// ---------------------------------------------------------------- sync exchange

QList<Json> VaultIndexStore::exportIndexItemsForSync() const {
    return m_index.toJsonItems();
}

QCoro::Task<void> VaultIndexStore::mergeIndexFromSync(QList<Json> remoteItems) {
    QList<IndexRecord> incoming;
    // Every remote item is read before anything changes, so one that does not read ends the merge
    // with the index untouched.
    for (const Json &j : remoteItems)
        incoming.append(IndexRecord::fromJson(j));
    QSet<QString> incomingIds;
    for (const auto &r : incoming)
        incomingIds.insert(r.id);
    // Local records the remote list lacks stay when they were inserted here and not yet synced.
    QList<IndexRecord> preserved, dropped;
    // This split serves to find the records about to be dropped. takeRemote makes its own split
    // after the await, and that one decides what stays.
    m_index.splitLocalOnly(incomingIds, &preserved, &dropped);
    // The records the merge drops are kept first: when that fails the merge fails and the
    // index stays as it was.
    try {
        co_await rememberRemovedRecords(dropped);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultIndexStore] mergeIndexFromSync: keeping removed records failed, index left unchanged:"
                             << e.what();
        throw;
    }
    // Records inserted while the removed ones were kept stay too.
    const qsizetype kept = m_index.takeRemote(incoming);
    if (kept > 0)
        qDebug().noquote() << QStringLiteral("[VaultIndexStore] mergeIndexFromSync: preserving %1 pending insert(s)").arg(kept);
    // A note file set aside at an open before its record came is the note's again.
    (void)reclaimSetAsideNoteFiles();
    co_await saveIndex();
}

// ---------------------------------------------------------------- snapshot recovery

QCoro::Task<bool> VaultIndexStore::recoverIndexFromSnapshot() {
    try {
        if (m_mk.isNull())
            co_return false;
        // The newest usable snapshot wins. One that cannot be read, opened or parsed is skipped in
        // favour of the next older.
        for (const QString &path : VaultIndex::snapshotsNewestFirst(m_host.snapshotsDir())) {
            const QString name = QFileInfo(path).fileName();
            QByteArray bytes;
            try {
                bytes = vaultio::readAll(path);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[VaultIndexStore] recoverIndexFromSnapshot: skipping " + name + ":" << e.what();
                continue;
            }
            const auto plain = decryptIndexFile(bytes, m_mk.bytes());
            if (!plain)
                continue;
            const auto root = parseJson(*plain);
            // All records are tried before the index file is replaced, because loadIndex would
            // fail on a bad one when the former file is already gone.
            if (!root || !root->is_object() || !VaultIndex::recordsRead(*root, name))
                continue;
            // The snapshot is written back still encrypted, and loadIndex then takes the usual
            // path, pending inserts included. An error from here on ends in false without trying
            // an older snapshot.
            writeFileNow(m_indexEnc, bytes);
            co_await loadIndex();
            qWarning().noquote() << "[VaultIndexStore] recoverIndexFromSnapshot: recovered the index from " + name;
            co_return true;
        }
        co_return false;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultIndexStore] recoverIndexFromSnapshot failed:" << e.what();
        co_return false;
    }
}

} // namespace zd
