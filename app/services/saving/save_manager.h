#pragma once
// The debounced writer of whole files by path. Callers hand it the latest content of a
// file; it waits until the content has stopped changing, skips content already written,
// keeps a minimum gap between two writes of one file, and writes crash-safely, one path
// at a time. flushAll forces every pending save out at once (before quitting, locking or
// going to the background).
#include "services/notes/completion.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class SaveManager : public QObject {
    Q_OBJECT
public:
    using AfterWrite = std::function<void(const QString &path, const QString &content)>;
    // Writes the bytes crash-safely; raises on failure. The default goes through the file
    // service's atomic writer.
    using Writer = std::function<QCoro::Task<void>(QString path, QByteArray bytes)>;

    static constexpr qint64 kDefaultDebounceMs = 800;
    static constexpr qint64 kDefaultMinGapMs = 2'000;

    explicit SaveManager(qint64 debounceMs = kDefaultDebounceMs, qint64 minGapMs = kDefaultMinGapMs,
                         AfterWrite afterWrite = {}, Clock *clock = nullptr, Writer writer = {},
                         QObject *parent = nullptr);
    ~SaveManager() override;

    // Completes with true once this content (or newer) was written, false when the write was
    // skipped as unchanged (or dropped by dispose); raises the write's error.
    QCoro::Task<bool> save(QString path, QString text);
    // Completes when every save pending at the call has been written or skipped. Raises the
    // first write error met among them; the failed content stays pending for the next
    // flush or save.
    QCoro::Task<void> flushAll();
    // Cancels every debounce, drops pending and queued saves (their waiters answer false);
    // a write in progress finishes. A text still being encoded for its write is dropped like
    // a queued one (a flush before it waits for the encoding). Nothing is written afterwards.
    void dispose();
    // Drops the path's pending save (its waiters answer false); a write already running
    // finishes.
    void discard(const QString &path);

    bool busy() const { return m_busy; }
    // True once disposed: every save answers false without writing.
    bool disposed() const { return m_disposed; }
    bool hasPending() const { return !m_pending.isEmpty(); }
    QStringList pendingPaths() const { return m_order; }
    // SHA-256 of the text's UTF-8 bytes, lower-case hexadecimal.
    static QString hash(const QString &text);

    static Writer fileServiceWriter();

    // From this length on a text is turned into UTF-8 and hashed on a worker thread: for a
    // long note's draft that takes milliseconds the main thread would spend between frames.
    static constexpr qsizetype kOffThreadChars = 32 * 1024;

private:
    // A text with its UTF-8 bytes and their hash.
    struct Encoded {
        bool made = false;
        QString text;
        QByteArray utf8;
        QString digest;
        // Whether these are the bytes of `content` (equal text, or the same text shared).
        bool holds(const QString &content) const;
    };
    static Encoded encodeNow(const QString &text);
    // The text's bytes and hash; made on a worker for a long text, at once for a short one.
    static QCoro::Task<Encoded> encode(QString text);

    struct Waiter {
        CompletionPtr done = std::make_shared<Completion>();
        bool result = false;
    };
    using WaiterPtr = std::shared_ptr<Waiter>;
    struct Pending {
        QString content;
        bool force = false;
        bool queued = false;
        std::optional<Clock::TimerId> timer;
        QList<WaiterPtr> waiters;
        std::exception_ptr lastError;
    };

    void enqueue(const QString &path);
    void startPump();
    static QCoro::Task<void> pump(SaveManager *self, std::weak_ptr<bool> alive);
    QCoro::Task<void> waitForGap(qint64 ms);
    static void finishWaiters(const QList<WaiterPtr> &waiters, bool result, std::exception_ptr error);
    void notifyIdle();

    qint64 m_debounceMs;
    qint64 m_minGapMs;
    AfterWrite m_afterWrite;
    Clock &m_clock;
    Writer m_writer;
    QHash<QString, Pending> m_pending;
    QStringList m_order; // paths in the order they first received a save
    QQueue<QString> m_queue;
    QHash<QString, QString> m_lastHashes;
    QHash<QString, qint64> m_lastWriteTimes;
    bool m_busy = false;
    bool m_disposed = false;
    QList<CompletionPtr> m_idleWaiters;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
