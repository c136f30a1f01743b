// Fuzz entry point: any bytes as what a client sends to the agent API on one connection,
// framed as the listener frames them and run through the server's pipeline and routes over
// a vault held in memory. Every request is answered once, with a status and JSON; only a
// request naming this machine in Host gets past 421, and only one with the token is served
// beyond the status route and preflights.
#include "agent_api_fuzz_host.h"

#include "core/http/http_request_parser.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace zd;
using zd::fuzz::RecordedResponse;

namespace {

bool loopbackHost(const HttpServerRequestHead &head) {
    int hosts = 0;
    for (const auto &h : head.headers)
        hosts += h.first == "host" ? 1 : 0;
    QByteArray host = head.header("host").toLower();
    if (hosts != 1)
        return false;
    if (const qsizetype colon = host.lastIndexOf(':'); colon > 0 && !host.endsWith(']'))
        host = host.left(colon);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

void checkRules(const HttpServerRequestHead &head, const RecordedResponse &r) {
    fuzz::Pipeline::checkAnswer(r);
    if (!loopbackHost(head)) {
        if (r.status != 421)
            fuzz::fail("a request for another host was not refused", &r);
        return;
    }
    // The status route is open whatever its query says.
    const qsizetype query = head.target.indexOf('?');
    const QByteArray path = query < 0 ? head.target : head.target.left(query);
    const bool open = head.method == "OPTIONS" || (head.method == "GET" && path == "/api/v1/status");
    if (!open && r.status < 400 && head.header("authorization") != "Bearer " + fuzz::kFuzzToken)
        fuzz::fail("served without the token", &r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pipeline pipeline;
    std::shared_ptr<RecordedResponse> headAnswer;
    HttpRequestParser::Handlers handlers;
    handlers.onHead = [&](const HttpServerRequestHead &head, bool) {
        headAnswer = std::make_shared<RecordedResponse>();
        return pipeline.handlers.onHead(head, headAnswer);
    };
    HttpRequestParser parser(handlers, "127.0.0.1", false);
    const char *bytes = reinterpret_cast<const char *>(data);
    qsizetype at = 0;
    for (int requests = 0; requests < 8 && at < qsizetype(size); ++requests) {
        qsizetype used = 0;
        const auto outcome = parser.parse(bytes + at, qsizetype(size) - at, &used);
        at += used;
        if (outcome == HttpRequestParser::Outcome::Answered) {
            if (!headAnswer || !headAnswer->ended())
                fuzz::fail("answered from the head without an answer");
            checkRules(parser.head(), *headAnswer);
            break;
        }
        if (outcome != HttpRequestParser::Outcome::Message)
            break; // refused by the listener itself, or not whole
        auto response = std::make_shared<RecordedResponse>();
        pipeline.handlers.onRequest(parser.head(), parser.takeBody(), response);
        pipeline.settle(response);
        checkRules(parser.head(), *response);
        parser.resume();
    }
    return 0;
}
