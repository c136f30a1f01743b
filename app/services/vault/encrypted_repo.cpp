/*
 * Opens an encrypted vault folder and serves its notes index, attachments, sealed blobs and
 * append-only logs while the vault is unlocked. An open runs through init: paths are bound, the
 * key parameters are read, one password is asked for, and tryUnlockOnce must prove the key against
 * what the folder holds before the staged writes reach the disk. From then on the master key, the
 * optional vault data key of the key guard and the in-memory index records are the state the other
 * methods share. Blob and log methods seal with blobKey, and index edits change records in memory
 * and then save through the index store. That store in turn calls back into this class through the
 * functions of indexStoreHost.
 */
#include "services/vault/encrypted_repo.h"
#include "l10n/localization_scope.h"
#include "services/vault/store_slot.h"

#include "services/resources/resource_registry.h"
#include "services/vault/index_text_reader.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_io.h"
#include "utils/atomic_file.h"
#include "utils/detached_task.h"
#include "utils/file_names.h"
#include "core/cache/image_lru_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Answers a reference to a function-local static, so callers both read and assign the one
// process-wide pointer. It is null until a repo registers itself or is set.
EncryptedRepo *&currentRepo() {
    static EncryptedRepo *repo = nullptr;
    return repo;
}

// Keys become file names by being joined to the vault folder, so a key that could climb out of it
// or name a drive or root is refused. An inner slash is allowed ("a/b" lands in subfolder a),
// while ".." is refused anywhere, even in "a..b".
void checkBlobKey(const QString &key) {
    if (key.isEmpty() || key.contains(QStringLiteral("..")) || key.contains(QLatin1Char(':')) ||
        key.startsWith(QLatin1Char('/')) || key.startsWith(QLatin1Char('\\')))
        throw std::invalid_argument(("Invalid vault blob key: " + key).toStdString());
}


// Creates the vault's folders and moves the attachment folder of older versions into
// `notes`; run once the password was accepted.
void layOutVaultFolders(const QString &root, const QString &notesDir, const QString &trashDir, const QString &target) {
    // Without these two folders the vault cannot work, so a failure here ends the open.
    if (!makeOwnerOnlyPath(notesDir) || !makeOwnerOnlyPath(trashDir))
        throw IoError(QStringLiteral("Cannot create the vault folders in %1").arg(root));
    const QString legacy = QDir(root).filePath(QStringLiteral("attachments"));
    const bool legacyExists = QFileInfo(legacy).isDir();
    // When the new place does not exist yet, one rename moves the whole folder. If that rename
    // fails, the target is created instead and the entry-by-entry move below gets its turn.
    if (legacyExists && !QFileInfo::exists(target)) {
        if (!QDir().rename(legacy, target))
            makeOwnerOnlyPath(target);
    } else {
        makeOwnerOnlyPath(target);
    }
    // True only when the old folder is still there beside the new one, as after a failed rename or
    // when both existed from the start. After a successful rename the old folder is gone and this
    // is skipped.
    if (QFileInfo(legacy).isDir() && QFileInfo(target).isDir()) {
        // Only real subfolders are moved; loose files and symbolic links stay in the old folder.
        const auto entries = QDir(legacy).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &e : entries) {
            const QString dest = QDir(target).filePath(e.fileName());
            // A subfolder whose name is already taken in the target stays where it is, so nothing
            // in the target is overwritten or merged.
            if (!QFileInfo::exists(dest))
                QDir().rename(e.absoluteFilePath(), dest);
        }
    }
}

QString passwordFailed() {
    return S::current().services_password_incorrect_or_canceled();
}

QString newerVersionMessage() {
    return S::current().services_vault_from_newer_version();
}

// Looks at the direct entries of the folder only, hidden ones included, and stops at the first
// match. A missing folder lists nothing and so answers false.
bool hasAnyFile(const QString &dir, const QStringList &suffixes) {
    QDirIterator it(dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        for (const QString &s : suffixes)
            if (name.endsWith(s))
                return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- construction

EncryptedRepo::EncryptedRepo(PasswordPrompt askPassword, AtomicWriter atomicWriter, bool registerAsGlobalNow,
                             QObject *parent)
    : QObject(parent), m_askPassword(std::move(askPassword)), m_atomicWriter(std::move(atomicWriter)) {
    // Without this flag the repo is reachable through to() and currentOrNull() only after
    // setCurrent is called with it.
    if (registerAsGlobalNow)
        currentRepo() = this;
}

EncryptedRepo::~EncryptedRepo() {
    m_session.close();
    if (m_indexStore.indexSaveScheduled())
        qWarning().noquote() << "[EncryptedRepo] destroyed with an index save still due: the update times of notes "
                                "saved in the last moment stay as the index file has them";
    // Clears the global pointer only while it still names this repo: when a newer repo has been
    // registered before the old one is destroyed, the newer one stays current.
    if (currentRepo() == this)
        currentRepo() = nullptr;
}

EncryptedRepo &EncryptedRepo::to() {
    return requireStore(currentRepo());
}

// For callers that can do without an open vault: null is handed through as it is, where to()
// passes the pointer through requireStore.
EncryptedRepo *EncryptedRepo::currentOrNull() {
    return currentRepo();
}

void EncryptedRepo::setCurrent(EncryptedRepo *repo) {
    currentRepo() = repo;
}

QCoro::Task<void> EncryptedRepo::writeText(QString path, QString text) {
    co_await m_atomicWriter(path, text);
}

// Without a byte writer the bytes travel as text. QString::fromUtf8 replaces invalid sequences, so
// on that path the bytes must be valid UTF-8 to arrive unchanged.
QCoro::Task<void> EncryptedRepo::writeBytes(QString path, QByteArray bytes) {
    if (m_byteWriter)
        co_await m_byteWriter(path, bytes);
    else
        co_await m_atomicWriter(path, QString::fromUtf8(bytes));
}

// An empty writer puts the default one back, so the member is not left empty by this call and
// writeFileNow can use it without a check.
void EncryptedRepo::setFileWriter(FileWriter writer) {
    m_fileWriter = writer ? std::move(writer) : vaultio::defaultFileWriter();
}

void EncryptedRepo::writeFileNow(const QString &path, const QByteArray &bytes) {
    m_fileWriter(path, bytes);
}

void EncryptedRepo::dropKey() {
    m_session.close();
}

// Takes the message as a pointer to a localization method, so the text is looked up in the current
// language and only when the vault really is locked.
void EncryptedRepo::requireUnlocked(QString (AppLocalizations::*message)() const) const {
    if (m_mk.isNull())
        throw StateError((S::current().*message)());
}

// The vault data key wins when there is one; else the master key seals. Blobs written before a
// data key existed are therefore under the master key, which is why readVaultBlob tries both.
QByteArray EncryptedRepo::blobKey() const {
    return m_keyGuard.vaultDek().isNull() ? m_mk.bytes() : m_keyGuard.vaultDek().bytes();
}

// Null when no record has the id. The pointer leads into the live index, so an edit through it
// changes the index in memory at once and needs a saveIndex to last.
IndexRecord *EncryptedRepo::findRecord(const QString &id) {
    return m_index.find(id);
}

// ---------------------------------------------------------------- open

void EncryptedRepo::readMkFile(bool strictParams) {
    readMkBytes(m_session.mkFileBytes(), strictParams);
}

// Only parses and checks; it sets no member, so a file that fails halfway leaves the parameters in
// use as they were.
EncryptedRepo::MkFile EncryptedRepo::parseMkFile(const QByteArray &bytes, bool strictParams, const char *name) {
    const QString file = QLatin1String(name);
    const auto j = parseJson(bytes);
    if (!j || !j->is_object())
        throw FormatError(QStringLiteral("%1 is not a JSON object").arg(file));
    MkFile out;
    try {
        out.params = MkParams::fromJson(*j);
    } catch (const UnsupportedKdfException &e) {
        qWarning().noquote() << "[EncryptedRepo] readMkFile:" << e.toString();
        // In strict mode an unknown key derivation is shown to the user as a vault from a newer
        // version; otherwise the original exception goes on so that the caller can tell the cause.
        if (strictParams)
            throw StateError(newerVersionMessage());
        throw;
    }
    // A missing hint and a null hint both mean none, and the same holds for recovery. wrapsVersion
    // is stricter: when present it must be an integer, so null is refused, and only its absence
    // gives the default 1.
    if (j->contains("hint") && !(*j)["hint"].is_null() && !(*j)["hint"].is_string())
        throw FormatError(QStringLiteral("%1: hint must be a text").arg(file));
    if (j->contains("recovery") && !(*j)["recovery"].is_null() && !(*j)["recovery"].is_object())
        throw FormatError(QStringLiteral("%1: recovery must be an object").arg(file));
    if (j->contains("wrapsVersion") && !(*j)["wrapsVersion"].is_number_integer())
        throw FormatError(QStringLiteral("%1: wrapsVersion must be an integer").arg(file));
    out.hint = jsonOptString(*j, "hint");
    // Recovery data is kept as serialized JSON and not interpreted here; empty bytes stand for
    // none.
    out.recoveryJson = j->contains("recovery") && (*j)["recovery"].is_object() ? dumpJson((*j)["recovery"]) : QByteArray();
    out.wrapsVersion = jsonInt(*j, "wrapsVersion", 1);
    return out;
}

// The members are assigned only after the whole file has parsed, so they always come from one and
// the same file.
void EncryptedRepo::readMkBytes(const QByteArray &bytes, bool strictParams) {
    MkFile mk = parseMkFile(bytes, strictParams);
    m_mkParams = std::move(mk.params);
    m_hint = std::move(mk.hint);
    m_recoveryJson = std::move(mk.recoveryJson);
    m_wrapsVersion = mk.wrapsVersion;
}

QCoro::Task<void> EncryptedRepo::init(QString vaultDir) {
    if (m_initCalled)
        throw StateError(QStringLiteral("EncryptedRepo::init called twice"));
    // Set before anything can fail, so a failed open also counts as the one allowed call: another
    // attempt needs a new object.
    m_initCalled = true;
    // Until a password is accepted the open only reads the folder; its writes are staged.
    m_session.beginStaging();

    // 1-2. Folders, laid out when the password is accepted.
    m_root = QDir::cleanPath(QFileInfo(vaultDir).absoluteFilePath());
    const QDir root(m_root);
    m_notesDir = root.filePath(QStringLiteral("notes"));
    m_trashDir = root.filePath(QStringLiteral(".trash"));
    m_indexEnc = root.filePath(QStringLiteral("index.json.enc"));
    m_mkParamsJson = root.filePath(QStringLiteral("mk.json"));
    // Attachments live inside the notes folder, while the older layout had them directly under the
    // root; layOutVaultFolders moves them over.
    m_attRoot = QDir(m_notesDir).filePath(QStringLiteral("attachments"));
    // The session, the index store and the note files get their paths before anything below reads
    // or stages a file through them.
    m_session.bind(m_root, m_mkParamsJson, m_indexEnc);
    m_indexStore.bind(m_indexEnc, m_notesDir, m_trashDir);
    m_notes.bind(m_notesDir, m_trashDir, m_attRoot, m_indexEnc);
    makeResourceRegistry();

    // 4. Master key file; a missing one gets default parameters, written once accepted.
    if (QFileInfo::exists(m_mkParamsJson)) {
        readMkFile(true);
    } else {
        // The defaults go through the same parser as a file would, so the members hold exactly
        // what a later open will read from the staged bytes.
        const QByteArray defaults = dumpJson(MkKdfParams::newDefault()->toJson());
        readMkBytes(defaults, true);
        m_session.stageMkJson(defaults);
    }

    // 5-7. Key guard, rotation roll-back, integrity.
    co_await initKeyguard();
    // This and the neighbouring steps run before a password is known, so what they want written
    // waits in the staging begun above.
    co_await recoverInterruptedRotation();
    co_await verifyMkIntegrity();

    // 8-9. Unlock.
    m_mk = crypto::SecretKey();
    // The unlock starts from no key and no records, so a refused password cannot leave records of
    // an earlier state visible.
    m_index.records().clear();
    // The choice rests on the index file alone. A vault that lost its index also gets the
    // new-vault prompt, but proveKeyForNewLookingFolder still holds the password against what is
    // left in the folder.
    const QString prompt = m_session.unlockIndexExists() ? S::current().services_enter_password_unlock()
                                                        : S::current().services_set_password_new_vault();
    const bool unlocked = co_await tryUnlockOnce(prompt);
    // A cancelled prompt, a wrong password and a refused index all arrive here as false and share
    // one message.
    if (!unlocked)
        throw StateError(passwordFailed());

    // 10. Keys and records that depend on the unlock.
    co_await m_keyGuard.initOrUnwrapVaultDek(m_mk);
    co_await m_indexStore.recoverDeferredIndexRecords();
    try {
        // A failure here is logged and the open goes on, whereas one in the data key or deferred
        // record steps above ends the open.
        co_await m_indexStore.restoreRemovedRecords();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] restoreRemovedRecords failed:" << e.what();
    }
    // 11. What a process killed midway leaves: note files no record names, and snapshots
    // beyond those kept.
    try {
        (void)co_await m_indexStore.setAsideUnindexedNoteFiles();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] setting aside unindexed note files failed:" << e.what();
    }
    // Runs after the unlock, since the unlock may have needed one of these snapshots to restore a
    // missing index.
    vaultio::pruneIndexSnapshots(m_keyGuard.indexSnapshotsDir());
    // 12. The attachment registry (a failed read leaves it to load later), then the
    // migrations of older vault layouts; each logs its own failures and the open goes on.
    co_await m_registry->load();
    VaultMigrations upgrades = migrations();
    co_await upgrades.runAfterUnlock();
}

// ---------------------------------------------------------------- unlock

// Runs the writes the open staged, in the order it met them: folders, mk.json, then the
// key guard's files, the roll-back and the seals.
QCoro::Task<void> EncryptedRepo::commitOpenWrites() {
    // The folder layout is handed over as a function because it must not run before the session
    // carries out the staged writes.
    co_await m_session.commitOpenWrites([this] { layOutVaultFolders(m_root, m_notesDir, m_trashDir, m_attRoot); },
                                        m_fileWriter);
}

// Asks once and answers false when the password is cancelled, empty, wrong or cannot be proven;
// read errors and damage are raised instead. Three cases follow: no index, an encrypted index, and
// the older plain index. In each of them commitOpenWrites runs only after the key has passed its
// check, so a refusal leaves the folder as it was.
QCoro::Task<bool> EncryptedRepo::tryUnlockOnce(QString prompt) {
    const std::optional<QString> answer = co_await m_askPassword(prompt);
    if (!answer || answer->isEmpty())
        co_return false;
    const QString password = *answer;
    if (!m_mkParams)
        co_return false;

    QByteArray key;
    // Holds the derivation only when one is needed. It lives outside the branch so that the index
    // can be read while it runs and it can be awaited afterwards.
    std::optional<QCoro::Task<QByteArray>> deriving;
    // verifyVaultPassword may already have derived the key for this folder, these parameters and
    // this password; taking that key over spares a second slow derivation.
    if (std::optional<QByteArray> verified = VaultOpenSession::takeVerifiedMk(m_root, *m_mkParams, password)) {
        key = *verified;
    } else {
        deriving.emplace(deriveMkFromParams(password, m_mkParams));
    }

    // While the key derives on its worker, read the index and unpack its cipher box: that
    // part needs no key.
    const bool indexExists = m_session.unlockIndexExists();
    // Kept outside the try block because the older unencrypted form is parsed from these bytes
    // further down, after parseBox has rejected them.
    QByteArray fileBytes;
    std::optional<crypto::GcmSealed> box;
    std::exception_ptr readError;
    if (indexExists) {
        try {
            fileBytes = m_session.unlockIndexBytes();
            box = crypto::parseBox(fileBytes);
        } catch (const FormatError &) {
            // not a cipher box: the older unencrypted form, or damaged
        } catch (...) {
            readError = std::current_exception(); // raised once the derivation is done with
        }
    }
    if (deriving) {
        try {
            key = co_await *deriving;
        } catch (const crypto::AuthenticationError &) {
            co_return false; // Argon2id: the password did not open the wrapped master key
        }
    }
    // Raised only now, so the running derivation has been awaited first. A wrong password found by
    // the derivation therefore wins over a read error.
    if (readError)
        std::rethrow_exception(readError);

    if (!indexExists) {
        const bool proven = co_await proveKeyForNewLookingFolder(key);
        if (!proven)
            co_return false;
        // The writes come before the key is set: if one of them fails, a new vault stays locked
        // instead of half open.
        co_await commitOpenWrites();
        if (!m_mk.isNull())
            co_return true; // the index came back from a snapshot
        // Reached by a new vault and by one whose sealed data key opened but whose index is gone.
        // Saving the empty index at once gives the next open something to check the password
        // against.
        m_mk = crypto::SecretKey(key);
        m_index.records().clear();
        co_await m_indexStore.saveIndex();
        co_return true;
    }

    // Bytes that look like a cipher box but did not parse also enter here. With no box to decrypt,
    // plain stays empty and the unlock is refused, so a damaged box is never tried as a plain
    // index.
    if (box || crypto::looksLikeBox(fileBytes)) {
        std::optional<QByteArray> plain;
        try {
            if (box)
                plain = crypto::aesGcmDecrypt(key, *box);
        } catch (const crypto::AuthenticationError &) {
            // not this vault's password; any other failure is raised as it is
        }
        if (!plain)
            co_return false;
        // The index as this version writes it reads directly; any other text goes through
        // the JSON parser, which decides what it means.
        std::optional<QList<IndexRecord>> records = readPlainIndexRecords(*plain);
        std::optional<Json> root;
        // The text is parsed and checked before the commit, so an index that decrypts to something
        // other than a JSON object still leaves the disk unchanged.
        if (!records) {
            root = parseJson(*plain);
            if (!root || !root->is_object())
                co_return false;
        }
        co_await commitOpenWrites();
        // The key is set before the records are adopted and after the writes, the same order as in
        // the other branches.
        m_mk = crypto::SecretKey(key);
        if (records)
            m_indexStore.adoptIndexRecords(std::move(*records));
        else
            m_indexStore.adoptIndexJson(*root);
        co_return true;
    }

    // An index of the older unencrypted form: taken only as the one-time upgrade of a
    // vault whose index was never encrypted.
    if (m_indexStore.vaultHadEncryptedIndex()) {
        // A plain index says nothing about the password by itself, so it is refused once the vault
        // is known to have had an encrypted one.
        qWarning().noquote() << "[EncryptedRepo] tryUnlockOnce: refusing an unencrypted index in a vault whose index was encrypted";
        co_return false;
    }
    std::optional<Json> root = parseJson(fileBytes);
    if (!root) {
        // The older index may also be stored as Base64 text of the JSON. The decoder aborts on any
        // foreign character, so surrounding whitespace such as a final line break has to be
        // trimmed first.
        if (auto decoded = QByteArray::fromBase64Encoding(fileBytes.trimmed(), QByteArray::AbortOnBase64DecodingErrors))
            root = parseJson(*decoded);
    }
    if (!root || !root->is_object() || !root->contains("items"))
        co_return false;
    if ((*root)["items"].is_array()) {
        // The first record that carries a master key wrap decides. Records without one are passed
        // over, and after one successful unwrap the break skips the rest, since one proof is
        // enough.
        for (const Json &item : (*root)["items"]) {
            if (!item.is_object() || !item.contains("wraps") || !item["wraps"].is_object() ||
                !item["wraps"].contains("mk"))
                continue;
            try {
                (void)unwrapDekNow(key, Wrapped::fromJson(item["wraps"]["mk"]));
            } catch (const crypto::AuthenticationError &) {
                co_return false; // the password does not open the records
            } catch (const std::exception &e) {
                qWarning().noquote() << "[EncryptedRepo] tryUnlockOnce: unreadable record wrap:" << e.what();
                // A wrap that cannot be read refuses the unlock instead of moving on to the next
                // record.
                co_return false;
            }
            break;
        }
    }
    co_await commitOpenWrites();
    m_mk = crypto::SecretKey(key);
    m_indexStore.adoptIndexJson(*root);
    // Saving right away replaces the plain file with the current form, which completes the
    // one-time upgrade.
    co_await m_indexStore.saveIndex();
    co_return true;
}

// A folder without an index that still holds notes, a sealed data key or snapshots is an
// existing vault that lost its index: the password must open what is there.
QCoro::Task<bool> EncryptedRepo::proveKeyForNewLookingFolder(const QByteArray &key) {
    // Note files only show that the folder is not new; nothing below tries the key on them. A
    // folder with notes but neither a sealed data key nor snapshots is therefore refused whatever
    // the password.
    const bool hasNotes = hasAnyFile(m_notesDir, {QStringLiteral(".json.enc"), QStringLiteral(".md.enc")}) ||
                          hasAnyFile(m_trashDir, {QStringLiteral(".json.enc"), QStringLiteral(".md.enc")});
    const bool hasDek = QFileInfo::exists(m_keyGuard.vaultDekSealedPath());
    const bool hasSnapshots = hasAnyFile(m_keyGuard.indexSnapshotsDir(), {QStringLiteral(".enc")});
    if (!hasNotes && !hasDek && !hasSnapshots)
        co_return true; // a new vault

    if (hasSnapshots) {
        // The recovery takes no key argument, so the candidate key is put into m_mk for the
        // attempt and the former value is kept to be put back.
        const crypto::SecretKey previous = m_mk;
        m_mk = crypto::SecretKey(key);
        const bool recovered = co_await m_indexStore.recoverIndexFromSnapshot();
        // On success m_mk and the restored records stay in place. The caller recognizes this case
        // by the key being set and skips writing an empty index.
        if (recovered) {
            qWarning().noquote() << "[EncryptedRepo] proveKeyForNewLookingFolder: index missing; restored from a snapshot that the password opens";
            co_return true;
        }
        // A failed attempt must leave no trace: a key still set would make the caller believe that
        // the index was restored, and the records may be partly filled.
        m_mk = previous;
        m_index.records().clear();
    }
    // The second proof, tried when no snapshot opened. It leaves m_mk unset, so the caller sets
    // the key and starts an empty index. A file that is not JSON proves nothing and falls through
    // to the refusal.
    if (hasDek) {
        try {
            const auto w = parseJson(vaultio::readAll(m_keyGuard.vaultDekSealedPath()));
            if (w) {
                (void)unwrapDekNow(key, Wrapped::fromJson(*w));
                qWarning().noquote() << "[EncryptedRepo] proveKeyForNewLookingFolder: index missing; the password opens the sealed data key";
                co_return true;
            }
        } catch (const crypto::AuthenticationError &e) {
            // A damaged key file is raised as it is: it is not a wrong password.
            qWarning().noquote() << "[EncryptedRepo] proveKeyForNewLookingFolder: the sealed data key did not open:" << e.what();
        }
    }
    qWarning().noquote() << "[EncryptedRepo] proveKeyForNewLookingFolder: index missing and the password opens nothing the vault holds; refused";
    co_return false;
}

// Does nothing when the vault is already unlocked. Otherwise it asks a single time, and a
// cancelled or wrong password raises, so code after the await can count on an unlocked vault.
QCoro::Task<void> EncryptedRepo::ensureUnlocked(QString prompt) {
    if (isUnlocked())
        co_return;
    const bool unlocked = co_await tryUnlockOnce(prompt);
    if (!unlocked)
        throw StateError(S::current().services_password_not_provided());
}

// Checks a password without unlocking: neither the key nor the records of this repo change. False
// as well when no key parameters have been read yet.
QCoro::Task<bool> EncryptedRepo::verifyVaultPassword(QString password) {
    if (!m_mkParams)
        co_return false;
    QByteArray key;
    try {
        key = co_await deriveMkFromParams(password, m_mkParams);
    } catch (const crypto::AuthenticationError &) {
        co_return false;
    }
    // An encrypted index must open with the derived key. Where there is no index, or it is not a
    // cipher box, the answer rests on the derivation alone.
    if (m_session.unlockIndexExists()) {
        const QByteArray bytes = m_session.unlockIndexBytes();
        if (crypto::looksLikeBox(bytes) && !m_indexStore.decryptIndexFile(bytes, key))
            co_return false;
    }
    // Only a locked vault still has an unlock ahead of it, where tryUnlockOnce can pick this key
    // up and skip the derivation.
    if (!isUnlocked())
        VaultOpenSession::offerVerifiedMk(m_root, *m_mkParams, password, key);
    co_return true;
}

// ---------------------------------------------------------------- attachments

namespace {

// One hook for the whole process, shared by every repo. An empty hook is allowed and switches the
// notice off, because saveAttachment tests it before the call.
EncryptedRepo::AttachmentWrittenHook &attachmentWrittenHook() {
    static EncryptedRepo::AttachmentWrittenHook hook;
    return hook;
}

} // namespace

void EncryptedRepo::setAttachmentWrittenHook(AttachmentWrittenHook hook) {
    attachmentWrittenHook() = std::move(hook);
}

void EncryptedRepo::makeResourceRegistry() {
    const QDir root(m_root);
    // A locked vault raises here instead of passing on the empty answer of readVaultBlob, which
    // the registry could not tell from a registry that was never written.
    ResourceRegistryV1::ReadBlob read = [this]() -> QCoro::Task<std::optional<QString>> {
        if (!isUnlocked())
            throw StateError(S::current().services_vault_locked_read_prohibited());
        const QString key = QStringLiteral("resource_registry_v1");
        const std::optional<QByteArray> bytes = co_await readVaultBlob(key);
        if (!bytes)
            co_return std::nullopt;
        co_return QString::fromUtf8(*bytes);
    };
    ResourceRegistryV1::WriteBlob write = [this](QString text) -> QCoro::Task<void> {
        const QString key = QStringLiteral("resource_registry_v1");
        const QByteArray utf8 = text.toUtf8();
        co_await writeVaultBlob(key, utf8);
    };
    // The second path is the very file that the blob methods use: the key resource_registry_v1
    // plus the ending .enc.json, directly under the root.
    m_registry = std::make_unique<ResourceRegistryV1>(m_root, root.filePath(QStringLiteral("resource_registry_v1.json")),
                                                      root.filePath(QStringLiteral("resource_registry_v1.enc.json")),
                                                      std::move(read), std::move(write));
    // Reading an attachment also marks it as used in the registry. The touch runs detached so that
    // the read does not wait for it. The captured pointer is plain, so it is good only as long as
    // m_registry holds this registry.
    m_notes.setAttachmentReadHook([registry = m_registry.get()](const QString &noteId, const QString &name) {
        runDetachedTask(registry->touch(noteId, lastPathSegment(name)), QStringLiteral("[ResourceRegistry] touch"));
    });
}

QCoro::Task<std::optional<std::pair<QString, bool>>> EncryptedRepo::saveAttachmentThroughRegistry(const QByteArray &bytes,
                                                                                 const QString &noteId,
                                                                                 const QString &name,
                                                                                 const QString &sha256,
                                                                                 bool allowAlias) {
    // An empty answer tells saveAttachment to write the file in full. Otherwise the pair holds the
    // path and whether an alias file was written: false means the same bytes were already there
    // and nothing was written.
    if (!m_registry)
        co_return std::nullopt;
    const QString id = lastPathSegment(name);
    const QString path = m_notes.attPath(noteId, id);
    try {
        // The same content is already stored under this very name, so only its use is recorded.
        if (co_await m_registry->canSkipAttachmentWriteBySha256(bytes.size(), noteId, id, sha256, path)) {
            co_await m_registry->touch(noteId, id);
            co_return std::pair<QString, bool>(path, false);
        }
        if (!allowAlias)
            co_return std::nullopt;
        // Looks for the same content under another name, within this note only. When found, a
        // small alias payload pointing to that resource is stored in place of a second copy.
        const std::optional<QString> reuse =
            co_await m_registry->findReusableResourceIdBySha256InNote(noteId, sha256, id);
        if (!reuse)
            co_return std::nullopt;
        const QByteArray alias = NoteFiles::buildAttachmentAliasPayload(*reuse);
        co_await m_notes.saveAttachment(alias, noteId, id, false);
        try {
            // Size and hash are those of the real bytes, not of the alias payload, so a later save
            // of the same content under this name can be recognized. The touch goes to the
            // resource that holds the bytes.
            co_await m_registry->upsertAttachment(bytes.size(), noteId, id, id, sha256, path);
            co_await m_registry->touch(noteId, *reuse);
        } catch (const std::exception &e) {
            // The alias file is already written at this point, so a registry failure is only
            // logged and the save still counts as done.
            qWarning().noquote() << "[EncryptedRepo] the attachment registry missed an alias:" << errorMessage(e);
        }
        co_return std::pair<QString, bool>(path, true);
    } catch (const StateError &) {
        throw; // a locked vault or a missing key wrap: the write itself would fail the same way
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] the attachment registry was not consulted:" << errorMessage(e);
        // Any other registry trouble falls back to a full write: saving the attachment matters
        // more than saving space.
        co_return std::nullopt;
    }
}

QCoro::Task<QString> EncryptedRepo::saveAttachment(QByteArray bytes, QString noteId, QString name, bool allowAlias) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    // The hash is taken over the unencrypted bytes, so equal content gives an equal hash however
    // it is sealed on disk.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Runs after the bytes are stored, so an exception from the hook is logged and does not turn a
    // finished save into a failure. The hook is copied first, so replacing it during the call does
    // not affect the running one.
    const auto tellWritten = [&] {
        if (const auto hook = attachmentWrittenHook()) {
            try {
                hook(noteId, name, sha, bytes);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[EncryptedRepo] the attachment-written hook failed for %1: %2")
                                            .arg(name, errorMessage(e));
            }
        }
    };
    if (const std::optional<std::pair<QString, bool>> kept =
            co_await saveAttachmentThroughRegistry(bytes, noteId, name, sha, allowAlias)) {
        // The name may now stand for other bytes than before, so cached images of the note are
        // dropped.
        ImageLruCache::instance().evictForNote(noteId);
        if (kept->second)
            tellWritten(); // an alias file now stands for these bytes under the name
        co_return kept->first;
    }
    QString path = co_await m_notes.saveAttachment(bytes, noteId, name, allowAlias);
    if (m_registry) {
        // The file is stored by now. If the registry misses it, only the later reuse of this
        // content suffers, so the error is logged and not raised.
        try {
            const QString id = lastPathSegment(name);
            co_await m_registry->upsertAttachment(bytes.size(), noteId, id, id, sha, path);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] the attachment registry missed a write:" << errorMessage(e);
        }
    }
    tellWritten();
    co_return path;
}

// ---------------------------------------------------------------- vault blobs

QCoro::Task<std::optional<QByteArray>> EncryptedRepo::readVaultBlob(QString key) {
    // Checked before the lock state, so an invalid key raises even on a locked vault. After that a
    // locked vault, a missing file and a box that does not open all answer empty; only the last
    // one is logged.
    checkBlobKey(key);
    if (!isUnlocked())
        co_return std::nullopt;
    const QString file = QDir(m_root).filePath(key + QStringLiteral(".enc.json"));
    if (!QFileInfo::exists(file))
        co_return std::nullopt;
    const QString box = QString::fromUtf8(vaultio::readAll(file));
    QString dekFailure; // a blob of the older form opens with the master key only
    if (!m_keyGuard.vaultDek().isNull()) {
        // The data key is tried first, as current blobs are sealed with it. Its error is held
        // back, because an older blob is expected to fail here and then open with the master key
        // below.
        try {
            co_return co_await decryptBytesWithDek(m_keyGuard.vaultDek().bytes(), box);
        } catch (const std::exception &e) {
            dekFailure = errorMessage(e);
        }
    }
    try {
        QByteArray bytes = co_await decryptBytesWithDek(m_mk.bytes(), box);
        // Logged once per repo: a vault with many older blobs would otherwise repeat this warning
        // on each read.
        if (!m_keyGuard.vaultDek().isNull() && !m_mkFallbackLogged) {
            m_mkFallbackLogged = true;
            qWarning().noquote() << "[EncryptedRepo] readVaultBlob fell back to MK path (v1 blob or vault DEK mismatch) — key=" + key +
                                        " (" + dekFailure + ")";
        }
        co_return bytes;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] readVaultBlob " + key + " decrypt failed: " + errorMessage(e) +
                                    (dekFailure.isEmpty() ? QString() : " (vault data key: " + dekFailure + ")");
        co_return std::nullopt;
    }
}

QCoro::Task<void> EncryptedRepo::writeVaultBlob(QString key, QByteArray bytes) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    checkBlobKey(key);
    const QString file = QDir(m_root).filePath(key + QStringLiteral(".enc.json"));
    // The key may hold a slash, so the file's parent can be a subfolder that does not exist yet.
    makeOwnerOnlyPath(QFileInfo(file).absolutePath());
    // The box is written as the bytes it is sealed to: a large blob (the derived index of a
    // big vault) is not converted to UTF-16 and back on its way to the disk.
    // The store may close while the blob is sealed on a worker: then nothing is written.
    const QPointer<EncryptedRepo> alive(this);
    const QByteArray box = co_await sealWithDek(blobKey(), std::move(bytes));
    if (!alive)
        throw StateError(QStringLiteral("The vault closed before %1 was written").arg(key));
    co_await writeBytes(file, box);
}

namespace {
QString vaultLogFile(const QString &root, const QString &key) {
    return QDir(root).filePath(key + QStringLiteral(".enc.log"));
}
} // namespace

// Seals each entry by itself and adds it as one line, so an append does not have to decrypt or
// rewrite the earlier entries.
QCoro::Task<void> EncryptedRepo::appendVaultLogEntry(QString key, QByteArray bytes) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    checkBlobKey(key);
    const QString file = vaultLogFile(m_root, key);
    const QPointer<EncryptedRepo> alive(this);
    QByteArray line = co_await sealWithDek(blobKey(), std::move(bytes));
    if (!alive)
        throw StateError(QStringLiteral("The vault closed before %1 was written").arg(key));
    // The line break separates entries. A sealed text holding one would be read back as two
    // pieces, neither of which opens.
    if (line.contains('\n'))
        throw FormatError(QStringLiteral("A sealed log entry holds a line break"));
    line.append('\n');
    makeOwnerOnlyPath(QFileInfo(file).absolutePath());
    // From here to the end there is no await, so two appends running on the same thread cannot mix
    // their lines.
    QFile out(file);
    if (!openOwnerOnly(out, QIODevice::WriteOnly | QIODevice::Append))
        throw IoError(QStringLiteral("Cannot open %1: %2").arg(file, out.errorString()));
    // A short write, as on a full disk, counts as a failure too and not just an error result.
    if (out.write(line) != line.size())
        throw IoError(QStringLiteral("Cannot write %1: %2").arg(file, out.errorString()));
    out.close();
}

QCoro::Task<QList<QByteArray>> EncryptedRepo::readVaultLog(QString key) {
    checkBlobKey(key);
    QList<QByteArray> entries;
    // A locked vault and a log that does not exist both read as an empty list.
    if (!isUnlocked())
        co_return entries;
    const QString file = vaultLogFile(m_root, key);
    if (!QFileInfo::exists(file))
        co_return entries;
    const QByteArray text = vaultio::readAll(file);
    int unreadable = 0;
    // Each entry ends with a line break, so the split always yields an empty last piece: two
    // entries give three pieces. Blank pieces are skipped and not counted as unreadable.
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        try {
            // Only the current blob key is tried; unlike readVaultBlob there is no second attempt
            // with the master key. An entry that does not open is left out, and the others keep
            // their order.
            QByteArray entry = co_await decryptBytesWithDek(blobKey(), QString::fromUtf8(line));
            entries.append(std::move(entry));
        } catch (const std::exception &e) {
            ++unreadable;
            qWarning().noquote() << "[EncryptedRepo] an entry of the log " + key + " does not open: " + errorMessage(e);
        }
    }
    if (unreadable > 0)
        qWarning().noquote() << QStringLiteral("[EncryptedRepo] %1 entr(ies) of the log %2 left out").arg(unreadable).arg(key);
    co_return entries;
}

QCoro::Task<void> EncryptedRepo::replaceVaultLog(QString key, QList<QByteArray> entries) {
    requireUnlocked(&AppLocalizations::services_vault_locked_writes_prohibited);
    checkBlobKey(key);
    QByteArray text;
    // All entries are sealed in memory before the file is touched, so a failure while sealing
    // leaves the old log as it was. An empty list writes an empty file, which reads back as no
    // entries.
    for (QByteArray &entry : entries) {
        const QByteArray line = co_await sealWithDek(blobKey(), std::move(entry));
        text.append(line).append('\n');
    }
    writeFileAtomicUnsynced(vaultLogFile(m_root, key), text);
}

bool EncryptedRepo::removeVaultLog(const QString &key) {
    checkBlobKey(key);
    const QString file = vaultLogFile(m_root, key);
    // True means that the log is gone afterwards, so a log that never existed counts as success.
    // No key is needed for this.
    return !QFileInfo::exists(file) || QFile::remove(file);
}

// ---------------------------------------------------------------- index

VaultIndexStore::Host EncryptedRepo::indexStoreHost() {
    // The functions capture this repo and ask the key guard at the time of each call, so the store
    // sees the current folders and rotation state. The host must not be used after the repo is
    // destroyed.
    VaultIndexStore::Host host;
    host.dropKey = [this] { dropKey(); };
    host.snapshotsDir = [this] { return m_keyGuard.indexSnapshotsDir(); };
    host.vaultDekSealedPath = [this] { return m_keyGuard.vaultDekSealedPath(); };
    host.rotationActive = [this] { return m_keyGuard.rotationActive(); };
    host.sealMkIfChanged = [this] { return m_keyGuard.sealMkIfChanged(); };
    host.writeText = [this](QString path, QString text) { return writeText(std::move(path), std::move(text)); };
    host.readVaultBlob = [this](QString key) { return readVaultBlob(std::move(key)); };
    host.writeVaultBlob = [this](QString key, QByteArray bytes) { return writeVaultBlob(std::move(key), std::move(bytes)); };
    host.appendVaultLogEntry = [this](QString key, QByteArray bytes) {
        return appendVaultLogEntry(std::move(key), std::move(bytes));
    };
    host.readVaultLog = [this](QString key) { return readVaultLog(std::move(key)); };
    host.replaceVaultLog = [this](QString key, QList<QByteArray> entries) {
        return replaceVaultLog(std::move(key), std::move(entries));
    };
    host.removeVaultLog = [this](const QString &key) { return removeVaultLog(key); };
    // The hook is looked up at each call, so one that is set after the host was built still takes
    // effect.
    host.reminderFieldsWritten = [this](const QList<IndexReminderChange> &changes) {
        if (const ReminderFieldsWrittenHook &hook = reminderFieldsWrittenHook())
            hook(*this, changes);
    };
    return host;
}

// Shared by all repos in the process, which is why the repo concerned is passed to the hook as its
// first argument.
EncryptedRepo::ReminderFieldsWrittenHook &EncryptedRepo::reminderFieldsWrittenHook() {
    static ReminderFieldsWrittenHook hook;
    return hook;
}

void EncryptedRepo::setReminderFieldsWrittenHook(ReminderFieldsWrittenHook hook) {
    reminderFieldsWrittenHook() = std::move(hook);
}

// Writes the content as given: nothing is sealed here and no unlock is asked for.
QCoro::Task<void> EncryptedRepo::atomicSavePublic(QString path, QString content) {
    co_await writeText(path, content);
}

QCoro::Task<void> EncryptedRepo::updateCreatedMs(QString noteId, QDateTime pickedDate) {
    co_await ensureUnlocked(S::current().services_enter_password_creation_date());
    IndexRecord *r = findRecord(noteId);
    if (!r)
        throw StateError(QStringLiteral("Index missing record for id=") + noteId);
    // Midnight serves only when the record has no creation time. Otherwise the picked day takes
    // over the old time of day: a note created at 14:30 and moved to another day stays at 14:30
    // local time, so notes of one day keep their order.
    QDateTime result(pickedDate.date(), QTime(0, 0), Qt::LocalTime);
    if (r->created > 0) {
        const QDateTime old = QDateTime::fromMSecsSinceEpoch(r->created, Qt::LocalTime);
        result = QDateTime(pickedDate.date(), old.time(), Qt::LocalTime);
    }
    // The result is held between the start of 1970 and the last millisecond before 2100, both in
    // local time; a value outside is set to the nearer bound.
    const QDateTime lo(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
    const QDateTime hi = QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::LocalTime).addMSecs(-1);
    if (result < lo)
        result = lo;
    if (result > hi)
        result = hi;
    r->created = result.toMSecsSinceEpoch();
    r->updated = QDateTime::currentMSecsSinceEpoch();
    co_await m_indexStore.saveIndex();
}

QCoro::Task<QList<IndexRecord>> EncryptedRepo::list() {
    if (!isUnlocked()) {
        // A refused password does not raise here: the list is built from whatever records are
        // loaded, which for a vault that never unlocked is none. Errors other than StateError
        // still go to the caller.
        try {
            co_await ensureUnlocked(S::current().services_enter_password_view_notes());
        } catch (const StateError &e) {
            qWarning().noquote() << "[EncryptedRepo] list: the vault stays locked:" << e.message();
        }
    }
    QList<IndexRecord> out;
    // Going through a const view keeps the loop from detaching, and so copying, the shared Qt
    // list. The answer holds copies, so changing them does not change the index.
    for (const auto &r : std::as_const(m_index.records()))
        if (!r.trashed)
            out.append(r);
    co_return out;
}

QCoro::Task<QList<IndexRecord>> EncryptedRepo::listTrash() {
    if (!isUnlocked()) {
        try {
            co_await ensureUnlocked(S::current().services_enter_password_view_trash());
        } catch (const StateError &e) {
            qWarning().noquote() << "[EncryptedRepo] listTrash: the vault stays locked:" << e.message();
        }
    }
    const QList<IndexRecord> &records = m_index.records();
    QList<IndexRecord> out;
    // Counts first so that the list is allocated once at its final size.
    out.reserve(std::count_if(records.cbegin(), records.cend(), [](const IndexRecord &r) { return r.trashed; }));
    for (const auto &r : records)
        if (r.trashed)
            out.append(r);
    co_return out;
}

QCoro::Task<void> EncryptedRepo::updateIndexMeta(QString noteId, std::function<void(IndexRecord &)> edit, bool force) {
    IndexRecord *r = findRecord(noteId);
    // An unknown id is ignored without an error, and the edit function is not called.
    if (!r)
        co_return;
    // The record is compared in its serialized form, so only changes that would reach the index
    // file count. With force set, no comparison is made and the record is always saved.
    const QByteArray before = force ? QByteArray() : dumpJson(r->toJson());
    edit(*r);
    // An edit that sets what was already there ends here: no save, no signal, and the update time
    // stays. An id still among the pending inserts is saved even so.
    if (!force && dumpJson(r->toJson()) == before && !m_index.pendingInsertIds().contains(noteId))
        co_return;
    r->updated = QDateTime::currentMSecsSinceEpoch();
    co_await m_indexStore.saveIndex();
    // Sent only after the save succeeded; a failed save raises before this point and listeners
    // hear nothing.
    emit indexMetaWritten(noteId);
}

QCoro::Task<int> EncryptedRepo::updateIndexMetaKeepingTimes(QStringList noteIds, std::function<void(IndexRecord &)> edit) {
    QList<std::pair<QString, IndexRecord>> before;
    for (const QString &id : noteIds) {
        IndexRecord *r = findRecord(id);
        if (!r)
            continue;
        // The whole record is copied before the edit so that a failed save can be undone for the
        // batch.
        before.append({id, *r});
        const qint64 updated = r->updated;
        edit(*r);
        // Puts the update time back even if the edit changed it, so bulk changes do not make notes
        // look recently edited.
        r->updated = updated;
    }
    if (before.isEmpty())
        co_return 0;
    try {
        co_await m_indexStore.saveIndex();
    } catch (...) {
        // Records are looked up again by id, because pointers taken before the await may no longer
        // be good after it. After the roll-back the index in memory holds the former values again.
        for (const auto &[id, record] : before)
            if (IndexRecord *r = findRecord(id))
                *r = record;
        throw;
    }
    // Signals wait until the one save for the whole batch is done, so no listener acts on a change
    // that is then rolled back.
    for (const auto &[id, record] : before)
        emit indexMetaWritten(id);
    // Counts the records found, not the ids asked for: three ids with one unknown give 2.
    co_return int(before.size());
}

} // namespace zd
