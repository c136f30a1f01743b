#pragma once
// What the streamed AI jobs (writing, extraction, templates) share: a scheduler job whose
// failure and completion end the caller's stream, and the pump that forwards a provider
// stream into it until the provider ends or the job is cancelled.
#include "core/ai/ai_broadcast_stream.h"
#include "core/ai/ai_job_scheduler.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>

namespace zd {

class AiTextStream;

namespace ai_jobs {

// How often a job waiting on its provider looks whether it was cancelled meanwhile.
inline constexpr int kCancelPollMs = 50;

// A job that ends `out` on failure (error then close) and on completion (close), each only
// while `out` is open. It is not retried: its first failure has already ended the stream.
std::shared_ptr<AiJob> makeStreamedJob(AiJobScheduler &scheduler, QString name, QString noteId, AiJob::Run run,
                                       std::shared_ptr<AiBroadcastStream> out);

// Returns on the event loop's next turn. Every job starts with it, so that a caller listening
// right after its request hears even an answer that ends at once.
QCoro::Task<void> nextTurn();

struct PumpOutcome {
    // The source's error; null for a normal end or a cancel.
    std::exception_ptr error;
};

// Forwards every chunk of `source` into `out` until `source` ends or `job` is cancelled (then
// `source` is cancelled and `out` hears nothing more). Never closes `out`.
QCoro::Task<PumpOutcome> pump(std::shared_ptr<AiJob> job, std::shared_ptr<AiTextStream> source,
                                     std::shared_ptr<AiBroadcastStream> out);

// The error as a caller may see it: provider and other texts pass through the AI service's
// sanitiser, so no key, token or URL query reaches the caller or a log.
std::exception_ptr sanitized(std::exception_ptr error);

// The end of an attempt: nothing when the job was cancelled; else the stream is closed, after
// the (sanitised) error when there is one, and the error is raised again for the scheduler.
void finishAttempt(const AiJob &job, AiBroadcastStream &out, std::exception_ptr failure, const char *component);

} // namespace ai_jobs
} // namespace zd
