#include "services/backup/backup_scheduler.h"

#include "l10n/localization_scope.h"
#include "utils/calendar_days.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>

#include <coroutine>

namespace zd {

namespace backup_scheduler_detail {

// Resumes the awaiting coroutine after `ms` on `clock`.
struct ClockDelay {
    Clock *clock;
    qint64 ms;
    bool await_ready() const noexcept { return ms <= 0; }
    void await_suspend(std::coroutine_handle<> h) const { clock->startTimer(ms, [h] { h.resume(); }); }
    void await_resume() const noexcept {}
};

QCoro::Task<void> sleepOn(Clock *clock, qint64 ms) {
    const ClockDelay delay{clock, ms};
    co_await delay;
}

// One backup and purge, with the retry rule; everything it needs is its own copy, so it
// finishes and reports even when the scheduler is gone.
QCoro::Task<void> runBackup(BackupService service, std::function<void(const QString &)> onSuccess,
                            std::function<void(const QString &)> onError, QString language, Clock *clock,
                            bool retry, int maxRetries, qint64 firstDelayMs) {
    int attempt = 0;
    qint64 delay = firstDelayMs;
    for (;;) {
        QString error;
        try {
            QCoro::Task<QString> backup = service.createBackup();
            const QString archive = co_await std::move(backup);
            service.purgeOld();
            qInfo().noquote() << QStringLiteral("[Backup] written: ") + archive;
            if (onSuccess)
                onSuccess(backupSuccessText(archive, language));
            co_return;
        } catch (const std::exception &e) {
            error = errorMessage(e);
        }
        const bool again = retry && attempt < maxRetries;
        qWarning().noquote() << QStringLiteral("[Backup] backup of %1 failed (attempt %2 of %3): %4")
                                    .arg(service.vaultPath())
                                    .arg(attempt + 1)
                                    .arg(retry ? maxRetries + 1 : 1)
                                    .arg(error);
        if (onError)
            onError(error);
        if (!again)
            co_return;
        co_await sleepOn(clock, delay);
        delay *= 2;
        ++attempt;
    }
}

} // namespace backup_scheduler_detail

using namespace backup_scheduler_detail;

bool isSameLocalDay(const QDateTime &a, const QDateTime &b) {
    return a.toLocalTime().date() == b.toLocalTime().date();
}

QString backupSuccessText(const QString &archivePath, const QString &language) {
    return localizationsOrEnglish(QLocale(language.left(2)))->services_backup_complete(archivePath);
}

QString backupFailureText(const QString &error) { return S::current().services_backup_failed(error); }

BackupScheduler::BackupScheduler(BackupService service, BackupSchedulerOptions options)
    : m_service(std::move(service)), m_options(std::move(options)) {}

BackupScheduler::~BackupScheduler() {
    *m_alive = false;
    if (m_timer)
        clock().cancelTimer(m_timer);
}

bool BackupScheduler::isArmed() const { return m_timer != 0 && clock().isActive(m_timer); }

void BackupScheduler::startDailyAt(int hour, int minute) {
    if (*m_disposed)
        return;
    schedule(hour, minute);
}

void BackupScheduler::schedule(int hour, int minute) {
    if (m_timer) {
        clock().cancelTimer(m_timer);
        m_timer = 0;
        m_armedForMs = 0;
    }
    const qint64 nowMs = clock().nowMs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    QDateTime target = localDateTimeFromWallClock(now.date(), QTime(hour, minute));
    if (target.toMSecsSinceEpoch() <= nowMs)
        target = addCalendarDays(target, 1);
    m_armedForMs = target.toMSecsSinceEpoch();
    m_timer = clock().startTimer(m_armedForMs - nowMs, [this, hour, minute] {
        m_timer = 0;
        m_armedForMs = 0;
        runDetachedTask(timedRun(hour, minute), QStringLiteral("[Backup] daily backup"));
    });
}

QCoro::Task<void> BackupScheduler::timedRun(int hour, int minute) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<bool> disposed = m_disposed;
    QCoro::Task<void> running = run(m_options.retryOnFail);
    co_await std::move(running);
    if (!*alive || *disposed)
        co_return;
    schedule(hour, minute);
}

QCoro::Task<void> BackupScheduler::run(bool retry) {
    return runBackup(m_service, m_options.onSuccess, m_options.onError, m_options.language, &clock(), retry,
                     m_options.maxRetries, m_options.retryDelayMs);
}

QCoro::Task<void> BackupScheduler::runOnce() { return run(false); }

QCoro::Task<bool> BackupScheduler::runOnLibraryOpen(bool force) {
    if (force) {
        QCoro::Task<void> running = runOnce();
        co_await std::move(running);
        co_return true;
    }
    QCoro::Task<bool> checked = runOnceIfNotBackedUpToday();
    const bool ran = co_await std::move(checked);
    co_return ran;
}

QCoro::Task<bool> BackupScheduler::runOnceIfNotBackedUpToday() {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock().nowMs());
    std::optional<QDateTime> last;
    try {
        // An archive dated more than an hour ahead does not count.
        last = m_service.lastBackupAt(now.addSecs(3600));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Backup] looking for today's backup failed, backing up: ") +
                                    errorMessage(e);
    }
    if (last && isSameLocalDay(*last, now))
        co_return false;
    QCoro::Task<void> running = run(false);
    co_await std::move(running);
    co_return true;
}

void BackupScheduler::dispose() {
    *m_disposed = true;
    if (m_timer) {
        clock().cancelTimer(m_timer);
        m_timer = 0;
        m_armedForMs = 0;
    }
}

} // namespace zd
