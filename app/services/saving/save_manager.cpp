#include "services/saving/save_manager.h"
#include "utils/lifetime.h"

#include "services/files/file_service.h"
#include "utils/errors.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

namespace zd {

SaveManager::SaveManager(qint64 debounceMs, qint64 minGapMs, AfterWrite afterWrite, Clock *clock, Writer writer,
                         QObject *parent)
    : QObject(parent), m_debounceMs(debounceMs), m_minGapMs(minGapMs), m_afterWrite(std::move(afterWrite)),
      m_clock(clock ? *clock : Clock::system()), m_writer(writer ? std::move(writer) : fileServiceWriter()) {}

SaveManager::~SaveManager() {
    dispose();
    *m_alive = false;
}

SaveManager::Writer SaveManager::fileServiceWriter() {
    return [](QString path, QByteArray bytes) -> QCoro::Task<void> {
        FileService::instance().writeAtomicNow(path, bytes);
        co_return;
    };
}

namespace {

QString hashOfUtf8(const QByteArray &utf8) {
    return QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
}

// The thread that encodes long texts, one at a time, of its own so that work queued on the
// shared pool (imports, text recognition) never holds a draft back. Left alive to the end of
// the process, like the file service's writer.
QThreadPool &encoderThread() {
    static QThreadPool *pool = [] {
        auto *thread = new QThreadPool;
        thread->setMaxThreadCount(1);
        return thread;
    }();
    return *pool;
}

} // namespace

QString SaveManager::hash(const QString &text) { return hashOfUtf8(text.toUtf8()); }

SaveManager::Encoded SaveManager::encodeNow(const QString &text) {
    Encoded out;
    out.made = true;
    out.text = text;
    out.utf8 = text.toUtf8();
    out.digest = hashOfUtf8(out.utf8);
    return out;
}

QCoro::Task<SaveManager::Encoded> SaveManager::encode(QString text) {
    if (text.size() < kOffThreadChars)
        co_return encodeNow(text);
    // The worker holds its own copy of the text (shared, never changed): the manager may be
    // gone when it finishes, and the waiting pump then stops at its next step.
    QFuture<Encoded> encoding = QtConcurrent::run(&encoderThread(), [text] { return encodeNow(text); });
    // The pump goes on from the event loop even when the worker was quicker than this thread:
    // a long text is never written inside the call that took it, whatever the timing.
    const std::chrono::milliseconds next(0);
    QCoro::Task<> hop = QCoro::sleepFor(next);
    co_await std::move(hop);
    co_return co_await encoding;
}

bool SaveManager::Encoded::holds(const QString &content) const {
    return made && (content.isSharedWith(text) || content == text);
}

QCoro::Task<bool> SaveManager::save(QString path, QString text) {
    if (m_disposed)
        co_return false;
    auto waiter = std::make_shared<Waiter>();
    if (!m_pending.contains(path))
        m_order.append(path);
    Pending &p = m_pending[path];
    p.content = text;
    p.waiters.append(waiter);
    if (p.timer)
        m_clock.cancelTimer(*p.timer);
    std::weak_ptr<bool> alive = m_alive;
    p.timer = m_clock.startTimer(m_debounceMs, [this, alive, path] {
        if (!stillAlive(alive))
            return;
        auto it = m_pending.find(path);
        if (it == m_pending.end())
            return;
        it->timer.reset();
        enqueue(path);
    });
    co_await Completion::wait(waiter->done);
    if (waiter->done->error())
        std::rethrow_exception(waiter->done->error());
    co_return waiter->result;
}

void SaveManager::enqueue(const QString &path) {
    Pending &p = m_pending[path];
    if (p.queued)
        return;
    p.queued = true;
    m_queue.enqueue(path);
    startPump();
}

void SaveManager::startPump() {
    if (m_busy || m_queue.isEmpty() || m_disposed)
        return;
    m_busy = true;
    pump(this, m_alive);
}

void SaveManager::finishWaiters(const QList<WaiterPtr> &waiters, bool result, std::exception_ptr error) {
    for (const WaiterPtr &w : waiters) {
        w->result = result;
        w->done->complete(error);
    }
}

QCoro::Task<void> SaveManager::waitForGap(qint64 ms) {
    auto done = std::make_shared<Completion>();
    m_clock.startTimer(ms, [done] { done->complete(); });
    co_await Completion::wait(done);
}

QCoro::Task<void> SaveManager::pump(SaveManager *self, std::weak_ptr<bool> alive) {
    while (stillAlive(alive) && !self->m_disposed && !self->m_queue.isEmpty()) {
        const QString path = self->m_queue.dequeue();
        auto it = self->m_pending.find(path);
        if (it == self->m_pending.end())
            continue;
        it->queued = false;
        // The force mark is used up by this write; a flush during the write sets it again.
        const bool forced = std::exchange(it->force, false);
        // The text's bytes and their hash are made once per write: a long note's draft is
        // hashed to see whether it changed, written, and its hash kept for the next time. A
        // long text is encoded on a worker; content that came meanwhile is encoded in turn,
        // so the bytes and the hash are always those of the content taken.
        Encoded encoded;
        const auto encodeLatest = [&]() -> QCoro::Task<bool> {
            while (!encoded.holds(it->content)) {
                QCoro::Task<Encoded> encoding = encode(it->content);
                encoded = co_await std::move(encoding);
                if (!stillAlive(alive) || self->m_disposed)
                    co_return false;
                it = self->m_pending.find(path);
                if (it == self->m_pending.end())
                    co_return false;
            }
            co_return true;
        };
        if (!forced) {
            if (!co_await encodeLatest()) {
                if (!stillAlive(alive) || self->m_disposed)
                    co_return;
                continue;
            }
            if (encoded.digest == self->m_lastHashes.value(path)) {
                const QList<WaiterPtr> waiters = std::exchange(it->waiters, {});
                if (!it->timer) {
                    self->m_pending.erase(it);
                    self->m_order.removeOne(path);
                }
                finishWaiters(waiters, false, nullptr);
                continue;
            }
            const auto last = self->m_lastWriteTimes.constFind(path);
            if (last != self->m_lastWriteTimes.constEnd()) {
                const qint64 rest = *last + self->m_minGapMs - self->m_clock.nowMs();
                if (rest > 0) {
                    co_await self->waitForGap(rest);
                    if (!stillAlive(alive) || self->m_disposed)
                        co_return;
                    it = self->m_pending.find(path);
                    if (it == self->m_pending.end())
                        continue;
                }
            }
        }
        // Newer content may have come while the write waited for its gap (a forced write has
        // encoded nothing yet).
        if (!co_await encodeLatest()) {
            if (!stillAlive(alive) || self->m_disposed)
                co_return;
            continue;
        }
        const QString content = it->content;
        const QList<WaiterPtr> waiters = std::exchange(it->waiters, {});
        std::exception_ptr error;
        try {
            co_await self->m_writer(path, encoded.utf8);
        } catch (...) {
            error = std::current_exception();
        }
        if (!stillAlive(alive)) {
            finishWaiters(waiters, !error, error);
            co_return;
        }
        it = self->m_pending.find(path);
        if (error) {
            // The content stays pending: the next save or flush writes it (or newer).
            if (it != self->m_pending.end())
                it->lastError = error;
            qWarning().noquote() << QStringLiteral("[SaveManager] write failed: ") +
                                        [&] {
                                            try {
                                                std::rethrow_exception(error);
                                            } catch (const std::exception &e) {
                                                return errorMessage(e);
                                            }
                                        }();
            finishWaiters(waiters, false, error);
            continue;
        }
        self->m_lastHashes.insert(path, encoded.digest);
        self->m_lastWriteTimes.insert(path, self->m_clock.nowMs());
        if (self->m_afterWrite) {
            const auto after = self->m_afterWrite;
            QMetaObject::invokeMethod(
                self,
                [after, path, content] {
                    try {
                        after(path, content);
                    } catch (const std::exception &e) {
                        qWarning().noquote() << QStringLiteral("afterWrite failed: ") + errorMessage(e);
                    }
                },
                Qt::QueuedConnection);
        }
        finishWaiters(waiters, true, nullptr);
        if (it != self->m_pending.end()) {
            it->lastError = nullptr;
            if (it->content == content && it->waiters.isEmpty() && !it->timer) {
                self->m_pending.erase(it);
                self->m_order.removeOne(path);
            } else if (!it->timer) {
                self->enqueue(path); // newer content arrived during the write
            }
        }
    }
    if (!stillAlive(alive))
        co_return;
    self->m_busy = false;
    self->notifyIdle();
}

void SaveManager::notifyIdle() {
    if (m_busy || !m_queue.isEmpty())
        return;
    const QList<CompletionPtr> waiters = std::exchange(m_idleWaiters, {});
    for (const CompletionPtr &c : waiters)
        c->complete();
}

QCoro::Task<void> SaveManager::flushAll() {
    if (m_disposed)
        co_return;
    const QStringList paths = m_order;
    for (const QString &path : paths) {
        auto it = m_pending.find(path);
        if (it == m_pending.end())
            continue;
        if (it->timer) {
            m_clock.cancelTimer(*it->timer);
            it->timer.reset();
        }
        it->force = true;
        it->lastError = nullptr;
        if (!it->queued) {
            it->queued = true;
            m_queue.enqueue(path);
        }
    }
    startPump();
    if (m_busy || !m_queue.isEmpty()) {
        auto idle = std::make_shared<Completion>();
        m_idleWaiters.append(idle);
        co_await Completion::wait(idle);
    }
    for (const QString &path : paths) {
        const auto it = m_pending.constFind(path);
        if (it != m_pending.constEnd() && it->lastError)
            std::rethrow_exception(it->lastError);
    }
}

void SaveManager::discard(const QString &path) {
    auto it = m_pending.find(path);
    if (it == m_pending.end())
        return;
    if (it->timer)
        m_clock.cancelTimer(*it->timer);
    const QList<WaiterPtr> waiters = it->waiters;
    m_pending.erase(it);
    m_order.removeOne(path);
    m_queue.removeAll(path);
    finishWaiters(waiters, false, nullptr);
}

void SaveManager::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->timer)
            m_clock.cancelTimer(*it->timer);
        finishWaiters(it->waiters, false, nullptr);
    }
    m_pending.clear();
    m_order.clear();
    m_queue.clear();
    const QList<CompletionPtr> idle = std::exchange(m_idleWaiters, {});
    for (const CompletionPtr &c : idle)
        c->complete();
}

} // namespace zd
