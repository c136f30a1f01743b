/*
 * Carries one AI answer from a provider stream into the caller's stream and settles how that
 * stream ends. A job's run function awaits nextTurn, lets pump forward the chunks, then passes
 * pump's error to finishAttempt. PumpState joins the provider callbacks, the cancel poll and the
 * waiting coroutine: whichever finishes it first wakes pump. The handlers set by makeStreamedJob
 * act just when the stream is still open afterwards.
 */
#include "core/ai/ai_streamed_job.h"

#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/on_device_ai_bridge.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QTimer>

#include <coroutine>
#include <utility>

namespace zd::ai_jobs {

std::shared_ptr<AiJob> makeStreamedJob(AiJobScheduler &scheduler, QString name, QString noteId, AiJob::Run run,
                                       std::shared_ptr<AiBroadcastStream> out) {
    // An error that finishAttempt has already reported and rethrown can arrive here too; the
    // isClosed test keeps listeners from hearing it twice.
    AiJob::OnError onError = [out](std::exception_ptr error) {
        if (out->isClosed())
            return;
        out->addError(sanitized(error));
        out->close();
    };
    std::function<void()> onComplete = [out] {
        if (!out->isClosed())
            out->close();
    };
    return std::make_shared<AiJob>(scheduler.nextJobId(), std::move(name), std::move(noteId), std::move(run),
                                   std::move(onError), 0, std::move(onComplete));
}

QCoro::Task<void> nextTurn() {
    QTimer turn;
    turn.setSingleShot(true);
    // The timer must be running before the co_await, as QCoro resumes on its next timeout.
    turn.start(0);
    co_await turn;
}

namespace {

struct PumpState {
    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    // The first call wins: after a cancel has finished the state with null, a later provider error
    // is dropped. With no waiter stored yet, done alone makes the awaiter skip suspension.
    void finish(std::exception_ptr e) {
        if (done)
            return;
        done = true;
        error = std::move(e);
        // Resumed from the event loop, never from inside the provider's callback: the
        // coroutine may cancel the provider stream, which must not happen while it calls us.
        if (auto h = std::exchange(waiter, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
    }
};

struct PumpAwaiter {
    std::shared_ptr<PumpState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<PumpOutcome> pump(std::shared_ptr<AiJob> job, std::shared_ptr<AiTextStream> source,
                                     std::shared_ptr<AiBroadcastStream> out) {
    // Shared because the callbacks may outlive this coroutine's frame; done then makes them ignore
    // late chunks.
    auto state = std::make_shared<PumpState>();
    if (job->cancelled)
        co_return PumpOutcome();
    source->listen(
        [state, job, out](const QString &chunk) {
            if (state->done)
                return;
            if (job->cancelled) {
                state->finish(nullptr);
                return;
            }
            out->add(chunk);
        },
        [state](std::exception_ptr error) { state->finish(error); });
    // A cancel while the provider is silent (queued server, stalled connection) is seen here.
    QTimer watch;
    watch.setInterval(kCancelPollMs);
    QObject::connect(&watch, &QTimer::timeout, [state, job] {
        if (job->cancelled)
            state->finish(nullptr);
    });
    // A source that ended inside listen() has already set done, so no poll is needed and the await
    // does not suspend.
    if (!state->done)
        watch.start();
    PumpAwaiter awaiter{state};
    co_await awaiter;
    watch.stop();
    // A cancel outranks a provider error that arrived first: the outcome is empty either way.
    if (job->cancelled) {
        if (!source->isClosed())
            source->cancel();
        co_return PumpOutcome();
    }
    PumpOutcome outcome;
    outcome.error = state->error;
    co_return outcome;
}

std::exception_ptr sanitized(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined behaviour, and null here means no failure.
    if (!error)
        return error;
    try {
        std::rethrow_exception(error);
    } catch (const AiProviderException &e) {
        // Type, status code and flags are kept, so a 429 stays a 429 and just the text changes.
        return std::make_exception_ptr(
            AiProviderException(AiService::sanitizeError(e.message()), e.statusCode, e.isTimeout, e.isTruncated));
    } catch (const OnDeviceAiException &e) {
        return std::make_exception_ptr(OnDeviceAiException(e.code(), AiService::sanitizeError(e.message())));
    } catch (const std::exception &e) {
        return std::make_exception_ptr(AiProviderException(AiService::sanitizeError(errorMessage(e))));
    } catch (...) {
        return std::make_exception_ptr(AiProviderException(QStringLiteral("unknown error")));
    }
}

void finishAttempt(const AiJob &job, AiBroadcastStream &out, std::exception_ptr failure, const char *component) {
    if (job.cancelled)
        return;
    if (!failure) {
        out.close();
        return;
    }
    failure = sanitized(failure);
    qWarning().noquote() << QStringLiteral("[%1]").arg(QLatin1String(component)) << "job" << job.id << job.name
                         << "failed:" << errorMessage(failure);
    out.addError(failure);
    out.close();
    std::rethrow_exception(failure);
}

} // namespace zd::ai_jobs
