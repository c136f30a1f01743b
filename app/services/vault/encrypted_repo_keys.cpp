// The store's key guard calls, handed to its VaultKeyGuard; what the open stages stays here.
#include "services/vault/encrypted_repo.h"

#include "services/vault/vault_io.h"

#include <QDebug>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace zd {

VaultKeyGuard::Host EncryptedRepo::keyGuardHost() {
    VaultKeyGuard::Host host;
    host.mkBytes = [this] { return m_session.mkFileBytes(); };
    host.mkExists = [this] { return m_session.mkFileExists(); };
    host.checkMkFile = [](const QByteArray &bytes, const char *name) { (void)parseMkFile(bytes, false, name); };
    host.replaceMk = [this](const QByteArray &bytes) {
        if (m_session.staging())
            m_session.stageMkJson(bytes);
        else
            writeFileNow(m_mkParamsJson, bytes);
        readMkBytes(bytes, false);
    };
    host.reloadMk = [this] { readMkFile(true); };
    host.staging = [this] { return m_session.staging(); };
    host.defer = [this](VaultKeyGuard::Work work) { m_session.defer(std::move(work)); };
    host.writeText = [this](QString path, QString text) { return writeText(std::move(path), std::move(text)); };
    return host;
}

namespace {

// The migrations travel with the task, which may run after the call that made them.
QCoro::Task<void> moveOldBackups(VaultMigrations migrations) {
    co_await migrations.migrateOldBackups();
}

} // namespace

QCoro::Task<void> EncryptedRepo::initKeyguard() {
    m_keyGuard.bind(m_root, m_mkParamsJson, m_indexEnc);
    co_await m_keyGuard.init();
    // Backups older versions left loose in the vault root move into the key guard; like
    // every write of the open, only once the password is accepted.
    if (m_session.staging()) {
        m_session.defer([this] { return moveOldBackups(migrations()); });
    } else {
        QCoro::Task<void> moving = moveOldBackups(migrations());
        co_await std::move(moving);
    }
}

VaultMigrations EncryptedRepo::migrations() {
    VaultMigrations::Host host;
    host.root = m_root;
    host.keyguardDir = m_keyGuard.keyguardDir();
    host.indexSnapshotsDir = m_keyGuard.indexSnapshotsDir();
    host.masterKey = [this] { return m_mk; };
    host.vaultDek = [this] { return m_keyGuard.vaultDek(); };
    host.writeVaultBlob = [this](QString key, QByteArray bytes) { return writeVaultBlob(std::move(key), std::move(bytes)); };
    host.writeAtomic = [this](QString path, QByteArray bytes) { return writeBytes(std::move(path), std::move(bytes)); };
    host.writeFileNow = [this](const QString &path, const QByteArray &bytes) { writeFileNow(path, bytes); };
    return VaultMigrations(std::move(host));
}

QCoro::Task<bool> EncryptedRepo::isDecorationHealPending() {
    co_return VaultMigrations::isDecorationHealPending(m_keyGuard.keyguardDir());
}

QCoro::Task<void> EncryptedRepo::verifyMkIntegrity() {
    // A staged roll-back replaces the seals and the keychain entry with fresh ones.
    if (m_session.rotationRollBackStaged())
        co_return;
    co_await m_keyGuard.verifyMkIntegrity();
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
    co_await m_keyGuard.sealMkIfChanged();
}

// During the open the roll-back is only planned: the old mk.json and index are what the
// password is checked against, and the files are put back once it is accepted.
QCoro::Task<void> EncryptedRepo::recoverInterruptedRotation() {
    if (!QFileInfo::exists(m_keyGuard.rotationJournalFile())) {
        if (m_session.staging())
            m_session.defer([this]() -> QCoro::Task<void> {
                m_keyGuard.dropRotationCopies();
                co_return;
            });
        else
            m_keyGuard.dropRotationCopies();
        co_return;
    }
    try {
        qWarning().noquote() << "[EncryptedRepo] recoverInterruptedRotation: interrupted rotation detected — rolling back to old key";
        if (!m_session.staging()) {
            co_await m_keyGuard.rollBackRotation(true);
            co_return;
        }
        const std::optional<QByteArray> old = m_keyGuard.checkedRotationMkOld();
        std::optional<QByteArray> oldIndex;
        if (QFileInfo::exists(m_keyGuard.rotationIndexOldFile()))
            oldIndex = vaultio::readAll(m_keyGuard.rotationIndexOldFile());
        if (old) {
            readMkBytes(*old, true);
            m_session.stageMkJson(*old);
        }
        m_session.stageRotationRollBack(oldIndex);
        m_session.defer([this]() -> QCoro::Task<void> {
            try {
                co_await m_keyGuard.rollBackRotation(false);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[EncryptedRepo] recoverInterruptedRotation failed:" << e.what();
            }
        });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] recoverInterruptedRotation failed:" << e.what();
    }
}

} // namespace zd
