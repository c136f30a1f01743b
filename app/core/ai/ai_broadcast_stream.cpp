#include "core/ai/ai_broadcast_stream.h"

namespace zd {

int AiBroadcastStream::listen(ChunkFn onChunk, ErrorFn onError, DoneFn onDone) {
    const int id = m_nextId++;
    m_listeners.append(Listener{id, std::move(onChunk), std::move(onError), std::move(onDone)});
    return id;
}

void AiBroadcastStream::unlisten(int listenerId) {
    for (qsizetype i = 0; i < m_listeners.size(); ++i)
        if (m_listeners[i].id == listenerId) {
            m_listeners.removeAt(i);
            return;
        }
}

// Each event goes to a copy of the listener list, so a listener may attach or detach others
// (or itself) while it is called.
void AiBroadcastStream::add(const QString &chunk) {
    if (m_closed)
        return;
    const auto listeners = m_listeners;
    for (const Listener &l : listeners)
        if (l.onChunk)
            l.onChunk(chunk);
}

void AiBroadcastStream::addError(std::exception_ptr error) {
    if (m_closed)
        return;
    const auto listeners = m_listeners;
    for (const Listener &l : listeners)
        if (l.onError)
            l.onError(error);
}

void AiBroadcastStream::close() {
    if (m_closed)
        return;
    m_closed = true;
    const auto listeners = std::move(m_listeners);
    m_listeners.clear();
    for (const Listener &l : listeners)
        if (l.onDone)
            l.onDone();
}

} // namespace zd
