// The AI chat route: one completion on the provider the user configured, passed through as
// the client sent it (no notes, no context, no prompt text of ours), streamed as
// server-sent events or answered in one object; and the same without streaming for the
// MCP "ai_chat" tool. Provider error texts reach the client with keys and tokens masked.
#include "services/agent_api/agent_api_controller.h"

#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/ai_types.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace zd {

namespace {

// The request's members after their type checks. An empty optional means that the client sent
// nothing or null, and requestOf() hands it on in that state. Streaming is the default, so a
// client that wants a single answer has to send false.
struct ChatFields {
    QString systemPrompt;
    QString userPrompt;
    std::optional<QList<AiMessage>> history;
    std::optional<QString> model;
    std::optional<double> temperature;
    std::optional<int> maxTokens;
    bool stream = true;
};

// An explicit null counts as absent. contains() must run first, because operator[] on a const Json
// requires the key to exist; it is also false for a body that is not an object, whose members
// therefore all read as absent.
bool chatHas(const Json &body, const char *key) { return body.contains(key) && !body[key].is_null(); }

FormatError chatTypeError(const char *key, const char *kind) {
    return FormatError(QStringLiteral("\"") + QString::fromLatin1(key) + QStringLiteral("\" must be ") +
                       QString::fromLatin1(kind));
}

// Absent and null both give an empty text, which the route later answers with 400 for the user
// prompt; a value of another type throws instead.
QString chatText(const Json &body, const char *key) {
    if (!chatHas(body, key))
        return {};
    if (!body[key].is_string())
        throw chatTypeError(key, "a string");
    return fromStd(body[key].get<std::string>());
}

// No history and an empty array stay distinct: the first gives none, the second a list without
// messages. One malformed entry rejects the whole history, so the model is not sent a conversation
// with gaps.
std::optional<QList<AiMessage>> historyOf(const Json &body) {
    if (!chatHas(body, "history"))
        return std::nullopt;
    const Json &h = body["history"];
    if (!h.is_array())
        throw chatTypeError("history", "an array of messages");
    QList<AiMessage> out;
    for (const Json &m : h) {
        if (!m.is_object() || !m.contains("role") || !m.contains("content"))
            throw FormatError(QStringLiteral("Each \"history\" entry needs \"role\" and \"content\""));
        out.append(AiMessage::fromJson(m));
    }
    return out;
}

// The conversation members, read for the route (`all`) or for the tool (prompts and history only).
ChatFields chatFields(const Json &body, bool all) {
    ChatFields f;
    f.systemPrompt = chatText(body, "systemPrompt");
    f.userPrompt = chatText(body, "userPrompt");
    f.history = historyOf(body);
    // The tool stops here: a model, temperature or token limit among its arguments is ignored,
    // whatever its type.
    if (!all)
        return f;
    if (chatHas(body, "model")) {
        if (!body["model"].is_string())
            throw chatTypeError("model", "a string");
        f.model = fromStd(body["model"].get<std::string>());
    }
    if (chatHas(body, "temperature")) {
        if (!body["temperature"].is_number())
            throw chatTypeError("temperature", "a number");
        f.temperature = body["temperature"].get<double>();
    }
    if (chatHas(body, "maxTokens")) {
        if (!body["maxTokens"].is_number())
            throw chatTypeError("maxTokens", "a number");
        // Fractions are cut toward zero before the range test, so 12.9 becomes 12. The test has to
        // precede the cast, since converting a double outside the range of int is undefined;
        // 3000000000 is refused here.
        const double d = std::trunc(body["maxTokens"].get<double>());
        if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            throw FormatError(QStringLiteral("\"maxTokens\" is out of range"));
        f.maxTokens = int(d);
    }
    if (chatHas(body, "stream")) {
        if (!body["stream"].is_boolean())
            throw chatTypeError("stream", "a boolean");
        f.stream = body["stream"].get<bool>();
    }
    return f;
}

// Shared by the route and the tool. The last two settings are fixed here and cannot be changed by
// the client.
AiRequest requestOf(const ChatFields &f) {
    AiRequest r;
    r.systemPrompt = f.systemPrompt;
    r.prompt = f.userPrompt;
    r.history = f.history;
    r.model = f.model;
    r.temperature = f.temperature;
    r.maxTokens = f.maxTokens;
    r.jsonMode = false;
    r.disableThinking = true;
    return r;
}

Json answerOf(const AiResult &result) {
    Json out;
    out["content"] = toStd(result.content);
    out["model"] = toStd(result.model);
    out["usage"] = Json{{"inputTokens", result.inputTokens}, {"outputTokens", result.outputTokens}};
    return out;
}

// A provider's status when it is an error status; 500 otherwise.
int providerStatus(const AiProviderException &e) {
    // A 429 stays 429, while a missing status or one such as 302 becomes 500, so a failure cannot
    // be answered with a success code.
    const int s = e.statusCode.value_or(500);
    return (s >= 400 && s <= 599) ? s : 500;
}

QString providerMessage(const AiProviderException &e) { return AiService::sanitizeError(e.message()); }

// Errors that do not come from the provider pass through both cleaners, the AI service's first and
// then the server's.
QString otherMessage(const std::exception &e) {
    return AgentApiServer::sanitizeErrorMessage(AiService::sanitizeError(errorMessage(e)));
}

// The blank line ends the event, and the data has to stay on one line: a raw line break inside it
// would begin a new field.
QByteArray sseEvent(const char *name, const Json &data) {
    return QByteArray("event: ") + name + "\ndata: " + dumpJson(data) + "\n\n";
}

Json notConfigured() {
    return Json{{"error", "AI provider is not configured"}, {"hint", "Configure an AI provider in Settings → AI"}};
}

} // namespace

// The order of the checks decides the answer: 403 from the gates or the permission, then 503
// without a provider, and only then is the body read. In the streaming case the status is fixed
// once begin(200) has run, so later failures travel as an "error" event.
QCoro::Task<void> AgentApiController::handleAiChat(AgentApiRequestPtr request, AgentApiParams) {
    const std::shared_ptr<HttpServerResponse> response = request->response;
    if (auto refused = checkSecurityGates()) {
        AgentApiServer::respond(response, 403, *refused);
        co_return;
    }
    if (auto refused = checkReadPermission()) {
        AgentApiServer::respond(response, 403, *refused);
        co_return;
    }
    AiService &ai = AiService::instance();
    if (!ai.provider()) {
        AgentApiServer::respond(response, 503, notConfigured());
        co_return;
    }
    // A body that does not read, or a member of the wrong type, ends in the server's 500.
    const Json body = readBody(*request);
    const ChatFields fields = chatFields(body, true);
    if (fields.userPrompt.isEmpty()) {
        AgentApiServer::respond(response, 400, Json{{"error", "userPrompt is required"}});
        co_return;
    }
    const AiRequest aiRequest = requestOf(fields);

    if (!fields.stream) {
        std::optional<Json> failure;
        int failureStatus = 500;
        // Only AiProviderException is turned into an answer here; any other exception leaves the
        // coroutine. The handler just records the failure, and the response goes out after it.
        try {
            AiResult result = co_await ai.complete(aiRequest);
            logAudit(QStringLiteral("POST"), QStringLiteral("/ai/chat"), 200, std::nullopt, QStringLiteral("ai_chat"));
            AgentApiServer::respond(response, 200, answerOf(result));
            co_return;
        } catch (const AiProviderException &e) {
            failureStatus = providerStatus(e);
            failure = Json{{"error", toStd(providerMessage(e))}};
            qWarning().noquote() << "[AgentAPI] ai chat failed: " + providerMessage(e);
        }
        AgentApiServer::respond(response, failureStatus, *failure);
        co_return;
    }

    response->begin(200, {{"Content-Type", "text/event-stream"},
                          {"Cache-Control", "no-cache"},
                          {"Connection", "keep-alive"}});
    // Held by shared pointer because the callbacks keep a copy and may outlive this coroutine's
    // frame.
    struct StreamState {
        bool finished = false;
        std::exception_ptr error;
    };
    auto state = std::make_shared<StreamState>();
    // Turns the end of the stream, reported by callback, into a signal the coroutine can await.
    // The timer lives in the coroutine's frame, so callbacks reach it through a QPointer, which
    // becomes null once the timer is destroyed.
    QTimer wake; // fires once the stream has ended
    wake.setSingleShot(true);
    QPointer<QTimer> wakeRef(&wake);
    const auto finish = [state, wakeRef](std::exception_ptr error) {
        // The first call decides the outcome. After a disconnect, an end reported by the cancelled
        // stream changes nothing.
        if (state->finished)
            return;
        state->finished = true;
        state->error = error;
        // A zero timeout resumes the coroutine from the event loop rather than from inside the
        // callback that called finish.
        if (wakeRef)
            wakeRef->start(0);
    };
    std::shared_ptr<AiTextStream> stream = ai.completeStream(aiRequest);
    // Weak, since the stream's listener holds the response: a strong pointer in the response's own
    // callback could close a cycle that keeps both alive.
    std::weak_ptr<AiTextStream> weakStream = stream;
    bool clientGone = false;
    // Points at a local of this coroutine, so the callback tests wakeRef before it writes through
    // the pointer.
    bool *gone = &clientGone;
    response->onDisconnected([weakStream, finish, gone, wakeRef] {
        // The client went away: stop the provider rather than let it run for nobody.
        if (!wakeRef)
            return;
        *gone = true;
        if (auto s = weakStream.lock())
            s->cancel();
        finish(nullptr);
    });
    stream->listen([response](const QString &piece) { response->write(sseEvent("token", Json{{"content", toStd(piece)}})); },
                   finish);
    // The stream may already have ended inside listen(), in which case there is nothing to wait
    // for.
    if (!state->finished)
        co_await qCoro(&wake, &QTimer::timeout);
    // The callback refers to locals of this frame, so it is removed before they go.
    response->onDisconnected({});
    // Has to come before the error test: a disconnect finishes with a null error, which would
    // otherwise pass for success and be written to the audit log.
    if (clientGone) {
        qInfo().noquote() << "[AgentAPI] ai chat stream: client went away, request cancelled";
        co_return;
    }
    if (!state->error) {
        response->write(sseEvent("done", Json{{"finished", true}}));
        logAudit(QStringLiteral("POST"), QStringLiteral("/ai/chat"), 200, std::nullopt, QStringLiteral("ai_chat_stream"));
    } else {
        QString message;
        try {
            // An exception_ptr can only be examined by throwing it again; the provider's type is
            // tried before the general one because the first matching handler wins.
            std::rethrow_exception(state->error);
        } catch (const AiProviderException &e) {
            message = providerMessage(e);
        } catch (const std::exception &e) {
            message = otherMessage(e);
        } catch (...) {
            message = QStringLiteral("Unknown error");
        }
        qWarning().noquote() << "[AgentAPI] ai chat stream failed: " + message;
        response->write(sseEvent("error", Json{{"error", toStd(message)}}));
    }
    response->end();
}

// A missing provider and a provider failure come back as an object with "error" and "status"
// rather than as exceptions. An argument of the wrong type still throws from chatFields().
QCoro::Task<Json> AgentApiController::mcpAiChat(Json args) {
    AiService &ai = AiService::instance();
    if (!ai.provider())
        co_return Json{{"error", "AI provider is not configured"}, {"status", 503}};
    // Arguments that are not an object are replaced by an empty one, so the prompts read as empty
    // and the history as absent.
    const Json body = args.is_object() ? args : Json::object();
    const ChatFields fields = chatFields(body, false);
    const AiRequest request = requestOf(fields);
    std::optional<Json> failure;
    try {
        AiResult result = co_await ai.complete(request);
        co_return answerOf(result);
    } catch (const AiProviderException &e) {
        qWarning().noquote() << "[AgentAPI] ai_chat tool failed: " + providerMessage(e);
        failure = Json{{"error", toStd(providerMessage(e))}, {"status", e.statusCode.value_or(500)}};
    }
    co_return std::move(*failure);
}

} // namespace zd
