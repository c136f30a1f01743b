/*
 * Stores and reads the encrypted files of notes, their drafts and attachments. Each note has its
 * own key, kept in its index record wrapped under the vault key; noteKey and noteKeyForWrite open
 * it, and the other methods seal or open content with it. A document write first passes the writer
 * gate, which protects content of a newer app version, then writes the file and after that the
 * index, undoing the file if the index fails. Gate verdicts and opened keys are cached. After a
 * suspension m_alive tells whether the store still exists.
 */
#include "services/vault/note_files.h"

#include "l10n/localization_scope.h"
#include "services/vault/attachment_renames.h"

#include "core/cache/image_lru_cache.h"
#include "core/diagnostics/diagnostic_log.h"
#include "models/note/primary_json_needs_newer_app_exception.h"
#include "utils/atomic_file.h"
#include "utils/file_names.h"
#include "utils/json_object_builder.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_io.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrent>
#include <QCoroFuture>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zd {

namespace {

// The size and modification second of a stored file in one stat call, as QFileInfo's
// size() and lastModified().toSecsSinceEpoch() give them; nothing when there is no file.
// The writer gate looks at them on every save, before and after the write.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedSecs = 0;
};

std::optional<FileStamp> fileStamp(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec)};
}

// Lower case without braces, since the text serves as a file name and as an id inside documents
// and must be the same in both.
QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

Json parseDocument(const QByteArray &plain, const QString &noteId) {
    auto j = parseJson(plain); // a block map holds one key per block
    if (!j)
        throw FormatError(QStringLiteral("Stored note document of %1 is not JSON").arg(noteId));
    return std::move(*j);
}

// A stored file's bytes with the stamp of the very file they were read from.
struct StampedBytes {
    QByteArray bytes;
    FileStamp stamp;
};

// Nothing when there is no such file; a file that exists but cannot be read raises.
std::optional<StampedBytes> readStamped(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // Existence is asked only after the open failed, so a file that vanishes just before the
        // open counts as missing and not as unreadable.
        if (!QFileInfo::exists(path))
            return std::nullopt;
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    }
    struct stat st {};
    // The stamp comes from the open handle and not from the path: if another file is renamed over
    // the path meanwhile, stamp and bytes still belong to the same file.
    if (::fstat(f.handle(), &st) != 0)
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    StampedBytes out;
    out.stamp = FileStamp{static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec)};
    out.bytes = f.readAll();
    // readAll gives what it could read without raising, so a read cut short shows only in the
    // error state.
    if (f.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return out;
}

} // namespace

NoteFiles::NoteFiles(const crypto::SecretKey &mk, VaultIndexStore &index, const AtomicWriter &writeText,
                     const AtomicByteWriter &writeBytes, const AtomicSealWriter &writeSealed)
    : m_mk(mk), m_indexStore(index), m_atomicWriter(writeText), m_byteWriter(writeBytes), m_sealWriter(writeSealed) {}

// Without a byte writer the bytes go through the text writer as UTF-8, so they must be valid UTF-8
// to arrive unchanged. The sealed boxes are text and meet this.
QCoro::Task<void> NoteFiles::writeBytes(QString path, QByteArray bytes) {
    if (m_byteWriter)
        co_await m_byteWriter(path, bytes);
    else
        co_await m_atomicWriter(path, QString::fromUtf8(bytes));
}

// With a seal writer, sealing and writing are one call and the plain text is handed over.
// Otherwise the text is sealed first and the box goes to writeBytes.
QCoro::Task<void> NoteFiles::writeSealed(QString path, QByteArray key, QByteArray plain) {
    if (m_sealWriter) {
        co_await m_sealWriter(std::move(path), std::move(key), std::move(plain));
        co_return;
    }
    // The flag is copied into this coroutine, so it can still be read after the store is gone. No
    // member may be touched after the wait until it has been checked.
    const std::shared_ptr<bool> alive = m_alive;
    const QByteArray box = co_await sealWithDek(std::move(key), std::move(plain));
    if (!*alive)
        throw StateError(QStringLiteral("The vault was closed while a note was written."));
    co_await writeBytes(std::move(path), box);
}

// Must be called before notes are read or written, since the path of each stored file is built
// from these folders.
void NoteFiles::bind(const QString &notesDir, const QString &trashDir, const QString &attRoot, const QString &indexPath) {
    m_notesDir = notesDir;
    m_trashDir = trashDir;
    m_attRoot = attRoot;
    m_indexEnc = indexPath;
}

QString &NoteFiles::appVersionRef() {
    static QString version = QStringLiteral("0.1.0");
    return version;
}

// One hook for the whole process, empty until it is set, so callers test it before calling.
std::function<void(const QString &)> &NoteFiles::outsideWriteHookRef() {
    static std::function<void(const QString &)> hook;
    return hook;
}

// Takes the message as a pointer to its getter, so the text is fetched in the current language
// only when the vault is locked.
void NoteFiles::requireUnlocked(QString (AppLocalizations::*message)() const) const {
    if (m_mk.isNull())
        throw StateError((S::current().*message)());
}

// ---------------------------------------------------------------- note keys

QCoro::Task<QByteArray> NoteFiles::noteKey(const IndexRecord &record, std::optional<QString> npPassword,
                                               std::optional<QString> npKeyB64) {
    // A record with a note password is opened through that password's wrap alone and never reaches
    // the cache below, so the password or its derived key is needed on each read.
    if (record.np) {
        QByteArray kek;
        // A key derived earlier saves the slow derivation and takes precedence over a password
        // given with it.
        if (npKeyB64 && !npKeyB64->isEmpty()) {
            kek = QByteArray::fromBase64(npKeyB64->toLatin1());
        } else {
            if (!npPassword || npPassword->isEmpty())
                throw StateError(S::current().services_note_password_required());
            if (!record.np->salt || !record.np->iter)
                throw StateError(S::current().services_note_password_params_missing());
            kek = co_await deriveMk(*npPassword, *record.np->salt, *record.np->iter);
        }
        // Only a failed authentication is a wrong password; a damaged wrap is raised as it is.
        try {
            co_return unwrapDekNow(kek, record.np->wrap);
        } catch (const crypto::AuthenticationError &) {
            throw StateError(QStringLiteral("NP_BAD_PASSWORD"));
        }
    }
    requireUnlocked(&AppLocalizations::services_vault_not_unlocked);
    if (!record.mkWrap)
        throw StateError(S::current().services_record_missing_mk_wrap_save());
    // The wrap's ciphertext is part of the cache key, so a note whose key is wrapped anew misses
    // the old entry. The lookup comes after the lock check, so a locked vault gets no cached key.
    const QString ck = record.id + QLatin1Char('\n') + record.mkWrap->ct;
    if (const auto it = m_noteKeyCache.find(ck); it != m_noteKeyCache.end())
        co_return QByteArray(it->second);
    // A failed unwrap raises before the insert, so the cache holds only keys that were really
    // opened.
    const QByteArray key = unwrapDekNow(m_mk.bytes(), *record.mkWrap);
    m_noteKeyCache[ck] = key;
    co_return key;
}

QCoro::Task<QByteArray> NoteFiles::noteKeyForWrite(QString noteId, QString prompt, QString missingWrapMessage) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    Q_UNUSED(prompt);
    IndexRecord *r = findRecord(noteId);
    if (!r) {
        // A record that is not in memory may still be in the index file, so the index is loaded
        // once before giving up. The lookup is repeated afterwards because loading can change the
        // records.
        if (QFileInfo::exists(m_indexEnc))
            co_await loadIndex();
        r = findRecord(noteId);
    }
    if (!r || !r->mkWrap)
        throw StateError(missingWrapMessage);
    // Writes open the note key with the vault key's wrap: a note password only guards reads,
    // and a note open under its password must go on saving.
    IndexRecord copy = *r;
    copy.np.reset();
    co_return co_await noteKey(copy, std::nullopt, std::nullopt);
}

// ---------------------------------------------------------------- stored note documents

QString NoteFiles::primaryJsonPath(const QString &noteId) const {
    return QDir(m_notesDir).filePath(noteId + QStringLiteral(".json.enc"));
}

bool NoteFiles::primaryJsonExists(const QString &noteId) const {
    return QFileInfo::exists(primaryJsonPath(noteId));
}

// Gives nothing when neither the notes folder nor the trash holds the file; wrong passwords,
// unreadable files and damaged content raise. The store is checked after each wait, before a
// member is used again.
QCoro::Task<std::optional<Json>> NoteFiles::readPrimaryJson(QString noteId, std::optional<QString> npPassword,
                                                                std::optional<QString> npKeyB64) {
    const std::shared_ptr<bool> alive = m_alive;
    auto stillOpen = [&alive] {
        if (!*alive)
            throw StateError(QStringLiteral("The vault was closed while a note was read."));
    };
    const IndexRecord record = co_await getRecord(noteId);
    stillOpen();
    // One open per read: the trash is looked at only when the notes folder has no such file,
    // and the writer gate's stamp is taken from the file that was read.
    const QString primary = primaryJsonPath(noteId);
    std::optional<StampedBytes> stored = readStamped(primary);
    const bool fromNotes = stored.has_value();
    if (!stored) {
        stored = readStamped(QDir(m_trashDir).filePath(noteId + QStringLiteral(".json.enc")));
        if (!stored)
            co_return std::nullopt;
    }
    const QByteArray key = co_await noteKey(record, npPassword, npKeyB64);
    stillOpen();
    const QByteArray plain = co_await openBoxWithDek(key, std::move(stored->bytes));
    stillOpen();
    Json document = parseDocument(plain, noteId);
    // The gate compares stamps with the file in the notes folder, so a document read from the
    // trash must leave the cache alone: its stamp belongs to another file.
    if (fromNotes) {
        if (std::optional<WriterGateVerdict> verdict = writerGateVerdictOf(noteId, document))
            m_writerGateCache.insert(noteId, WriterGateEntry{stored->stamp.size, stored->stamp.modifiedSecs, std::move(*verdict)});
        else
            m_writerGateCache.remove(noteId);
    }
    co_return document;
}

// Turns an unknown note into an empty result by asking the index store first, instead of leaving
// it to the record lookup. No password is passed, so a note under a password raises here.
QCoro::Task<std::optional<Json>> NoteFiles::readPrimaryJsonOfKnownNote(QString noteId) {
    const bool known = co_await m_indexStore.hasIndexRecord(noteId);
    if (!known)
        co_return std::nullopt;
    co_return co_await readPrimaryJson(std::move(noteId), std::nullopt, std::nullopt);
}

QCoro::Task<QString> NoteFiles::readPlain(QString noteId, std::optional<QString> npPassword) {
    const IndexRecord record = co_await getRecord(noteId);
    QStringList dirs{m_notesDir, m_trashDir};
    // A trashed note is looked for in the trash first, but the other folder is still tried, so a
    // file not yet moved to match its record is found.
    if (record.trashed)
        std::swap(dirs[0], dirs[1]);
    for (const QString &dir : dirs) {
        // The folder order counts before the file form: a plain .md in the first folder wins over
        // an .md.enc in the second. Within one folder the encrypted file wins.
        const QString enc = QDir(dir).filePath(noteId + QStringLiteral(".md.enc"));
        if (QFileInfo::exists(enc)) {
            const QByteArray key = co_await noteKey(record, npPassword, std::nullopt);
            co_return co_await decryptTextWithDek(key, QString::fromUtf8(vaultio::readAll(enc)));
        }
        const QString plainFile = QDir(dir).filePath(noteId + QStringLiteral(".md"));
        if (QFileInfo::exists(plainFile))
            co_return QString::fromUtf8(vaultio::readAll(plainFile));
    }
    throw IoError(QStringLiteral("Note file not found: id=") + noteId);
}

// A locked vault, a missing file and a failed decryption all give nothing, and a failure is
// logged. Callers cannot tell these cases apart, so an empty result does not prove that there is
// no file.
QCoro::Task<std::optional<Json>> NoteFiles::decryptPrimaryJsonFile(QString noteId, QString file) {
    if (!isUnlocked() || !QFileInfo::exists(file))
        co_return std::nullopt;
    try {
        co_return co_await decryptPrimaryJsonContent(noteId, QString::fromUtf8(vaultio::readAll(file)));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteFiles] decryptPrimaryJsonFile %1 failed: %2").arg(noteId, errorMessage(e));
        co_return std::nullopt;
    }
}

// Looks only at the records in memory and does not load the index, unlike noteKeyForWrite. Nothing
// means no record or no wrap; a locked vault raises.
QCoro::Task<std::optional<QByteArray>> NoteFiles::vaultWrappedNoteKey(QString noteId) {
    const IndexRecord *r = findRecord(noteId);
    if (!r || !r->mkWrap)
        co_return std::nullopt;
    IndexRecord copy = *r;
    copy.np.reset(); // the vault key's wrap only
    co_return co_await noteKey(copy, std::nullopt, std::nullopt);
}

QCoro::Task<std::optional<Json>> NoteFiles::decryptPrimaryJsonContent(QString noteId, QString boxText) {
    if (!isUnlocked())
        co_return std::nullopt;
    try {
        const std::optional<QByteArray> key = co_await vaultWrappedNoteKey(noteId);
        if (!key)
            co_return std::nullopt;
        co_return parseDocument(co_await decryptBytesWithDek(*key, boxText), noteId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteFiles] decryptPrimaryJsonContent %1 failed: %2").arg(noteId, errorMessage(e));
        co_return std::nullopt;
    }
}

// The counterpart of decryptPrimaryJsonContent: it uses the same vault-wrapped key, so each can
// read what the other handles, and it writes no file. Failures are logged and give nothing.
QCoro::Task<std::optional<QString>> NoteFiles::encryptPrimaryJsonContent(QString noteId, Json document) {
    if (!isUnlocked())
        co_return std::nullopt;
    try {
        const std::optional<QByteArray> key = co_await vaultWrappedNoteKey(noteId);
        if (!key)
            co_return std::nullopt;
        co_return co_await encryptWithDek(*key, dumpJson(document));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteFiles] encryptPrimaryJsonContent %1 failed: %2").arg(noteId, errorMessage(e));
        co_return std::nullopt;
    }
}

QCoro::Task<void> NoteFiles::writePrimaryJson(QString noteId, SharedJson document, PrimaryJsonWriteOptions options) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    // The key is fetched before anything is written, so a note without a usable wrap fails with
    // its stored file untouched.
    const QByteArray key =
        co_await noteKeyForWrite(noteId, S::current().services_enter_password_save_note(),
                                 S::current().services_record_missing_mk_wrap_save());
    const QByteArray text = options.preEncodedJson ? *options.preEncodedJson : dumpJson(*document);
    // The gate judges the bytes that will be written. They are the document's own text
    // from every caller here, so they are parsed back only when the gate has content of a
    // newer version to protect.
    SharedJson written = document;
    // When the cached verdict does not fit the file, the file is decrypted once to refresh it. If
    // it turns out to need no newer app, the second check passes and the comparison below is
    // skipped.
    if (!writerGatePassesWithoutLooking(noteId))
        co_await cacheWriterGateVerdict(noteId);
    if (!writerGatePassesWithoutLooking(noteId)) {
        if (options.preEncodedJson)
            if (auto parsed = parseJson(text))
                written = SharedJson(std::move(*parsed));
        co_await refuseIfWriteDropsNewerContent(noteId, written);
    }
    // A long text is sealed and written on a worker; meanwhile the gate's verdict on the
    // written document is taken here.
    const QString file = primaryJsonPath(noteId);
    // When the index is written after the note, the note file as it was is kept: should the
    // index write fail, the note is put back, so that a save told as failed changed nothing.
    std::optional<EarlierNoteFile> earlier;
    if (indexWriteFollows(noteId, options))
        earlier = keepEarlierFile(noteId, file);
    // The old verdict goes before the write starts, so a failed or abandoned write leaves no entry
    // behind and the next save looks at the file again.
    m_writerGateCache.remove(noteId);
    // A QCoro task starts running when it is created, so the work is under way before the await
    // below. The verdict in between is taken by a method that catches its errors, so the task is
    // not dropped halfway.
    const QCoro::Task<void> writing = writeSealed(file, key, text);
    std::optional<WriterGateVerdict> verdict = writerGateVerdictOf(noteId, *written);
    const std::shared_ptr<bool> alive = m_alive;
    co_await writing;
    // The note is written; what the store keeps of it went with the store.
    if (!*alive)
        throw StateError(QStringLiteral("The vault was closed while a note was written."));
    // Must follow the write, because it takes the stamp of the new file; a stamp from before would
    // make the next save decrypt the note again.
    recordWriterGate(noteId, file, std::move(verdict));
    DiagnosticLog::instance().recordStorage(QStringLiteral("encWritePJ"),
                                            options.silent ? QStringLiteral("silent") : QStringLiteral("written"),
                                            noteId);
    // The note is already stored at this point, so an error in the hook is logged and does not
    // fail the save.
    if (auto &hook = outsideWriteHookRef()) {
        try {
            hook(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NoteFiles] outside-write hook failed for " + noteId + ": " + QString::fromUtf8(e.what());
        } catch (...) {
            qWarning().noquote() << "[NoteFiles] outside-write hook failed for " + noteId;
        }
    }
    std::optional<IndexRecord> recordBefore;
    bool saveNow = false;
    if (options.mutateMeta) {
        // Looked up again after the waits, since the records may have moved. If the record is gone
        // there is no metadata to edit, and the written file stays as it is.
        IndexRecord *r = findRecord(noteId);
        if (!r)
            co_return;
        // Kept whole, so that a failed index write can undo both the edit and the new update time.
        recordBefore = *r;
        // "Changed" leaves the update time aside: a deferred save writes the index at once
        // only for a change a reader of the index would see.
        const qint64 updatedBefore = r->updated;
        const QByteArray before = dumpJson(r->toJson());
        options.mutateMeta(*r);
        const qint64 updatedByEdit = r->updated;
        // The old time is put back only for the comparison. With updated going from 100 to 200 and
        // nothing else edited, both texts are equal and changed is false.
        r->updated = updatedBefore;
        const bool changed = dumpJson(r->toJson()) != before;
        // A silent write keeps the time the edit left, while a normal one is stamped with now. So
        // a normal deferred save without other changes only schedules an index write, and a silent
        // one that changes nothing writes no index.
        r->updated = options.silent ? updatedByEdit : QDateTime::currentMSecsSinceEpoch();
        if (!options.deferIndexSave || changed)
            saveNow = true;
        else if (r->updated != updatedBefore)
            scheduleIndexSave();
    } else if (options.silent && !options.deferIndexSave) {
        saveNow = true;
    }
    if (!saveNow)
        co_return;
    // C++ does not allow co_await inside a catch block, so the error is held here and the undo
    // runs after the handler has ended.
    std::exception_ptr indexError;
    try {
        co_await saveIndex();
    } catch (...) {
        indexError = std::current_exception();
    }
    if (!indexError)
        co_return;
    // The index still names the note as it was: the record and the file go back to that.
    if (recordBefore)
        if (IndexRecord *r = findRecord(noteId))
            *r = std::move(*recordBefore);
    co_await putBackEarlierFile(noteId, file, std::move(earlier));
    // The caller gets the index error itself; trouble while putting the file back is only logged,
    // so it cannot hide the cause.
    std::rethrow_exception(indexError);
}

// Foretells whether writePrimaryJson will save the index at once, so the earlier file is read only
// when it may be needed. Its branches mirror those of the write and must change together with
// them.
bool NoteFiles::indexWriteFollows(const QString &noteId, const PrimaryJsonWriteOptions &options) {
    if (!options.mutateMeta)
        return options.silent && !options.deferIndexSave;
    const IndexRecord *r = findRecord(noteId);
    if (!r)
        return false;
    if (!options.deferIndexSave)
        return true;
    // The edit tried on a copy, as the write applies it below.
    IndexRecord trial = *r;
    const QByteArray before = dumpJson(trial.toJson());
    // In a deferred save the edit therefore runs twice, here on a copy and later on the real
    // record. It must give the same result both times and have no effect outside the record it is
    // given.
    options.mutateMeta(trial);
    trial.updated = r->updated;
    return dumpJson(trial.toJson()) != before;
}

// The result has three states: bytes to restore, an entry without bytes when there was no file,
// and nothing when the file was there but could not be read.
std::optional<NoteFiles::EarlierNoteFile> NoteFiles::keepEarlierFile(const QString &noteId, const QString &file) {
    if (!fileStamp(file))
        return EarlierNoteFile{};
    try {
        return EarlierNoteFile{vaultio::readAll(file)};
    } catch (const std::exception &e) {
        // Without the earlier bytes a failed index write cannot put the note back; the
        // save itself still goes ahead.
        qWarning().noquote() << QStringLiteral("[NoteFiles] the note file of %1 cannot be kept before its write: %2")
                                    .arg(noteId, errorMessage(e));
        return std::nullopt;
    }
}

QCoro::Task<void> NoteFiles::putBackEarlierFile(QString noteId, QString file, std::optional<EarlierNoteFile> earlier) {
    // The cached verdict describes the document that is about to be replaced, so it goes first,
    // whichever way the undo ends.
    m_writerGateCache.remove(noteId);
    if (!earlier) {
        DiagnosticLog::instance().record(
            QStringLiteral("[NoteFiles] the index write of %1 failed and its earlier note file was not kept").arg(noteId));
        co_return;
    }
    try {
        if (earlier->bytes) {
            // The kept bytes are the sealed file as it lay on disk, so they go back without a key.
            co_await writeBytes(file, *earlier->bytes);
        } else if (!QFile::remove(file) && QFileInfo::exists(file)) {
            throw IoError(QStringLiteral("Cannot remove %1").arg(file));
        }
        DiagnosticLog::instance().recordStorage(QStringLiteral("encWritePJ"), QStringLiteral("put-back"), noteId);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(
            QStringLiteral("[NoteFiles] the note file of %1 could not be put back after its index write failed: %2")
                .arg(noteId, errorMessage(e)));
    }
    // The hook was told of the write, so it is told again now that the file has changed back.
    if (auto &hook = outsideWriteHookRef()) {
        try {
            hook(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NoteFiles] outside-write hook failed for " + noteId + ": " + QString::fromUtf8(e.what());
        }
    }
}

QCoro::Task<void> NoteFiles::cacheWriterGateVerdict(QString noteId) {
    const QString file = primaryJsonPath(noteId);
    // The stamp is taken before the decryption. If the file changes in between, the entry carries
    // the older stamp, no longer fits, and the next check looks again.
    const std::optional<FileStamp> stamp = fileStamp(file);
    if (!stamp)
        co_return;
    const std::optional<Json> onDisk = co_await decryptPrimaryJsonFile(noteId, file);
    if (onDisk)
        m_writerGateCache.insert(noteId, WriterGateEntry{stamp->size, stamp->modifiedSecs,
                                                        inspectPrimaryJson(*onDisk, appVersion(), {})});
}

// True when there is no file to protect, or when the cached verdict belongs to the present file
// and needs no newer app. With a cached size of 5120, a file of 5121 bytes fails the check and
// must be decrypted.
bool NoteFiles::writerGatePassesWithoutLooking(const QString &noteId) const {
    const std::optional<FileStamp> stamp = fileStamp(primaryJsonPath(noteId));
    if (!stamp)
        return true;
    const auto it = m_writerGateCache.constFind(noteId);
    return it != m_writerGateCache.cend() && it->size == stamp->size && it->modifiedSecs == stamp->modifiedSecs &&
           !it->verdict.needsNewerApp();
}

QCoro::Task<void> NoteFiles::refuseIfWriteDropsNewerContent(QString noteId, SharedJson incoming) {
    const QString file = primaryJsonPath(noteId);
    const QFileInfo info(file);
    if (!info.exists())
        co_return;
    // Size and time are read before the decryption, so the entry cached below can never carry a
    // stamp newer than the content it judges.
    const qint64 size = info.size();
    const qint64 secs = info.lastModified().toSecsSinceEpoch();
    if (writerGatePassesWithoutLooking(noteId))
        co_return;
    const std::optional<Json> onDisk = co_await decryptPrimaryJsonFile(noteId, file);
    if (!onDisk)
        co_return;
    const QString self = appVersion();
    WriterGateVerdict verdict = inspectPrimaryJson(*onDisk, self, {});
    m_writerGateCache.insert(noteId, WriterGateEntry{size, secs, verdict});
    // Both conditions are needed: a document from a newer app may still be saved as long as the
    // incoming one keeps its newer content. Only a write that would drop some of it is refused.
    if (verdict.needsNewerApp() && writeWouldDropNewerContent(*onDisk, *incoming, self)) {
        DiagnosticLog::instance().recordStorage(QStringLiteral("encWritePJ"), QStringLiteral("refused-newer-writer"),
                                                noteId, std::nullopt, verdict.toString());
        // The verdict was copied into the cache above and can therefore be moved into the
        // exception here. The exception leaves before the note file is touched.
        throw PrimaryJsonNeedsNewerAppException(noteId, std::move(verdict));
    }
}

void NoteFiles::recordWriterGate(const QString &noteId, const QString &file, const Json &document) {
    recordWriterGate(noteId, file, writerGateVerdictOf(noteId, document));
}

// Turns a failed inspection into an empty verdict, so judging a document never fails the read or
// write it belongs to.
std::optional<WriterGateVerdict> NoteFiles::writerGateVerdictOf(const QString &noteId, const Json &document) {
    try {
        return inspectPrimaryJson(document, appVersion(), {});
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteFiles] recordWriterGate %1 failed: %2").arg(noteId, errorMessage(e));
        return std::nullopt;
    }
}

void NoteFiles::recordWriterGate(const QString &noteId, const QString &file, std::optional<WriterGateVerdict> verdict) {
    // Without a verdict the file is not even looked at. A missing verdict and a missing file both
    // clear the entry, so the next save judges the file afresh.
    const std::optional<FileStamp> stamp = verdict ? fileStamp(file) : std::nullopt;
    if (!stamp) {
        m_writerGateCache.remove(noteId);
        return;
    }
    m_writerGateCache.insert(noteId, WriterGateEntry{stamp->size, stamp->modifiedSecs, std::move(*verdict)});
}

QCoro::Task<Wrapped> NoteFiles::wrapNoteKey(QByteArray noteKey) const {
    requireUnlocked(&AppLocalizations::services_vault_not_unlocked);
    co_return co_await wrapDek(m_mk.bytes(), noteKey);
}

// Drafts are sealed under the note's own key through the vault's wrap, so saving one needs no note
// password. Reading it back through decryptDraftPayloadWithNoteDek does need the password if the
// note has one.
QCoro::Task<QString> NoteFiles::encryptDraftPayloadWithNoteDek(QString text, QString noteId) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    const QByteArray key = co_await noteKeyForWrite(noteId, S::current().services_enter_password_save_draft(),
                                                   S::current().services_record_missing_mk_wrap_draft());
    co_return co_await encryptTextWithDek(key, text);
}

// Like encryptDraftPayloadWithNoteDek, but seals and writes in one go, so the text can be handed
// to the seal writer as bytes.
QCoro::Task<void> NoteFiles::writeDraftPayloadSealedWithNoteDek(QString noteId, QString path, QByteArray utf8) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    const QByteArray key = co_await noteKeyForWrite(noteId, S::current().services_enter_password_save_draft(),
                                                   S::current().services_record_missing_mk_wrap_draft());
    co_await writeSealed(std::move(path), key, std::move(utf8));
}

QCoro::Task<QString> NoteFiles::decryptDraftPayloadWithNoteDek(QString noteId, QString box,
                                                                  std::optional<QString> npPassword) {
    const IndexRecord record = co_await getRecord(noteId);
    const QByteArray key = co_await noteKey(record, npPassword, std::nullopt);
    co_return co_await decryptTextWithDek(key, box);
}

// Makes the id, the key and its wrap first, then journals the record, writes the file and saves
// the index, in that order. The record is returned only when all of this has succeeded.
QCoro::Task<IndexRecord> NoteFiles::create(QString kind, QStringList tags, QString title,
                                              std::optional<QString> initialPlain) {
    if (m_mk.isNull())
        throw StateError(S::current().services_vault_locked_write_prohibited());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString id = newUuid();
    const QByteArray noteKeyBytes = randBytes(32);
    const Wrapped wrap = wrapDekNow(m_mk.bytes(), noteKeyBytes);
    // The record, with the wrap of the note's key, goes to the batch log before the file is
    // written: a process killed before the index write leaves a file the next open puts back
    // in the index from there, not a file no key opens. The index itself takes the record
    // only once the file is there, so that no index save names a note without its file.
    const IndexRecord record = IndexRecord::make(id, kind, title, tags, false, false, false, now, now, wrap);
    // Held because co_await is not allowed in a catch block and the journal entry has to be
    // dropped with one.
    std::exception_ptr writeError;
    try {
        co_await m_indexStore.journalBatchRecord(record);
        co_await writeFirstFile(id, kind, title, now, noteKeyBytes, initialPlain);
    } catch (...) {
        writeError = std::current_exception();
    }
    if (writeError) {
        QStringList ids;
        ids.append(id);
        // No index entry follows a failed write, so the journal must not bring the record back at
        // the next open. This also covers a failure of the journal write itself.
        co_await m_indexStore.dropFromBatchJournal(std::move(ids));
        std::rethrow_exception(writeError);
    }
    // No wait lies between this insert and the two marks below, so other coroutines on this thread
    // never see the record without them.
    m_index.prepend(record);
    m_index.unsyncedInsertIds().insert(id);
    m_index.pendingInsertIds().insert(id);
    co_await saveIndex();
    co_return record;
}

// Writes one of two forms: given text becomes an .md.enc file, while missing or empty text becomes
// a JSON document with one empty paragraph. Both are sealed with the key whose wrap the record
// already carries.
QCoro::Task<void> NoteFiles::writeFirstFile(QString id, QString kind, QString title, qint64 now, QByteArray noteKeyBytes,
                                            std::optional<QString> initialPlain) {
    if (initialPlain && !initialPlain->isEmpty()) {
        const QString box = co_await encryptTextWithDek(noteKeyBytes, *initialPlain);
        co_await writeText(QDir(m_notesDir).filePath(id + QStringLiteral(".md.enc")), box);
    } else {
        const QString blockId = newUuid();
        // Each section starts as an explicit object or array, because a default Json value is null
        // and an empty section would be stored as null.
        Json doc = Json::object();
        doc["format"] = "qxnote.primary";
        doc["schema_version"] = 2;
        doc["note_id"] = toStd(id);
        Json meta = Json::object();
        meta["title"] = toStd(title);
        meta["created_at"] = now;
        meta["updated_at"] = now;
        meta["status"] = "active";
        meta["pinned"] = false;
        meta["kind"] = toStd(kind);
        meta["sort_hints"] = Json::object();
        meta["flags"] = Json::object();
        doc["meta"] = meta;
        Json block = Json::object();
        block["id"] = toStd(blockId);
        block["type"] = "paragraph";
        Json content = Json::object();
        content["text"] = "";
        content["spans"] = Json::array();
        block["content"] = content;
        block["attrs"] = Json::object();
        Json body = Json::object();
        body["payload_kind"] = "blocks_v2_primary";
        // The root list gives the order of the blocks and the map below holds them by id, so the
        // same id has to appear in both and inside the block.
        body["root"] = Json::array({toStd(blockId)});
        Json blocks = Json::object();
        blocks[toStd(blockId)] = block;
        body["blocks"] = blocks;
        doc["doc"] = body;
        Json security = Json::object();
        Json lock = Json::object();
        lock["required"] = false;
        lock["title_visible"] = true;
        lock["cache_policy"] = "session";
        security["secondary_lock"] = lock;
        security["access"] = Json::object();
        security["rules_version"] = 1;
        doc["security"] = security;
        Json resources = Json::object();
        resources["registry_version"] = 1;
        resources["items"] = Json::object();
        resources["inline_refs"] = Json::array();
        resources["attachments"] = Json::array();
        doc["resources"] = resources;
        Json refs = Json::object();
        refs["declared"] = Json::object();
        doc["refs"] = refs;
        Json tagSection = Json::object();
        tagSection["assignments"] = Json::array();
        Json policy = Json::object();
        policy["dynamic_enabled"] = true;
        policy["allow_multi_parent"] = false;
        tagSection["policy"] = policy;
        tagSection["styles"] = Json::object();
        doc["tags"] = tagSection;
        const QString box = co_await encryptWithDek(noteKeyBytes, dumpJson(doc));
        co_await writeText(primaryJsonPath(id), box);
    }
}

// ---------------------------------------------------------------- attachments

QString NoteFiles::attPath(const QString &noteId, const QString &name) const {
    // Creates the note's attachment folder as a side effect, so a write can follow at once. Only
    // the last path segment of the name is used: "a/b.png" becomes "b.png.enc" inside the note's
    // own folder.
    const QString dir = QDir(m_attRoot).filePath(noteId);
    makeOwnerOnlyPath(dir);
    return fileInFolder(dir, lastPathSegment(name) + QStringLiteral(".enc"));
}

QCoro::Task<QStringList> NoteFiles::listAttachmentNames(QString noteId) {
    QStringList out;
    const QDir dir(QDir(m_attRoot).filePath(noteId));
    if (!dir.exists())
        co_return out;
    for (const QString &n : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (n.endsWith(QStringLiteral(".enc")))
            out.append(n.chopped(4));
    co_return out;
}

std::optional<AttachmentStamp> NoteFiles::attachmentStamp(const QString &noteId, const QString &resourceId) const {
    // Builds the path without attPath, so asking for a stamp does not create a folder.
    const QFileInfo fi(fileInFolder(QDir(m_attRoot).filePath(noteId), lastPathSegment(resourceId) + QStringLiteral(".enc")));
    if (!fi.exists() || !fi.isFile())
        return std::nullopt;
    return AttachmentStamp{fi.lastModified().toMSecsSinceEpoch(), fi.size()};
}

// An alias is a small attachment whose content names another one. It is sealed like any other, so
// only decrypting it shows what it is; tryParseAttachmentAliasTarget reads this form back.
QByteArray NoteFiles::buildAttachmentAliasPayload(const QString &target) {
    Json j = Json::object();
    j["qx_alias_v1"] = 1;
    j["target"] = toStd(target);
    return dumpJson(j);
}

std::optional<QString> NoteFiles::tryParseAttachmentAliasTarget(const QByteArray &bytes) {
    const auto j = parseJson(bytes);
    // An attachment may itself be JSON, so the marker with the value 1 and a non-empty target are
    // both required. Everything else is ordinary content.
    if (!j || !j->is_object() || !j->contains("qx_alias_v1") || (*j)["qx_alias_v1"] != 1)
        return std::nullopt;
    const QString target = jsonString(*j, "target").trimmed();
    if (target.isEmpty())
        return std::nullopt;
    return target;
}

void NoteFiles::tellAttachmentRead(const QString &noteId, const QString &name) const {
    if (!m_attachmentReadHook)
        return;
    try {
        m_attachmentReadHook(noteId, name);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Attachments] the attachment-read hook failed: ") + errorMessage(e);
    }
}

// Follows aliases and recorded renames until it reaches a file with ordinary content. One key
// serves for the whole way, since each step stays in the same note's folder.
QCoro::Task<QByteArray> NoteFiles::readAttachment(QString noteId, QString name, std::optional<QString> npPassword) {
    if (!isUnlocked())
        throw StateError(S::current().services_vault_locked_read_prohibited());
    const IndexRecord record = co_await getRecord(noteId);
    const QByteArray key = co_await noteKey(record, npPassword, std::nullopt);
    // Holds the names already visited, by alias or by rename. A rename leading back to one of them
    // is passed over, while an alias doing so raises.
    QStringList seen{lastPathSegment(name)};
    QString current = lastPathSegment(name);
    std::optional<AttachmentRenameMap> recorded;
    for (int depth = 0;; ++depth) {
        QString file = fileInFolder(QDir(m_attRoot).filePath(noteId), current + QStringLiteral(".enc"));
        if (!QFileInfo::exists(file)) {
            // A renamed attachment: the note's recorded renames lead from an old name to the
            // file under its new name, and from a new name to a file still under its old one.
            if (!recorded) {
                // Set to an empty map before the document is read, so a failed read leaves a
                // usable map and is not repeated at the next missing file.
                recorded = AttachmentRenameMap();
                try {
                    const std::optional<Json> document = co_await readPrimaryJson(noteId, npPassword, std::nullopt);
                    if (document)
                        recorded = attachmentRenamesOf(*document);
                } catch (const std::exception &e) {
                    qWarning().noquote() << QStringLiteral("[Attachments] renames of %1 unreadable: %2")
                                                .arg(noteId, QString::fromUtf8(e.what()));
                }
            }
            bool found = false;
            for (const QString &other : attachmentRenameFallbacks(*recorded, current)) {
                const QString candidate = fileInFolder(QDir(m_attRoot).filePath(noteId), lastPathSegment(other) + QStringLiteral(".enc"));
                if (!seen.contains(lastPathSegment(other)) && QFileInfo::exists(candidate)) {
                    current = lastPathSegment(other);
                    seen.append(current);
                    file = candidate;
                    found = true;
                    break;
                }
            }
            if (!found)
                throw IoError(QStringLiteral("Attachment not found: ") + current);
        }
        const QByteArray bytes = co_await decryptBytesWithDek(key, QString::fromUtf8(vaultio::readAll(file)));
        // Content of 4096 bytes or more is taken as ordinary without parsing, which spares large
        // attachments a JSON parse. An alias therefore has to stay below that size.
        const auto target = bytes.size() < 4096 ? tryParseAttachmentAliasTarget(bytes) : std::nullopt;
        if (!target) {
            // The hook gets the name the caller asked for, not the name of the file finally
            // reached.
            tellAttachmentRead(noteId, name);
            co_return bytes;
        }
        const QString next = lastPathSegment(*target);
        if (seen.contains(next))
            throw FormatError(QStringLiteral("Attachment alias loop: ") + name + QStringLiteral(" -> ") + next);
        // Up to three aliases are followed: a to b at depth 0, b to c at 1 and c to d at 2. If d
        // is an alias too, depth is 3 and the read raises. Rename steps do not count.
        if (depth >= 3)
            throw FormatError(QStringLiteral("Attachment alias chain too deep: ") + name + QStringLiteral(" -> ") + next);
        seen.append(next);
        current = next;
    }
}

// Resolves a single step only: unlike readAttachment it follows neither chains nor recorded
// renames, and a missing file raises. Nothing means the attachment is ordinary content.
QCoro::Task<std::optional<QString>> NoteFiles::attachmentAliasTarget(QString noteId, QString name,
                                                                   std::optional<QString> npPassword) {
    if (!isUnlocked())
        throw StateError(S::current().services_vault_locked_read_prohibited());
    const QString file = attPath(noteId, name);
    if (!QFileInfo::exists(file))
        throw IoError(QStringLiteral("Attachment not found: ") + lastPathSegment(name));
    const IndexRecord record = co_await getRecord(noteId);
    const QByteArray key = co_await noteKey(record, npPassword, std::nullopt);
    // Decrypting proves the file readable even when it is no alias.
    const QByteArray bytes = co_await decryptBytesWithDek(key, QString::fromUtf8(vaultio::readAll(file)));
    if (bytes.size() >= 4096)
        co_return std::nullopt;
    co_return tryParseAttachmentAliasTarget(bytes);
}

// Copies the sealed bytes without opening them, which works because both names belong to one note
// and share its key. The source stays; an existing target raises, and so does copying a name onto
// itself.
QCoro::Task<void> NoteFiles::copyAttachmentFile(QString noteId, QString from, QString to) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    const QString source = attPath(noteId, from);
    const QString target = attPath(noteId, to);
    if (!QFileInfo::exists(source))
        throw IoError(QStringLiteral("Attachment not found: ") + lastPathSegment(from));
    if (QFileInfo::exists(target))
        throw StateError(QStringLiteral("renameAttachment: target exists: ") + lastPathSegment(to));
    co_await writeBytes(target, vaultio::readAll(source));
    // Evicted after the write, since an image cached during it could otherwise outlive the change.
    // The cache is cleared for the whole note, not for one name.
    ImageLruCache::instance().evictForNote(noteId);
}

void NoteFiles::removeAttachmentFile(const QString &noteId, const QString &name) {
    const QString file = attPath(noteId, name);
    // A file that is already gone is no error, so a removal can be repeated; only one that exists
    // and cannot be removed raises.
    if (QFileInfo::exists(file) && !QFile::remove(file))
        throw IoError(QStringLiteral("Cannot remove the attachment file ") + lastPathSegment(name));
    ImageLruCache::instance().evictForNote(noteId);
}

QCoro::Task<QString> NoteFiles::saveAttachment(QByteArray bytes, QString noteId, QString name, bool allowAlias) {
    Q_UNUSED(allowAlias);
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    // The key comes before the path, because attPath creates the folder: a note without a usable
    // key raises here and leaves no empty folder.
    const QByteArray key =
        co_await noteKeyForWrite(noteId, S::current().services_enter_password_save_note(),
                                 S::current().services_record_missing_mk_wrap_save());
    const QString path = attPath(noteId, name);
    const QString box = co_await encryptWithDek(key, bytes);
    // There is no check for an existing file, so saving under a name already in use replaces its
    // content; copyAttachmentFile refuses that case.
    co_await writeText(path, box);
    ImageLruCache::instance().evictForNote(noteId);
    co_return path;
}

} // namespace zd
