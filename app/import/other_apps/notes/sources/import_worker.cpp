/*
 * Runs a handler on its own thread and lets coroutines on the owner's side await its replies.
 * spawn starts the thread and waits for its first message; request queues a value and awaits a
 * Pending, which onMessage completes from the owner's event loop. The two sides meet in Shared:
 * requests go in under its mutex, and replies come back as queued calls to the receiver.
 * m_pending, m_startup and m_closed belong to the owner's side and have no lock.
 */
#include "import/other_apps/notes/sources/import_worker.h"

#include "utils/errors.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>
#include <QtGlobal>

#include <deque>
#include <utility>

namespace zd {

namespace {

enum MessageKind { Started = 0, Ok = 1, Err = 2, Exit = 3, StartFailed = 4 };

std::atomic<int> g_running{0};

} // namespace

// The queue between the two sides. The receiver pointer is cleared under the lock by the owner
// before it goes, so a reply is never posted to a destroyed object.
struct ImportWorker::Shared {
    QMutex mutex;
    QWaitCondition wake;
    std::deque<QVariant> requests;
    std::atomic<bool> stop{false};
    ImportWorker *receiver = nullptr;

    // The queued call runs onMessage in the receiver's thread, and Qt discards it if the receiver
    // is destroyed before delivery. Holding the mutex while posting keeps close from clearing the
    // receiver between the test and the call.
    void post(int kind, QVariant value, QString error) {
        QMutexLocker lock(&mutex);
        if (!receiver)
            return;
        ImportWorker *target = receiver;
        QMetaObject::invokeMethod(
            target, [target, kind, value = std::move(value), error = std::move(error)] { target->onMessage(kind, value, error); },
            Qt::QueuedConnection);
    }
};

struct ImportWorker::Pending {
    bool done = false;
    QVariant value;
    QString error; // null on success
    std::coroutine_handle<> waiter;
};

namespace {

class WorkerThread : public QThread {
public:
    WorkerThread(ImportWorkerEntry entry, QVariant arg, std::shared_ptr<ImportWorker::Shared> shared)
        : m_entry(std::move(entry)), m_arg(std::move(arg)), m_shared(std::move(shared)) {}

protected:
    void run() override {
        ++g_running;
        const ImportWorkerContext context(&m_shared->stop);
        serve(context);
        // Closes what the handler holds (an archive) on this thread.
        m_handler = nullptr;
        // What the entry routine captured is released on this thread too, before Exit is posted.
        m_entry = nullptr;
        m_shared->post(Exit, QVariant(), QStringLiteral("worker ended"));
        --g_running;
    }

private:
    void serve(const ImportWorkerContext &context) {
        try {
            m_handler = m_entry(m_arg, context);
        } catch (const std::exception &e) {
            m_shared->post(StartFailed, QVariant(), errorMessage(e));
            return;
        } catch (...) {
            m_shared->post(StartFailed, QVariant(), QStringLiteral("unknown error"));
            return;
        }
        m_shared->post(Started, QVariant(), QString());
        for (;;) {
            QVariant request;
            {
                QMutexLocker lock(&m_shared->mutex);
                // The loop absorbs spurious wake-ups, and stop wins over a waiting request. The
                // lock ends with this block, so a long-running handler does not hold up close.
                while (m_shared->requests.empty() && !m_shared->stop.load())
                    m_shared->wake.wait(&m_shared->mutex);
                if (m_shared->stop.load())
                    return;
                request = std::move(m_shared->requests.front());
                m_shared->requests.pop_front();
            }
            try {
                QVariant reply = m_handler(request, context);
                m_shared->post(Ok, std::move(reply), QString());
            } catch (const std::exception &e) {
                m_shared->post(Err, QVariant(), errorMessage(e));
            } catch (...) {
                m_shared->post(Err, QVariant(), QStringLiteral("unknown error"));
            }
        }
    }

    ImportWorkerEntry m_entry;
    QVariant m_arg;
    std::shared_ptr<ImportWorker::Shared> m_shared;
    ImportWorkerHandler m_handler;
};

// Parks one coroutine until finish resumes it. Success is told by a null error, not by an empty
// one; otherwise the error is thrown in the awaiting coroutine.
struct PendingAwaiter {
    std::shared_ptr<ImportWorker::Pending> pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    QVariant await_resume() const {
        if (!pending->error.isNull())
            throw StateError(pending->error);
        return pending->value;
    }
};

} // namespace

int ImportWorker::runningThreads() { return g_running.load(); }

ImportWorker::ImportWorker(QString name, std::shared_ptr<Shared> shared)
    : m_name(std::move(name)), m_shared(std::move(shared)) {}

ImportWorker::~ImportWorker() {
    close();
}

QCoro::Task<std::shared_ptr<ImportWorker>> ImportWorker::spawn(ImportWorkerEntry entry, QVariant arg, QString name) {
    auto shared = std::make_shared<Shared>();
    std::shared_ptr<ImportWorker> worker(new ImportWorker(name, shared));
    // Must precede the thread's start: post drops messages while there is no receiver, and a lost
    // Started would leave spawn suspended.
    shared->receiver = worker.get();
    worker->m_startup = std::make_shared<Pending>();
    auto *thread = new WorkerThread(std::move(entry), std::move(arg), shared);
    thread->setObjectName(name);
    // Nothing joins the thread. It deletes itself once finished, and its own shared_ptr keeps
    // Shared alive after the ImportWorker has gone.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    const std::shared_ptr<Pending> startup = worker->m_startup;
    try {
        // A braced awaiter inside the co_await expression is destroyed twice by g++ 12.
        PendingAwaiter awaiter{startup};
        co_await awaiter;
    } catch (const StateError &) {
        worker->close();
        throw;
    }
    co_return worker;
}

QCoro::Task<QVariant> ImportWorker::request(QVariant value) {
    if (m_closed)
        throw StateError(QStringLiteral("import worker closed"));
    if (m_pending)
        throw StateError(QStringLiteral("import worker: request already in flight"));
    auto pending = std::make_shared<Pending>();
    m_pending = pending;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->requests.push_back(std::move(value));
        m_shared->wake.wakeAll();
    }
    // From here on the coroutine uses only locals, so the worker may be destroyed while it is
    // suspended; the destructor's close then fails the request.
    PendingAwaiter awaiter{pending};
    co_return co_await awaiter;
}

// The handle is taken out before it is resumed, so it runs at most once. The coroutine continues
// inside this call and may release the worker, so callers touch no members afterwards.
void ImportWorker::finish(const std::shared_ptr<Pending> &pending) {
    pending->done = true;
    if (auto waiter = std::exchange(pending->waiter, nullptr))
        waiter.resume();
}

void ImportWorker::onMessage(int kind, const QVariant &value, const QString &error) {
    // The first message settles the start, and anything but Started closes the worker.
    if (m_startup) {
        std::shared_ptr<Pending> startup = std::move(m_startup);
        m_startup = nullptr;
        if (kind != Started) {
            m_closed = true;
            startup->error = QStringLiteral("import worker failed to start: ") + error;
        }
        finish(startup);
        return;
    }
    const bool reply = kind == Ok || kind == Err;
    if (!reply)
        m_closed = true;
    std::shared_ptr<Pending> pending = std::move(m_pending);
    m_pending = nullptr;
    // Late messages end here, such as a reply already queued when close ran, or the Exit that
    // follows StartFailed.
    if (!pending || pending->done)
        return;
    if (kind == Ok)
        pending->value = value;
    else if (kind == Err)
        pending->error = QStringLiteral("import worker: ") + error;
    else
        pending->error = QStringLiteral("import worker exited: ") + error;
    finish(pending);
}

void ImportWorker::close() {
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->receiver = nullptr;
        m_shared->stop.store(true);
        m_shared->requests.clear();
        m_shared->wake.wakeAll();
    }
    const bool wasClosed = m_closed;
    m_closed = true;
    std::shared_ptr<Pending> pending = std::move(m_pending);
    m_pending = nullptr;
    std::shared_ptr<Pending> startup = std::move(m_startup);
    m_startup = nullptr;
    Q_UNUSED(wasClosed);
    // Both members were emptied above, so a nested close from a resumed coroutine finds nothing
    // left to fail.
    for (const auto &p : {pending, startup}) {
        if (p && !p->done) {
            p->error = QStringLiteral("import worker closed");
            finish(p);
        }
    }
}

} // namespace zd
