/*
 * Admits files handed over by the host or the command line and imports them at once or holds them
 * until the vault can take them. Host pushes, the host's queue and launch arguments all end in
 * enqueue, which drops repeats, refuses what can be ruled out early, then calls process or appends
 * to m_pending. Drains work that queue off through process, which reads the content, checks it
 * again and awaits the importer. Coroutines can outlive the service, so several carry a copy of
 * m_alive and test it after a wait before touching members.
 */
#include "core/inbound/inbound_file_service.h"

#include "core/platform/host_channels.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

namespace zd {

namespace {

void logLine(const QString &text) { qInfo().noquote() << text; }
void warnLine(const QString &text) { qWarning().noquote() << text; }

std::optional<qint64> realSizeOf(const InboundFileHandle &handle) {
    if (!handle.path || handle.bytes)
        return std::nullopt;
    const QFileInfo info(*handle.path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

// Content in memory wins over the path. No value means missing or unreadable, which process
// reports as InboundReject::empty, the same as a file of zero bytes.
std::optional<QByteArray> readBytes(const InboundFileHandle &handle) {
    if (handle.bytes)
        return handle.bytes;
    if (!handle.path || !QFileInfo::exists(*handle.path))
        return std::nullopt;
    QFile file(*handle.path);
    if (!file.open(QIODevice::ReadOnly)) {
        warnLine(QStringLiteral("[Inbound] read failed: ") + file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got without signalling failure, so only the error state tells a
    // partial read from a whole one; without this test a cut-off package could reach the importer.
    if (file.error() != QFileDevice::NoError) {
        warnLine(QStringLiteral("[Inbound] read failed: ") + file.errorString());
        return std::nullopt;
    }
    return bytes;
}

} // namespace

void deleteInboundIfOwned(const InboundFileHandle &handle) {
    if (!handle.mayDelete() || !handle.path)
        return;
    QFile file(*handle.path);
    if (file.exists() && !file.remove())
        warnLine(QStringLiteral("[Inbound] cleanup failed: ") + file.errorString());
}

InboundFileService::InboundFileService(Clock *clock) : m_clock(clock ? clock : &Clock::system()) {
    // The channels are made first, so that they outlive the process-wide service, whose
    // end takes its handler back from them.
    HostChannels::instance();
}

// Suspended coroutines share the flag, see it turn false and stop. Only an instance that installed
// a handler takes it back, so destroying an unstarted one leaves another's handler in place.
InboundFileService::~InboundFileService() {
    *m_alive = false;
    if (m_started)
        HostChannels::instance().setHandler(kChannel, {});
}

InboundFileService &InboundFileService::instance() {
    static InboundFileService service;
    return service;
}

void InboundFileService::resetForTesting() {
    if (m_started)
        HostChannels::instance().setHandler(kChannel, {});
    m_pending.clear();
    m_recentKeys.clear();
    m_started = m_draining = m_bootSettled = false;
    isVaultReady = {};
    requestUnlock = {};
    importer = {};
    onReject = {};
}

void InboundFileService::start() {
    if (m_started)
        return;
    m_started = true;
    const std::shared_ptr<bool> alive = m_alive;
    // Installed before the pull below, so a file pushed from then on has a receiver; one arriving
    // by both routes is dropped by admitOnce when its key matches. Each call is answered with
    // success, even for an unknown method or a malformed payload.
    HostChannels::instance().setHandler(kChannel, [this, alive](const channel::MethodCall &call) {
        if (*alive)
            handlePlatformCall(call.method, call.arguments);
        return channel::Reply::success(QVariant());
    });
    runDetachedTask(pullNativeQueue(), QStringLiteral("[Inbound] pull native queue"));
}

QCoro::Task<void> InboundFileService::pullNativeQueue() {
    const channel::Reply reply = HostChannels::instance().invoke(kChannel, QStringLiteral("drainPendingInbound"));
    if (reply.kind == channel::Reply::Kind::NotImplemented)
        co_return; // no host serves the channel
    if (reply.kind == channel::Reply::Kind::Error) {
        warnLine(QStringLiteral("[Inbound] drain native queue failed: ") + reply.errorCode + QStringLiteral(": ") +
                 reply.errorMessage);
        co_return;
    }
    const QVariantList items = reply.value.typeId() == QMetaType::QVariantList ? reply.value.toList() : QVariantList();
    logLine(QStringLiteral("[Inbound] drained %1 pending from native").arg(items.size()));
    const std::shared_ptr<bool> alive = m_alive;
    for (const QVariant &item : items) {
        if (!*alive)
            co_return;
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        if (std::optional<InboundFileHandle> handle = InboundFileHandle::fromChannelMap(item.toMap())) {
            QCoro::Task<void> admitting = enqueue(std::move(*handle));
            co_await std::move(admitting);
        }
    }
}

void InboundFileService::handlePlatformCall(const QString &method, const QVariantMap &arguments) {
    if (method != QLatin1String("onInboundFile"))
        return;
    std::optional<InboundFileHandle> handle = InboundFileHandle::fromChannelMap(arguments);
    if (!handle) {
        warnLine(QStringLiteral("[Inbound] dropped malformed payload; keys=") + arguments.keys().join(QLatin1Char(',')));
        return;
    }
    runDetachedTask(enqueue(std::move(*handle)), QStringLiteral("[Inbound] enqueue"));
}

// Launch arguments also carry switches, so those starting with a dash are passed over. The
// extension is matched in any letter case: " Notes.QXN " is trimmed and admitted if the file
// exists.
QCoro::Task<void> InboundFileService::ingestDesktopArgs(QStringList args) {
    for (const QString &raw : args) {
        const QString arg = raw.trimmed();
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
            continue;
        if (!arg.toLower().endsWith(QLatin1String(".qxn")))
            continue;
        const QFileInfo info(arg);
        if (!info.exists())
            continue;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid())
            continue;
        InboundFileHandle handle;
        handle.source = InboundSource::desktopArgv;
        // The absolute path gives one dedupe key to a file named both relatively and in full. Size
        // and modification time go into that key too, so an edited file counts as new.
        handle.path = info.absoluteFilePath();
        handle.sizeBytes = info.size();
        handle.mtimeMs = modified.toMSecsSinceEpoch();
        QCoro::Task<void> admitting = enqueue(std::move(handle));
        co_await std::move(admitting);
    }
}

// The key is recorded before routing, so a refused file offered again within the window is dropped
// without a second rejection. A repeat does not renew the time: with the window of 1,800,000 ms, a
// key stored at 0 still blocks at 1,800,000 and is erased at 1,800,001. The duplicate's file is
// left alone, since an equal path may belong to an item still queued.
bool InboundFileService::admitOnce(const InboundFileHandle &handle) {
    const qint64 now = m_clock->nowMs();
    for (auto it = m_recentKeys.begin(); it != m_recentKeys.end();)
        it = now - it.value() > kDedupeWindowMs ? m_recentKeys.erase(it) : std::next(it);
    const QString key = handle.dedupeKey();
    if (m_recentKeys.contains(key)) {
        logLine(QStringLiteral("[Inbound] duplicate ignored: ") + handle.effectiveName());
        return false;
    }
    m_recentKeys.insert(key, now);
    return true;
}

QSet<QString> InboundFileService::activePaths() const {
    QSet<QString> paths;
    for (const PendingItem &item : m_pending)
        if (item.handle.path && !item.handle.path->isEmpty())
            paths.insert(*item.handle.path);
    return paths;
}

bool InboundFileService::vaultReady() const { return isVaultReady && isVaultReady(); }

void InboundFileService::reject(InboundReject reason, const InboundFileHandle &handle) {
    if (onReject)
        onReject(reason, handle);
}

QCoro::Task<void> InboundFileService::enqueue(InboundFileHandle handle) {
    if (!admitOnce(handle))
        co_return;
    // Refusing here keeps hopeless files out of the limited queue. The callback is called before
    // the deletion, while an owned copy still exists.
    if (const std::optional<InboundReject> refused = routeInboundHandle(handle)) {
        reject(*refused, handle);
        deleteInboundIfOwned(handle);
        co_return;
    }
    // Until start-up has settled, even a ready vault is not used and no unlock is asked for; a
    // later drain picks the file up.
    if (!m_bootSettled) {
        enqueuePending(std::move(handle));
        co_return;
    }
    if (vaultReady()) {
        QCoro::Task<void> processing = process(std::move(handle));
        co_await std::move(processing);
        co_return;
    }
    // Queued before asking, so a declined or failed unlock leaves the file waiting for a later
    // drain or its expiry.
    enqueuePending(std::move(handle));
    if (!requestUnlock)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    bool unlocked = false;
    try {
        QCoro::Task<bool> asking = requestUnlock();
        unlocked = co_await std::move(asking);
    } catch (const std::exception &e) {
        warnLine(QStringLiteral("[Inbound] unlock request failed: ") + errorMessage(e));
        co_return;
    }
    if (unlocked && *alive) {
        QCoro::Task<void> draining = drainPendingInner();
        co_await std::move(draining);
    }
}

void InboundFileService::enqueuePending(InboundFileHandle handle) {
    purgeExpired();
    // The oldest item makes room; its file stays where it is.
    while (m_pending.size() >= kMaxPending)
        m_pending.removeFirst();
    m_pending.append(PendingItem{std::move(handle), m_clock->nowMs()});
}

// No timer drives this: it runs when an item is queued or a drain begins. With the limit of
// 600,000 ms, an item aged exactly that stays and one a millisecond older goes, without a call to
// onReject.
void InboundFileService::purgeExpired() {
    const qint64 now = m_clock->nowMs();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - it->enqueuedAt > kPendingExpiryMs) {
            deleteInboundIfOwned(it->handle);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

QCoro::Task<void> InboundFileService::drainPending() {
    m_bootSettled = true;
    QCoro::Task<void> draining = drainPendingInner();
    co_await std::move(draining);
}

QCoro::Task<void> InboundFileService::drainPendingInner() {
    if (m_draining)
        co_return;
    m_draining = true;
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        purgeExpired();
        if (vaultReady()) {
            // The queue is swapped out first because enqueue may append to m_pending while an
            // import is awaited, which would upset iteration over the live list.
            const QList<PendingItem> snapshot = std::exchange(m_pending, {});
            for (const PendingItem &item : snapshot) {
                if (!*alive)
                    co_return;
                QCoro::Task<void> processing = process(item.handle);
                co_await std::move(processing);
            }
        }
    } catch (...) {
        // Held back so that m_draining is cleared first; left set, it would turn every later drain
        // into a no-op.
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_draining = false;
    if (failure)
        std::rethrow_exception(failure);
}

// The size on disk is tested before reading, so an oversized file is not loaded into memory:
// 536,870,912 bytes pass, one more is refused.
QCoro::Task<void> InboundFileService::process(InboundFileHandle handle) {
    try {
        const std::optional<qint64> size = realSizeOf(handle);
        if (size && *size > kInboundMaxBytes) {
            reject(InboundReject::tooLarge, handle);
        } else {
            const std::optional<QByteArray> bytes = readBytes(handle);
            if (!bytes || bytes->isEmpty()) {
                reject(InboundReject::empty, handle);
            } else {
                // With head bytes given, routing goes by the signature instead of the extension,
                // and the real byte count replaces the declared size.
                const QByteArray head = bytes->left(4);
                if (const std::optional<InboundReject> refused =
                        routeInbound(handle.effectiveName(), bytes->size(), head)) {
                    reject(*refused, handle);
                } else if (importer) {
                    QCoro::Task<void> importing = importer(*bytes, handle);
                    co_await std::move(importing);
                } else {
                    logLine(QStringLiteral("[Inbound] no importer wired; dropping"));
                }
            }
        }
    } catch (const std::exception &e) {
        warnLine(QStringLiteral("[Inbound] process failed: ") + errorMessage(e));
    }
    // Reached after a refusal, an import or a caught failure alike. The importer has been awaited
    // by now, so an owned copy is not deleted under it.
    deleteInboundIfOwned(handle);
}

} // namespace zd
