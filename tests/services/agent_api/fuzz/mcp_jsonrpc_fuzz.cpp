// Fuzz entry point: any bytes as the body of one request to the Model Context Protocol
// endpoint, with a valid head and token, over a vault held in memory. Every message is
// answered once: a notification with 204, a body that is no JSON object with the server's
// internal error, anything else with one JSON-RPC 2.0 object holding a result or an error.
#include "agent_api_fuzz_host.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace zd;
using zd::fuzz::RecordedResponse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pipeline pipeline;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    HttpServerRequestHead head;
    head.method = "POST";
    head.target = "/api/v1/mcp";
    head.headers = {{"host", "127.0.0.1"},
                    {"authorization", "Bearer " + fuzz::kFuzzToken},
                    {"content-type", "application/json"},
                    {"content-length", QByteArray::number(body.size())}};
    head.contentLength = body.size();
    head.peerAddress = "127.0.0.1";
    auto headAnswer = std::make_shared<RecordedResponse>();
    const qint64 cap = pipeline.handlers.onHead(head, headAnswer);
    if (cap < 0 || body.size() > cap)
        fuzz::fail("a valid head was refused", headAnswer.get());
    auto response = std::make_shared<RecordedResponse>();
    pipeline.handlers.onRequest(head, body, response);
    pipeline.settle(response);
    fuzz::Pipeline::checkAnswer(*response);
    if (response->status == 200) {
        const Json answer = Json::parse(response->body.constData(), response->body.constData() + response->body.size(),
                                        nullptr, false);
        if (!answer.is_object() || answer.value("jsonrpc", Json()) != "2.0")
            fuzz::fail("a 200 answer that is no JSON-RPC 2.0 object", response.get());
        if (answer.contains("result") == answer.contains("error"))
            fuzz::fail("a JSON-RPC answer without exactly one of result and error", response.get());
        if (!answer.contains("id"))
            fuzz::fail("a JSON-RPC answer without an id", response.get());
    }
    return 0;
}
