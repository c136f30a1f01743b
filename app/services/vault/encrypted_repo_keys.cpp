// Key guard, vault data key and the roll-back of interrupted key rotations.
#include "services/vault/encrypted_repo.h"

#include "core/keychain/vault_keychain.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_io.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace zd {

QString EncryptedRepo::sha256OfContent(const QString &text) {
    return crypto::sha256Hex(text.toUtf8());
}

QString EncryptedRepo::computeMkHash() const {
    return sha256OfContent(QString::fromUtf8(mkFileBytes()));
}

void EncryptedRepo::bindKeyguardPaths() {
    m_keyguardDir = QDir(m_root).filePath(QStringLiteral(".keyguard"));
    const QDir kg(m_keyguardDir);
    m_mkSealedFile = kg.filePath(QStringLiteral("mk.sealed"));
    m_mkFingerprintFile = kg.filePath(QStringLiteral("mk.fingerprint"));
    m_vaultIdFile = kg.filePath(QStringLiteral("vault_id"));
    m_indexSnapshotsDir = kg.filePath(QStringLiteral("index_snapshots"));
    m_vaultDekSealedFile = kg.filePath(QStringLiteral("vault.dek.sealed"));
}

QCoro::Task<void> EncryptedRepo::initKeyguard() {
    bindKeyguardPaths();
    const bool idMissing = !QFileInfo::exists(m_vaultIdFile);
    m_vaultId = idMissing ? computeMkHash() : QString::fromUtf8(vaultio::readAll(m_vaultIdFile)).trimmed();
    auto layOut = [this, idMissing]() -> QCoro::Task<void> {
        if (!QDir().mkpath(m_keyguardDir) || !QDir().mkpath(m_indexSnapshotsDir))
            throw IoError(QStringLiteral("Cannot create the key guard folder in %1").arg(m_root));
        if (idMissing)
            writeFileNow(m_vaultIdFile, m_vaultId.toUtf8());
        co_return;
    };
    if (m_openStaging)
        m_openWrites.append(layOut);
    else
        co_await layOut();
}

QCoro::Task<void> EncryptedRepo::sealMkIfChanged() {
    if (m_openStaging) {
        m_openWrites.append([this]() -> QCoro::Task<void> { co_await sealMkIfChanged(); });
        co_return;
    }
    try {
        if (!QFileInfo::exists(m_mkParamsJson))
            co_return;
        const QByteArray bytes = vaultio::readAll(m_mkParamsJson);
        const QString hash = crypto::sha256Hex(bytes);
        if (!m_sealedMkHash.isEmpty() && hash == m_sealedMkHash)
            co_return;
        // Seals are replaced crash-safely: a torn copy must never stand for the genuine file.
        writeFileNow(m_mkSealedFile, bytes);
        writeFileNow(m_mkFingerprintFile, hash.toLatin1());
        try {
            co_await VaultKeychain::instance().saveMkFingerprint(m_vaultId, hash);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] sealMkIfChanged: saving the fingerprint to the keychain failed:" << e.what();
        }
        m_sealedMkHash = hash;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] sealMkIfChanged failed:" << e.what();
    }
}

QCoro::Task<void> EncryptedRepo::verifyMkIntegrity() {
    // A staged roll-back replaces the seals and the keychain entry with fresh ones.
    if (m_stagedRotationRollBack || !mkFileExists())
        co_return;
    const QString current = computeMkHash();
    std::optional<QString> keychainFp;
    try {
        keychainFp = co_await VaultKeychain::instance().readMkFingerprint(m_vaultId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: keychain read failed (degraded mode):" << e.what();
    }
    if (keychainFp && !keychainFp->isEmpty()) {
        if (*keychainFp == current) {
            m_sealedMkHash = current;
            co_return;
        }
        qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: mk.json fingerprint MISMATCH (keychain)! expected=" + *keychainFp +
                                  " actual=" + current;
        const bool restored = co_await restoreMkFromSealed(*keychainFp);
        if (!restored) {
            qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: mk.json may be compromised, no sealed backup";
            m_sealedMkHash = current;
        }
        co_return;
    }
    if (QFileInfo::exists(m_mkSealedFile)) {
        try {
            const QString sealed = crypto::sha256Hex(vaultio::readAll(m_mkSealedFile));
            if (sealed != current) {
                qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: mk.json differs from sealed (no keychain data) sealed=" + sealed +
                                          " current=" + current;
                const bool restored = co_await restoreMkFromSealed();
                if (!restored)
                    m_sealedMkHash = current;
            } else {
                m_sealedMkHash = current;
                auto remember = [this, current]() -> QCoro::Task<void> {
                    try {
                        co_await VaultKeychain::instance().saveMkFingerprint(m_vaultId, current);
                    } catch (const std::exception &e) {
                        qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: saving the fingerprint to the keychain failed:"
                                             << e.what();
                    }
                };
                if (m_openStaging)
                    m_openWrites.append(remember);
                else
                    co_await remember();
            }
            co_return;
        } catch (const IoError &e) {
            qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: reading mk.sealed failed:" << e.what();
        }
    }
    // Trust on first use.
    m_sealedMkHash.clear();
    try {
        if (QFileInfo::exists(m_mkFingerprintFile)) {
            const QString fp = QString::fromUtf8(vaultio::readAll(m_mkFingerprintFile)).trimmed();
            if (!fp.isEmpty() && fp != current)
                qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: mk.json differs from file fingerprint (TOFU with warning) fp=" + fp +
                                          " current=" + current;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: reading mk.fingerprint failed:" << e.what();
    }
    co_await sealMkIfChanged();
}

// The sealed copy replaces mk.json only when it parses as a master key file and matches
// the fingerprint that vouches for it (the keychain's, else the fingerprint file's). While
// the open stages its writes, the copy is staged and written once the password is accepted.
QCoro::Task<bool> EncryptedRepo::restoreMkFromSealed(std::optional<QString> expectedFingerprint) {
    if (!QFileInfo::exists(m_mkSealedFile)) {
        qWarning().noquote() << "[EncryptedRepo] restoreMkFromSealed: no mk.sealed available for recovery";
        co_return false;
    }
    try {
        const QByteArray sealed = vaultio::readAll(m_mkSealedFile);
        const QString sealedHash = crypto::sha256Hex(sealed);
        QString expected = expectedFingerprint.value_or(QString());
        if (expected.isEmpty() && QFileInfo::exists(m_mkFingerprintFile))
            expected = QString::fromUtf8(vaultio::readAll(m_mkFingerprintFile)).trimmed();
        if (!expected.isEmpty() && expected != sealedHash)
            throw FormatError(QStringLiteral("mk.sealed does not match its fingerprint"));
        (void)parseMkFile(sealed, false, "mk.sealed"); // must be usable before it replaces anything
        if (m_openStaging)
            m_stagedMkJson = sealed;
        else
            writeFileNow(m_mkParamsJson, sealed);
        readMkBytes(sealed, false);
        m_sealedMkHash = sealedHash;
        qWarning().noquote() << "[EncryptedRepo] restoreMkFromSealed: restored mk.json from mk.sealed";
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] restoreMkFromSealed failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<void> EncryptedRepo::writeMkJson() {
    Json j = m_mkParams->toJson();
    if (m_hint && !m_hint->isEmpty())
        j["hint"] = toStd(*m_hint);
    if (!m_recoveryJson.isEmpty()) {
        j["wrapsVersion"] = m_wrapsVersion;
        if (auto rec = parseJson(m_recoveryJson))
            j["recovery"] = *rec;
    }
    writeFileNow(m_mkParamsJson, dumpJson(j));
    co_await sealMkIfChanged();
}

QCoro::Task<void> EncryptedRepo::backupMkToKeyguard() {
    try {
        if (QFileInfo::exists(m_mkParamsJson))
            vaultio::copyFile(m_mkParamsJson,
                              QDir(m_keyguardDir).filePath(QStringLiteral("mk.json.bak.") +
                                                          QDateTime::currentDateTime().toString(
                                                              QStringLiteral("yyyyMMdd-HHmmss"))), m_fileWriter);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] backupMkToKeyguard failed:" << e.what();
    }
    co_return;
}

// ---------------------------------------------------------------- vault data key

QCoro::Task<void> EncryptedRepo::initOrUnwrapVaultDek() {
    if (m_mk.isNull())
        co_return;
    if (QFileInfo::exists(m_vaultDekSealedFile)) {
        QByteArray bytes;
        try {
            bytes = vaultio::readAll(m_vaultDekSealedFile);
        } catch (const IoError &e) {
            qWarning().noquote() << "[EncryptedRepo] initOrUnwrapVaultDek read failed:" << e.what()
                               << "— falling back to MK (sealed file left as-is)";
            co_return;
        }
        try {
            const auto j = parseJson(bytes);
            if (!j)
                throw FormatError(QStringLiteral("vault.dek.sealed is not JSON"));
            m_vaultDek = crypto::SecretKey(unwrapDekNow(m_mk.bytes(), Wrapped::fromJson(*j)));
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] initOrUnwrapVaultDek: vault DEK did not open:" << e.what() << "— falling back to MK";
        }
        co_return;
    }
    try {
        const QByteArray dek = randBytes(32);
        const Wrapped w = wrapDekNow(m_mk.bytes(), dek);
        co_await writeText(m_vaultDekSealedFile, dumpJsonString(w.toJson()));
        m_vaultDek = crypto::SecretKey(dek);
        qDebug().noquote() << "[EncryptedRepo] Generated new vault DEK";
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] initOrUnwrapVaultDek failed:" << e.what() << "— falling back to MK";
    }
}

// ---------------------------------------------------------------- key rotation journal

QString EncryptedRepo::rotationJournalFile() const {
    return QDir(m_keyguardDir).filePath(QStringLiteral("rotation.journal"));
}
QString EncryptedRepo::rotationMkOldFile() const {
    return QDir(m_keyguardDir).filePath(QStringLiteral("rotation.mk.old"));
}
QString EncryptedRepo::rotationIndexOldFile() const {
    return QDir(m_keyguardDir).filePath(QStringLiteral("rotation.index.old"));
}
QString EncryptedRepo::rotationTagsOldDir() const {
    return QDir(m_keyguardDir).filePath(QStringLiteral("rotation.tags.old"));
}

namespace {
// Files the store encrypts directly under the master key, relative to the vault folder.
QStringList mkDirectRecordPaths(const QString &root) {
    QStringList out{QStringLiteral(".reminder_history.json"), QStringLiteral(".delivery_receipts.json"),
                    QStringLiteral("chat/sessions.json.enc")};
    const QDir dir(root);
    auto add = [&](const QString &folder, const QString &suffix) {
        QStringList names = QDir(dir.filePath(folder)).entryList(QDir::Files, QDir::Name);
        for (const QString &n : names)
            if (n.endsWith(suffix))
                out.append(folder + QLatin1Char('/') + n);
    };
    add(QStringLiteral("reminders"), QStringLiteral(".json.enc"));
    add(QStringLiteral("chat"), QStringLiteral(".session.json.enc"));
    return out;
}

bool unsafeRelative(const QString &rel) {
    if (rel.isEmpty() || QDir::isAbsolutePath(rel) || rel.startsWith(QLatin1Char('/')) || rel.startsWith(QLatin1Char('\\')))
        return true;
    const auto parts = QString(rel).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}
} // namespace

QCoro::Task<void> EncryptedRepo::beginRotationJournal(QStringList tagTargets) {
    QString mkOldFingerprint;
    if (QFileInfo::exists(m_mkParamsJson)) {
        const QByteArray mk = vaultio::readAll(m_mkParamsJson);
        writeFileNow(rotationMkOldFile(), mk);
        mkOldFingerprint = crypto::sha256Hex(mk);
    }
    if (QFileInfo::exists(m_indexEnc))
        vaultio::copyFile(m_indexEnc, rotationIndexOldFile(), m_fileWriter);
    vaultio::removePath(rotationTagsOldDir());
    const QStringList targets = tagTargets + mkDirectRecordPaths(m_root);
    QStringList backups;
    const QDir root(m_root), tagsOld(rotationTagsOldDir());
    for (const QString &t : targets) {
        if (unsafeRelative(t))
            continue;
        if (QFileInfo(root.filePath(t)).isFile()) {
            vaultio::copyFile(root.filePath(t), tagsOld.filePath(t), m_fileWriter);
            backups.append(t);
        }
    }
    Json j = Json::object();
    j["v"] = 1;
    j["tag_targets"] = toJsonArray(targets);
    j["tag_backups"] = toJsonArray(backups);
    if (!mkOldFingerprint.isEmpty())
        j["mk_old_fingerprint"] = toStd(mkOldFingerprint); // vouches for rotation.mk.old
    writeFileNow(rotationJournalFile(), dumpJson(j));
    m_rotationActive = true;
    co_return;
}

QCoro::Task<void> EncryptedRepo::endRotationJournal() {
    m_rotationActive = false;
    vaultio::removePath(rotationJournalFile());
    vaultio::removePath(rotationMkOldFile());
    vaultio::removePath(rotationIndexOldFile());
    vaultio::removePath(rotationTagsOldDir());
    co_return;
}

QCoro::Task<void> EncryptedRepo::rollBackTagFilesFromJournal() {
    std::optional<Json> j;
    try {
        j = parseJson(vaultio::readAll(rotationJournalFile()));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] rollBackTagFilesFromJournal: reading the rotation journal failed:" << e.what();
        co_return;
    }
    if (!j || !j->is_object() || !j->contains("tag_targets") || !(*j)["tag_targets"].is_array())
        co_return;
    const QStringList targets = jsonStringList(*j, "tag_targets");
    const QStringList backups = jsonStringList(*j, "tag_backups");
    const QDir root(m_root), tagsOld(rotationTagsOldDir());
    for (const QString &t : targets) {
        if (unsafeRelative(t))
            continue;
        const QString live = root.filePath(t);
        try {
            if (backups.contains(t)) {
                const QString copy = tagsOld.filePath(t);
                if (QFileInfo::exists(copy))
                    vaultio::copyFile(copy, live, m_fileWriter);
                else
                    qWarning().noquote() << "[EncryptedRepo] rollBackTagFilesFromJournal: backup missing for " + t;
            } else if (QFileInfo::exists(live) && !QFile::remove(live)) {
                throw IoError(QStringLiteral("cannot delete"));
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] rollBackTagFilesFromJournal failed for " + t + ": " + QString::fromUtf8(e.what());
        }
    }
}

// rotation.mk.old replaces mk.json only when it parses as a master key file with usable
// parameters and, when the journal recorded one, matches the fingerprint taken as the
// rotation began.
std::optional<QByteArray> EncryptedRepo::checkedRotationMkOld() const {
    if (!QFileInfo::exists(rotationMkOldFile()))
        return std::nullopt;
    const QByteArray old = vaultio::readAll(rotationMkOldFile());
    QString expected;
    if (const auto journal = parseJson(vaultio::readAll(rotationJournalFile())); journal && journal->is_object())
        expected = jsonString(*journal, "mk_old_fingerprint");
    if (!expected.isEmpty() && expected != crypto::sha256Hex(old))
        throw FormatError(QStringLiteral("rotation.mk.old does not match its fingerprint"));
    (void)parseMkFile(old, false, "rotation.mk.old");
    return old;
}

// Puts the files of an interrupted rotation back and seals the old mk.json afresh.
QCoro::Task<void> EncryptedRepo::rollBackRotation(bool writeMkJson) {
    if (writeMkJson)
        if (const auto old = checkedRotationMkOld())
            writeFileNow(m_mkParamsJson, *old);
    if (QFileInfo::exists(rotationIndexOldFile()))
        vaultio::copyFile(rotationIndexOldFile(), m_indexEnc, m_fileWriter);
    co_await rollBackTagFilesFromJournal();
    co_await VaultKeychain::instance().deleteMkFingerprint(m_vaultId);
    QFile::remove(m_mkSealedFile);
    QFile::remove(m_mkFingerprintFile);
    m_sealedMkHash.clear();
    co_await sealMkIfChanged();
    if (QFileInfo::exists(m_mkParamsJson))
        readMkFile(true);
    co_await endRotationJournal();
}

// During the open the roll-back is only planned: the old mk.json and index are what the
// password is checked against, and the files are put back once it is accepted.
QCoro::Task<void> EncryptedRepo::recoverInterruptedRotation() {
    if (!QFileInfo::exists(rotationJournalFile())) {
        auto dropCopies = [this]() -> QCoro::Task<void> {
            vaultio::removePath(rotationMkOldFile());
            vaultio::removePath(rotationIndexOldFile());
            vaultio::removePath(rotationTagsOldDir());
            co_return;
        };
        if (m_openStaging)
            m_openWrites.append(dropCopies);
        else
            co_await dropCopies();
        co_return;
    }
    try {
        qWarning().noquote() << "[EncryptedRepo] recoverInterruptedRotation: interrupted rotation detected — rolling back to old key";
        if (!m_openStaging) {
            co_await rollBackRotation(true);
            co_return;
        }
        const std::optional<QByteArray> old = checkedRotationMkOld();
        std::optional<QByteArray> oldIndex;
        if (QFileInfo::exists(rotationIndexOldFile()))
            oldIndex = vaultio::readAll(rotationIndexOldFile());
        if (old) {
            readMkBytes(*old, true);
            m_stagedMkJson = *old;
        }
        m_stagedUnlockIndex = oldIndex;
        m_stagedRotationRollBack = true;
        m_openWrites.append([this]() -> QCoro::Task<void> {
            try {
                co_await rollBackRotation(false);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[EncryptedRepo] recoverInterruptedRotation failed:" << e.what();
            }
        });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] recoverInterruptedRotation failed:" << e.what();
    }
}

} // namespace zd
