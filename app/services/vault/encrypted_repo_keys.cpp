// Key guard, vault data key and the roll-back of interrupted key rotations.
#include "services/vault/encrypted_repo.h"

#include "core/keychain/vault_keychain.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_io.h"
#include "utils/atomic_file.h"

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
    keyguardDir_ = QDir(root_).filePath(QStringLiteral(".keyguard"));
    const QDir kg(keyguardDir_);
    mkSealedFile_ = kg.filePath(QStringLiteral("mk.sealed"));
    mkFingerprintFile_ = kg.filePath(QStringLiteral("mk.fingerprint"));
    vaultIdFile_ = kg.filePath(QStringLiteral("vault_id"));
    indexSnapshotsDir_ = kg.filePath(QStringLiteral("index_snapshots"));
    vaultDekSealedFile_ = kg.filePath(QStringLiteral("vault.dek.sealed"));
}

QCoro::Task<void> EncryptedRepo::initKeyguard() {
    bindKeyguardPaths();
    const bool idMissing = !QFileInfo::exists(vaultIdFile_);
    vaultId_ = idMissing ? computeMkHash() : QString::fromUtf8(vaultio::readAll(vaultIdFile_)).trimmed();
    auto layOut = [this, idMissing]() -> QCoro::Task<void> {
        if (!QDir().mkpath(keyguardDir_) || !QDir().mkpath(indexSnapshotsDir_))
            throw IoError(QStringLiteral("Cannot create the key guard folder in %1").arg(root_));
        if (idMissing)
            writeFileAtomic(vaultIdFile_, vaultId_.toUtf8());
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
        if (!QFileInfo::exists(mkParamsJson_))
            co_return;
        const QByteArray bytes = vaultio::readAll(mkParamsJson_);
        const QString hash = crypto::sha256Hex(bytes);
        if (!sealedMkHash_.isEmpty() && hash == sealedMkHash_)
            co_return;
        // Seals are replaced crash-safely: a torn copy must never stand for the genuine file.
        writeFileAtomic(mkSealedFile_, bytes);
        writeFileAtomic(mkFingerprintFile_, hash.toLatin1());
        try {
            co_await VaultKeychain::instance().saveMkFingerprint(vaultId_, hash);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] sealMkIfChanged: saving the fingerprint to the keychain failed:" << e.what();
        }
        sealedMkHash_ = hash;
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
        keychainFp = co_await VaultKeychain::instance().readMkFingerprint(vaultId_);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: keychain read failed (degraded mode):" << e.what();
    }
    if (keychainFp && !keychainFp->isEmpty()) {
        if (*keychainFp == current) {
            sealedMkHash_ = current;
            co_return;
        }
        qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: mk.json fingerprint MISMATCH (keychain)! expected=" + *keychainFp +
                                  " actual=" + current;
        const bool restored = co_await restoreMkFromSealed(*keychainFp);
        if (!restored) {
            qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: mk.json may be compromised, no sealed backup";
            sealedMkHash_ = current;
        }
        co_return;
    }
    if (QFileInfo::exists(mkSealedFile_)) {
        try {
            const QString sealed = crypto::sha256Hex(vaultio::readAll(mkSealedFile_));
            if (sealed != current) {
                qWarning().noquote() << "[EncryptedRepo] verifyMkIntegrity: mk.json differs from sealed (no keychain data) sealed=" + sealed +
                                          " current=" + current;
                const bool restored = co_await restoreMkFromSealed();
                if (!restored)
                    sealedMkHash_ = current;
            } else {
                sealedMkHash_ = current;
                auto remember = [this, current]() -> QCoro::Task<void> {
                    try {
                        co_await VaultKeychain::instance().saveMkFingerprint(vaultId_, current);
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
    sealedMkHash_.clear();
    try {
        if (QFileInfo::exists(mkFingerprintFile_)) {
            const QString fp = QString::fromUtf8(vaultio::readAll(mkFingerprintFile_)).trimmed();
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
    if (!QFileInfo::exists(mkSealedFile_)) {
        qWarning().noquote() << "[EncryptedRepo] restoreMkFromSealed: no mk.sealed available for recovery";
        co_return false;
    }
    try {
        const QByteArray sealed = vaultio::readAll(mkSealedFile_);
        const QString sealedHash = crypto::sha256Hex(sealed);
        QString expected = expectedFingerprint.value_or(QString());
        if (expected.isEmpty() && QFileInfo::exists(mkFingerprintFile_))
            expected = QString::fromUtf8(vaultio::readAll(mkFingerprintFile_)).trimmed();
        if (!expected.isEmpty() && expected != sealedHash)
            throw FormatError(QStringLiteral("mk.sealed does not match its fingerprint"));
        (void)parseMkFile(sealed, false, "mk.sealed"); // must be usable before it replaces anything
        if (m_openStaging)
            m_stagedMkJson = sealed;
        else
            writeFileAtomic(mkParamsJson_, sealed);
        readMkBytes(sealed, false);
        sealedMkHash_ = sealedHash;
        qWarning().noquote() << "[EncryptedRepo] restoreMkFromSealed: restored mk.json from mk.sealed";
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] restoreMkFromSealed failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<void> EncryptedRepo::writeMkJson() {
    Json j = mkParams_->toJson();
    if (hint_ && !hint_->isEmpty())
        j["hint"] = toStd(*hint_);
    if (!recoveryJson_.isEmpty()) {
        j["wrapsVersion"] = wrapsVersion_;
        if (auto rec = parseJson(recoveryJson_))
            j["recovery"] = *rec;
    }
    writeFileAtomic(mkParamsJson_, dumpJson(j));
    co_await sealMkIfChanged();
}

QCoro::Task<void> EncryptedRepo::backupMkToKeyguard() {
    try {
        if (QFileInfo::exists(mkParamsJson_))
            vaultio::copyFile(mkParamsJson_,
                              QDir(keyguardDir_).filePath(QStringLiteral("mk.json.bak.") +
                                                          QDateTime::currentDateTime().toString(
                                                              QStringLiteral("yyyyMMdd-HHmmss"))));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] backupMkToKeyguard failed:" << e.what();
    }
    co_return;
}

// ---------------------------------------------------------------- vault data key

QCoro::Task<void> EncryptedRepo::initOrUnwrapVaultDek() {
    if (mk_.isNull())
        co_return;
    if (QFileInfo::exists(vaultDekSealedFile_)) {
        QByteArray bytes;
        try {
            bytes = vaultio::readAll(vaultDekSealedFile_);
        } catch (const IoError &e) {
            qWarning().noquote() << "[EncryptedRepo] initOrUnwrapVaultDek read failed:" << e.what()
                               << "— falling back to MK (sealed file left as-is)";
            co_return;
        }
        try {
            const auto j = parseJson(bytes);
            if (!j)
                throw FormatError(QStringLiteral("vault.dek.sealed is not JSON"));
            vaultDek_ = crypto::SecretKey(unwrapDekNow(mk_.bytes(), Wrapped::fromJson(*j)));
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] initOrUnwrapVaultDek: vault DEK did not open:" << e.what() << "— falling back to MK";
        }
        co_return;
    }
    try {
        const QByteArray dek = randBytes(32);
        const Wrapped w = wrapDekNow(mk_.bytes(), dek);
        co_await writeText(vaultDekSealedFile_, dumpJsonString(w.toJson()));
        vaultDek_ = crypto::SecretKey(dek);
        qDebug().noquote() << "[EncryptedRepo] Generated new vault DEK";
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] initOrUnwrapVaultDek failed:" << e.what() << "— falling back to MK";
    }
}

// ---------------------------------------------------------------- key rotation journal

QString EncryptedRepo::rotationJournalFile() const {
    return QDir(keyguardDir_).filePath(QStringLiteral("rotation.journal"));
}
QString EncryptedRepo::rotationMkOldFile() const {
    return QDir(keyguardDir_).filePath(QStringLiteral("rotation.mk.old"));
}
QString EncryptedRepo::rotationIndexOldFile() const {
    return QDir(keyguardDir_).filePath(QStringLiteral("rotation.index.old"));
}
QString EncryptedRepo::rotationTagsOldDir() const {
    return QDir(keyguardDir_).filePath(QStringLiteral("rotation.tags.old"));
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
    if (QFileInfo::exists(mkParamsJson_)) {
        const QByteArray mk = vaultio::readAll(mkParamsJson_);
        writeFileAtomic(rotationMkOldFile(), mk);
        mkOldFingerprint = crypto::sha256Hex(mk);
    }
    if (QFileInfo::exists(indexEnc_))
        vaultio::copyFile(indexEnc_, rotationIndexOldFile());
    vaultio::removePath(rotationTagsOldDir());
    const QStringList targets = tagTargets + mkDirectRecordPaths(root_);
    QStringList backups;
    const QDir root(root_), tagsOld(rotationTagsOldDir());
    for (const QString &t : targets) {
        if (unsafeRelative(t))
            continue;
        if (QFileInfo(root.filePath(t)).isFile()) {
            vaultio::copyFile(root.filePath(t), tagsOld.filePath(t));
            backups.append(t);
        }
    }
    Json j = Json::object();
    j["v"] = 1;
    j["tag_targets"] = toJsonArray(targets);
    j["tag_backups"] = toJsonArray(backups);
    if (!mkOldFingerprint.isEmpty())
        j["mk_old_fingerprint"] = toStd(mkOldFingerprint); // vouches for rotation.mk.old
    writeFileAtomic(rotationJournalFile(), dumpJson(j));
    rotationActive_ = true;
    co_return;
}

QCoro::Task<void> EncryptedRepo::endRotationJournal() {
    rotationActive_ = false;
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
    const QDir root(root_), tagsOld(rotationTagsOldDir());
    for (const QString &t : targets) {
        if (unsafeRelative(t))
            continue;
        const QString live = root.filePath(t);
        try {
            if (backups.contains(t)) {
                const QString copy = tagsOld.filePath(t);
                if (QFileInfo::exists(copy))
                    vaultio::copyFile(copy, live);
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
            writeFileAtomic(mkParamsJson_, *old);
    if (QFileInfo::exists(rotationIndexOldFile()))
        vaultio::copyFile(rotationIndexOldFile(), indexEnc_);
    co_await rollBackTagFilesFromJournal();
    co_await VaultKeychain::instance().deleteMkFingerprint(vaultId_);
    QFile::remove(mkSealedFile_);
    QFile::remove(mkFingerprintFile_);
    sealedMkHash_.clear();
    co_await sealMkIfChanged();
    if (QFileInfo::exists(mkParamsJson_))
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
