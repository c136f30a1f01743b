#pragma once
// Receives notes packages handed to the application from outside: from the host over the
// channel "daveruz/inbound_file" (files opened with the application) and from the command
// line. It keeps them until a vault is open and unlocked, drops repeats, enforces the size
// limit, checks that the content is a ZIP archive and hands the bytes to the importer;
// refused files go to the rejection callback with the reason. Copies made for the
// application are deleted once handled; the user's own files are never touched.
//
// One instance per process: it belongs to no vault and waits, until start-up maintenance
// has settled, with every file it is given.
#include "core/inbound/inbound_file_handle.h"
#include "utils/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zd {

class InboundFileService {
public:
    static inline const QString kChannel = QStringLiteral("daveruz/inbound_file");
    static constexpr int kMaxPending = 16;
    static constexpr qint64 kPendingExpiryMs = 10LL * 60 * 1000;
    static constexpr qint64 kDedupeWindowMs = 30LL * 60 * 1000;

    struct PendingItem {
        InboundFileHandle handle;
        qint64 enqueuedAt = 0;
    };

    explicit InboundFileService(Clock *clock = nullptr);
    ~InboundFileService();
    static InboundFileService &instance();

    // True when a vault is open and its master key is present. An error it raises passes
    // through to the caller.
    std::function<bool()> isVaultReady;
    // Asks for the vault to be unlocked; true once it is.
    std::function<QCoro::Task<bool>()> requestUnlock;
    // Imports an accepted file; completes when the import (and its sheet) is over.
    std::function<QCoro::Task<void>(QByteArray bytes, InboundFileHandle handle)> importer;
    // Told of a refused file.
    std::function<void(InboundReject reason, InboundFileHandle handle)> onReject;

    // Once per process: serves the host's pushes and pulls the host's queue.
    void start();
    bool started() const { return m_started; }
    // Package paths among launch arguments, each admitted as a command-line file.
    QCoro::Task<void> ingestDesktopArgs(QStringList args);
    // Admits, routes, then processes or queues one file.
    QCoro::Task<void> enqueue(InboundFileHandle handle);
    void markBootSettled() { m_bootSettled = true; }
    bool bootSettled() const { return m_bootSettled; }
    // Marks start-up settled and processes the queue when the vault is ready.
    QCoro::Task<void> drainPending();
    // The paths of the queued files (kept by the sweep of temporary files).
    QSet<QString> activePaths() const;
    const QList<PendingItem> &pending() const { return m_pending; }

    // Forgets the queue, the repeats, the callbacks and the channel handler (tests).
    void resetForTesting();

private:
    QCoro::Task<void> pullNativeQueue();
    void handlePlatformCall(const QString &method, const QVariantMap &arguments);
    bool admitOnce(const InboundFileHandle &handle);
    bool vaultReady() const;
    void enqueuePending(InboundFileHandle handle);
    void purgeExpired();
    QCoro::Task<void> drainPendingInner();
    QCoro::Task<void> process(InboundFileHandle handle);
    void reject(InboundReject reason, const InboundFileHandle &handle);

    Clock *m_clock;
    QList<PendingItem> m_pending;
    QHash<QString, qint64> m_recentKeys;
    bool m_started = false;
    bool m_draining = false;
    bool m_bootSettled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Deletes the file when the application owns it; a failure is logged.
void deleteInboundIfOwned(const InboundFileHandle &handle);

} // namespace zd
