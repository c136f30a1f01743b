#include "services/vault/vault_open_session.h"

#include "core/settings/vault_paths.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QFileInfo>
#include <utility>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// A master key verified by a password check, kept briefly for the unlock that follows.
struct VerifiedMkOffer {
    QString vaultKey;
    QByteArray paramsJson;
    QString password;
    crypto::SecretKey key;
    qint64 madeAtMs = 0;
};
constexpr qint64 kVerifiedMkLifetimeMs = 60'000;

std::optional<VerifiedMkOffer> &verifiedOffer() {
    static std::optional<VerifiedMkOffer> offer;
    return offer;
}

// Overwrites the kept password before the offer goes; the key wipes itself when its
// last holder lets go.
void dropVerifiedOffer() {
    auto &offer = verifiedOffer();
    if (!offer)
        return;
    offer->password.fill(QChar(0));
    offer.reset();
}

QString canonicalFolder(const QString &path) {
    return canonVaultPathForKey(path);
}

} // namespace

VaultOpenSession::~VaultOpenSession() {
    close();
}

void VaultOpenSession::bind(const QString &root, const QString &mkJsonPath, const QString &indexPath) {
    m_root = root;
    m_mkParamsJson = mkJsonPath;
    m_indexEnc = indexPath;
}

void VaultOpenSession::stageRotationRollBack(std::optional<QByteArray> oldIndex) {
    m_stagedUnlockIndex = std::move(oldIndex);
    m_stagedRotationRollBack = true;
}

QByteArray VaultOpenSession::mkFileBytes() const {
    return m_stagedMkJson ? *m_stagedMkJson : vaultio::readAll(m_mkParamsJson);
}

bool VaultOpenSession::mkFileExists() const {
    return m_stagedMkJson || QFileInfo::exists(m_mkParamsJson);
}

bool VaultOpenSession::unlockIndexExists() const {
    return m_stagedUnlockIndex || QFileInfo::exists(m_indexEnc);
}

QByteArray VaultOpenSession::unlockIndexBytes() const {
    return m_stagedUnlockIndex ? *m_stagedUnlockIndex : vaultio::readAll(m_indexEnc);
}

// Runs the writes the open staged, in the order it met them: folders, mk.json, then the
// key guard's files, the roll-back and the seals.
QCoro::Task<void> VaultOpenSession::commitOpenWrites(const std::function<void()> &layOut, const FileWriter &write) {
    if (!m_openStaging)
        co_return;
    m_openStaging = false;
    const QList<Work> writes = std::exchange(m_openWrites, {});
    layOut();
    if (m_stagedMkJson)
        write(m_mkParamsJson, *m_stagedMkJson);
    m_stagedMkJson.reset();
    for (const auto &work : writes)
        co_await work();
    m_stagedUnlockIndex.reset();
    m_stagedRotationRollBack = false;
}

void VaultOpenSession::close() {
    m_mk = crypto::SecretKey();
    if (!m_root.isEmpty())
        clearVerifiedMk(m_root);
}

void VaultOpenSession::offerVerifiedMk(const QString &vaultPath, const MkParams &params, const QString &password,
                                       const QByteArray &key) {
    dropVerifiedOffer();
    verifiedOffer() = VerifiedMkOffer{canonicalFolder(vaultPath), dumpJson(params.toJson()), password,
                                      crypto::SecretKey(key), QDateTime::currentMSecsSinceEpoch()};
}

std::optional<QByteArray> VaultOpenSession::takeVerifiedMk(const QString &vaultPath, const MkParams &params,
                                                           const QString &password) {
    auto &offer = verifiedOffer();
    if (offer && QDateTime::currentMSecsSinceEpoch() - offer->madeAtMs > kVerifiedMkLifetimeMs)
        dropVerifiedOffer();
    if (offer && offer->vaultKey == canonicalFolder(vaultPath) && offer->paramsJson == dumpJson(params.toJson()) &&
        offer->password == password) {
        QByteArray key = offer->key.bytes();
        dropVerifiedOffer(); // handed over once
        return key;
    }
    return std::nullopt;
}

void VaultOpenSession::clearVerifiedMk(const QString &vaultPath) {
    const auto &offer = verifiedOffer();
    if (offer && offer->vaultKey == canonicalFolder(vaultPath))
        dropVerifiedOffer();
}

bool VaultOpenSession::hasVerifiedMkForTesting() {
    return verifiedOffer().has_value();
}

} // namespace zd
