#pragma once
// The one queue of the editor-side AI work (writing actions, ghost text, extraction,
// templates, user-model steps): at most two jobs run at once, failed jobs are retried after
// a pause, a new job can replace the older one of its kind on the same note, and jobs are
// cancelled one by one or all of a note. Everything runs on the event loop.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

enum class AiJobStatus { pending, running, completed, failed, cancelled };

// "AiJobStatus." followed by the value's name.
QString aiJobStatusText(AiJobStatus status);

struct AiJob {
    using Run = std::function<QCoro::Task<void>(std::shared_ptr<AiJob>)>;
    using OnError = std::function<void(std::exception_ptr)>;

    AiJob(QString id, QString name, QString noteId, Run run, OnError onError, int maxRetries = 2,
          std::function<void()> onComplete = {});

    // Sets `cancelled`; a pending or running job also becomes cancelled and finished now.
    void cancel();

    const QString id;
    // The kind of job; with `noteId` it decides which jobs supersede each other.
    const QString name;
    // "" when the job works for no note.
    const QString noteId;
    // Does the work; checks `cancelled` between steps; raises on failure.
    Run run;
    OnError onError;
    std::function<void()> onComplete;
    int maxRetries = 2;
    int retryCount = 0;
    AiJobStatus status = AiJobStatus::pending;
    QDateTime createdAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    bool cancelled = false;
};

// One history entry, made whenever a job leaves the scheduler's hands.
struct AiJobStats {
    QString id;
    QString name;
    QString noteId;
    AiJobStatus status = AiJobStatus::pending;
    int retryCount = 0;
    // From the start of the latest attempt (or creation) to the end (or now).
    qint64 durationMs = 0;
};

class AiJobScheduler {
public:
    static constexpr int kMaxConcurrent = 2;
    static constexpr int kStatsKept = 100;

    static AiJobScheduler &instance();
    AiJobScheduler() = default;
    AiJobScheduler(const AiJobScheduler &) = delete;
    AiJobScheduler &operator=(const AiJobScheduler &) = delete;

    // "aj_" + milliseconds since the epoch + "_" + a counter.
    QString nextJobId();
    std::shared_ptr<AiJob> enqueue(std::shared_ptr<AiJob> job, bool supersede = false);
    // Reaches running and queued jobs and jobs waiting out a retry pause.
    void cancel(const QString &jobId);
    void cancelAllForNote(const QString &noteId);

    QList<QString> queuedIds() const;
    QList<QString> runningIds() const;
    QList<QString> retryingIds() const;
    const std::deque<AiJobStats> &stats() const { return m_stats; }

    // The pause before retry n is n times this (500 ms); tests shorten it.
    void setRetryDelayUnitMs(int ms) { m_retryDelayUnitMs = ms; }

private:
    using Entry = std::pair<QString, std::shared_ptr<AiJob>>;
    void processQueue();
    QCoro::Task<void> startJob(std::shared_ptr<AiJob> job);
    void cancelSupersededBy(const AiJob &newJob);
    void recordStats(const AiJob &job);
    bool removeRunning(const QString &id);
    bool removeRetrying(const QString &id);

    std::deque<std::shared_ptr<AiJob>> m_queue;
    QList<Entry> m_running;
    // Jobs between a failed attempt and their return to the queue.
    QList<Entry> m_retrying;
    std::deque<AiJobStats> m_stats;
    qint64 m_idCounter = 0;
    int m_retryDelayUnitMs = 500;
};

} // namespace zd
