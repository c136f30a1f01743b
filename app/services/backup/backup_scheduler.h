#pragma once
// The automatic backups of the open vault: once a day at a local time of day, and when a
// library is opened (every time, or only when no backup was made that day). Each outcome
// goes to the callbacks; a failure is also logged, so none goes unseen without one.
#include "services/backup/backup_service.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace zd {

// Whether two instants fall on the same local calendar day.
bool isSameLocalDay(const QDateTime &a, const QDateTime &b);

// "Backup complete: <path>" in the interface language ("zh…" Chinese, "de…" German, else English).
QString backupSuccessText(const QString &archivePath, const QString &language);
// "Backup failed: <error>".
QString backupFailureText(const QString &error);

struct BackupSchedulerOptions {
    std::function<void(const QString &message)> onSuccess;
    std::function<void(const QString &error)> onError;
    bool retryOnFail = true;
    int maxRetries = 3;
    qint64 retryDelayMs = 8'000;
    // Language of the success text.
    QString language;
    // Timers, waits and "now"; null: the system clock.
    Clock *clock = nullptr;
};

class BackupScheduler {
public:
    BackupScheduler(BackupService service, BackupSchedulerOptions options = {});
    ~BackupScheduler();
    BackupScheduler(const BackupScheduler &) = delete;
    BackupScheduler &operator=(const BackupScheduler &) = delete;

    // Cancels a pending timer and arms the daily backup for the next `hour`:`minute` local time.
    void startDailyAt(int hour, int minute);
    // Force: one run, answers true. Otherwise runOnceIfNotBackedUpToday.
    QCoro::Task<bool> runOnLibraryOpen(bool force);
    // One run without retries unless an archive of today exists (answers false then).
    QCoro::Task<bool> runOnceIfNotBackedUpToday();
    // One run without retries.
    QCoro::Task<void> runOnce();
    // Stops the schedule; a run in progress finishes and reports, no timer is armed after it.
    void dispose();
    // Arms the one-shot timer for the next `hour`:`minute`.
    void schedule(int hour, int minute);
    // One backup and purge, retried after 8, 16, 32 s when `retry`; never raises.
    QCoro::Task<void> run(bool retry);

    bool isArmed() const;
    bool isDisposed() const { return *m_disposed; }
    // When the pending timer fires, in ms since the epoch; 0 without one.
    qint64 armedForMs() const { return m_armedForMs; }
    const BackupService &service() const { return m_service; }

private:
    Clock &clock() const { return m_options.clock ? *m_options.clock : Clock::system(); }
    QCoro::Task<void> timedRun(int hour, int minute);

    BackupService m_service;
    BackupSchedulerOptions m_options;
    Clock::TimerId m_timer = 0;
    qint64 m_armedForMs = 0;
    // Shared with running tasks, which outlive neither the flag nor read a dead scheduler.
    std::shared_ptr<bool> m_disposed = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
