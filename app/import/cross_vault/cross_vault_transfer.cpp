/*
 * Copies a note from the open vault into a closed one under new ids and a new key. A caller checks
 * the target's password to get its master key, may plan ids for a batch, exports each note into a
 * package and imports it. The import encrypts into a staging folder, moves the files in under the
 * target's lock and writes the index last, because the index is what makes the note known. It then
 * reads the copy back from disk and takes it out again if that fails. Secrets travel as byte
 * arrays that are wiped after use.
 */
#include "import/cross_vault/cross_vault_transfer.h"
#include "import/cross_vault/cross_vault_blocking.h"

#include "core/crypto/crypto.h"
#include "core/settings/vault_paths.h"
#include "core/sync/sync_scheduler.h"
#include "core/tags/tag_hierarchy_transfer.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_io.h"
#include "services/vault/vault_presence.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace zd {

namespace {

const QString kNoStore =
    QStringLiteral("EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to.");

// Lower-case digits only: a digest written in capitals does not match, and the blob's file name is
// built from the text exactly as it stands.
const QRegularExpression &sha256Hex() {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re;
}

QString typeName(const std::exception &e) { return QString::fromUtf8(typeid(e).name()); }

EncryptedRepo &requireStore(EncryptedRepo *store) {
    if (!store)
        throw StateError(kNoStore);
    return *store;
}

std::optional<QString> cachedNotePassword(const QString &noteId) {
    return FileService::instance().getCachedNpPassword(noteId);
}

// The last path component of a stored attachment name; refused when it could leave the
// note's attachment folder.
QString attachmentFileName(const QString &stored) {
    // Cuts at the last slash and then at the last backslash, so "a/b\c.png" gives "c.png" on every
    // platform. "a/" gives an empty name and "a/.." gives "..", and both are refused below. The
    // import and the read-back both come through here, so they agree on the file's name.
    const QString name = stored.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw FormatError(QStringLiteral("unusable attachment name: ") + stored);
    return name;
}

void writeText(const QString &path, const QString &text) { writeFileAtomic(path, text.toUtf8()); }

// The first 24 hex digits become a 12-byte nonce: "00112233445566778899aabb" at the start of the
// digest gives the bytes 00, 11 and so on up to bb. Nothing random goes in, so the same digest
// gives the same nonce again.
QByteArray nonceOfSha(const QString &sha) { return QByteArray::fromHex(sha.left(24).toLatin1()); }

// The target's whole index object (its items checked to be objects); a missing file gives an
// empty one.
QCoro::Task<Json> readTargetIndex(QString indexPath, QByteArray targetMk) {
    Json index = Json::object();
    if (!QFileInfo::exists(indexPath))
        co_return index;
    try {
        const QString box = QString::fromUtf8(vaultio::readAll(indexPath));
        const QString plain = co_await decryptTextWithDek(targetMk, box);
        std::optional<Json> parsed = parseJson(plain);
        if (!parsed || !parsed->is_object())
            throw FormatError(QStringLiteral("the index is not a JSON object"));
        const auto found = parsed->find("items");
        // An index without "items" is accepted; the import then starts a new list. Every entry is
        // checked to be an object here because later code calls value("id") on the items, which
        // raises on anything else.
        if (found != parsed->end()) {
            if (!found->is_array())
                throw FormatError(QStringLiteral("\"items\" is not a list"));
            for (const Json &item : *found)
                if (!item.is_object())
                    throw FormatError(QStringLiteral("an index item is not an object"));
        }
        index = std::move(*parsed);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] Error reading target index: ") + errorMessage(e);
        throw StateError(QStringLiteral("Cannot read target vault index: ") + errorMessage(e));
    }
    co_return index;
}

// The target's index items; a missing file gives none.
QCoro::Task<Json> readTargetIndexItems(QString indexPath, QByteArray targetMk) {
    QCoro::Task<Json> reading = readTargetIndex(indexPath, targetMk);
    const Json index = co_await std::move(reading);
    const auto found = index.find("items");
    co_return found == index.end() ? Json::array() : Json(*found);
}

// The target vault's own lock, held from the first file put in place until its index is
// written; released when the holder goes.
class TargetVaultLock {
public:
    // Only remembers the folder. Nothing is locked until take() has been awaited.
    explicit TargetVaultLock(QString folder) : m_folder(std::move(folder)) {}
    ~TargetVaultLock() {
        // The flag is set only after a successful acquire, so an object whose take() failed does
        // not release a lock that belongs to somebody else.
        if (m_held)
            sync::SyncSessionGuard::instance().release(m_folder);
    }
    TargetVaultLock(const TargetVaultLock &) = delete;
    TargetVaultLock &operator=(const TargetVaultLock &) = delete;
    // Raises TargetVaultBusyException when another process holds the target.
    QCoro::Task<void> take() {
        try {
            QCoro::Task<void> acquiring = sync::SyncSessionGuard::instance().acquire(m_folder);
            co_await std::move(acquiring);
        } catch (const IoError &e) {
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] the target vault is busy: ") + e.message();
            throw TargetVaultBusyException(QStringLiteral("the target vault is in use: ") + e.message());
        }
        // Set before the presence check, so that when the check below throws, the destructor still
        // gives the lock back.
        m_held = true;
        // A vault open in another instance of the app keeps its index in memory and would
        // write it over the record added here.
        if (VaultPresence::isOpenSomewhere(m_folder)) {
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] the target vault is open in another process");
            throw TargetVaultBusyException(QStringLiteral("the target vault is open in another window of the app"));
        }
    }

private:
    QString m_folder;
    bool m_held = false;
};

// Works only within one file system, which is why the staging folder lies inside the target vault.
// A rename silently replaces an existing file, so callers test the destination first.
void renameOrRaise(const QString &from, const QString &to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw IoError(QStringLiteral("cannot move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
}

// Takes back what a failed import put into the target: files, folders and the staging folder.
void removeWritten(const QStringList &paths, const QString &staging) {
    // Goes on after a failure and only logs it, so one stubborn path does not keep the rest in
    // place. A path that does not exist counts as removed, which lets callers list files that may
    // never have been created. An empty staging name skips the second step.
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const bool removed = info.isDir() ? QDir(path).removeRecursively() : (!info.exists() || QFile::remove(path));
        if (!removed)
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] could not take back ") + path;
    }
    if (!staging.isEmpty() && QFileInfo::exists(staging) && !QDir(staging).removeRecursively())
        qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] could not remove the staging folder ") + staging;
}

// One box that opens settles it. "noneOpens" needs at least one box that failed authentication;
// "noBoxes" means no file gave an answer either way, and the caller reports that differently from
// a wrong password.
enum class MasterBoxCheck { opens, noneOpens, noBoxes };

// Tries the key on the files of the vault sealed under its master key (other than the index):
// the sealed data key and index snapshots of the key guard, the encrypted files at the top of
// the folder (the tag files) and the decoration images. Notes are sealed under keys of their own.
QCoro::Task<MasterBoxCheck> checkAgainstMasterBoxes(QString root, QByteArray key) {
    const QDir dir(root);
    // Becomes true only when a box rejects the key. Unreadable or damaged files leave it alone,
    // since they say nothing about the password.
    bool tried = false;
    const QString dekFile = dir.filePath(QStringLiteral(".keyguard/vault.dek.sealed"));
    if (QFileInfo::exists(dekFile)) {
        std::optional<Json> wrap;
        try {
            wrap = parseJson(vaultio::readAll(dekFile));
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] the sealed data key is unreadable: ") + errorMessage(e);
        }
        if (wrap && wrap->is_object()) {
            try {
                QCoro::Task<QByteArray> unwrapping = unwrapDek(key, Wrapped::fromJson(*wrap));
                QByteArray dek = co_await std::move(unwrapping);
                // Only the fact that it unwrapped matters here; the data key itself is not needed
                // and is wiped at once.
                crypto::wipe(dek);
                co_return MasterBoxCheck::opens;
            } catch (const crypto::AuthenticationError &) {
                // A rejection is not final yet: the other files are still tried, and a single one
                // that opens outweighs it.
                tried = true;
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] the sealed data key is damaged: ") + errorMessage(e);
            }
        }
    }
    QStringList files;
    QDirIterator snapshots(dir.filePath(QStringLiteral(".keyguard/index_snapshots")), QDir::Files);
    while (snapshots.hasNext())
        files << snapshots.next();
    // The index is left out because the caller comes here only when the target has none. Folders
    // that do not exist simply add no files.
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.enc")}, QDir::Files))
        if (info.fileName() != QLatin1String("index.json.enc"))
            files << info.absoluteFilePath();
    QDirIterator blobs(dir.filePath(QStringLiteral("decoration_blobs")), QDir::Files);
    while (blobs.hasNext())
        files << blobs.next();
    for (const QString &file : std::as_const(files)) {
        QByteArray bytes;
        try {
            bytes = vaultio::readAll(file);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] unreadable: ") + file + QStringLiteral(": ") + errorMessage(e);
            continue;
        }
        // Files without the form of a box are passed over, so a stray file cannot turn "noBoxes"
        // into "noneOpens".
        if (!crypto::looksLikeBox(bytes))
            continue;
        try {
            (void)crypto::openBox(key, bytes);
            co_return MasterBoxCheck::opens;
        } catch (const crypto::AuthenticationError &) {
            tried = true;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] a damaged box is not counted: ") + file +
                                        QStringLiteral(": ") + errorMessage(e);
        }
    }
    co_return tried ? MasterBoxCheck::noneOpens : MasterBoxCheck::noBoxes;
}

// Staging folders of a transfer that never finished (the app was killed in the middle) hold
// nothing the target's index knows of. Those untouched for six hours go before a new one is
// made; a younger one may belong to a transfer still running in another process.
void sweepStaleStaging(const QString &targetVaultPath) {
    // Six hours are 21,600,000 ms. A folder last changed five hours ago is 18,000,000 ms old and
    // stays; one changed seven hours ago, at 25,200,000 ms, goes.
    constexpr qint64 kStaleStagingMs = 6LL * 3600 * 1000;
    const QDir root(targetVaultPath);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The hidden flag is needed because the names begin with a dot; without it the listing would
    // leave these folders out.
    const QFileInfoList leftovers =
        root.entryInfoList({QStringLiteral(".transfer-staging-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : leftovers) {
        // Links are skipped, so nothing outside the vault is emptied through one. A time stamp in
        // the future gives a negative age and the folder stays.
        if (info.isSymLink() || info.lastModified().toUTC().msecsTo(now) < kStaleStagingMs)
            continue;
        if (QDir(info.absoluteFilePath()).removeRecursively())
            qInfo().noquote() << QStringLiteral("[CrossVaultTransfer] removed an unfinished transfer: ") + info.fileName();
        else
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] cannot remove an unfinished transfer: ") +
                                        info.absoluteFilePath();
    }
}

void refuseTheOpenVault(const QString &targetVaultPath) {
    // Paths are compared in canonical form, so another spelling of the open vault's folder is
    // recognised. The presence check then covers other processes. The import calls this before it
    // writes anything, and the lock repeats the presence check later because a vault may be opened
    // while the files are being encrypted.
    const std::optional<QString> open = FileService::instance().vaultDir();
    if (open && !open->isEmpty() && canonVaultPath(*open) == canonVaultPath(targetVaultPath))
        throw TargetVaultBusyException(QStringLiteral("the target vault is the vault open in this app"));
    if (VaultPresence::isOpenSomewhere(targetVaultPath))
        throw TargetVaultBusyException(QStringLiteral("the target vault is open in another window of the app"));
}

} // namespace

QCoro::Task<void> verifyWrittenNote(QString root, QByteArray targetMk, QString newId, Json expectedDocument,
                                    QMap<QString, QByteArray> attachments) {
    // Follows the way from the files alone: index record, wrapped key, note, attachments. The note
    // key the import used is not passed in, so a wrong wrap in the index shows up here as well.
    // Decoration blobs are not part of the comparison. Every failure is logged and raised as one
    // StateError.
    const QDir dir(root);
    try {
        const Json items = co_await readTargetIndexItems(dir.filePath(QStringLiteral("index.json.enc")), targetMk);
        std::optional<IndexRecord> record;
        for (const Json &item : items)
            if (item.value("id", std::string()) == toStd(newId)) {
                record = IndexRecord::fromJson(item);
                break;
            }
        // A record without a wrapped key is as useless as no record, since the note's key could
        // not be recovered from it.
        if (!record || !record->mkWrap)
            throw StateError(QStringLiteral("the new note has no index record"));
        QByteArray key = co_await unwrapDek(targetMk, *record->mkWrap);
        const QString noteBox = QString::fromUtf8(vaultio::readAll(dir.filePath(QStringLiteral("notes/") + newId +
                                                                                 QStringLiteral(".json.enc"))));
        const QString noteText = co_await decryptTextWithDek(key, noteBox);
        const std::optional<Json> document = parseJson(noteText);
        // Compares parsed values, not text, so spacing or escaping in the stored JSON makes no
        // difference.
        if (!document || *document != expectedDocument)
            throw StateError(QStringLiteral("the note's document reads back different"));
        for (auto it = attachments.cbegin(); it != attachments.cend(); ++it) {
            const QString path = dir.filePath(QStringLiteral("notes/attachments/") + newId + QLatin1Char('/') +
                                              attachmentFileName(it.key()) + QStringLiteral(".enc"));
            const QString box = QString::fromUtf8(vaultio::readAll(path));
            const QByteArray back = co_await decryptBytesWithDek(key, box);
            if (back != it.value())
                throw StateError(QStringLiteral("attachment ") + it.key() + QStringLiteral(" reads back different"));
        }
        crypto::wipe(key);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] Read-back of ") + newId + QStringLiteral(" failed: ") +
                                    errorMessage(e);
        throw StateError(QStringLiteral("The copy in the target vault could not be read back: ") + errorMessage(e));
    }
}

// Only asks whether a regular file of that name exists. Its content is checked later, when the
// password is verified.
bool isEncryptedVault(const QString &folder) { return QFileInfo(QDir(folder).filePath(QStringLiteral("mk.json"))).isFile(); }

QCoro::Task<NoteTransferPackage> exportNoteFromCurrentVault(EncryptedRepo *storePtr, QString noteId, const TagService *tags) {
    EncryptedRepo &store = requireStore(storePtr);
    const std::optional<QString> password = cachedNotePassword(noteId);
    // The rule for unreadable attachments is handed in as a function, so that the package reader
    // can judge them against the document it has just read.
    QCoro::Task<NoteTransferPackage> reading = readNotePackage(store, noteId, password, BlockingAttachments(blockingUnreadable));
    NoteTransferPackage package = co_await std::move(reading);
    // A manifest is set only when the builder returns one; the import leaves the tag step out for
    // a package without it.
    if (std::optional<Json> manifest = buildTagHierarchyManifestFromService(package.tagIds, tags))
        package.tagHierarchyManifest = SharedJson(std::move(*manifest));
    co_return package;
}

QCoro::Task<ImportToVaultResult> importNoteToVault(NoteTransferPackage package, bool preserveCreationDate,
                                                   QByteArray targetMk, QString targetVaultPath,
                                                   std::optional<ReIdRefContext> batchRefs) {
    const QString oldId = package.noteId;
    // In a batch the id comes from the plan, so that links in other notes of the batch, already
    // rewritten to it, meet this copy. A note imported alone, or one the plan left out, gets a
    // random id.
    const QString newId = batchRefs && batchRefs->noteIdMap.contains(oldId) ? batchRefs->noteIdMap.value(oldId)
                                                                             : newRandomUuid();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray noteKey = randBytes(32);
    // The note is encrypted under its own random key; only the wrapped form, sealed under the
    // target's master key, goes into the index record.
    const Wrapped wrapped = co_await wrapDek(targetMk, noteKey);

    ReIdRefContext fresh;
    // For a planned note this holds because the new id was taken from that very map. For a note
    // missing there, the lookup gives an empty string, which differs from the random id, and a
    // context of just this one note is used instead.
    const bool planned = batchRefs && batchRefs->noteIdMap.value(oldId) == newId;
    if (!planned)
        fresh.noteIdMap.insert(oldId, newId);
    const ReIdRefContext &context = planned ? *batchRefs : fresh;
    Json copy = deepCopyAndReId(package.primaryJson.get(), context, oldId);
    // The id is set explicitly, so the document names the same id as its file and its index
    // record.
    copy["note_id"] = toStd(newId);
    const auto meta = copy.find("meta");
    // A missing or null "meta" stays as it is. Otherwise the update time becomes now, and the
    // creation time too unless the caller wants to keep it. A "meta" that is not an object is put
    // back unchanged.
    if (meta != copy.end() && !meta->is_null()) {
        Json changed = *meta;
        if (changed.is_object()) {
            changed["updated_at"] = now;
            if (!preserveCreationDate)
                changed["created_at"] = now;
        }
        *meta = std::move(changed);
    }
    copy["derived"] = nullptr;

    // Both calls come before the first write: a refused target is left untouched, and old
    // leftovers are gone before a new staging folder appears beside them.
    refuseTheOpenVault(targetVaultPath);
    sweepStaleStaging(targetVaultPath);
    const QDir root(targetVaultPath);
    // Everything is written into a staging folder inside the target first; under the target's
    // lock it is moved into place and the index record is added last. On failure what was
    // moved and the staging folder are removed again.
    const QString staging = root.filePath(QStringLiteral(".transfer-staging-") + atomicWriteToken() + QLatin1Char('-') + newId);
    const QDir stage(staging);
    // Holds what has been moved into the target so far, and nothing that was there before. Both
    // clean-ups below delete exactly this list, so a path may be added only after its own move
    // succeeded.
    QStringList placed;
    try {
        if (!makeOwnerOnlyPath(stage.filePath(QStringLiteral("notes"))))
            throw IoError(QStringLiteral("cannot create ") + stage.filePath(QStringLiteral("notes")));
        const QString copyText = dumpJsonString(copy);
        const QString noteBox = co_await encryptTextWithDek(noteKey, copyText);
        // The relative path serves twice, under the staging folder and under the vault's root, so
        // both sides have the same layout.
        const QString noteRel = QStringLiteral("notes/") + newId + QStringLiteral(".json.enc");
        writeText(stage.filePath(noteRel), noteBox);

        const QString attachmentsRel = QStringLiteral("notes/attachments/") + newId;
        if (!package.attachments.isEmpty()) {
            const QString folder = stage.filePath(attachmentsRel);
            if (!makeOwnerOnlyPath(folder))
                throw IoError(QStringLiteral("cannot create ") + folder);
            for (auto it = package.attachments.cbegin(); it != package.attachments.cend(); ++it) {
                const QString path = QDir(folder).filePath(attachmentFileName(it.key()) + QStringLiteral(".enc"));
                const QString box = co_await encryptWithDek(noteKey, it.value());
                writeText(path, box);
            }
        }

        QStringList blobRels;
        if (!package.decorationBlobs.isEmpty()) {
            const QString folder = stage.filePath(QStringLiteral("decoration_blobs"));
            if (!makeOwnerOnlyPath(folder))
                throw IoError(QStringLiteral("cannot create ") + folder);
            for (auto it = package.decorationBlobs.cbegin(); it != package.decorationBlobs.cend(); ++it) {
                const QString &sha = it.key();
                const QByteArray &bytes = it.value();
                // The length is tested besides the pattern because "$" also matches just before a
                // final newline: 64 digits followed by one would pass on the pattern alone. The
                // key becomes part of a file name, so a bad one is skipped with a warning and the
                // rest of the import goes on.
                if (sha.size() != 64 || !sha256Hex().match(sha).hasMatch()) {
                    qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] Skip blob with invalid sha256 key: ") + sha;
                    continue;
                }
                const QString rel = QStringLiteral("decoration_blobs/") + sha + QStringLiteral(".png.enc.json");
                // Sealed under the vault's master key and not the note's, since the file is named
                // by its digest and may serve several notes.
                writeText(stage.filePath(rel), encryptBytesWithDekDeterministic(targetMk, bytes, nonceOfSha(sha)));
                blobRels << rel;
            }
        }

        // Taken only after all encryption is done, to hold it briefly. It lives until the end of
        // this try block, so it is free again before the read-back, whose clean-up takes a lock of
        // its own.
        TargetVaultLock lock(targetVaultPath);
        QCoro::Task<void> locking = lock.take();
        co_await std::move(locking);

        const QString indexPath = root.filePath(QStringLiteral("index.json.enc"));
        // Read under the lock, so that a record another transfer added in the meantime is kept
        // when the index is written back.
        QCoro::Task<Json> reading = readTargetIndex(indexPath, targetMk);
        Json index = co_await std::move(reading);

        if (!makeOwnerOnlyPath(root.filePath(QStringLiteral("notes"))))
            throw IoError(QStringLiteral("cannot create ") + root.filePath(QStringLiteral("notes")));
        // Tested before the move because a rename would overwrite the file. Throwing here, with
        // the path not yet listed, also keeps the clean-up away from a note that was already in
        // the vault.
        if (QFileInfo::exists(root.filePath(noteRel)))
            throw StateError(QStringLiteral("the target vault already holds a note ") + newId);
        renameOrRaise(stage.filePath(noteRel), root.filePath(noteRel));
        placed << root.filePath(noteRel);
        // The folder exists in staging only when the package had attachments. It is moved as a
        // whole, so one rename brings all of them in.
        if (QFileInfo::exists(stage.filePath(attachmentsRel))) {
            if (!makeOwnerOnlyPath(root.filePath(QStringLiteral("notes/attachments"))))
                throw IoError(QStringLiteral("cannot create ") + root.filePath(QStringLiteral("notes/attachments")));
            if (QFileInfo::exists(root.filePath(attachmentsRel)))
                throw StateError(QStringLiteral("the target vault already holds attachments of ") + newId);
            renameOrRaise(stage.filePath(attachmentsRel), root.filePath(attachmentsRel));
            placed << root.filePath(attachmentsRel);
        }
        if (!blobRels.isEmpty() && !makeOwnerOnlyPath(root.filePath(QStringLiteral("decoration_blobs"))))
            throw IoError(QStringLiteral("cannot create ") + root.filePath(QStringLiteral("decoration_blobs")));
        for (const QString &rel : std::as_const(blobRels)) {
            // A blob of the same image is the same file: one already there stays as it is.
            if (QFileInfo::exists(root.filePath(rel)))
                continue;
            // Only blobs moved by this import are listed, so a failure later does not delete an
            // image that other notes already use.
            renameOrRaise(stage.filePath(rel), root.filePath(rel));
            placed << root.filePath(rel);
        }

        // The creation time follows the same choice as the document's "meta" above: the package's
        // value or now. The update time is now in both places, so index and document agree.
        const IndexRecord record = IndexRecord::make(newId, package.kind, package.title, package.tagIds, false, false, false,
                                                     preserveCreationDate ? package.createdMs : now, now, wrapped);
        Json items = index.contains("items") ? index["items"] : Json::array();
        // The new record goes to the front of the list; the order of the others is unchanged.
        items.insert(items.begin(), record.toJson());
        // The index's other keys stay as they were.
        if (!index.contains("version"))
            index["version"] = 1;
        index["items"] = std::move(items);
        const QString indexText = dumpJsonString(index);
        const QString indexBox = co_await encryptTextWithDek(targetMk, indexText);
        // From this write on the note belongs to the vault. Until then the files moved in are
        // unknown to the index, so a failure can take them back without leaving a record that
        // points nowhere.
        writeText(indexPath, indexBox);
        removeWritten({}, staging);

        if (package.tagHierarchyManifest) {
            if (const std::optional<TagHierarchyManifest> manifest = parseTagHierarchyManifest(package.tagHierarchyManifest->get())) {
                // A failed merge is only logged. The index already lists the note here, and an
                // error reaching the outer handler would delete the note's files while their
                // record stayed.
                try {
                    QCoro::Task<std::optional<TagHierarchyMergeResult>> merging =
                        mergeTagHierarchyIntoClosedVault(targetMk, *manifest, targetVaultPath);
                    (void)co_await std::move(merging);
                } catch (const std::exception &e) {
                    qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] tag hierarchy merge failed (") + typeName(e) +
                                                QStringLiteral(")");
                }
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] the import of ") + newId +
                                    QStringLiteral(" failed, what was written is taken back: ") + errorMessage(e);
        // The key is wiped on this path as well as after success. The original exception is raised
        // again once the files are gone, so the caller sees the real cause.
        crypto::wipe(noteKey);
        // A failed index write may leave its temporary sibling behind.
        placed << atomicTempSibling(root.filePath(QStringLiteral("index.json.enc")));
        removeWritten(placed, staging);
        throw;
    }
    // No longer needed: the read-back unwraps the key from the index record.
    crypto::wipe(noteKey);

    // A co_await is not allowed inside a catch handler, and the clean-up needs several. The
    // exception is therefore kept here and dealt with after the handler has ended.
    std::exception_ptr unreadable;
    try {
        QCoro::Task<void> verifying = verifyWrittenNote(targetVaultPath, targetMk, newId, copy, package.attachments);
        co_await std::move(verifying);
    } catch (const std::exception &) {
        unreadable = std::current_exception();
    }
    if (unreadable) {
        // A copy that does not read back is taken out of the target again.
        try {
            // The first lock has been released, so the clean-up takes it again and reads the index
            // afresh. Only the record with the new id is dropped; records added by others since
            // then are kept.
            TargetVaultLock lock(targetVaultPath);
            QCoro::Task<void> locking = lock.take();
            co_await std::move(locking);
            const QString indexPath = root.filePath(QStringLiteral("index.json.enc"));
            QCoro::Task<Json> reading = readTargetIndex(indexPath, targetMk);
            Json index = co_await std::move(reading);
            if (index.contains("items")) {
                Json kept = Json::array();
                for (const Json &item : index["items"])
                    if (item.value("id", std::string()) != toStd(newId))
                        kept.push_back(item);
                index["items"] = std::move(kept);
            }
            const QString indexText = dumpJsonString(index);
            const QString indexBox = co_await encryptTextWithDek(targetMk, indexText);
            writeText(indexPath, indexBox);
            // The files go only after the index without the record is written, so the index never
            // lists a note whose files are gone. The staging folder was already dealt with after
            // the import, hence the empty name.
            removeWritten(placed, {});
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] the copy that did not read back stays in the target: ") +
                                        errorMessage(e);
        }
        // The caller gets the read-back's error even when the clean-up itself failed; that second
        // failure only reaches the log.
        std::rethrow_exception(unreadable);
    }
    co_return ImportToVaultResult{newId};
}

QCoro::Task<ReIdRefContext> planCrossVaultBatch(EncryptedRepo *storePtr, QStringList noteIds) {
    // The plan fixes new ids for the whole batch before any note is imported. A link from the
    // first note to the last can then be rewritten although the last has not been copied yet.
    EncryptedRepo &store = requireStore(storePtr);
    QHash<QString, IndexRecord> records;
    for (const IndexRecord &r : co_await store.list())
        records.insert(r.id, r);
    ReIdRefContext context;
    QList<std::pair<QString, QStringList>> titles;
    for (const QString &id : noteIds) {
        try {
            const std::optional<QString> password = cachedNotePassword(id);
            const std::optional<Json> document = co_await store.notes().readPrimaryJson(id, password);
            // A note without a readable document gets no id in the plan. The import gives it a
            // random one if it is still sent.
            if (!document)
                continue;
            context.noteIdMap.insert(id, newRandomUuid());
            context.blockIdMaps.insert(id, planBlockIdMap(*document));
            const auto record = records.constFind(id);
            // Titles and aliases come from the index, not the document, so a note without a record
            // keeps its planned id but cannot be reached by title.
            if (record != records.constEnd())
                titles.append({id, QStringList{record->title} + record->aliases});
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] planning skips ") + id + QStringLiteral(": ") +
                                        errorMessage(e);
        }
    }
    // Worked out once the loop is done, over the titles and aliases of the whole batch together.
    context.titleToNoteId = ReIdRefContext::uniqueTitles(titles);
    co_return context;
}

QCoro::Task<QByteArray> verifyTargetVaultPassword(QString targetVaultPath, QString password) {
    // Derives the target's master key and returns it only after the checks that apply to this
    // vault. The caller then holds the key and passes it to the import. Each refusal after the
    // derivation wipes the key before throwing.
    const QDir root(targetVaultPath);
    const QString mkFile = root.filePath(QStringLiteral("mk.json"));
    if (!QFileInfo::exists(mkFile))
        throw StateError(QStringLiteral("mk.json not found in target vault"));
    const std::optional<Json> mkJson = parseJson(vaultio::readAll(mkFile));
    if (!mkJson || !mkJson->is_object())
        throw FormatError(QStringLiteral("mk.json of the target vault is not a JSON object"));
    const std::shared_ptr<const MkParams> params = MkParams::fromJson(*mkJson);
    QByteArray key;
    try {
        // A password rejected during derivation ends here. A key that comes out is not yet proof,
        // which is why the boxes below are tried.
        key = co_await deriveMkFromParams(password, params);
    } catch (const crypto::AuthenticationError &) {
        throw StateError(QStringLiteral("wrong_password"));
    }
    const QString indexPath = root.filePath(QStringLiteral("index.json.enc"));
    if (QFileInfo::exists(indexPath)) {
        // The index is the best witness, as it is sealed under the master key itself. Its text is
        // dropped: only whether it opens counts. The flag brings the outcome to one place, where
        // the key is wiped before the refusal.
        bool opens = false;
        try {
            const QString box = QString::fromUtf8(vaultio::readAll(indexPath));
            (void)co_await decryptBytesWithDek(key, box);
            opens = true;
        } catch (const std::exception &e) {
            qInfo().noquote() << QStringLiteral("[CrossVaultTransfer] the target index does not open: ") + typeName(e);
        }
        if (!opens) {
            crypto::wipe(key);
            throw StateError(QStringLiteral("wrong_password"));
        }
    } else if (!std::dynamic_pointer_cast<const Argon2idMkParams>(params)) {
        // A PBKDF2 vault without an index: the key derived from any password. It must open
        // another box sealed under the vault's master key; with none it cannot be told.
        QCoro::Task<MasterBoxCheck> checking = checkAgainstMasterBoxes(targetVaultPath, key);
        const MasterBoxCheck fits = co_await std::move(checking);
        if (fits != MasterBoxCheck::opens) {
            crypto::wipe(key);
            // With nothing to try, the password is neither right nor wrong, so a separate
            // exception tells the caller that the vault must be opened once first. If some box
            // rejected the key, the text is the same "wrong_password" as in the other two cases.
            if (fits == MasterBoxCheck::noBoxes) {
                qInfo().noquote() << QStringLiteral("[CrossVaultTransfer] the target holds nothing to check the password with");
                throw TargetNeverOpenedException(QStringLiteral("the target vault holds nothing sealed under its key yet"));
            }
            throw StateError(QStringLiteral("wrong_password"));
        }
    }
    co_return key;
}

} // namespace zd
