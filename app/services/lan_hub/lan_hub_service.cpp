/*
 * Runs the hub's life cycle under one mutex: applySettings, start and stop take m_mutex, then call
 * startLocked or stopLocked, which expect it to be held. startLocked goes from path checks to the
 * lock file, identity, address, server and announcement; a step that fails before the server is
 * bound goes through fail, which drops the lock and publishes the reason. The members describing
 * the served folder are filled only after binding and cleared on stop, and applySettings compares
 * against them. After a wait, startLocked and stopLocked check m_alive before they touch members
 * again.
 */
#include "services/lan_hub/lan_hub_service.h"

#include "core/http/net_plugin.h"
#include "core/http/platform_paths.h"
#include "core/nearby/nearby_device_name.h"
#include "core/nearby/nearby_discovery.h"
#include "core/nearby/nearby_secure_channel.h"
#include "core/nearby/nearby_trust_store.h"
#include "utils/errors.h"
#include "utils/lifetime.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#endif

namespace zd {

namespace {

// Everything goes out at warning level, including the "serving on" message after a successful
// start.
void serviceLog(const QString &text) { qWarning().noquote() << QStringLiteral("[LanHub] ") + text; }

// Writes "ok" to the write-test file and removes it again; raises IoError.
void serviceWriteTest(const QString &repoPath) {
    if (!QDir().mkpath(repoPath))
        throw IoError(QStringLiteral("cannot create ") + repoPath);
    const QString probe = repoPath + QStringLiteral("/.daveruz_hub_write_test");
    QFile f(probe);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("cannot write ") + probe + QStringLiteral(": ") + f.errorString());
    // The flush pushes Qt's buffered bytes to the system, so that a full disk shows up here and
    // not unnoticed at close.
    const bool written = f.write("ok") == 2 && f.flush();
    // Read before close, which can clear the error text.
    const QString why = f.errorString();
    f.close();
    if (!written) {
        QFile::remove(probe);
        throw IoError(QStringLiteral("cannot write ") + probe + QStringLiteral(": ") + why);
    }
    // A folder in which files can be created but not deleted is refused as well.
    if (!QFile::remove(probe))
        throw IoError(QStringLiteral("cannot delete ") + probe);
}

// refused means the lock is held elsewhere, failed means any other error. startLocked reports both
// as repoInUse but logs them differently.
enum class ServiceLockOutcome { taken, refused, failed };

// Opens (creating it when missing) and exclusively locks the lock file without waiting.
ServiceLockOutcome serviceTakeLock(QFile &file, QString *error) {
    if (!QDir().mkpath(QFileInfo(file.fileName()).path())) {
        *error = QStringLiteral("cannot create the folder of ") + file.fileName();
        return ServiceLockOutcome::failed;
    }
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return ServiceLockOutcome::failed;
    }
#ifdef Q_OS_UNIX
    // LOCK_NB makes a lock held elsewhere return at once instead of blocking the event loop. The
    // lock belongs to the open file, so it lasts only as long as the QFile stays open.
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because the calls that follow may overwrite errno.
        const int err = errno;
        *error = QString::fromLocal8Bit(std::strerror(err));
        file.close();
        return err == EWOULDBLOCK ? ServiceLockOutcome::refused : ServiceLockOutcome::failed;
    }
#endif
    return ServiceLockOutcome::taken;
}

std::optional<quint16> serviceEnvPort() {
    bool ok = false;
    const int port = qEnvironmentVariableIntValue(LanHubService::kTestPortEnv, &ok);
    // Unset, non-numeric and out-of-range values all fall back to the default port. Without the
    // upper bound, 70000 would wrap to 4464 in the cast to quint16.
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

LanHubService &LanHubService::instance() {
    // Built on first use and never deleted, so the destructor does not run for this instance at
    // program exit.
    static LanHubService *service = [] {
        Options o;
        if (const std::optional<quint16> port = serviceEnvPort())
            o.port = *port;
        const QString address = qEnvironmentVariable(kTestAddressEnv);
        if (!address.isEmpty())
            o.addressProvider = [address]() -> std::optional<QString> { return address; };
        return new LanHubService(std::move(o));
    }();
    return *service;
}

// Only stores the options; nothing is opened or bound until applySettings or start runs.
LanHubService::LanHubService(Options options) : m_options(std::move(options)) {}
LanHubService::LanHubService() : LanHubService(Options{}) {}

// The flag is cleared first so that a coroutine resuming later sees it and leaves the members
// alone. The server stops before the lock goes, so the folder is not free to claim while it is
// still being served.
LanHubService::~LanHubService() {
    *m_alive = false;
    if (m_server)
        m_server->stop();
    releaseRepoLock();
}

std::optional<QString> LanHubService::vaultPath() const {
    return m_vaultPathProvider ? m_vaultPathProvider() : std::nullopt;
}

bool LanHubService::isRunning() const { return m_server && m_server->isRunning(); }

std::optional<QString> LanHubService::servingRepoPath() const {
    // Checks the server itself as well, so a path left over from a server that ended on its own is
    // not reported.
    return isRunning() ? m_servedRepoPath : std::nullopt;
}

QCoro::Task<void> LanHubService::applySettings(AppSettings settings) {
    const QString path = settings.lanHubRepoPath.value_or(QString()).trimmed();
    const QString name = settings.nearbyDeviceName.trimmed();
    // Held until the coroutine ends, so a second call waits here and then compares against the
    // state the first one left.
    AsyncMutex::Guard held = co_await m_mutex.lock();
    if (!settings.lanHubServeEnabled) {
        QCoro::Task<void> stopping = stopLocked();
        co_await std::move(stopping);
        co_return;
    }
    const std::optional<QString> vault = vaultPath();
    // The stored values are trimmed like these, so added outer spaces cause no restart. After a
    // failed start isRunning is false, so applying the same settings again makes a new attempt.
    if (isRunning() && m_servedRepoPath == path && m_deviceName == name && m_vaultPathAtStart == vault)
        co_return;
    QCoro::Task<void> stopping = stopLocked();
    co_await std::move(stopping);
    QCoro::Task<void> starting = startLocked(name, path);
    co_await std::move(starting);
}

QCoro::Task<void> LanHubService::start(QString deviceName, QString repoPath) {
    AsyncMutex::Guard held = co_await m_mutex.lock();
    QCoro::Task<void> starting = startLocked(std::move(deviceName), std::move(repoPath));
    co_await std::move(starting);
}

QCoro::Task<void> LanHubService::stop() {
    AsyncMutex::Guard held = co_await m_mutex.lock();
    QCoro::Task<void> stopping = stopLocked();
    co_await std::move(stopping);
}

// Returns the hub to its stopped state and publishes why. An error while releasing the lock is
// only logged, so the status is still set. It returns void, which lets startLocked clean up and
// leave with one co_return.
void LanHubService::fail(LanHubStartFailure failure) {
    m_server.reset();
    m_servedRepoPath.reset();
    m_deviceName.reset();
    m_vaultPathAtStart.reset();
    try {
        releaseRepoLock();
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("release repo lock on failure: ") + errorMessage(e));
    }
    LanHubStatus status;
    status.failure = failure;
    m_status.set(status);
}

void LanHubService::releaseRepoLock() {
    // Moving the pointer out first makes a second call do nothing.
    std::unique_ptr<QFile> lock = std::move(m_repoLock);
    if (!lock)
        return;
#ifdef Q_OS_UNIX
    if (lock->isOpen())
        ::flock(lock->handle(), LOCK_UN);
#endif
    // The lock file itself stays on disk. Deleting it could let two processes each lock a
    // different file under the same name.
    lock->close();
}

// Expects m_mutex to be held. A hub that is already running is left as it is, even when another
// name or path is given; a change needs stopLocked first, as in applySettings.
QCoro::Task<void> LanHubService::startLocked(QString name, QString path) {
    if (isRunning())
        co_return;
    path = path.trimmed();
    name = name.trimmed();
    if (path.isEmpty())
        co_return fail(LanHubStartFailure::repoNotConfigured);
    if (!QDir::isAbsolutePath(path)) {
        serviceLog(QStringLiteral("repo path must be absolute: ") + path);
        co_return fail(LanHubStartFailure::repoNotConfigured);
    }
    if (const LanHubRepoPathIssue issue = checkHubRepoPath(path, vaultPath()); issue != LanHubRepoPathIssue::none) {
        serviceLog(QStringLiteral("repo path conflicts with vault: ") + lanHubRepoPathIssueName(issue));
        co_return fail(LanHubStartFailure::repoConflictsWithVault);
    }
    LanHubRepository repository(path, m_options.server.maxUploadBytes);
    try {
        // Comes before the lock, because the lock file lives in the same folder and an unwritable
        // folder should be reported as such and not as in use.
        serviceWriteTest(path);
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("repo not writable: ") + errorMessage(e));
        co_return fail(LanHubStartFailure::repoNotWritable);
    }
    auto lock = std::make_unique<QFile>(path + QStringLiteral("/.daveruz_hub.lock"));
    QString lockError;
    switch (serviceTakeLock(*lock, &lockError)) {
    // Handed to the member at once, so that from here on fail can release it. In the other two
    // cases the local QFile closes itself.
    case ServiceLockOutcome::taken: m_repoLock = std::move(lock); break;
    case ServiceLockOutcome::refused:
        serviceLog(QStringLiteral("repo already claimed by another instance: ") + lockError);
        co_return fail(LanHubStartFailure::repoInUse);
    case ServiceLockOutcome::failed:
        serviceLog(QStringLiteral("repo lock failed: ") + lockError);
        co_return fail(LanHubStartFailure::repoInUse);
    }

    // The object may be destroyed while the coroutine waits, so the weak pointer is kept locally
    // and tested after each wait in this function.
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<NearbyDeviceIdentity> identity;
    try {
        QCoro::Task<NearbyDeviceIdentity> loading =
            m_options.identityLoader ? m_options.identityLoader() : NearbyIdentityStore::loadPersistentIdentity();
        identity = co_await std::move(loading);
    } catch (const NearbyIdentityUnavailable &e) {
        serviceLog(QStringLiteral("identity unavailable: ") + errorMessage(e));
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("identity failed: ") + errorMessage(e));
    }
    if (!stillAlive(alive))
        co_return;
    // Both catch blocks above only log; the missing identity is what leads to the failure status.
    if (!identity)
        co_return fail(LanHubStartFailure::identityUnavailable);

    const std::optional<QString> address =
        m_options.addressProvider ? m_options.addressProvider() : primaryLanAddress();
    if (!address)
        co_return fail(LanHubStartFailure::noLanInterface);

    NearbyTrustStore *trust = m_options.trustStore ? m_options.trustStore : &NearbyTrustStore::instance();
    auto server = std::make_unique<LanHubSyncServer>(*identity, std::move(repository),
                                                     std::make_unique<LanHubTrustAccessGuard>(*identity, trust),
                                                     m_options.server);
    bool bound = false;
    try {
        QCoro::Task<void> binding = server->start(*address, m_options.port);
        co_await std::move(binding);
        // A start that returns without raising but leaves the server down still counts as
        // portUnavailable.
        bound = server->isRunning();
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("bind failed: ") + errorMessage(e));
    }
    if (!stillAlive(alive))
        co_return;
    if (!bound)
        co_return fail(LanHubStartFailure::portUnavailable);

    // From here on isRunning can be true. The server was kept local until now so that a failed
    // bind leaves no trace in the members.
    m_server = std::move(server);
    m_servedRepoPath = path;
    m_deviceName = name;
    m_vaultPathAtStart = vaultPath();

    const QString hostName = m_options.hostName ? m_options.hostName() : QSysInfo::machineHostName();
    QString advertisedName = name;
    if (advertisedName.isEmpty()) {
        QCoro::Task<std::optional<QString>> probing = probeDeviceModelName();
        const std::optional<QString> model = co_await std::move(probing);
        if (!stillAlive(alive))
            co_return;
        // Without a chosen name, a default is built from the first 16 characters of the
        // fingerprint, the host name and the probed model. m_deviceName keeps the empty name, so
        // applySettings still finds the settings unchanged.
        advertisedName = nearbyDefaultDeviceName(identity->fingerprint().left(16), hostName, model);
    }
    // Asked of the server, so the announcement and the status name the port it reports.
    const quint16 port = m_server->port();
    auto broadcast = std::make_unique<NearbyBroadcast>(m_options.dnsSd);
    LanHubAdvertiseState advertise = LanHubAdvertiseState::advertising;
    try {
        QCoro::Task<void> announcing = broadcast->start(advertisedName, identity->fingerprintPrefix(), port,
                                                        QString::fromLatin1(lan_hub::kDiscoverySubtype));
        co_await std::move(announcing);
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("advertise failed (service still up): ") + errorMessage(e));
        // A failed announcement does not stop the hub; the status tells observers that it runs
        // without being announced.
        advertise = LanHubAdvertiseState::failed;
    }
    if (!stillAlive(alive))
        co_return;
    // Must be kept, since the broadcast would otherwise be destroyed at the end of this function;
    // stopLocked withdraws it later.
    if (advertise == LanHubAdvertiseState::advertising)
        m_broadcast = std::move(broadcast);

    LanHubStatus status;
    status.running = true;
    status.advertise = advertise;
    status.address = *address;
    status.port = port;
    status.fingerprint = identity->fingerprint();
    m_status.set(status);
    serviceLog(QStringLiteral("serving on ") + *address + QStringLiteral(":") + QString::number(port));
}

QCoro::Task<void> LanHubService::stopLocked() {
    // Both are moved to locals before the first wait: isRunning is false from here on, and the
    // objects survive even if this service is destroyed meanwhile.
    std::unique_ptr<LanHubSyncServer> server = std::move(m_server);
    std::unique_ptr<NearbyBroadcast> broadcast = std::move(m_broadcast);
    m_servedRepoPath.reset();
    m_deviceName.reset();
    m_vaultPathAtStart.reset();
    releaseRepoLock();
    const std::weak_ptr<bool> alive = m_alive;
    if (broadcast) {
        try {
            // Withdrawn before the server stops, so other devices are not pointed at a closed
            // port. An error here does not keep the server from being stopped.
            QCoro::Task<void> withdrawing = broadcast->stop();
            co_await std::move(withdrawing);
        } catch (const std::exception &e) {
            serviceLog(QStringLiteral("advertise stop failed: ") + errorMessage(e));
        }
    }
    if (server) {
        try {
            server->stop();
        } catch (const std::exception &e) {
            serviceLog(QStringLiteral("stop failed: ") + errorMessage(e));
        }
    }
    if (!stillAlive(alive))
        co_return;
    // Observers get no new value when the status is already the default one. A failure shown from
    // an earlier start is cleared here.
    if (!(m_status.value() == LanHubStatus{}))
        m_status.set(LanHubStatus{});
}

QStringList LanHubService::scanBlockedLiveVaultDirs() const {
    if (!m_servedRepoPath || m_servedRepoPath->isEmpty())
        return {};
    try {
        LanHubRepository repository(*m_servedRepoPath);
        // The returned ids are dropped; the call has to come first for what it leaves in this
        // fresh repository object, which the next line reads.
        repository.listVaultIds();
        return repository.blockedLiveVaultIds();
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("scan blocked dirs failed: ") + errorMessage(e));
        return {};
    }
}

std::optional<QString> LanHubService::suggestedRepoPath() {
    try {
        const QString documents = userDocumentsDir();
        if (documents.isEmpty())
            throw IoError(QStringLiteral("no documents folder"));
        return QDir(documents).filePath(QStringLiteral("DaveruzHub"));
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("suggestedRepoPath failed: ") + errorMessage(e));
        return std::nullopt;
    }
}

std::optional<QString> LanHubService::choosePrimaryLanAddress(const QStringList &addresses) {
    std::optional<QString> linkLocal;
    for (const QString &a : addresses) {
        const std::optional<QByteArray> raw = parseIpLiteral(a);
        if (!raw || !isPrivateLanAddress(*raw))
            continue;
        // A hub on loopback serves no other device.
        if (raw->size() == 4 && quint8((*raw)[0]) == 127)
            continue;
        // The casts matter where char is signed: the byte 169 would read as -87 and never equal
        // 169.
        if (raw->size() == 4 && quint8((*raw)[0]) == 169 && quint8((*raw)[1]) == 254) {
            if (!linkLocal)
                linkLocal = a;
            continue;
        }
        return a;
    }
    return linkLocal;
}

std::optional<QString> LanHubService::primaryLanAddress() {
    try {
        QString error;
        NetPlugin *net = netPlugin(&error);
        if (!net)
            throw IoError(QStringLiteral("no network library: ") + error);
        return choosePrimaryLanAddress(net->nonLoopbackIpv4Addresses());
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("enumerate interfaces failed: ") + errorMessage(e));
        return std::nullopt;
    }
}

} // namespace zd
