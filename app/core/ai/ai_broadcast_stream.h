#pragma once
// A stream of text chunks with any number of listeners, fed by a streamed AI job: chunks,
// then either a close, or an error followed by the close, or (once the job is cancelled)
// nothing more. A listener hears the events that happen after it attached; everything runs
// on the event loop and listeners are called in the order they attached.
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace zd {

class AiBroadcastStream {
public:
    using ChunkFn = std::function<void(const QString &)>;
    using ErrorFn = std::function<void(std::exception_ptr)>;
    using DoneFn = std::function<void()>;

    static std::shared_ptr<AiBroadcastStream> create() { return std::make_shared<AiBroadcastStream>(); }

    // Returns an id for `unlisten`. Any callback may be empty.
    int listen(ChunkFn onChunk, ErrorFn onError = {}, DoneFn onDone = {});
    void unlisten(int listenerId);

    // Producer side; all three are ignored once the stream is closed.
    void add(const QString &chunk);
    void addError(std::exception_ptr error);
    void close();

    bool isClosed() const { return m_closed; }
    int listenerCount() const { return int(m_listeners.size()); }

private:
    struct Listener {
        int id = 0;
        ChunkFn onChunk;
        ErrorFn onError;
        DoneFn onDone;
    };
    QList<Listener> m_listeners;
    int m_nextId = 1;
    bool m_closed = false;
};

// What a streamed AI job hands its caller at once: the scheduler's job id, with which the
// caller cancels, and the stream of the answer's text.
struct AiStreamedJobHandle {
    QString jobId;
    std::shared_ptr<AiBroadcastStream> stream;
};

} // namespace zd
