/*
 * Passes text from a producer to one listener and settles how the stream closes. `listen` stores
 * the callbacks and runs the start function, which calls `push` and then `end` or `fail`. Closing
 * happens once, through `close` or `cancel`, and only `close` calls the end callback.
 */
#include "core/ai/ai_text_stream.h"

#include <stdexcept>

namespace zd {

std::shared_ptr<AiTextStream> AiTextStream::create(StartFn start) {
    return std::shared_ptr<AiTextStream>(new AiTextStream(std::move(start)));
}

std::shared_ptr<AiTextStream> AiTextStream::failing(std::exception_ptr error) {
    return create([error](const std::shared_ptr<AiTextStream> &s) { s->fail(error); });
}

void AiTextStream::listen(ChunkFn onChunk, EndFn onEnd) {
    if (m_started)
        return;
    m_started = true;
    m_onChunk = std::move(onChunk);
    m_onEnd = std::move(onEnd);
    auto self = shared_from_this();
    // Set before the producer starts, because a stream from `failing` closes inside `start(self)`
    // and must find this hold to release it.
    m_self = self;
    auto start = std::move(m_start);
    m_start = nullptr;
    if (start)
        start(self);
}

void AiTextStream::cancel() {
    if (m_closed)
        return;
    m_cancelled = true;
    m_closed = true;
    m_onEnd = nullptr;
    auto handler = std::move(m_onCancel);
    m_onCancel = nullptr;
    // Declared outside the block so that a last reference dies only after the handler has run.
    std::shared_ptr<AiTextStream> keep;
    if (m_delivering == 0) {
        m_onChunk = nullptr;
        keep = std::move(m_self);
    }
    if (handler)
        handler();
}

void AiTextStream::push(const QString &piece) {
    if (m_closed || !m_onChunk)
        return;
    // The listener may close the stream or drop the last hold on it while it runs: the
    // listener and the stream are then let go once it has returned.
    struct Delivery {
        AiTextStream &stream;
        explicit Delivery(AiTextStream &s) : stream(s) { ++stream.m_delivering; }
        ~Delivery() {
            // With nested pushes only the outermost one, where the count returns to 0, may free
            // the callback that is still executing.
            if (--stream.m_delivering == 0 && stream.m_closed) {
                stream.m_onChunk = nullptr;
                auto keep = std::move(stream.m_self);
            }
        }
    } delivery(*this);
    m_onChunk(piece);
}

void AiTextStream::end() { close(nullptr); }

// A null error would read as a normal end, so a real one replaces it.
void AiTextStream::fail(std::exception_ptr error) { close(error ? error : std::make_exception_ptr(std::runtime_error("stream failed"))); }

void AiTextStream::setCancelHandler(std::function<void()> handler) { m_onCancel = std::move(handler); }

void AiTextStream::close(std::exception_ptr error) {
    if (m_closed)
        return;
    m_closed = true;
    std::shared_ptr<AiTextStream> keep;
    if (m_delivering == 0) {
        keep = std::move(m_self);
        m_onChunk = nullptr;
    }
    auto onEnd = std::move(m_onEnd);
    m_onEnd = nullptr;
    m_onCancel = nullptr;
    if (onEnd)
        onEnd(error);
}

} // namespace zd
