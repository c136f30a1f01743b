// Fuzz entry point: any bytes as what a client sends on one connection. They are framed twice,
// once as they came and once in small slices (the first byte picks the size), and both must
// give the same requests and the same end: framing may not depend on how bytes arrive. Heads
// and bodies stay within their caps, and a body of a declared length has that length.
#include "core/http/http_request_parser.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using zd::HttpRequestParser;
using zd::HttpServerRequestHead;

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "http request parser: %s\n", what);
    std::abort();
}

// Small caps, so that bodies meet them; a target under /answer is answered from its head.
qint64 capFor(const HttpServerRequestHead &head) {
    if (head.target.startsWith("/answer"))
        return -1;
    return head.method == "GET" ? 64 : 1024;
}

QByteArray transcript(const QByteArray &bytes, qsizetype slice) {
    QByteArray out;
    auto describe = [&out](const char *what, const HttpServerRequestHead &h) {
        out += what + h.method + ' ' + h.target + '\n';
        for (const auto &[name, value] : h.headers)
            out += name + ": " + value + '\n';
        out += "length " + (h.contentLength ? QByteArray::number(*h.contentLength) : QByteArray("none")) + '\n';
    };
    HttpRequestParser::Handlers handlers;
    handlers.onHead = [&](const HttpServerRequestHead &head, bool keepAlive) {
        describe("head ", head);
        out += keepAlive ? "keep-alive\n" : "close\n";
        qint64 headBytes = head.target.size();
        for (const auto &[name, value] : head.headers)
            headBytes += name.size() + value.size();
        if (headBytes > zd::HttpListener::kMaxHeadBytes)
            fail("a head over its cap was handed over");
        return capFor(head);
    };
    qint64 progress = 0;
    handlers.onBodyProgress = [&](const HttpServerRequestHead &head, qint64 bodyBytes) {
        if (bodyBytes > capFor(head) || bodyBytes < progress)
            fail("body progress past its cap or going back");
        progress = bodyBytes;
    };
    handlers.onMessageBegin = [&] { progress = 0; };
    HttpRequestParser parser(handlers, "127.0.0.1", false);
    QByteArray pending;
    for (qsizetype at = 0; at < bytes.size(); at += slice) {
        pending += bytes.mid(at, slice);
        for (;;) {
            qsizetype used = 0;
            const auto outcome = parser.parse(pending.constData(), pending.size(), &used);
            if (used < 0 || used > pending.size())
                fail("took more bytes than it was given");
            pending.remove(0, used);
            if (outcome == HttpRequestParser::Outcome::Message) {
                const HttpServerRequestHead &head = parser.head();
                const QByteArray body = parser.takeBody();
                describe("request ", head);
                out += "body " + body.toHex() + '\n';
                if (body.size() > capFor(head))
                    fail("a body over its cap was handed over");
                if (head.contentLength && !head.hasHeader("transfer-encoding") && body.size() != *head.contentLength)
                    fail("a body of another length than declared");
                parser.resume();
                continue;
            }
            if (outcome == HttpRequestParser::Outcome::Answered)
                return out + "answered\n";
            if (outcome == HttpRequestParser::Outcome::Refused)
                return out + "refused " + QByteArray::number(parser.refusalStatus()) + ' ' +
                       QByteArray::number(parser.refusalLimit()) + '\n';
            break; // more bytes are needed
        }
    }
    return out + "open\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype slice = 1 + data[0] % 23;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    const QByteArray whole = transcript(bytes, qMax<qsizetype>(1, bytes.size()));
    const QByteArray sliced = transcript(bytes, slice);
    if (whole != sliced) {
        std::fprintf(stderr, "whole:\n%s\nin slices of %lld:\n%s\n", whole.constData(), qint64(slice),
                     sliced.constData());
        fail("framing depends on how the bytes arrive");
    }
    return 0;
}
