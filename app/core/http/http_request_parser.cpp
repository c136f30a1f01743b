/*
 * Drives http_parser over the bytes of one connection and turns them into whole requests. parse()
 * runs the library, whose callbacks reach the object through parser.data and fill m_head and
 * m_body. A callback that wants to stop notes the reason in m_ready, m_answered or m_refusal and
 * pauses the library; parse() then turns that note into an Outcome. After Message the library
 * stays paused until resume(), so the bytes of a following request remain with the caller, while
 * Answered and Refused are final for the object.
 */
#include "core/http/http_request_parser.h"

#include <http_parser.h>

namespace zd {

struct HttpRequestParser::State {
    http_parser parser{};
    http_parser_settings settings{};
};

struct ParserCallbacks {
    static HttpRequestParser *self(http_parser *p) { return static_cast<HttpRequestParser *>(p->data); }

    static int messageBegin(http_parser *p) {
        HttpRequestParser *s = self(p);
        s->m_head = HttpServerRequestHead();
        s->m_head.tls = s->m_tls;
        s->m_head.peerAddress = s->m_peerAddress;
        s->m_field.clear();
        s->m_value.clear();
        s->m_inValue = false;
        // The head cap counts per request, so on a kept-alive connection each one starts from
        // zero.
        s->m_headBytes = 0;
        s->m_body.clear();
        s->m_cap = 0;
        if (s->m_handlers.onMessageBegin)
            s->m_handlers.onMessageBegin();
        return 0;
    }
    // Counts what the library hands over: target, header names and values, not separators or line
    // ends. A total of 65536 passes; one byte more notes 431 and pauses, and the calling callback
    // then drops the piece.
    static bool countHead(http_parser *p, size_t n) {
        HttpRequestParser *s = self(p);
        s->m_headBytes += qint64(n);
        if (s->m_headBytes > HttpListener::kMaxHeadBytes) {
            http_parser_pause(p, 1);
            s->m_refusal = 431;
            return false;
        }
        return true;
    }
    static int url(http_parser *p, const char *at, size_t n) {
        if (countHead(p, n))
            self(p)->m_head.target.append(at, qsizetype(n));
        return 0;
    }
    // Names and values arrive in pieces with no end mark, so a pair is stored only once the next
    // name starts or the head ends.
    static void flushHeader(HttpRequestParser *s) {
        if (!s->m_field.isEmpty()) {
            // Leading blanks are the separator; trailing ones belong to the value as sent
            // (a token with a trailing blank is not the token).
            qsizetype b = 0;
            while (b < s->m_value.size() && (s->m_value[b] == ' ' || s->m_value[b] == '\t'))
                ++b;
            s->m_head.headers.append({s->m_field.toLower(), s->m_value.mid(b)});
        }
        s->m_field.clear();
        s->m_value.clear();
    }
    static int field(http_parser *p, const char *at, size_t n) {
        if (!countHead(p, n))
            return 0;
        HttpRequestParser *s = self(p);
        // A name after a value opens a new header; with no value in between, "Ho" and "st" are
        // pieces of one name.
        if (s->m_inValue) {
            flushHeader(s);
            s->m_inValue = false;
        }
        s->m_field.append(at, qsizetype(n));
        return 0;
    }
    static int value(http_parser *p, const char *at, size_t n) {
        if (!countHead(p, n))
            return 0;
        HttpRequestParser *s = self(p);
        s->m_inValue = true;
        s->m_value.append(at, qsizetype(n));
        return 0;
    }
    static int headersComplete(http_parser *p) {
        HttpRequestParser *s = self(p);
        flushHeader(s);
        s->m_head.method = http_method_str(http_method(p->method));
        if (s->m_head.hasHeader("content-length")) {
            bool ok = false;
            const qint64 length = s->m_head.header("content-length").toLongLong(&ok);
            if (ok && length >= 0)
                s->m_head.contentLength = length;
        }
        s->m_keepAlive = http_should_keep_alive(p) != 0;
        // No other protocol is spoken here: a request asking to switch (CONNECT, or an
        // Upgrade header) is an ordinary request whose declared body is read as its body,
        // not left to be taken for the next request.
        p->upgrade = 0;
        // Without an onHead handler the cap is 0, so only requests without body bytes get through.
        const qint64 cap = s->m_handlers.onHead ? s->m_handlers.onHead(s->m_head, s->m_keepAlive) : 0;
        if (cap < 0) {
            // Answered from the head: the body is never read.
            s->m_answered = true;
            http_parser_pause(p, 1);
            return 0;
        }
        // A declared length is refused before its body arrives: with a cap of 1000, 1001 is
        // refused and 1000 passes. A body of undeclared length is measured in body().
        if (s->m_head.contentLength && *s->m_head.contentLength > cap) {
            s->m_refusal = 413;
            s->m_refusalLimit = cap;
            http_parser_pause(p, 1);
            return 0;
        }
        s->m_cap = cap;
        // The announced body fits the cap the handler accepted: take its room at once rather
        // than regrowing (and copying) the buffer while a large upload arrives.
        if (s->m_head.contentLength && *s->m_head.contentLength > 0)
            s->m_body.reserve(qsizetype(*s->m_head.contentLength));
        return 0;
    }
    static int body(http_parser *p, const char *at, size_t n) {
        HttpRequestParser *s = self(p);
        // Tested before appending, so m_body never outgrows the cap: with cap 10 and 8 bytes held,
        // a piece of 3 is refused and the 8 remain.
        if (qint64(s->m_body.size()) + qint64(n) > s->m_cap) {
            s->m_refusal = 413;
            s->m_refusalLimit = s->m_cap;
            http_parser_pause(p, 1);
            return 0;
        }
        s->m_body.append(at, qsizetype(n));
        if (s->m_handlers.onBodyProgress)
            s->m_handlers.onBodyProgress(s->m_head, s->m_body.size());
        return 0;
    }
    static int messageComplete(http_parser *p) {
        // Stops before the next request in the same buffer, whose messageBegin would clear a head
        // and body not yet taken.
        http_parser_pause(p, 1);
        self(p)->m_ready = true;
        return 0;
    }
};

HttpRequestParser::HttpRequestParser(Handlers handlers, QByteArray peerAddress, bool tls)
    : m_state(std::make_unique<State>()), m_handlers(std::move(handlers)), m_peerAddress(std::move(peerAddress)),
      m_tls(tls) {
    http_parser_init(&m_state->parser, HTTP_REQUEST);
    m_state->parser.data = this;
    http_parser_settings &s = m_state->settings;
    http_parser_settings_init(&s);
    s.on_message_begin = &ParserCallbacks::messageBegin;
    s.on_url = &ParserCallbacks::url;
    s.on_header_field = &ParserCallbacks::field;
    s.on_header_value = &ParserCallbacks::value;
    s.on_headers_complete = &ParserCallbacks::headersComplete;
    s.on_body = &ParserCallbacks::body;
    s.on_message_complete = &ParserCallbacks::messageComplete;
}

HttpRequestParser::~HttpRequestParser() = default;

HttpRequestParser::Outcome HttpRequestParser::parse(const char *data, qsizetype size, qsizetype *consumed) {
    *consumed = 0;
    if (m_answered || m_refusal)
        return m_answered ? Outcome::Answered : Outcome::Refused;
    // Empty input must not reach the library, which reads a length of 0 as the end of the stream.
    while (*consumed < size) {
        const size_t n = http_parser_execute(&m_state->parser, &m_state->settings, data + *consumed,
                                             size_t(size - *consumed));
        *consumed += qsizetype(n);
        const auto err = HTTP_PARSER_ERRNO(&m_state->parser);
        // The notes are read before the error code, because a pause made by a callback shows up as
        // HPE_PAUSED too.
        if (m_refusal)
            return Outcome::Refused;
        if (m_answered)
            return Outcome::Answered;
        if (m_ready) {
            m_ready = false;
            return Outcome::Message;
        }
        if (err == HPE_PAUSED)
            return Outcome::NeedMore; // a request still being answered: nothing is read
        if (err != HPE_OK) {
            m_refusal = 400;
            return Outcome::Refused;
        }
        if (n == 0)
            break;
    }
    return Outcome::NeedMore;
}

void HttpRequestParser::resume() { http_parser_pause(&m_state->parser, 0); }

} // namespace zd
