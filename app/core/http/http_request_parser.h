#pragma once
// HTTP/1.1 request framing on bytes alone, without a socket: the listener feeds what a
// connection received and acts on what comes out. A head is collected and capped
// (HttpListener::kMaxHeadBytes) and handed over before a body byte is read; a body is
// capped while it arrives, chunked ones included. The parser stops at the end of each
// request and goes on, on the bytes still held, once `resume` is called.
#include "core/http/net_plugin.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace zd {

class HttpRequestParser {
public:
    struct Handlers {
        // The first byte of a request arrived.
        std::function<void()> onMessageBegin;
        // The head is whole. Answers the body cap, or a negative number when the request is
        // answered from its head: its body is then never read.
        std::function<qint64(const HttpServerRequestHead &head, bool keepAlive)> onHead;
        // After each chunk of a body within its cap, with the body bytes read so far.
        std::function<void(const HttpServerRequestHead &head, qint64 bodyBytes)> onBodyProgress;
    };

    enum class Outcome {
        NeedMore, // every byte given was taken; the request is not whole yet
        Message,  // a request is whole: `head`, `takeBody`, `keepAlive`; `resume` once answered
        Answered, // `onHead` answered the request: nothing more is to be read
        Refused,  // malformed (400), head over its cap (431), body over its cap (413)
    };

    HttpRequestParser(Handlers handlers, QByteArray peerAddress, bool tls);
    ~HttpRequestParser();
    HttpRequestParser(const HttpRequestParser &) = delete;
    HttpRequestParser &operator=(const HttpRequestParser &) = delete;

    // Parses from the start of `data`; `consumed` tells how many bytes were taken (the rest
    // is given again later). Stops at the first outcome other than NeedMore.
    Outcome parse(const char *data, qsizetype size, qsizetype *consumed);
    // After Message, once its answer is written: the next request may be parsed.
    void resume();

    const HttpServerRequestHead &head() const { return m_head; }
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }
    bool keepAlive() const { return m_keepAlive; }
    // After Refused: the status to answer with and, for 413, the cap passed.
    int refusalStatus() const { return m_refusal; }
    qint64 refusalLimit() const { return m_refusalLimit; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    Handlers m_handlers;
    QByteArray m_peerAddress;
    bool m_tls;
    HttpServerRequestHead m_head;
    QByteArray m_field, m_value, m_body;
    bool m_inValue = false;
    qint64 m_headBytes = 0;
    qint64 m_cap = 0;
    bool m_keepAlive = true;
    bool m_ready = false;
    bool m_answered = false;
    int m_refusal = 0;
    qint64 m_refusalLimit = 0;

    friend struct ParserCallbacks;
};

} // namespace zd
