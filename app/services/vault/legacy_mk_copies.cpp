/*
 * Finds old copies of the vault's key file, uses them to reopen files the current master key does
 * not open, and deletes copies on request. A scan records a digest of each readable copy and lists
 * the locked files. Recovery takes an old password or recovery key, collects the earlier master
 * keys it yields, and seals what they open again under the current key. Deletion works from an
 * earlier scan and removes a copy only while its content still has the recorded digest. Since the
 * store can be locked or change keys during a co_await, its state is checked again before files
 * are changed.
 */
#include "services/vault/legacy_mk_copies.h"

#include "core/crypto/crypto.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/recovery_key.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_io.h"
#include "services/vault/vault_key_guard.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <typeinfo>

namespace zd {

namespace {

// 64 MiB, or 67,108,864 bytes. A larger file counts as Seal::none, so it is neither listed as
// locked nor rewritten.
constexpr qint64 kMaxLockedFileBytes = 64LL * 1024 * 1024;

const QString &quarantineFolder() {
    static const QString folder = QStringLiteral("reminders/corrupted");
    return folder;
}

// Both times are milliseconds since the epoch, with -1 for unknown.
struct Copy {
    QString path;
    qint64 stampMs = -1;
    qint64 modifiedMs = -1;
};

// Every copy file of the vault, newest first (by the date in its name, else its time stamp).
QList<Copy> listCopies(const QString &root) {
    QList<Copy> out;
    const QDir vault(root);
    for (const QString &folder : {vault.filePath(QStringLiteral(".keyguard")), vault.absolutePath()}) {
        const QDir dir(folder);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &info : entries) {
            if (!LegacyMkCopies::isCopyName(info.fileName()))
                continue;
            Copy c;
            c.path = info.absoluteFilePath();
            c.stampMs = LegacyMkCopies::copyNameStampMs(info.fileName());
            const QDateTime modified = info.lastModified();
            c.modifiedMs = modified.isValid() ? modified.toMSecsSinceEpoch() : -1;
            out.append(c);
        }
    }
    // A date in the name outranks the file time: a copy stamped 2000 but modified at 9000 sorts
    // behind an undated one modified at 3000. Copies with neither time come last, and the stable
    // sort keeps .keyguard entries first among equals.
    std::stable_sort(out.begin(), out.end(), [](const Copy &a, const Copy &b) {
        const qint64 ka = a.stampMs >= 0 ? a.stampMs : a.modifiedMs;
        const qint64 kb = b.stampMs >= 0 ? b.stampMs : b.modifiedMs;
        return ka > kb;
    });
    return out;
}

// Gives nullopt only when reading throws, so callers can tell a failed read from an empty file.
// The log names the file and the kind of error, not its message.
std::optional<QByteArray> readQuietly(const QString &path) {
    try {
        return vaultio::readAll(path);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[LegacyKeys] cannot read " + QFileInfo(path).fileName() + " (" +
                                    LegacyMkCopies::errorKindName(e) + ")";
        return std::nullopt;
    }
}

// The files sealed directly under the master key, relative to the vault folder, with the
// isolated reminder files.
QStringList mkDirectCandidates(const QString &root) {
    QStringList out = VaultKeyGuard::mkDirectRecordPaths(root);
    const QDir quarantine(QDir(root).filePath(quarantineFolder()));
    for (const QString &name : quarantine.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
        out.append(quarantineFolder() + QLatin1Char('/') + name);
    return out;
}

bool isQuarantined(const QString &rel) {
    return rel.startsWith(quarantineFolder() + QLatin1Char('/'));
}

// What a file holds: nothing usable, a box the key opens, or a box it does not open.
enum class Seal { none, opens, locked };

// Key and path are taken by value because the coroutine can outlive the caller's temporaries while
// it is suspended.
QCoro::Task<Seal> sealOf(QByteArray key, QString file) {
    const QFileInfo info(file);
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxLockedFileBytes)
        co_return Seal::none;
    const std::optional<QByteArray> bytes = readQuietly(file);
    if (!bytes || !crypto::looksLikeBox(*bytes))
        co_return Seal::none;
    try {
        // Only whether the box opens matters here, so the plaintext is wiped at once.
        QByteArray plain = co_await openBoxWithDek(key, *bytes);
        crypto::wipe(plain);
        co_return Seal::opens;
    } catch (const crypto::AuthenticationError &) {
        // An authentication failure is the one result read as another key's box; other errors give
        // Seal::none, which keeps damaged files out of the recovery.
        co_return Seal::locked;
    } catch (const std::exception &e) {
        // Damaged rather than sealed under another key: no key brings it back.
        qWarning().noquote() << "[LegacyKeys] " + info.fileName() + " is damaged (" + LegacyMkCopies::errorKindName(e) +
                                    ")";
        co_return Seal::none;
    }
}

// The candidates the key does not open, vault-relative.
QCoro::Task<QStringList> lockedUnder(QByteArray key, QString root) {
    QStringList out;
    const QDir vault(root);
    for (const QString &rel : mkDirectCandidates(root)) {
        const Seal seal = co_await sealOf(key, vault.filePath(rel));
        if (seal == Seal::locked)
            out.append(rel);
    }
    co_return out;
}

// Callers repeat this after a co_await, when the store may have been locked or given another key.
// A rotation journal on disk also gives false, even if no rotation is active in memory.
bool keyStillCurrent(const EncryptedRepo &store, const crypto::SecretKey &key) {
    if (!store.isUnlocked() || !store.tagFileKey().sameAs(key))
        return false;
    const VaultKeys &keys = store.keys();
    return !keys.rotationActive() && !QFileInfo::exists(keys.rotationJournalFile());
}

// The distinct earlier key files worth trying, newest first: not the current file's content.
struct KeyFile {
    QString name;
    Json json;
};

QList<KeyFile> earlierKeyFiles(const EncryptedRepo &store) {
    QList<KeyFile> out;
    const std::optional<QByteArray> current = readQuietly(store.keys().mkJsonPath());
    QStringList seen;
    // Starting with the current file's digest skips copies identical to it. If that file cannot be
    // read, such a copy stays in the list, and keep later drops the key it yields.
    if (current)
        seen.append(crypto::sha256Hex(*current));
    for (const Copy &copy : listCopies(store.rootPath())) {
        // Counts only the key files accepted so far, so duplicates and unreadable copies use up no
        // attempt. As the copies come newest first, the limit cuts off the oldest.
        if (out.size() >= LegacyMkCopies::kMaxKeyFilesTried)
            break;
        const std::optional<QByteArray> bytes = readQuietly(copy.path);
        if (!bytes)
            continue;
        const QString digest = crypto::sha256Hex(*bytes);
        if (seen.contains(digest))
            continue;
        // Recorded before parsing, so a second copy of the same unusable content is skipped
        // without another warning.
        seen.append(digest);
        const std::optional<Json> json = parseJson(*bytes);
        if (!json || !json->is_object()) {
            qWarning().noquote() << "[LegacyKeys] " + QFileInfo(copy.path).fileName() + " is not a key file";
            continue;
        }
        out.append(KeyFile{QFileInfo(copy.path).fileName(), *json});
    }
    return out;
}

void wipeAll(QList<QByteArray> &keys) {
    for (QByteArray &k : keys)
        crypto::wipe(k);
    keys.clear();
}

// Adds `key` unless it is the current key or one already held; wipes it otherwise.
void keep(QList<QByteArray> &keys, QByteArray key, const crypto::SecretKey &current) {
    // Different key files can yield the same master key, for example after a change of password
    // alone, so the keys are compared here although the files were already told apart by digest.
    const bool useful = key.size() == crypto::kKeyBytes && key != current.bytes() && !keys.contains(key);
    if (useful)
        keys.append(key);
    else
        crypto::wipe(key);
}

// Seals every locked file one of the keys opens again under `current`.
QCoro::Task<LegacyRecoveryOutcome> rewriteLocked(EncryptedRepo &store, crypto::SecretKey current, QList<QByteArray> keys) {
    LegacyRecoveryOutcome outcome;
    // Without a key nothing can be opened, so the vault is not searched and every count stays
    // zero.
    if (keys.isEmpty())
        co_return outcome;
    const QString root = store.rootPath();
    const QDir vault(root);
    QCoro::Task<QStringList> listing = lockedUnder(current.bytes(), root);
    // The list is taken once, before the first write. Files that become locked later are not part
    // of this run.
    const QStringList locked = co_await std::move(listing);
    for (const QString &rel : locked) {
        // Stopping here keeps the counts of the files already rewritten, and the rest stay as they
        // are.
        if (!keyStillCurrent(store, current))
            break;
        const QString file = vault.filePath(rel);
        const std::optional<QByteArray> sealed = readQuietly(file);
        if (!sealed)
            continue;
        std::optional<QByteArray> plain;
        // A failed authentication moves on to the next key. Any other error ends the attempts for
        // this file, because the box itself is unusable. With three keys and a box sealed under
        // the second, the third is never tried.
        for (const QByteArray &key : keys) {
            try {
                QCoro::Task<QByteArray> opening = openBoxWithDek(key, *sealed);
                plain = co_await std::move(opening);
                break;
            } catch (const crypto::AuthenticationError &) {
                // not this key
            } catch (const std::exception &e) {
                qWarning().noquote() << "[LegacyKeys] " + rel + " could not be opened (" +
                                            LegacyMkCopies::errorKindName(e) + ")";
                break;
            }
        }
        if (!plain) {
            // Covers both a file that none of the keys opens and one that failed for another
            // reason. A file that could not be read at all was skipped above and is not counted.
            ++outcome.unopened;
            continue;
        }
        QCoro::Task<QString> sealing = encryptWithDek(current.bytes(), *plain);
        const QString resealed = co_await std::move(sealing);
        crypto::wipe(*plain);
        // The new box is sealed under `current`. If the store changed keys during the encryption,
        // writing it would leave a file the new key cannot open.
        if (!keyStillCurrent(store, current))
            break;
        // Written meanwhile (by its own service, under the current key): that content stays.
        if (readQuietly(file) != sealed) {
            // A failed second read ends up here too, since nullopt differs from the bytes read
            // before.
            qInfo().noquote() << "[LegacyKeys] " + rel + " changed during the recovery; left as it is";
            continue;
        }
        QCoro::Task<void> writing = store.atomicSavePublic(file, resealed);
        // An exception from the save is not caught in this function. It reaches the recovery
        // methods, which wipe their keys before passing it on; files written earlier stay
        // rewritten.
        co_await std::move(writing);
        // Must come before the prefix test below, because "reminders/corrupted/x" also starts with
        // "reminders/". Isolated files have their own count and are left out of `rewritten`.
        if (isQuarantined(rel)) {
            ++outcome.quarantinedReminders;
            continue;
        }
        // The two counts below are parts of this one: two reminder files, one chat session and one
        // other file give 4, with 2 and 1 inside it.
        ++outcome.rewritten;
        if (rel.startsWith(QLatin1String("reminders/")))
            ++outcome.reminderFiles;
        else if (rel.startsWith(QLatin1String("chat/")) && rel.endsWith(QLatin1String(".session.json.enc")))
            ++outcome.chatSessionFiles;
    }
    co_return outcome;
}

// Whether the mk.json on disk is the one the store's key came from, and that key opens the
// vault's index.
QCoro::Task<bool> currentKeyFileOpensVault(EncryptedRepo &store) {
    const QDir vault(store.rootPath());
    const std::optional<QByteArray> bytes = readQuietly(store.keys().mkJsonPath());
    if (!bytes || !store.mkParams())
        co_return false;
    try {
        const std::optional<Json> json = parseJson(*bytes);
        if (!json || !json->is_object())
            co_return false;
        // Both sides go through MkParams, so differences in the file's whitespace do not matter,
        // only the parameters.
        if (MkParams::fromJson(*json)->toJson() != store.mkParams()->toJson())
            co_return false;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[LegacyKeys] mk.json cannot be used (" + LegacyMkCopies::errorKindName(e) + ")";
        co_return false;
    }
    const QString index = vault.filePath(QStringLiteral("index.json.enc"));
    // A vault without an index has nothing to test the key against, so matching parameters are
    // enough.
    if (!QFileInfo::exists(index))
        co_return true;
    QCoro::Task<Seal> checking = sealOf(store.tagFileKey().bytes(), index);
    const Seal seal = co_await std::move(checking);
    co_return seal != Seal::locked;
}

} // namespace

QString LegacyMkCopies::errorKindName(const std::exception &e) {
    int status = 0;
    // The demangler allocates the name with malloc, hence std::free below, which also accepts the
    // null pointer of a failed call. In that case the mangled name is used.
    char *readable = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString name = status == 0 && readable ? QString::fromUtf8(readable) : QString::fromUtf8(typeid(e).name());
    std::free(readable);
    return name;
}

// The bare prefix with nothing after it is not a copy.
bool LegacyMkCopies::isCopyName(const QString &fileName) {
    return fileName.startsWith(kCopyPrefix) && fileName.size() > kCopyPrefix.size();
}

qint64 LegacyMkCopies::copyNameStampMs(const QString &fileName) {
    if (!isCopyName(fileName))
        return -1;
    // Eight digits of date, a hyphen and six of time make 15 characters; whatever follows them in
    // the name is ignored. mid returns fewer when the name ends early, which the next check
    // catches. The stamp is read as local time.
    const QString stamp = fileName.mid(kCopyPrefix.size(), 15);
    if (stamp.size() != 15)
        return -1;
    const QDateTime at = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"));
    return at.isValid() ? at.toMSecsSinceEpoch() : -1;
}

QCoro::Task<LegacyKeyScan> LegacyMkCopies::scanLegacyKeyCopies(EncryptedRepo &store) {
    LegacyKeyScan scan;
    if (!store.isUnlocked())
        co_return scan;
    const crypto::SecretKey key = store.tagFileKey();
    const QString root = store.rootPath();
    const QList<Copy> copies = listCopies(root);
    // With no copies there is nothing to recover from, so the files are not tested and lockedPaths
    // stays empty even if some are locked.
    if (copies.isEmpty())
        co_return scan;
    scan.copyCount = int(copies.size());
    qint64 newest = -1;
    for (const Copy &copy : copies) {
        // Considers only dates from names. It stays -1 when no copy has one, which selects the
        // other limit below.
        newest = std::max(newest, copy.stampMs);
        const std::optional<QByteArray> bytes = readQuietly(copy.path);
        if (!bytes)
            continue; // never deleted: its content is unknown
        // deleteLegacyKeyCopies compares against this digest. An unreadable copy is part of
        // copyCount but has no entry here, so it cannot be deleted.
        scan.copyDigests.insert(copy.path, crypto::sha256Hex(*bytes));
        const std::optional<Json> json = parseJson(*bytes);
        if (json && json->is_object() && json->contains("recovery") && (*json)["recovery"].is_object())
            scan.hasOldRecoveryKey = true;
    }
    QCoro::Task<QStringList> listing = lockedUnder(key.bytes(), root);
    scan.lockedPaths = co_await std::move(listing);
    // Dated copies put the limit at the newest stamp plus the slack, otherwise it is counted from
    // now. A file modified exactly at the limit still counts as recoverable; a later one remains
    // in lockedPaths only.
    const qint64 limit = newest >= 0 ? newest + kCopyStampSlackMs : QDateTime::currentMSecsSinceEpoch() + kUndatedLimitMs;
    const QDir vault(root);
    for (const QString &rel : std::as_const(scan.lockedPaths)) {
        const QDateTime modified = QFileInfo(vault.filePath(rel)).lastModified();
        if (modified.isValid() && modified.toMSecsSinceEpoch() <= limit)
            scan.recoverablePaths.append(rel);
    }
    co_return scan;
}

QCoro::Task<LegacyRecoveryOutcome> LegacyMkCopies::recoverMkDirectWithOldPassword(EncryptedRepo &store, QString password) {
    if (!store.isUnlocked() || password.isEmpty())
        co_return LegacyRecoveryOutcome{};
    // Fixed for the whole run: later checks compare the store with this key, and the files are
    // sealed under it.
    const crypto::SecretKey current = store.tagFileKey();
    QList<QByteArray> keys;
    for (const KeyFile &file : earlierKeyFiles(store)) {
        std::shared_ptr<const MkParams> params;
        try {
            params = MkParams::fromJson(file.json);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[LegacyKeys] " + file.name + " cannot be used (" + errorKindName(e) + ")";
            continue;
        }
        try {
            QCoro::Task<QByteArray> deriving = deriveMkFromParams(password, params);
            // keep takes over the derived key and wipes it if it is of no use. A wrong password
            // for one file throws before that, and the next file is tried, since each may have had
            // its own password.
            keep(keys, co_await std::move(deriving), current);
        } catch (const crypto::AuthenticationError &) {
            // not the password of this file
        } catch (const std::exception &e) {
            qWarning().noquote() << "[LegacyKeys] deriving the key of " + file.name + " failed (" + errorKindName(e) + ")";
        }
        // Deriving suspends, so the store may have changed by now. Nothing has been written yet,
        // and the empty outcome says so.
        if (!keyStillCurrent(store, current)) {
            wipeAll(keys);
            co_return LegacyRecoveryOutcome{};
        }
    }
    LegacyRecoveryOutcome outcome;
    // Holds the exception so that the keys are wiped on success and failure alike before it goes
    // on to the caller.
    std::exception_ptr failure;
    try {
        QCoro::Task<LegacyRecoveryOutcome> rewriting = rewriteLocked(store, current, keys);
        outcome = co_await std::move(rewriting);
    } catch (...) {
        failure = std::current_exception();
    }
    wipeAll(keys);
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

QCoro::Task<LegacyRecoveryOutcome> LegacyMkCopies::recoverMkDirectWithOldRecoveryKey(EncryptedRepo &store,
                                                                                      QString recoveryKey) {
    if (!store.isUnlocked())
        co_return LegacyRecoveryOutcome{};
    std::optional<QByteArray> secret = RecoveryKey::decode(recoveryKey.trimmed());
    // Text that does not decode as a recovery key gives the same empty outcome as a locked store.
    if (!secret)
        co_return LegacyRecoveryOutcome{};
    const crypto::SecretKey current = store.tagFileKey();
    QList<QByteArray> keys;
    for (const KeyFile &file : earlierKeyFiles(store)) {
        if (!file.json.contains("recovery") || !file.json["recovery"].is_object())
            continue;
        try {
            // Built from pointer and size, this copy has its own buffer. Wiping it after the call
            // leaves `secret` intact for the next key file.
            QByteArray secretCopy(secret->constData(), secret->size());
            QCoro::Task<std::optional<crypto::SecretKey>> unwrapping =
                EncryptedRepo::unwrapMkWithRecoveryMap(file.json["recovery"], secretCopy);
            const std::optional<crypto::SecretKey> mk = co_await std::move(unwrapping);
            crypto::wipe(secretCopy);
            // No key means this file's recovery section did not yield one, and the loop goes on.
            // The bytes are copied because keep needs an array of its own to store or wipe.
            if (mk)
                keep(keys, QByteArray(mk->bytes().constData(), mk->bytes().size()), current);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[LegacyKeys] the recovery section of " + file.name + " cannot be used (" +
                                        errorKindName(e) + ")";
        }
        if (!keyStillCurrent(store, current)) {
            wipeAll(keys);
            crypto::wipe(*secret);
            co_return LegacyRecoveryOutcome{};
        }
    }
    // All key files have been tried, so the secret is not held while the vault is rewritten.
    crypto::wipe(*secret);
    LegacyRecoveryOutcome outcome;
    std::exception_ptr failure;
    try {
        QCoro::Task<LegacyRecoveryOutcome> rewriting = rewriteLocked(store, current, keys);
        outcome = co_await std::move(rewriting);
    } catch (...) {
        failure = std::current_exception();
    }
    wipeAll(keys);
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

QCoro::Task<int> LegacyMkCopies::deleteLegacyKeyCopies(EncryptedRepo &store, LegacyKeyScan scan) {
    // An empty digest map also covers a scan in which no copy could be read.
    if (!store.isUnlocked() || scan.copyDigests.isEmpty())
        co_return 0;
    const VaultKeys &keys = store.keys();
    if (keys.rotationActive() || QFileInfo::exists(keys.rotationJournalFile()))
        co_return 0;
    QCoro::Task<bool> checking = currentKeyFileOpensVault(store);
    // The old copies go only if the key file on disk matches the open store, because they may be
    // the last way back to the key.
    if (!co_await std::move(checking))
        co_return 0;
    // The check above suspends, so the conditions tested before it may no longer hold.
    if (!store.isUnlocked() || keys.rotationActive() || QFileInfo::exists(keys.rotationJournalFile()))
        co_return 0;
    // Only files that are copies of this vault now: a scan names no other file.
    QStringList present;
    for (const Copy &copy : listCopies(store.rootPath()))
        present.append(copy.path);
    int removed = 0;
    for (auto it = scan.copyDigests.cbegin(); it != scan.copyDigests.cend(); ++it) {
        // Also passes over copies that have disappeared since the scan.
        if (!present.contains(it.key()))
            continue;
        const QString name = QFileInfo(it.key()).fileName();
        try {
            if (crypto::sha256Hex(vaultio::readAll(it.key())) != it.value())
                continue; // changed since the scan: kept
            QFile file(it.key());
            // QFile reports failure by its return value. Throwing brings it to the handler below,
            // which logs it and lets the loop go on to the next copy.
            if (!file.remove())
                throw IoError(file.errorString());
            ++removed;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[LegacyKeys] delete failed: " + name + " (" + errorKindName(e) + ")";
        }
    }
    if (removed > 0)
        qInfo().noquote() << QStringLiteral("[LegacyKeys] removed %1 old key copies").arg(removed);
    co_return removed;
}

} // namespace zd
