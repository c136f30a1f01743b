/*
 * Takes AI jobs through queueing, attempts, retries and cancellation, with coroutines instead of
 * threads. enqueue puts a job at the back of the queue, and processQueue starts jobs from the
 * front while a running slot is free. startJob carries one attempt to completion, a retry pause or
 * final failure, then calls processQueue again so the next job moves up. The queued, running and
 * retrying containers share ownership of the jobs; the cancel paths take a job out of whichever
 * one holds it and add a history entry. No lock guards this state, so calls must come from one
 * thread.
 */
#include "core/ai/ai_job_scheduler.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace zd {

QString aiJobStatusText(AiJobStatus status) {
    switch (status) {
    case AiJobStatus::pending: return QStringLiteral("AiJobStatus.pending");
    case AiJobStatus::running: return QStringLiteral("AiJobStatus.running");
    case AiJobStatus::completed: return QStringLiteral("AiJobStatus.completed");
    case AiJobStatus::failed: return QStringLiteral("AiJobStatus.failed");
    case AiJobStatus::cancelled: return QStringLiteral("AiJobStatus.cancelled");
    }
    // Reached only by a value outside the enum; with no default case, the compiler can warn when a
    // new status is not handled above.
    return QStringLiteral("AiJobStatus.pending");
}

AiJob::AiJob(QString id_, QString name_, QString noteId_, Run run_, OnError onError_, int maxRetries_,
             std::function<void()> onComplete_)
    : id(std::move(id_)), name(std::move(name_)), noteId(std::move(noteId_)), run(std::move(run_)),
      onError(std::move(onError_)), onComplete(std::move(onComplete_)), maxRetries(maxRetries_),
      createdAt(QDateTime::currentDateTime()) {}

void AiJob::cancel() {
    // Set even on a job that has already ended, whose status then stays as it was. During an
    // attempt this flag is the only signal: the coroutine is not interrupted, and startJob reads
    // the flag once run returns or throws.
    cancelled = true;
    if (status == AiJobStatus::pending || status == AiJobStatus::running) {
        status = AiJobStatus::cancelled;
        finishedAt = QDateTime::currentDateTime();
    }
}

AiJobScheduler &AiJobScheduler::instance() {
    static AiJobScheduler scheduler;
    return scheduler;
}

QString AiJobScheduler::nextJobId() {
    // The counter keeps ids apart when several are made within the same millisecond.
    return QStringLiteral("aj_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(m_idCounter++);
}

// The job may already be running, or even finished, when this returns, because processQueue runs
// it up to its first suspension.
std::shared_ptr<AiJob> AiJobScheduler::enqueue(std::shared_ptr<AiJob> job, bool supersede) {
    // Jobs without a note are left out, since their equal empty noteId would make all of one name
    // replace each other. Superseding comes before the push so that the new job cannot match
    // itself in the queue.
    if (supersede && !job->noteId.isEmpty())
        cancelSupersededBy(*job);
    job->status = AiJobStatus::pending;
    m_queue.push_back(job);
    processQueue();
    return job;
}

bool AiJobScheduler::removeRunning(const QString &id) {
    for (qsizetype i = 0; i < m_running.size(); ++i)
        if (m_running[i].first == id) {
            m_running.removeAt(i);
            return true;
        }
    return false;
}

// The result matters to startJob: false after the retry pause means that a cancel took the job out
// in the meantime.
bool AiJobScheduler::removeRetrying(const QString &id) {
    for (qsizetype i = 0; i < m_retrying.size(); ++i)
        if (m_retrying[i].first == id) {
            m_retrying.removeAt(i);
            return true;
        }
    return false;
}

void AiJobScheduler::cancel(const QString &jobId) {
    for (const auto &[id, job] : m_running)
        if (id == jobId) {
            // `job` refers into m_running, so a copy of the pointer must keep the job alive past
            // removeRunning. Returning right after also avoids walking on through the changed
            // list.
            const auto keep = job;
            keep->cancel();
            removeRunning(jobId);
            recordStats(*keep);
            processQueue();
            return;
        }
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if ((*it)->id == jobId) {
            const auto keep = *it;
            keep->cancel();
            m_queue.erase(it);
            recordStats(*keep);
            return;
        }
    // A job waiting out its retry pause is in neither list; it is reached here so that it
    // never comes back.
    for (const auto &[id, job] : m_retrying)
        if (id == jobId) {
            const auto keep = job;
            keep->cancel();
            removeRetrying(jobId);
            recordStats(*keep);
            return;
        }
}

void AiJobScheduler::cancelAllForNote(const QString &noteId) {
    bool freed = false;
    // Iterates over a copy because removeRunning changes m_running inside the loop.
    const auto running = m_running;
    for (const auto &[id, job] : running)
        if (job->noteId == noteId) {
            job->cancel();
            removeRunning(id);
            recordStats(*job);
            freed = true;
        }
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if ((*it)->noteId == noteId) {
            const auto keep = *it;
            keep->cancel();
            // erase returns the next element, so only the other branch advances the iterator.
            it = m_queue.erase(it);
            recordStats(*keep);
        } else {
            ++it;
        }
    }
    const auto retrying = m_retrying;
    for (const auto &[id, job] : retrying)
        if (job->noteId == noteId) {
            job->cancel();
            removeRetrying(id);
            recordStats(*job);
        }
    // Only running jobs hold a slot; dropping queued or waiting ones makes no room for another
    // start.
    if (freed)
        processQueue();
}

// Leaves freed slots unfilled, because enqueue calls processQueue once the new job is in the
// queue.
void AiJobScheduler::cancelSupersededBy(const AiJob &newJob) {
    auto isDup = [&newJob](const AiJob &job) { return job.noteId == newJob.noteId && job.name == newJob.name; };
    const auto running = m_running;
    for (const auto &[id, job] : running)
        if (isDup(*job)) {
            job->cancel();
            removeRunning(id);
            recordStats(*job);
        }
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (isDup(**it)) {
            const auto keep = *it;
            keep->cancel();
            it = m_queue.erase(it);
            recordStats(*keep);
        } else {
            ++it;
        }
    }
    const auto retrying = m_retrying;
    for (const auto &[id, job] : retrying)
        if (isDup(*job)) {
            job->cancel();
            removeRetrying(id);
            recordStats(*job);
        }
}

void AiJobScheduler::processQueue() {
    while (m_running.size() < kMaxConcurrent && !m_queue.empty()) {
        auto job = m_queue.front();
        m_queue.pop_front();
        // True for a job whose own cancel() was called while it was queued; it is dropped here
        // without a history entry.
        if (job->cancelled)
            continue;
        // Runs on its own; the task ends with the attempt.
        startJob(job);
    }
}

QCoro::Task<void> AiJobScheduler::startJob(std::shared_ptr<AiJob> job) {
    job->status = AiJobStatus::running;
    job->startedAt = QDateTime::currentDateTime();
    // Must come before run is awaited: the loop in processQueue counts m_running to decide whether
    // another job may start.
    m_running.append({job->id, job});
    // The exception is carried out of the handler because C++ forbids co_await inside a catch
    // block, and the retry path has to await its pause.
    std::exception_ptr failure;
    try {
        co_await job->run(job);
    } catch (...) {
        failure = std::current_exception();
    }
    std::exception_ptr fromOnError;
    if (!failure) {
        // A job cancelled during its attempt keeps the cancelled status and gets no onComplete
        // call. Likewise, its exception leads to no retry, log line or onError.
        if (!job->cancelled) {
            job->status = AiJobStatus::completed;
            job->finishedAt = QDateTime::currentDateTime();
            if (job->onComplete)
                job->onComplete();
        }
    } else if (!job->cancelled) {
        // With maxRetries 2 there are up to three attempts: failures at retryCount 0 and 1 are
        // retried, and the one at 2 is final.
        if (job->retryCount < job->maxRetries) {
            ++job->retryCount;
            // Pending again, so that AiJob::cancel still turns the job into a cancelled one during
            // the pause.
            job->status = AiJobStatus::pending;
            qInfo("[AiJobScheduler] Retrying job %s (attempt %d/%d)", qPrintable(job->id), job->retryCount,
                   job->maxRetries);
            // Out of `running` at once; the freed slot is filled by the next queue run.
            removeRunning(job->id);
            m_retrying.append({job->id, job});
            QTimer pause;
            pause.setSingleShot(true);
            // The pause grows linearly: with the default unit of 500 ms, the first retry waits 500
            // ms and the second 1000 ms.
            pause.start(job->retryCount * m_retryDelayUnitMs);
            co_await pause;
            // Cancelled meanwhile (on the job or through the scheduler): it stays out, and the
            // scheduler's cancel has already recorded it.
            const bool stillWaiting = removeRetrying(job->id);
            // Goes to the front, so a retry runs ahead of jobs that were already queued.
            if (stillWaiting && !job->cancelled)
                m_queue.push_front(job);
            // Also written for a job returning to the queue, so each retry can leave an entry with
            // status pending and the raised retryCount.
            if (stillWaiting)
                recordStats(*job);
            processQueue();
            co_return;
        }
        job->status = AiJobStatus::failed;
        job->finishedAt = QDateTime::currentDateTime();
        QString what = QStringLiteral("unknown error");
        try {
            // Rethrowing is the way to get at the message inside an exception_ptr; anything not
            // derived from std::exception keeps the default text.
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        qWarning("[AiJobScheduler] Job %s failed: %s", qPrintable(job->id), qPrintable(what));
        if (job->onError) {
            try {
                job->onError(failure);
            } catch (...) {
                // Held back until the slot is released and the queue has moved on; thrown at once,
                // it would leave the job in m_running and block that slot.
                fromOnError = std::current_exception();
            }
        }
    }
    removeRunning(job->id);
    recordStats(*job);
    processQueue();
    if (fromOnError)
        std::rethrow_exception(fromOnError);
}

void AiJobScheduler::recordStats(const AiJob &job) {
    // A job still to be retried has no finishedAt and is measured up to now; one cancelled before
    // its first attempt has no startedAt and is measured from its creation.
    const QDateTime end = job.finishedAt.value_or(QDateTime::currentDateTime());
    const QDateTime begin = job.startedAt.value_or(job.createdAt);
    m_stats.push_back(AiJobStats{job.id, job.name, job.noteId, job.status, job.retryCount, begin.msecsTo(end)});
    // The 101st entry pushes out the oldest, which keeps the history at kStatsKept.
    if (m_stats.size() > kStatsKept)
        m_stats.pop_front();
}

QList<QString> AiJobScheduler::queuedIds() const {
    QList<QString> ids;
    for (const auto &job : m_queue)
        ids.append(job->id);
    return ids;
}

QList<QString> AiJobScheduler::runningIds() const {
    QList<QString> ids;
    for (const auto &entry : m_running)
        ids.append(entry.first);
    return ids;
}

QList<QString> AiJobScheduler::retryingIds() const {
    QList<QString> ids;
    for (const auto &entry : m_retrying)
        ids.append(entry.first);
    return ids;
}

} // namespace zd
