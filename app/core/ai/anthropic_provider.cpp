/*
 * Talks to the Anthropic Messages API: builds JSON bodies, posts them through one HTTP client and
 * turns the answers into results, text streams or errors. Requests go to the same /v1/messages
 * endpoint with the same headers; complete and completeStream share buildBody, while the tool call
 * and the probe assemble their own. A stream is read line by line: a repeated text delta takes a
 * shape-matching shortcut, another event goes to a hand-written scanner, and what the scanner
 * cannot finish goes to a full JSON parse. Bad statuses and unreadable replies become
 * AiProviderException, save in the probe, which reports them as an outcome.
 */
#include "core/ai/anthropic_provider.h"

#include "core/ai/ai_event_scanner.h"
#include "core/ai/ai_provider_support.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"

#include <QtDebug>

namespace zd {

using namespace ai_detail;

namespace {

// What a stream event carries: its type, the usage counts, a text delta and an error.
struct AnthropicEvent {
    JsonText type;
    // The counts stay empty when an event does not carry them, so the stream handler can tell "not
    // sent" from zero and keep an earlier total.
    std::optional<qint64> startInput;  // message.usage.input_tokens
    std::optional<qint64> startOutput; // message.usage.output_tokens
    std::optional<qint64> deltaOutput; // usage.output_tokens
    JsonText text;                     // delta.text
    JsonText errorMessage;             // error.message
};

// From the whole JSON tree: for texts the scanner hands on (too deep) or refuses (logged).
bool readAnthropicTree(QByteArrayView payload, AnthropicEvent &e) {
    Json j;
    try {
        j = parseView(payload);
    } catch (const std::exception &x) {
        qWarning().noquote() << "[AnthropicProvider] skipped a stream event that is no JSON:" << errorMessage(x);
        return false;
    }
    if (!j.is_object())
        return false;
    e.type = JsonText::fromText(textAt(j, "type"));
    // The try above covers only the parse, so each level is checked before it is indexed:
    // operator[] with a key throws on a string, number or array.
    if (j.contains("message") && j["message"].is_object() && j["message"].contains("usage")) {
        const Json &usage = j["message"]["usage"];
        // contains comes first because usage is const, and nlohmann's operator[] on a const object
        // requires that the key exists.
        if (usage.is_object() && usage.contains("input_tokens") && usage["input_tokens"].is_number())
            e.startInput = usage["input_tokens"].get<qint64>();
        if (usage.is_object() && usage.contains("output_tokens") && usage["output_tokens"].is_number())
            e.startOutput = usage["output_tokens"].get<qint64>();
    }
    if (j.contains("usage") && j["usage"].is_object() && j["usage"].contains("output_tokens")
        && j["usage"]["output_tokens"].is_number())
        e.deltaOutput = j["usage"]["output_tokens"].get<qint64>();
    e.text = JsonText::fromText(j.contains("delta") ? textAt(j["delta"], "text") : QString());
    e.errorMessage = JsonText::fromText(j.contains("error") ? textAt(j["error"], "message") : QString());
    return true;
}

// The same by the hand-written scanner, the fast path of every event.
bool readAnthropicEvent(QByteArrayView payload, AnthropicEvent &e) {
    // Set by the call for the root value at depth 0, which has to come before the calls for its
    // members; they are ignored while this is false.
    bool isObject = false;
    const JsonScan result = scanJson(payload, [&](int depth, const JsonFrame *up, QByteArrayView key, qsizetype,
                                                  JsonKind kind, QByteArrayView raw) {
        if (depth == 0) {
            isObject = kind == JsonKind::object;
            return;
        }
        if (!isObject)
            return;
        // A member of the wrong kind yields nullopt or an empty text, so a malformed field reads
        // as absent and does not reject the event.
        auto number = [&]() -> std::optional<qint64> {
            if (kind == JsonKind::number)
                return jsonNumberToInt64(raw);
            return std::nullopt;
        };
        // Kept as found; decoded only where it is used.
        auto text = [&] { return kind == JsonKind::string ? JsonText::fromRaw(raw) : JsonText(); };
        if (depth == 1) {
            if (isLiteral(key, "type"))
                e.type = text();
            return;
        }
        // up[n] is the container open at depth n. For {"message":{"usage":{"input_tokens":25}}}
        // the value 25 arrives at depth 3 with up[1].key "message" and up[2].key "usage". The
        // wanted values sit in nested objects, so anything inside a first-level array is passed
        // over.
        if (up[1].isArray)
            return;
        if (depth == 2) {
            if (isLiteral(up[1].key, "usage") && isLiteral(key, "output_tokens"))
                e.deltaOutput = number();
            else if (isLiteral(up[1].key, "delta") && isLiteral(key, "text"))
                e.text = text();
            else if (isLiteral(up[1].key, "error") && isLiteral(key, "message"))
                e.errorMessage = text();
        } else if (depth == 3 && isLiteral(up[1].key, "message") && !up[2].isArray && isLiteral(up[2].key, "usage")) {
            if (isLiteral(key, "input_tokens"))
                e.startInput = number();
            else if (isLiteral(key, "output_tokens"))
                e.startOutput = number();
        }
    });
    // The scan may have filled some fields before it stopped, so the event is reset and the tree
    // reader starts from an empty one; otherwise a half-read event could mix with the second
    // reading.
    if (result != JsonScan::ok) {
        e = AnthropicEvent();
        return readAnthropicTree(payload, e);
    }
    return isObject;
}
// JSON mode prefills the answer with the opening brace of the one object every JSON-mode
// caller expects; the brace is put back in front of the reply.
constexpr const char *kJsonPrefill = "{";
} // namespace

AnthropicProvider::AnthropicProvider(QString baseUrl, QString apiKey, QString model)
    : m_baseUrl(std::move(baseUrl)), m_apiKey(std::move(apiKey)), m_model(std::move(model)),
      m_client(std::make_shared<AiHttpClient>()) {
    // Registered at construction, before any request made with the key can fail and have its error
    // text logged or thrown.
    AiService::addSecretToMask(m_apiKey);
}

AnthropicProvider::~AnthropicProvider() = default;

void AnthropicProvider::dispose() { m_client->close(); }

// Built anew for each request from the current key. This API takes the key in x-api-key, not in an
// Authorization header, and requires anthropic-version.
QList<QPair<QByteArray, QByteArray>> AnthropicProvider::headers() const {
    return {{"Content-Type", "application/json"}, {"x-api-key", m_apiKey.toUtf8()}, {"anthropic-version", "2023-06-01"}};
}

// A static table, so listing models needs neither a key nor the network.
QList<AiModelInfo> AnthropicProvider::fixedModels() {
    const std::pair<const char *, const char *> models[] = {{"claude-sonnet-4-20250514", "Claude Sonnet 4"},
                                                            {"claude-opus-4-20250514", "Claude Opus 4"},
                                                            {"claude-haiku-4-5-20251001", "Claude Haiku 4.5"},
                                                            {"claude-3-5-sonnet-20241022", "Claude 3.5 Sonnet"},
                                                            {"claude-3-5-haiku-20241022", "Claude 3.5 Haiku"}};
    QList<AiModelInfo> out;
    for (const auto &[id, name] : models)
        out.append(AiModelInfo{QString::fromLatin1(id), QString::fromLatin1(name), std::nullopt, std::nullopt});
    return out;
}

// Order matters in the messages: history first, then the prompt as the last user turn, and in JSON
// mode an assistant turn holding "{" that the model continues. Two history messages plus a prompt
// in JSON mode therefore give four messages.
Json AnthropicProvider::buildBody(const AiRequest &request, bool stream) const {
    Json messages = Json::array();
    if (request.history)
        for (const AiMessage &m : *request.history)
            messages.push_back(Json{{"role", utf8(m.role)}, {"content", utf8(m.content)}});
    messages.push_back(Json{{"role", "user"}, {"content", utf8(request.prompt)}});
    if (request.jsonMode)
        messages.push_back(Json{{"role", "assistant"}, {"content", kJsonPrefill}});
    Json body = Json::object();
    body["model"] = utf8(request.model.value_or(m_model));
    body["messages"] = messages;
    body["stream"] = stream;
    // The Messages API takes the system prompt as a top-level field, not as a message with its own
    // role.
    if (!request.systemPrompt.isEmpty())
        body["system"] = utf8(request.systemPrompt);
    // The API demands max_tokens on each request, so there has to be a default; temperature is
    // optional and left out when unset, which leaves the choice to the server.
    body["max_tokens"] = request.maxTokens.value_or(2048);
    if (request.temperature)
        body["temperature"] = *request.temperature;
    return body;
}

// The request is taken by value because it is read again after the co_await, when a caller's own
// object might be gone.
QCoro::Task<AiResult> AnthropicProvider::complete(AiRequest request) {
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/v1/messages"));
    http.headers = headers();
    http.body = QByteArray::fromStdString(buildBody(request, false).dump());
    http.timeoutMs = m_timeouts.requestMs;
    AiHttpResponse response = co_await m_client->fetch(http);
    // Transport trouble is raised first: the status means something only once an answer has
    // arrived.
    raiseForTransport(response, QStringLiteral("Request timed out"));
    if (response.status != 200)
        throw AiProviderException(
            OpenAiCompatibleProvider::sanitizeResponseError(response.status, response.body, response.contentType), response.status);
    // Whatever goes wrong while reading a 200 reply is turned into a provider exception without a
    // status, so callers deal with one type.
    try {
        const Json j = parseJson(response.body, response.contentType);
        QString text;
        if (j.contains("content") && j["content"].is_array() && !j["content"].empty())
            text = textAt(j["content"][0], "text");
        // The model continues after the prefilled brace and does not repeat it: a reply of "a":1}
        // becomes {"a":1} here.
        if (request.jsonMode)
            text.prepend(QLatin1String(kJsonPrefill));
        AiResult result;
        result.content = OpenAiCompatibleProvider::stripThinkingTags(text);
        result.model = textAt(j, "model");
        if (result.model.isEmpty())
            result.model = request.model.value_or(QString());
        // An empty object stands in for absent usage, so both counts go through the same lookup.
        const Json usage = j.contains("usage") ? j["usage"] : Json::object();
        result.inputTokens = int(intAt(usage, "input_tokens"));
        result.outputTokens = int(intAt(usage, "output_tokens"));
        co_return result;
    } catch (const std::exception &e) {
        throw AiProviderException(AiService::sanitizeError(errorMessage(e)));
    }
}

// Sends the same body as complete but with stream set to true, and describes to the line reader
// how to treat a bad status and each line. The callbacks run after this function has returned, so
// they capture by value.
std::shared_ptr<AiTextStream> AnthropicProvider::completeStream(AiRequest request, AiUsageCallback onUsage) {
    LineStreamSpec spec;
    spec.request.url = QUrl(m_baseUrl + QStringLiteral("/v1/messages"));
    spec.request.headers = headers();
    spec.request.body = QByteArray::fromStdString(buildBody(request, true).dump());
    spec.request.timeoutMs = m_timeouts.requestMs;
    spec.timeoutMessage = QStringLiteral("Connection timed out");
    // The error is handed back as an exception_ptr, not thrown, so the line stream decides where
    // it surfaces.
    spec.onStatus = [](int status, const QString &body) {
        return std::make_exception_ptr(
            AiProviderException(AiService::sanitizeError(QStringLiteral("Status %1: %2").arg(status).arg(body)), status));
    };
    struct State {
        ThinkTagFilter filter;
        int in = 0;
        int out = 0;
        // The last text delta, to read the next ones of its shape at once.
        RepeatedEventShape delta;
    };
    // On the heap and shared with the closure, because the think-tag filter, the counts and the
    // remembered shape must last from one line to the next.
    auto state = std::make_shared<State>();
    spec.onLine = [state, onUsage](QByteArrayView line, StreamOutput &out) {
        // Server-sent events also contain "event:" lines and blank lines; they can be skipped
        // because the data payload repeats its type. The 6 below is the length of "data: ".
        if (!line.startsWith("data: "))
            return LineStep::next;
        const QByteArrayView payload = trimmedView(line.sliced(6));
        if (payload.isEmpty())
            return LineStep::next;
        // Most of a reply is deltas that differ only in their text, so this is tried before any
        // parsing. A match is treated as a text delta without looking at its type, which is why
        // only such events may be remembered below.
        if (QByteArrayView text; state->delta.match(payload, text)) {
            if (!text.isEmpty())
                showText(JsonText::fromRaw(text), state->filter, out);
            return LineStep::next;
        }
        AnthropicEvent e;
        if (!readAnthropicEvent(payload, e))
            return LineStep::next;
        if (e.type.is(QLatin1String("content_block_delta"))) {
            // Only a text still held as raw bytes of this payload can mark where the text sits in
            // it; one already decoded by the tree reader gives no such position.
            if (!e.text.decoded && !e.text.raw.isNull())
                state->delta.remember(payload, e.text.raw);
            if (!e.text.isEmpty())
                showText(e.text, state->filter, out);
        } else if (e.type.is(QLatin1String("message_start"))) {
            state->in = int(e.startInput.value_or(0));
            state->out = int(e.startOutput.value_or(state->out));
        } else if (e.type.is(QLatin1String("message_delta"))) {
            // Output counts in this API are running totals, so they replace and are not added: 1
            // at the start and 15 here give 15, not 16. An event without a count keeps the last
            // one.
            state->out = int(e.deltaOutput.value_or(state->out));
        } else if (e.type.is(QLatin1String("message_stop"))) {
            // Usage is reported here alone, once the totals are final; a stream that ends in an
            // error reports none, nor does one whose counts are both zero.
            if ((state->in > 0 || state->out > 0) && onUsage)
                onUsage(state->in, state->out);
            return LineStep::done;
        } else if (e.type.is(QLatin1String("error"))) {
            // The server gave up in the middle of the answer: what came so far is cut.
            QString message = e.errorMessage.toString();
            if (message.isEmpty())
                message = QStringLiteral("Unknown error");
            throw AiProviderException(AiService::sanitizeError(QStringLiteral("Stream error: ") + message));
        }
        return LineStep::next;
    };
    return openLineStream(m_client, std::move(spec));
}

// Runs one step of a tool conversation and returns the server's reply as JSON, so the caller can
// read the tool_use blocks, run the tools and call again with the results appended.
QCoro::Task<Json> AnthropicProvider::completeWithTools(Json messages, QString systemPrompt, Json tools) {
    Json converted = Json::array();
    if (messages.is_array())
        for (const Json &m : messages) {
            QString role = textAt(m, "role");
            if (role.isEmpty())
                role = QStringLiteral("user");
            // System messages are dropped from the list, as the system prompt travels in its own
            // field of the body.
            if (role == QLatin1String("system"))
                continue;
            // A tool answer has no role of its own here:
            // {"role":"tool","tool_call_id":"t1","content":"42"} becomes a user message with one
            // tool_result block whose tool_use_id is "t1". An absent content turns into an empty
            // string, not null.
            if (role == QLatin1String("tool")) {
                Json content = m.contains("content") ? m["content"] : Json("");
                converted.push_back(Json{{"role", "user"},
                                         {"content", Json::array({Json{{"type", "tool_result"},
                                                                       {"tool_use_id", utf8(textAt(m, "tool_call_id"))},
                                                                       {"content", content}}})}});
                continue;
            }
            converted.push_back(m);
        }
    Json body = Json::object();
    body["model"] = m_model.isEmpty() ? std::string("claude-sonnet-4-20250514") : utf8(m_model);
    body["max_tokens"] = 4096;
    body["messages"] = converted;
    if (!systemPrompt.isEmpty())
        body["system"] = utf8(systemPrompt);
    // Left out when there are none, so the request is then a plain completion.
    if (tools.is_array() && !tools.empty())
        body["tools"] = tools;
    qDebug().noquote() << "[Anthropic] completeWithTools:" << (tools.is_array() ? tools.size() : 0) << "tools";
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/v1/messages"));
    http.headers = headers();
    http.body = QByteArray::fromStdString(body.dump());
    http.timeoutMs = m_timeouts.requestMs;
    AiHttpResponse response = co_await m_client->fetch(http);
    raiseForTransport(response, QStringLiteral("Claude tool call timed out"));
    if (response.status != 200)
        throw AiProviderException(
            OpenAiCompatibleProvider::sanitizeResponseError(response.status, response.body, response.contentType), response.status);
    Json j;
    try {
        j = parseJson(response.body, response.contentType);
    } catch (const std::exception &e) {
        throw AiProviderException(AiService::sanitizeError(errorMessage(e)));
    }
    // Only text blocks are rewritten, in place; tool_use blocks keep their ids and arguments
    // untouched, since the next call must refer to them.
    if (j.is_object() && j.contains("content") && j["content"].is_array())
        for (Json &block : j["content"])
            if (block.is_object() && textAt(block, "type") == QLatin1String("text"))
                block["text"] = utf8(OpenAiCompatibleProvider::stripThinkingTags(textAt(block, "text")));
    co_return j;
}

// Agrees with supportsEmbedding, which returns false: nullopt tells the caller there is no
// embedding, without raising an error.
QCoro::Task<std::optional<AiEmbedResult>> AnthropicProvider::embed(AiEmbedRequest) { co_return std::nullopt; }

QCoro::Task<QList<AiModelInfo>> AnthropicProvider::listModels() { co_return fixedModels(); }

// Sends the smallest useful request, one output token at most, with a fixed model, so the outcome
// does not depend on the configured one. It waits listMs, not requestMs.
QCoro::Task<AiProbeOutcome> AnthropicProvider::probeConnection() {
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/v1/messages"));
    http.headers = headers();
    http.body = R"({"model":"claude-haiku-4-5-20251001","max_tokens":1,"messages":[{"role":"user","content":"hi"}]})";
    http.timeoutMs = m_timeouts.listMs;
    try {
        AiHttpResponse response = co_await m_client->fetch(http);
        raiseForTransport(response, QStringLiteral("Probe timed out"));
        // A 400 counts as connected: the server was reached and objected to the request's form,
        // whereas a rejected key is a 401. Any other status is returned with the failure.
        if (response.status == 200 || response.status == 400)
            co_return AiProbeOutcome{true, AiProbeFailure::none, std::nullopt};
        co_return AiProbeOutcome{false, AiProbeFailure::httpError, response.status};
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AnthropicProvider] testConnection failed:" << AiService::sanitizeError(errorMessage(e));
    }
    // Reached only after an exception: no usable HTTP answer came back.
    co_return AiProbeOutcome{false, AiProbeFailure::unreachable, std::nullopt};
}

} // namespace zd
