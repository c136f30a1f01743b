/*
 * Stores the outcome before emitting the signal, so a resumed waiter can read it; calls after the
 * first change nothing.
 */
#include "services/notes/completion.h"

#include <QCoro/QCoroSignal>

namespace zd {

void Completion::complete(std::exception_ptr error) {
    if (m_done)
        return;
    m_done = true;
    m_error = error;
    emit finished();
}

QCoro::Task<void> Completion::wait(std::shared_ptr<Completion> c) {
    if (!c || c->isDone())
        co_return;
    co_await qCoro(c.get(), &Completion::finished);
}

} // namespace zd
