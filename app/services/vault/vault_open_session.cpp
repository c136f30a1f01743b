/*
 * Lets the opening of a vault be worked out without writing to disk, and passes a checked master
 * key from a password check to the unlock after it. The read methods prefer staged bytes to the
 * files, so the open already sees what commitOpenWrites will put in place. bind has to come first,
 * since the file reads, the commit and the clearing in close work on its paths. The key hand-over
 * is apart from the state of a session: the static methods share one offer for the whole process.
 */
#include "services/vault/vault_open_session.h"

#include "core/settings/vault_paths.h"
#include "utils/json_util.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <utility>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// A few secret bytes kept out of swap (where the system allows it) and overwritten before
// they are freed.
class LockedBytes {
public:
    // m_size is declared before m_data and so is set first; the allocation relies on that order.
    // Empty input still gets one byte of storage and counts as locked without a call to mlock.
    explicit LockedBytes(const QByteArray &bytes)
        : m_size(static_cast<size_t>(bytes.size())), m_data(std::make_unique<char[]>(std::max<size_t>(m_size, 1))) {
        std::memcpy(m_data.get(), bytes.constData(), m_size);
        m_locked = m_size == 0 || ::mlock(m_data.get(), m_size) == 0;
        if (!m_locked)
            qWarning().noquote() << QStringLiteral("[Keyguard] verified key kept in memory that may be swapped");
    }
    ~LockedBytes() {
        // Wiped before munlock, while the lock still keeps the bytes out of swap. A plain memset
        // right before the free could be optimised away.
        explicit_bzero(m_data.get(), m_size);
        if (m_locked && m_size > 0)
            ::munlock(m_data.get(), m_size);
    }
    LockedBytes(const LockedBytes &) = delete;
    LockedBytes &operator=(const LockedBytes &) = delete;

    QByteArray copy() const { return QByteArray(m_data.get(), static_cast<qsizetype>(m_size)); }
    // Compares in time independent of where the bytes differ.
    bool equals(const QByteArray &other) const {
        // A different length returns at once, so the even timing holds for inputs of equal length,
        // such as two SHA-256 digests of 32 bytes.
        if (static_cast<size_t>(other.size()) != m_size)
            return false;
        // Collects the differing bits of each pair: 0x41 against 0x43 leaves 0x02, and equal bytes
        // later on cannot clear it.
        unsigned char diff = 0;
        for (size_t i = 0; i < m_size; ++i)
            diff |= static_cast<unsigned char>(m_data[i] ^ other.constData()[i]);
        return diff == 0;
    }

private:
    size_t m_size;
    std::unique_ptr<char[]> m_data;
    bool m_locked = false;
};

// The password is kept only as its digest, beside the key it derived.
QByteArray passwordDigest(const QString &password) {
    QByteArray utf8 = password.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
    // The encoded password is overwritten here. The digest leaves as a plain QByteArray, which
    // both callers wipe after use.
    crypto::wipe(utf8);
    return digest;
}

// A master key verified by a password check, kept briefly for the unlock that follows.
struct VerifiedMkOffer {
    QString vaultKey;
    QByteArray paramsJson;
    std::unique_ptr<LockedBytes> passwordDigest;
    std::unique_ptr<LockedBytes> key;
    qint64 madeAtMs = 0;
    quint64 generation = 0;
};
constexpr qint64 kVerifiedMkLifetimeMs = 60'000;

qint64 &verifiedMkLifetimeMs() {
    static qint64 lifetime = kVerifiedMkLifetimeMs;
    return lifetime;
}

std::optional<VerifiedMkOffer> &verifiedOffer() {
    static std::optional<VerifiedMkOffer> offer;
    return offer;
}

// The key and the password digest overwrite themselves as the offer goes.
void dropVerifiedOffer() {
    verifiedOffer().reset();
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

// Without an old index the roll-back still counts as staged, but the unlock index is then read
// from the index file.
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
    // The flag falls before the first co_await, so a second call made while the deferred work is
    // suspended returns at once.
    if (!m_openStaging)
        co_return;
    m_openStaging = false;
    // Moved out before it runs: work that calls defer meanwhile adds to a fresh list, not to the
    // one being iterated.
    const QList<Work> writes = std::exchange(m_openWrites, {});
    layOut();
    if (m_stagedMkJson)
        write(m_mkParamsJson, *m_stagedMkJson);
    // From here mkFileBytes goes to the file again, so the deferred work reads the mk.json just
    // written.
    m_stagedMkJson.reset();
    for (const auto &work : writes)
        co_await work();
    // Cleared last, because until the deferred work is done the session must still answer for the
    // planned roll-back.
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
    static quint64 generations = 0;
    // The old offer goes before the new one is built, so two kept keys do not exist side by side.
    dropVerifiedOffer();
    QByteArray digest = passwordDigest(password);
    const quint64 generation = ++generations;
    verifiedOffer() = VerifiedMkOffer{canonicalFolder(vaultPath), dumpJson(params.toJson()),
                                      std::make_unique<LockedBytes>(digest), std::make_unique<LockedBytes>(key),
                                      QDateTime::currentMSecsSinceEpoch(), generation};
    crypto::wipe(digest);
    // Not taken in time, the key is wiped when its time is up rather than at the next look.
    QCoreApplication *app = QCoreApplication::instance();
    // The timer is started just on the application's thread. Without it, an offer past its time
    // stays until takeVerifiedMk finds it too old, or until it is replaced or cleared.
    if (app && QThread::currentThread() == app->thread())
        QTimer::singleShot(std::chrono::milliseconds(verifiedMkLifetimeMs()), app, [generation] {
            // Offer 1 made at 0 s and offer 2 at 30 s: the first timer fires at 60 s, sees
            // generation 2 and leaves the newer key alone.
            if (verifiedOffer() && verifiedOffer()->generation == generation)
                dropVerifiedOffer();
        });
}

std::optional<QByteArray> VaultOpenSession::takeVerifiedMk(const QString &vaultPath, const MkParams &params,
                                                           const QString &password) {
    auto &offer = verifiedOffer();
    // An age of exactly 60000 ms still passes, 60001 does not. `offer` refers to the shared
    // optional, so the next check sees it emptied.
    if (offer && QDateTime::currentMSecsSinceEpoch() - offer->madeAtMs > verifiedMkLifetimeMs())
        dropVerifiedOffer();
    // A mismatch here, or a wrong password below, leaves the offer in place for a later call.
    if (!offer || offer->vaultKey != canonicalFolder(vaultPath) || offer->paramsJson != dumpJson(params.toJson()))
        return std::nullopt;
    QByteArray digest = passwordDigest(password);
    const bool samePassword = offer->passwordDigest->equals(digest);
    crypto::wipe(digest);
    if (samePassword) {
        // Copied first, because dropping the offer overwrites the bytes. The caller gets an
        // ordinary QByteArray outside the locked memory.
        QByteArray key = offer->key->copy();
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

void VaultOpenSession::setVerifiedMkLifetimeForTesting(qint64 ms) {
    // The age check follows the new value at once, while a timer already started keeps its old
    // delay.
    verifiedMkLifetimeMs() = ms > 0 ? ms : kVerifiedMkLifetimeMs;
}

} // namespace zd
