/*
 * Runs the agent API server inside the test process and talks to it over real loopback sockets. A
 * request is built as raw bytes with the fixture's token, sent over its own connection and read
 * back either as a plain reply or as a decoded chunked stream, from which events or tool results
 * can be taken. The server is a singleton shared by all tests, so set-up stops it and resets its
 * limiters before starting it, and tear-down stops it and drops the handlers.
 */
#pragma once
// The agent API server on a loopback port with a controller over a small host of the
// test's: settings, a vault root and no hidden notes unless a test sets them.
#include "raw_http.h"

#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_controller.h"
#include "fake_agent_api_host.h"
#include "services/agent_api/agent_api_server.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTcpSocket>

namespace zd::test {

inline const QString kFixtureToken = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");

inline QByteArray apiRequest(const QByteArray &method, const QByteArray &path, const QByteArray &body = {}) {
    QByteArray out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                     kFixtureToken.toUtf8() + "\r\n";
    // Null and empty differ here: the default argument is null and sends no body headers, while an
    // empty but non-null body sends Content-Length: 0.
    if (!body.isNull())
        out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// An unparsable body gives a null Json, so a comparison fails in the test instead of throwing.
inline Json replyJson(const RawReply &r) {
    auto j = parseJson(r.body);
    return j ? *j : Json();
}

// A streamed (chunked) answer read whole: its head and the joined chunks.
struct StreamedReply {
    QByteArray head;
    QByteArray body;
};

// Empty when the connection or the complete answer does not come in time. Each of the two waits
// gets the full timeout, so a call can last up to twice as long.
inline std::optional<StreamedReply> streamedExchange(quint16 port, const QByteArray &request, int timeoutMs = 10'000) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, std::chrono::milliseconds(timeoutMs)))
        return std::nullopt;
    socket.write(request);
    QByteArray buffer;
    // Polled until true, adding whatever has arrived since the last look. A chunked body is
    // complete once its zero-size chunk is in.
    const auto whole = [&] {
        buffer += socket.readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        // Lower-cased because header names may come in any case.
        if (!buffer.left(headEnd).toLower().contains("transfer-encoding: chunked"))
            return true; // a plain answer: the caller looks at its head
        return buffer.endsWith("\r\n0\r\n\r\n") || buffer.mid(headEnd + 4).startsWith("0\r\n\r\n");
    };
    if (!waitUntil(whole, std::chrono::milliseconds(timeoutMs)))
        return std::nullopt;
    StreamedReply out;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    out.head = buffer.left(headEnd);
    qsizetype at = headEnd + 4;
    if (!out.head.toLower().contains("transfer-encoding: chunked")) {
        out.body = buffer.mid(at);
        return out;
    }
    // Strips the chunk framing. Sizes are hexadecimal: in "5", CRLF, "hello", CRLF the size line
    // ends at offset 1, the data starts at 3 and the next chunk at 1 + 2 + 5 + 2 = 10.
    while (at < buffer.size()) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", at);
        if (lineEnd < 0)
            break;
        bool ok = false;
        const qsizetype size = buffer.mid(at, lineEnd - at).toLongLong(&ok, 16);
        if (!ok || size == 0)
            break;
        out.body += buffer.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return out;
}

// The "event:"/"data:" pairs of a server-sent event stream, in order.
inline QList<std::pair<QString, Json>> sseEvents(const QByteArray &body) {
    // Works line by line: an event line opens a pair with null data, and a following data line
    // fills it in. Data before the first event is ignored.
    QList<std::pair<QString, Json>> out;
    for (const QByteArray &block : body.split('\n')) {
        if (block.startsWith("event: "))
            out.append({QString::fromUtf8(block.mid(7)), Json()});
        else if (block.startsWith("data: ") && !out.isEmpty())
            out.last().second = parseJson(block.mid(6)).value_or(Json());
    }
    return out;
}

// Derived fixtures that override SetUp or TearDown must call these, or no server is running or it
// is left running.
class AgentApiFixture : public ::testing::Test {
public:
    void SetUp() override {
        settings.aiAgentApiConsentGiven = true;
        test::FakeAgentApiHost h;
        h.hook.getNotes = [] { return QList<AgentNoteInfo>(); };
        // Reads the member at the time of the call, so a test can change settings between requests
        // without restarting the server.
        h.hook.getSettings = [this] { return settings; };
        h.hook.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hook.hiddenNoteIds = [] { return QSet<QString>(); };
        controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(std::move(h)), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        server.stop();
        server.resetLimitersForTesting();
        // Longer than the ten seconds the clients here are given, so a slow handler is not cut off
        // by the server first.
        server.setHandlerTimeoutForTesting(60'000);
        AgentApiConfig config;
        // Port 0 lets the system choose a free one; the real number is read from the server after
        // the start.
        config.port = 0;
        config.token = kFixtureToken;
        server.start(config);
        ASSERT_TRUE(server.isRunning());
        client = std::make_unique<RawHttp>(server.port());
    }
    void TearDown() override {
        // Stopped first, then cleared, and both before the controller that registered the handlers
        // is destroyed.
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
    }

    std::optional<RawReply> call(const QByteArray &method, const QByteArray &path, const QByteArray &body = {}) {
        RawHttp fresh(AgentApiServer::instance().port());
        return fresh.exchange(apiRequest(method, path, body), 10'000);
    }

    // Declared before the controller and so destroyed after it, as the controller's host reads it.
    AppSettings settings;
    std::unique_ptr<AgentApiController> controller;
    std::unique_ptr<RawHttp> client;
};

} // namespace zd::test

namespace zd::test {

// The object an MCP tool answered: the JSON text of the one content item of a tools/call.
inline Json mcpToolCall(const QString &name, const Json &args) {
    const Json rpc{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                   {"params", Json{{"name", toStd(name)}, {"arguments", args}}}};
    RawHttp fresh(AgentApiServer::instance().port());
    auto reply = fresh.exchange(apiRequest("POST", "/api/v1/mcp", dumpJson(rpc)), 10'000);
    // Failures come back as objects a test can print: "transport" with the HTTP status, or 0
    // without a reply, and "rpc" with the whole answer when it has no content.
    if (!reply || reply->status != 200)
        return Json{{"transport", reply ? reply->status : 0}};
    const Json answer = replyJson(*reply);
    const Json &result = answer["result"];
    if (!result.contains("content") || result["content"].empty())
        return Json{{"rpc", answer}};
    // The tool's JSON is itself a string inside the JSON answer, so it takes a second parse.
    Json out = parseJson(QByteArray::fromStdString(result["content"][0]["text"].get<std::string>())).value_or(Json());
    if (result.value("isError", false))
        out["isError"] = true;
    return out;
}

} // namespace zd::test
