#pragma once
// A stream of text pieces: the producer starts when the first listener attaches, pushes
// pieces, and ends it once, normally or with an error. Cancelling stops the producer and
// delivers nothing more. Everything runs on the thread's event loop.
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace zd {

class AiTextStream : public std::enable_shared_from_this<AiTextStream> {
public:
    using ChunkFn = std::function<void(const QString &)>;
    // Null for a normal end.
    using EndFn = std::function<void(std::exception_ptr)>;
    using StartFn = std::function<void(const std::shared_ptr<AiTextStream> &)>;

    static std::shared_ptr<AiTextStream> create(StartFn start);
    // A stream that fails with the error as soon as it is listened to.
    static std::shared_ptr<AiTextStream> failing(std::exception_ptr error);

    // Attaches the one listener and starts the producer.
    void listen(ChunkFn onChunk, EndFn onEnd);
    // Stops the producer; the listener hears nothing more.
    void cancel();

    // Producer side; ignored once the stream is closed.
    void push(const QString &piece);
    void end();
    void fail(std::exception_ptr error);
    void setCancelHandler(std::function<void()> handler);

    bool isClosed() const { return m_closed; }
    bool isCancelled() const { return m_cancelled; }

private:
    explicit AiTextStream(StartFn start) : m_start(std::move(start)) {}
    void close(std::exception_ptr error);

    StartFn m_start;
    // A running stream keeps itself alive until it ends or is cancelled.
    std::shared_ptr<AiTextStream> m_self;
    ChunkFn m_onChunk;
    EndFn m_onEnd;
    std::function<void()> m_onCancel;
    bool m_started = false;
    bool m_closed = false;
    bool m_cancelled = false;
    // Pushes under way: while one runs, closing keeps the listener and the stream alive.
    int m_delivering = 0;
};

} // namespace zd
