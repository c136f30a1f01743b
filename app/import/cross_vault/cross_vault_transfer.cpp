#include "import/cross_vault/cross_vault_transfer.h"
#include "import/cross_vault/cross_vault_blocking.h"

#include "core/crypto/crypto.h"
#include "core/tags/tag_hierarchy_transfer.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_io.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <typeinfo>

namespace zd {

namespace {

const QString kNoStore =
    QStringLiteral("EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to.");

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
    const QString name = stored.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw FormatError(QStringLiteral("unusable attachment name: ") + stored);
    return name;
}

void writeText(const QString &path, const QString &text) { writeFileAtomic(path, text.toUtf8()); }

QByteArray nonceOfSha(const QString &sha) { return QByteArray::fromHex(sha.left(24).toLatin1()); }

// The target's index items; a missing file gives none.
QCoro::Task<Json> readTargetIndexItems(QString indexPath, QByteArray targetMk) {
    Json items = Json::array();
    if (!QFileInfo::exists(indexPath))
        co_return items;
    try {
        const QString box = QString::fromUtf8(vaultio::readAll(indexPath));
        const QString plain = co_await decryptTextWithDek(targetMk, box);
        const std::optional<Json> parsed = parseJson(plain);
        if (!parsed || !parsed->is_object())
            throw FormatError(QStringLiteral("the index is not a JSON object"));
        const auto found = parsed->find("items");
        if (found != parsed->end()) {
            if (!found->is_array())
                throw FormatError(QStringLiteral("\"items\" is not a list"));
            for (const Json &item : *found) {
                if (!item.is_object())
                    throw FormatError(QStringLiteral("an index item is not an object"));
                items.push_back(item);
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] Error reading target index: ") + errorMessage(e);
        throw StateError(QStringLiteral("Cannot read target vault index: ") + errorMessage(e));
    }
    co_return items;
}

} // namespace

QCoro::Task<void> verifyWrittenNote(QString root, QByteArray targetMk, QString newId, Json expectedDocument,
                                    QMap<QString, QByteArray> attachments) {
    const QDir dir(root);
    try {
        const Json items = co_await readTargetIndexItems(dir.filePath(QStringLiteral("index.json.enc")), targetMk);
        std::optional<IndexRecord> record;
        for (const Json &item : items)
            if (item.value("id", std::string()) == toStd(newId)) {
                record = IndexRecord::fromJson(item);
                break;
            }
        if (!record || !record->mkWrap)
            throw StateError(QStringLiteral("the new note has no index record"));
        QByteArray key = co_await unwrapDek(targetMk, *record->mkWrap);
        const QString noteBox = QString::fromUtf8(vaultio::readAll(dir.filePath(QStringLiteral("notes/") + newId +
                                                                                 QStringLiteral(".json.enc"))));
        const QString noteText = co_await decryptTextWithDek(key, noteBox);
        const std::optional<Json> document = parseJson(noteText);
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

bool isEncryptedVault(const QString &folder) { return QFileInfo(QDir(folder).filePath(QStringLiteral("mk.json"))).isFile(); }

QCoro::Task<NoteTransferPackage> exportNoteFromCurrentVault(EncryptedRepo *storePtr, QString noteId, const TagService *tags) {
    EncryptedRepo &store = requireStore(storePtr);
    const std::optional<QString> password = cachedNotePassword(noteId);
    QCoro::Task<NoteTransferPackage> reading = readNotePackage(store, noteId, password, BlockingAttachments(blockingUnreadable));
    NoteTransferPackage package = co_await std::move(reading);
    if (std::optional<Json> manifest = buildTagHierarchyManifestFromService(package.tagIds, tags))
        package.tagHierarchyManifest = SharedJson(std::move(*manifest));
    co_return package;
}

QCoro::Task<ImportToVaultResult> importNoteToVault(NoteTransferPackage package, bool preserveCreationDate,
                                                   QByteArray targetMk, QString targetVaultPath,
                                                   std::optional<ReIdRefContext> batchRefs) {
    const QString oldId = package.noteId;
    const QString newId = batchRefs && batchRefs->noteIdMap.contains(oldId) ? batchRefs->noteIdMap.value(oldId)
                                                                             : newRandomUuid();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray noteKey = randBytes(32);
    const Wrapped wrapped = co_await wrapDek(targetMk, noteKey);

    ReIdRefContext fresh;
    const bool planned = batchRefs && batchRefs->noteIdMap.value(oldId) == newId;
    if (!planned)
        fresh.noteIdMap.insert(oldId, newId);
    const ReIdRefContext &context = planned ? *batchRefs : fresh;
    Json copy = deepCopyAndReId(package.primaryJson.get(), context, oldId);
    copy["note_id"] = toStd(newId);
    const auto meta = copy.find("meta");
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

    const QDir root(targetVaultPath);
    if (!makeOwnerOnlyPath(root.filePath(QStringLiteral("notes"))))
        throw IoError(QStringLiteral("cannot create ") + root.filePath(QStringLiteral("notes")));
    const QString copyText = dumpJsonString(copy);
    const QString noteBox = co_await encryptTextWithDek(noteKey, copyText);
    writeText(root.filePath(QStringLiteral("notes/") + newId + QStringLiteral(".json.enc")), noteBox);

    if (!package.attachments.isEmpty()) {
        const QString folder = root.filePath(QStringLiteral("notes/attachments/") + newId);
        if (!makeOwnerOnlyPath(folder))
            throw IoError(QStringLiteral("cannot create ") + folder);
        for (auto it = package.attachments.cbegin(); it != package.attachments.cend(); ++it) {
            const QString path = QDir(folder).filePath(attachmentFileName(it.key()) + QStringLiteral(".enc"));
            const QString box = co_await encryptWithDek(noteKey, it.value());
            writeText(path, box);
        }
    }

    if (!package.decorationBlobs.isEmpty()) {
        const QString folder = root.filePath(QStringLiteral("decoration_blobs"));
        if (!makeOwnerOnlyPath(folder))
            throw IoError(QStringLiteral("cannot create ") + folder);
        for (auto it = package.decorationBlobs.cbegin(); it != package.decorationBlobs.cend(); ++it) {
            const QString &sha = it.key();
            const QByteArray &bytes = it.value();
            if (sha.size() != 64 || !sha256Hex().match(sha).hasMatch()) {
                qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] Skip blob with invalid sha256 key: ") + sha;
                continue;
            }
            writeText(QDir(folder).filePath(sha + QStringLiteral(".png.enc.json")),
                      encryptBytesWithDekDeterministic(targetMk, bytes, nonceOfSha(sha)));
        }
    }

    const QString indexPath = root.filePath(QStringLiteral("index.json.enc"));
    Json items = co_await readTargetIndexItems(indexPath, targetMk);
    const IndexRecord record = IndexRecord::make(newId, package.kind, package.title, package.tagIds, false, false, false,
                                                 preserveCreationDate ? package.createdMs : now, now, wrapped);
    items.insert(items.begin(), record.toJson());
    Json index = Json::object();
    index["version"] = 1;
    index["items"] = std::move(items);
    const QString indexText = dumpJsonString(index);
    const QString indexBox = co_await encryptTextWithDek(targetMk, indexText);
    writeText(indexPath, indexBox);

    if (package.tagHierarchyManifest) {
        if (const std::optional<TagHierarchyManifest> manifest = parseTagHierarchyManifest(package.tagHierarchyManifest->get())) {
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
    crypto::wipe(noteKey);

    QCoro::Task<void> verifying = verifyWrittenNote(targetVaultPath, targetMk, newId, copy, package.attachments);
    co_await std::move(verifying);
    co_return ImportToVaultResult{newId};
}

QCoro::Task<ReIdRefContext> planCrossVaultBatch(EncryptedRepo *storePtr, QStringList noteIds) {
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
            if (!document)
                continue;
            context.noteIdMap.insert(id, newRandomUuid());
            context.blockIdMaps.insert(id, planBlockIdMap(*document));
            const auto record = records.constFind(id);
            if (record != records.constEnd())
                titles.append({id, QStringList{record->title} + record->aliases});
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] planning skips ") + id + QStringLiteral(": ") +
                                        errorMessage(e);
        }
    }
    context.titleToNoteId = ReIdRefContext::uniqueTitles(titles);
    co_return context;
}

QCoro::Task<QByteArray> verifyTargetVaultPassword(QString targetVaultPath, QString password) {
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
        key = co_await deriveMkFromParams(password, params);
    } catch (const crypto::AuthenticationError &) {
        throw StateError(QStringLiteral("wrong_password"));
    }
    const QString indexPath = root.filePath(QStringLiteral("index.json.enc"));
    if (QFileInfo::exists(indexPath)) {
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
        // whatever else the folder holds sealed (notes, key-guard state) as the vault's own
        // open demands.
        const bool fits = co_await EncryptedRepo::verifyPasswordForVault(targetVaultPath, password);
        if (!fits) {
            crypto::wipe(key);
            throw StateError(QStringLiteral("wrong_password"));
        }
    }
    co_return key;
}

} // namespace zd
