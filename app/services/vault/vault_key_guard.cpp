/*
 * Protects the master key file and the files that depend on it by keeping seals and copies in the
 * vault's .keyguard folder. bind sets the paths used by the rest, init settles the vault id,
 * verifyMkIntegrity compares the key file with its seal, and initOrUnwrapVaultDek opens or creates
 * the data key once a master key is there. m_sealedMkHash remembers which content counts as
 * sealed, so sealMkIfChanged writes only after a change. A key rotation is bracketed by
 * beginRotationJournal and endRotationJournal, and rollBackRotation restores the copies taken at
 * its start. While the host is staging, laying out the folder and sealing are handed to it for
 * later.
 */
#include "services/vault/vault_key_guard.h"

#include "core/keychain/vault_keychain.h"
#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace zd {

namespace {
// Applied both when the rotation journal is written and when it is read back, so a target cannot
// lead out of the vault folder by its path. Backslashes count as separators here, so "a\..\b" is
// refused, while a name such as "a..b" passes because only a whole ".." part matches.
bool unsafeRelative(const QString &rel) {
    if (rel.isEmpty() || QDir::isAbsolutePath(rel) || rel.startsWith(QLatin1Char('/')) || rel.startsWith(QLatin1Char('\\')))
        return true;
    const auto parts = QString(rel).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}
} // namespace

// Files the store encrypts directly under the master key, relative to the vault folder.
QStringList VaultKeyGuard::mkDirectRecordPaths(const QString &root) {
    // These three are listed whether or not they exist. A rotation journal then names them as
    // targets without a backup, and a roll back deletes them if they have appeared meanwhile.
    QStringList out{QStringLiteral(".reminder_history.json"), QStringLiteral(".delivery_receipts.json"),
                    QStringLiteral("chat/sessions.json.enc")};
    const QDir dir(root);
    auto add = [&](const QString &folder, const QString &suffix) {
        // A folder that does not exist gives an empty list, so it adds nothing.
        QStringList names = QDir(dir.filePath(folder)).entryList(QDir::Files, QDir::Name);
        for (const QString &n : names)
            if (n.endsWith(suffix))
                out.append(folder + QLatin1Char('/') + n);
    };
    add(QStringLiteral("reminders"), QStringLiteral(".json.enc"));
    add(QStringLiteral("chat"), QStringLiteral(".session.json.enc"));
    return out;
}

VaultKeyGuard::VaultKeyGuard(const FileWriter &write, Host host) : m_write(write), m_host(std::move(host)) {}

// Only works out paths and touches no file. It has to run before the other methods, which read and
// write through these members.
void VaultKeyGuard::bind(const QString &root, const QString &mkJsonPath, const QString &indexPath) {
    m_root = root;
    m_mkParamsJson = mkJsonPath;
    m_indexEnc = indexPath;
    m_keyguardDir = QDir(m_root).filePath(QStringLiteral(".keyguard"));
    const QDir kg(m_keyguardDir);
    m_mkSealedFile = kg.filePath(QStringLiteral("mk.sealed"));
    m_mkFingerprintFile = kg.filePath(QStringLiteral("mk.fingerprint"));
    m_vaultIdFile = kg.filePath(QStringLiteral("vault_id"));
    m_indexSnapshotsDir = kg.filePath(QStringLiteral("index_snapshots"));
    m_vaultDekSealedFile = kg.filePath(QStringLiteral("vault.dek.sealed"));
}

QString VaultKeyGuard::sha256OfContent(const QString &text) {
    return crypto::sha256Hex(text.toUtf8());
}

QString VaultKeyGuard::computeMkHash() const {
    return sha256OfContent(QString::fromUtf8(m_host.mkBytes()));
}

// A vault without an id file takes the hash of its master key file as its id. The id is then
// stored, so it stays the same when a later rewrite of that file changes the hash; the keychain
// entries are looked up by it.
QCoro::Task<void> VaultKeyGuard::init() {
    const bool idMissing = !QFileInfo::exists(m_vaultIdFile);
    m_vaultId = idMissing ? computeMkHash() : QString::fromUtf8(vaultio::readAll(m_vaultIdFile)).trimmed();
    // The folders come first because the id file lies inside one of them. m_vaultId is already set
    // by now, so it can be used even while this step is still deferred.
    auto layOut = [this, idMissing]() -> QCoro::Task<void> {
        if (!makeOwnerOnlyPath(m_keyguardDir) || !makeOwnerOnlyPath(m_indexSnapshotsDir))
            throw IoError(QStringLiteral("Cannot create the key guard folder in %1").arg(m_root));
        if (idMissing)
            m_write(m_vaultIdFile, m_vaultId.toUtf8());
        co_return;
    };
    if (m_host.staging())
        m_host.defer(layOut);
    else
        co_await layOut();
}

QCoro::Task<void> VaultKeyGuard::sealMkIfChanged() {
    if (m_host.staging()) {
        // The deferred call starts from the top and asks staging() again, so the file is read and
        // hashed as it is then, not as it is now.
        m_host.defer([this]() -> QCoro::Task<void> { co_await sealMkIfChanged(); });
        co_return;
    }
    try {
        if (!QFileInfo::exists(m_mkParamsJson))
            co_return;
        const QByteArray bytes = vaultio::readAll(m_mkParamsJson);
        const QString hash = crypto::sha256Hex(bytes);
        // An empty m_sealedMkHash means nothing is known to be sealed, so the seals are written
        // even if identical ones are on disk.
        if (!m_sealedMkHash.isEmpty() && hash == m_sealedMkHash)
            co_return;
        // Seals are replaced crash-safely: a torn copy must never stand for the genuine file.
        m_write(m_mkSealedFile, bytes);
        m_write(m_mkFingerprintFile, hash.toLatin1());
        // The keychain's copy of the fingerprint is written without waiting for it: a keychain
        // that answers late (or asks the user first) never holds up an open or a save.
        runDetachedTask(VaultKeychain::instance().saveMkFingerprint(m_vaultId, hash),
                        QStringLiteral("[VaultKeyGuard] sealMkIfChanged: saving the fingerprint to the keychain"));
        // Set last: if writing either seal throws, the old hash stays and the next call tries
        // again. The failure itself is only logged, so the caller's save goes on.
        m_sealedMkHash = hash;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeyGuard] sealMkIfChanged failed:" << e.what();
    }
}

// There are three ways through. A seal that matches leads to the keychain comparison, a seal that
// differs leads to an attempt to restore mk.json from it, and a missing or unreadable seal leads
// to sealing the current file as it stands.
QCoro::Task<void> VaultKeyGuard::verifyMkIntegrity() {
    if (!m_host.mkExists())
        co_return;
    const QString current = computeMkHash();
    // Only the vault's own seals are read before the unlock: the keychain's fingerprint is
    // compared once the password is accepted and without being waited for, so that a
    // keychain that answers late, or asks the user first, never holds the unlock up.
    if (QFileInfo::exists(m_mkSealedFile)) {
        try {
            const QString sealed = crypto::sha256Hex(vaultio::readAll(m_mkSealedFile));
            if (sealed != current) {
                qWarning().noquote() << "[VaultKeyGuard] verifyMkIntegrity: mk.json differs from sealed (no keychain data) sealed=" + sealed +
                                          " current=" + current;
                // No fingerprint is passed, so restoreMkFromSealed falls back to the one in the
                // fingerprint file.
                const bool restored = co_await restoreMkFromSealed(std::nullopt);
                // The current file is noted as sealed although mk.sealed holds something else.
                // This makes sealMkIfChanged skip it, so the differing seal is not overwritten
                // until mk.json changes again.
                if (!restored)
                    m_sealedMkHash = current;
            } else {
                m_sealedMkHash = current;
                // Once the password is accepted the keychain's fingerprint is compared (and
                // written when it has none), without being waited for.
                auto compare = [vaultId = m_vaultId, current]() -> QCoro::Task<void> {
                    // The detached task can outlast this call, so it works on its own copies of
                    // the id and the hash.
                    runDetachedTask(compareWithKeychain(vaultId, current),
                                    QStringLiteral("[VaultKeyGuard] comparing the keychain's fingerprint"));
                    co_return;
                };
                if (m_host.staging())
                    m_host.defer(compare);
                else
                    co_await compare();
            }
            co_return;
        } catch (const IoError &e) {
            // An unreadable seal is treated like a missing one and falls through to the steps
            // below; the other outcomes have returned by now.
            qWarning().noquote() << "[VaultKeyGuard] verifyMkIntegrity: reading mk.sealed failed:" << e.what();
        }
    }
    // Trust on first use.
    m_sealedMkHash.clear();
    // A fingerprint that differs is only logged here. The current file is sealed afterwards either
    // way, which also replaces that fingerprint.
    try {
        if (QFileInfo::exists(m_mkFingerprintFile)) {
            const QString fp = QString::fromUtf8(vaultio::readAll(m_mkFingerprintFile)).trimmed();
            if (!fp.isEmpty() && fp != current)
                qWarning().noquote() << "[VaultKeyGuard] verifyMkIntegrity: mk.json differs from file fingerprint (TOFU with warning) fp=" + fp +
                                          " current=" + current;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeyGuard] verifyMkIntegrity: reading mk.fingerprint failed:" << e.what();
    }
    co_await sealMkIfChanged();
}

// Runs beside the open and cannot stop it: a missing or empty entry is filled with the current
// hash, and a mismatch leaves both the keychain and the file as they are and is logged.
QCoro::Task<void> VaultKeyGuard::compareWithKeychain(QString vaultId, QString current) {
    const std::optional<QString> keychainFp = co_await VaultKeychain::instance().readMkFingerprint(vaultId);
    if (!keychainFp || keychainFp->isEmpty()) {
        try {
            co_await VaultKeychain::instance().saveMkFingerprint(vaultId, current);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultKeyGuard] saving the fingerprint to the keychain failed:" << e.what();
        }
        co_return;
    }
    if (*keychainFp != current)
        qWarning().noquote() << "[VaultKeyGuard] mk.json fingerprint MISMATCH (keychain)! expected=" + *keychainFp +
                                    " actual=" + current + " (the vault opened with the file it holds)";
}

// The sealed copy replaces mk.json only when it parses as a master key file and matches
// the fingerprint that vouches for it (the keychain's, else the fingerprint file's).
QCoro::Task<bool> VaultKeyGuard::restoreMkFromSealed(std::optional<QString> expectedFingerprint) {
    if (!QFileInfo::exists(m_mkSealedFile)) {
        qWarning().noquote() << "[VaultKeyGuard] restoreMkFromSealed: no mk.sealed available for recovery";
        co_return false;
    }
    try {
        const QByteArray sealed = vaultio::readAll(m_mkSealedFile);
        const QString sealedHash = crypto::sha256Hex(sealed);
        // An absent or empty argument makes the fingerprint file the reference. If that is missing
        // or blank too, the comparison is passed over and checkMkFile alone decides.
        QString expected = expectedFingerprint.value_or(QString());
        if (expected.isEmpty() && QFileInfo::exists(m_mkFingerprintFile))
            expected = QString::fromUtf8(vaultio::readAll(m_mkFingerprintFile)).trimmed();
        if (!expected.isEmpty() && expected != sealedHash)
            throw FormatError(QStringLiteral("mk.sealed does not match its fingerprint"));
        m_host.checkMkFile(sealed, "mk.sealed"); // must be usable before it replaces anything
        m_host.replaceMk(sealed);
        // mk.json and its seal now agree, so the next sealMkIfChanged finds nothing to write.
        m_sealedMkHash = sealedHash;
        qWarning().noquote() << "[VaultKeyGuard] restoreMkFromSealed: restored mk.json from mk.sealed";
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeyGuard] restoreMkFromSealed failed:" << e.what();
        co_return false;
    }
}

// Keeps the present mk.json under a time-stamped name before it is rewritten. Failures are only
// logged, so the caller does not learn whether a copy was made.
void VaultKeyGuard::backupMk() {
    try {
        if (!QFileInfo::exists(m_mkParamsJson))
            return;
        const QByteArray bytes = vaultio::readAll(m_mkParamsJson);
        const QString stem = QDir(m_keyguardDir).filePath(
            QStringLiteral("mk.json.bak.") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        // Two rewrites within one second keep both earlier files: the second copy never
        // replaces the first, whose key may be the only one that opens some file.
        QString target = stem;
        // Tries the plain stem, then "-2", "-3" and so on until a name is free. If the stem holds
        // other content and "-2" is free, the copy goes to "-2"; if a name tried on the way holds
        // the same bytes, no copy is made.
        for (int n = 2; QFileInfo::exists(target); ++n) {
            if (vaultio::readAll(target) == bytes)
                return; // this content is kept already
            target = stem + QLatin1Char('-') + QString::number(n);
        }
        m_write(target, bytes);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeyGuard] backupMk failed:" << e.what();
    }
}

// ---------------------------------------------------------------- vault data key

QCoro::Task<void> VaultKeyGuard::initOrUnwrapVaultDek(const crypto::SecretKey &mk) {
    // Without a master key there is nothing to wrap or unwrap with, so no file is created.
    if (mk.isNull())
        co_return;
    // Once the sealed file exists, this branch ends the call whether or not the key opens. A new
    // key is made only when there is no file, because overwriting one that merely failed to open
    // would lose the key inside it.
    if (QFileInfo::exists(m_vaultDekSealedFile)) {
        QByteArray bytes;
        try {
            bytes = vaultio::readAll(m_vaultDekSealedFile);
        } catch (const IoError &e) {
            qWarning().noquote() << "[VaultKeyGuard] initOrUnwrapVaultDek read failed:" << e.what()
                               << "— falling back to MK (sealed file left as-is)";
            co_return;
        }
        try {
            const auto j = parseJson(bytes);
            if (!j)
                throw FormatError(QStringLiteral("vault.dek.sealed is not JSON"));
            // Assigned only after unwrapping succeeded; a wrong master key or damaged file leaves
            // the member as it was.
            m_vaultDek = crypto::SecretKey(unwrapDekNow(mk.bytes(), Wrapped::fromJson(*j)));
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultKeyGuard] initOrUnwrapVaultDek: vault DEK did not open:" << e.what() << "— falling back to MK";
        }
        co_return;
    }
    try {
        const QByteArray dek = randBytes(32);
        const Wrapped w = wrapDekNow(mk.bytes(), dek);
        // The wrapped key must be on disk before it is adopted. Otherwise data could be encrypted
        // under a key that is lost when the process ends.
        co_await m_host.writeText(m_vaultDekSealedFile, dumpJsonString(w.toJson()));
        m_vaultDek = crypto::SecretKey(dek);
        qDebug().noquote() << "[VaultKeyGuard] Generated new vault DEK";
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeyGuard] initOrUnwrapVaultDek failed:" << e.what() << "— falling back to MK";
    }
}

// ---------------------------------------------------------------- key rotation journal

QString VaultKeyGuard::rotationJournalFile() const {
    return QDir(m_keyguardDir).filePath(QStringLiteral("rotation.journal"));
}
QString VaultKeyGuard::rotationMkOldFile() const {
    return QDir(m_keyguardDir).filePath(QStringLiteral("rotation.mk.old"));
}
QString VaultKeyGuard::rotationIndexOldFile() const {
    return QDir(m_keyguardDir).filePath(QStringLiteral("rotation.index.old"));
}
QString VaultKeyGuard::rotationTagsOldDir() const {
    return QDir(m_keyguardDir).filePath(QStringLiteral("rotation.tags.old"));
}

// Call it before the rotation replaces anything, since it copies the files as they are now. The
// journal is written last, so a journal on disk means that the copies it lists were finished. An
// exception on the way leaves the rotation not marked active.
void VaultKeyGuard::beginRotationJournal(const QStringList &tagTargets) {
    QString mkOldFingerprint;
    if (QFileInfo::exists(m_mkParamsJson)) {
        const QByteArray mk = vaultio::readAll(m_mkParamsJson);
        m_write(rotationMkOldFile(), mk);
        mkOldFingerprint = crypto::sha256Hex(mk);
    }
    if (QFileInfo::exists(m_indexEnc))
        vaultio::copyFile(m_indexEnc, rotationIndexOldFile(), m_write);
    // Copies left by an earlier rotation must not mix with this one's, as a roll back would take
    // them for current.
    vaultio::removePath(rotationTagsOldDir());
    const QStringList targets = tagTargets + mkDirectRecordPaths(m_root);
    QStringList backups;
    const QDir root(m_root), tagsOld(rotationTagsOldDir());
    for (const QString &t : targets) {
        // Such a target gets no copy but stays in the journal's list; the roll back skips it by
        // the same test.
        if (unsafeRelative(t))
            continue;
        if (QFileInfo(root.filePath(t)).isFile()) {
            vaultio::copyFile(root.filePath(t), tagsOld.filePath(t), m_write);
            // The difference between the two lists is what a roll back acts on. With targets a and
            // b of which only a exists now, backups holds a alone: a is later copied back, and b,
            // having appeared during the rotation, is deleted.
            backups.append(t);
        }
    }
    Json j = Json::object();
    j["v"] = 1;
    j["tag_targets"] = toJsonArray(targets);
    j["tag_backups"] = toJsonArray(backups);
    if (!mkOldFingerprint.isEmpty())
        j["mk_old_fingerprint"] = toStd(mkOldFingerprint); // vouches for rotation.mk.old
    m_write(rotationJournalFile(), dumpJson(j));
    m_rotationActive = true;
}

void VaultKeyGuard::endRotationJournal() {
    m_rotationActive = false;
    // The journal goes before the copies. A process killed in between leaves stray copies without
    // a journal, rather than a journal whose copies are gone.
    vaultio::removePath(rotationJournalFile());
    dropRotationCopies();
}

// Leaves the journal and m_rotationActive alone. Copies that were never made do no harm here, as
// removePath counts a missing path as removed.
void VaultKeyGuard::dropRotationCopies() {
    vaultio::removePath(rotationMkOldFile());
    vaultio::removePath(rotationIndexOldFile());
    vaultio::removePath(rotationTagsOldDir());
}

// Works from the journal on disk rather than from memory, so it also serves a process that did not
// begin the rotation. Each target is handled by itself: a failure is logged and the remaining ones
// are still restored.
void VaultKeyGuard::rollBackTagFilesFromJournal() {
    std::optional<Json> j;
    try {
        j = parseJson(vaultio::readAll(rotationJournalFile()));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeyGuard] rollBackTagFilesFromJournal: reading the rotation journal failed:" << e.what();
        return;
    }
    // Without a usable target list nothing is copied or deleted.
    if (!j || !j->is_object() || !j->contains("tag_targets") || !(*j)["tag_targets"].is_array())
        return;
    const QStringList targets = jsonStringList(*j, "tag_targets");
    const QStringList backups = jsonStringList(*j, "tag_backups");
    const QDir root(m_root), tagsOld(rotationTagsOldDir());
    for (const QString &t : targets) {
        if (unsafeRelative(t))
            continue;
        const QString live = root.filePath(t);
        try {
            // A target with a backup gets its old content back. One without did not exist when the
            // rotation began, so a file found there now is removed.
            if (backups.contains(t)) {
                const QString copy = tagsOld.filePath(t);
                if (QFileInfo::exists(copy))
                    vaultio::copyFile(copy, live, m_write);
                else
                    qWarning().noquote() << "[VaultKeyGuard] rollBackTagFilesFromJournal: backup missing for " + t;
            } else if (QFileInfo::exists(live) && !QFile::remove(live)) {
                // Caught just below, so a failed deletion is logged with its target like a failed
                // copy.
                throw IoError(QStringLiteral("cannot delete"));
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultKeyGuard] rollBackTagFilesFromJournal failed for " + t + ": " + QString::fromUtf8(e.what());
        }
    }
}

// rotation.mk.old replaces mk.json only when it parses as a master key file with usable
// parameters and, when the journal recorded one, matches the fingerprint taken as the
// rotation began.
std::optional<QByteArray> VaultKeyGuard::checkedRotationMkOld() const {
    // No copy gives nullopt, and the caller then leaves mk.json alone. A copy that fails its check
    // raises instead.
    if (!QFileInfo::exists(rotationMkOldFile()))
        return std::nullopt;
    // The journal is read as well, so an unreadable one raises IoError. If it carries no
    // fingerprint, only checkMkFile judges the copy.
    const QByteArray old = vaultio::readAll(rotationMkOldFile());
    QString expected;
    if (const auto journal = parseJson(vaultio::readAll(rotationJournalFile())); journal && journal->is_object())
        expected = jsonString(*journal, "mk_old_fingerprint");
    if (!expected.isEmpty() && expected != crypto::sha256Hex(old))
        throw FormatError(QStringLiteral("rotation.mk.old does not match its fingerprint"));
    m_host.checkMkFile(old, "rotation.mk.old");
    return old;
}

// Puts the key file, the index and the tag files back as they were when the rotation began, then
// renews the seals. With writeMkJson false, mk.json stays as it is and only the rest is restored.
// The old key file is checked first, so a bad copy raises before anything is overwritten.
QCoro::Task<void> VaultKeyGuard::rollBackRotation(bool writeMkJson) {
    if (writeMkJson)
        if (const auto old = checkedRotationMkOld())
            m_write(m_mkParamsJson, *old);
    if (QFileInfo::exists(rotationIndexOldFile()))
        vaultio::copyFile(rotationIndexOldFile(), m_indexEnc, m_write);
    rollBackTagFilesFromJournal();
    // The fingerprints and the seal may belong to the rotation's new key file. All are dropped,
    // and the remembered hash is cleared so that sealMkIfChanged writes fresh ones for the
    // restored file.
    co_await VaultKeychain::instance().deleteMkFingerprint(m_vaultId);
    QFile::remove(m_mkSealedFile);
    QFile::remove(m_mkFingerprintFile);
    m_sealedMkHash.clear();
    co_await sealMkIfChanged();
    // Reloading has to follow the restoring of mk.json, so that the host reads the content now in
    // place.
    if (QFileInfo::exists(m_mkParamsJson))
        m_host.reloadMk();
    // Comes last: the copies are only read until here, so if an earlier step raises or the process
    // ends, journal and copies remain and the roll back can be run again.
    endRotationJournal();
}

} // namespace zd
