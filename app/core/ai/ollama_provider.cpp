/*
 * Talks to an Ollama server over HTTP: each call builds a JSON body, sends it through the shared
 * client, and turns the reply into the program's own types. Non-streamed calls wait for one
 * response, raise transport failures, check the status, then parse. Streamed chat instead takes
 * one JSON object per line, first by the shape of an earlier line, then by a scanner, then by a
 * full parse. Chat, tool and embedding failures surface as AiProviderException, while the model
 * list and the probe report failure in their return value.
 */
#include "core/ai/ollama_provider.h"

#include "core/ai/ai_event_scanner.h"
#include "core/ai/ai_provider_support.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"

#include <QDateTime>
#include <QtDebug>

namespace zd {

using namespace ai_detail;

namespace {

// What a streamed line carries.
struct OllamaLine {
    // An error and a message are tracked apart because an error ends the stream only when no
    // message came on the same line.
    bool hasError = false;
    bool hasMessage = false;
    JsonText errorMessage; // "error" as text, or its "message"
    bool done = false;
    bool hasCounts = false; // "eval_count" or "prompt_eval_count" present
    qint64 promptEvalCount = 0;
    qint64 evalCount = 0;
    JsonText content; // message.content
};

// From the whole JSON tree: for lines the scanner hands on. A "done" that is no boolean
// raises, as reading it as one does.
bool readOllamaTree(QByteArrayView line, OllamaLine &e) {
    Json j;
    try {
        j = parseView(line);
    } catch (const std::exception &x) {
        // A broken line costs only itself: false tells the caller to go on with the next line.
        qWarning().noquote() << "[OllamaProvider] skipped a stream line that is no JSON:" << errorMessage(x);
        return false;
    }
    if (!j.is_object())
        return false;
    e.hasError = j.contains("error");
    e.hasMessage = j.contains("message");
    // Both forms are read: {"error":"x"} and {"error":{"message":"x"}} each give x.
    if (e.hasError)
        e.errorMessage = JsonText::fromText(j["error"].is_string() ? qs(j["error"]) : textAt(j["error"], "message"));
    // A pure error line stops here, so an odd "done" beside it cannot raise and hide the server's
    // message.
    if (e.hasError && !e.hasMessage)
        return true;
    e.done = j.value("done", false) == true;
    e.hasCounts = j.contains("eval_count") || j.contains("prompt_eval_count");
    e.promptEvalCount = intAt(j, "prompt_eval_count");
    e.evalCount = intAt(j, "eval_count");
    e.content = JsonText::fromText(j.contains("message") ? textAt(j["message"], "content") : QString());
    return true;
}

// The same by the hand-written scanner, the fast path of every line.
bool readOllamaLine(QByteArrayView line, OllamaLine &e) {
    bool isObject = false;
    bool oddDone = false;
    const JsonScan result = scanJson(line, [&](int depth, const JsonFrame *up, QByteArrayView key, qsizetype,
                                               JsonKind kind, QByteArrayView raw) {
        // The root must be reported before its members, since all of them are ignored until
        // isObject is set. For an array or a bare value it stays false and the line is skipped.
        if (depth == 0) {
            isObject = kind == JsonKind::object;
            return;
        }
        if (!isObject)
            return;
        // Kept as found; decoded only where it is used.
        auto text = [&] { return kind == JsonKind::string ? JsonText::fromRaw(raw) : JsonText(); };
        // A count of another type reads as 0, yet hasCounts is still set by the key alone.
        auto number = [&] { return kind == JsonKind::number ? jsonNumberToInt64(raw) : 0; };
        if (depth == 1) {
            if (isLiteral(key, "error")) {
                e.hasError = true;
                // An "error" that is an object gives empty text here; its "message" is picked up
                // at depth 2.
                e.errorMessage = text();
            } else if (isLiteral(key, "message")) {
                e.hasMessage = true;
            } else if (isLiteral(key, "done")) {
                // Only true and false are settled here. Any other kind sends the whole line to the
                // tree reader.
                if (kind == JsonKind::boolean)
                    e.done = isLiteral(raw, "true");
                else
                    oddDone = true;
            } else if (isLiteral(key, "eval_count")) {
                e.hasCounts = true;
                e.evalCount = number();
            } else if (isLiteral(key, "prompt_eval_count")) {
                e.hasCounts = true;
                e.promptEvalCount = number();
            }
            return;
        }
        // The parent's key tells the two nested texts apart: in {"message":{"content":"Hi"}} the
        // value Hi arrives at depth 2 with "message" as up[1].key. Elements of an array are passed
        // over.
        if (depth == 2 && !up[1].isArray) {
            if (isLiteral(up[1].key, "message") && isLiteral(key, "content"))
                e.content = text();
            else if (isLiteral(up[1].key, "error") && isLiteral(key, "message"))
                e.errorMessage = text();
        }
    });
    if (result != JsonScan::ok || oddDone) {
        // The scan may have filled some fields before it gave up, so the tree reader has to start
        // from defaults.
        e = OllamaLine();
        return readOllamaTree(line, e);
    }
    return isObject;
}
const QList<QPair<QByteArray, QByteArray>> kPostHeaders{{"Content-Type", "application/json"}};

// Gives tool arguments as an object, whichever way they were stored. OpenAI-style history holds
// them as JSON text, so the string "{\"a\":1}" becomes {"a":1}. Text that is no JSON, a parsed
// value such as [1], or a missing field becomes {}, so a bad call in the history does not stop the
// request.
Json argumentsObject(const Json &fn) {
    if (!fn.is_object() || !fn.contains("arguments"))
        return Json::object();
    const Json &a = fn["arguments"];
    if (a.is_object())
        return a;
    if (a.is_string()) {
        try {
            Json parsed = Json::parse(a.get<std::string>());
            if (parsed.is_object())
                return parsed;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[OllamaProvider] tool arguments are no JSON, sent as {}:" << errorMessage(e);
        }
    }
    return Json::object();
}
} // namespace

OllamaProvider::OllamaProvider(QString baseUrl, QString model)
    : m_baseUrl(std::move(baseUrl)), m_model(std::move(model)), m_client(std::make_shared<AiHttpClient>()) {}

OllamaProvider::~OllamaProvider() = default;

void OllamaProvider::dispose() { m_client->close(); }

// Builds the body for both chat calls; only `stream` differs between them. The messages go in the
// order system, history, new prompt, so the prompt is the last thing the model reads. Optional
// settings are left out when unset, which leaves the choice to the server.
Json OllamaProvider::buildChatBody(const AiRequest &request, bool stream) const {
    Json messages = Json::array();
    if (!request.systemPrompt.isEmpty())
        messages.push_back(Json{{"role", "system"}, {"content", utf8(request.systemPrompt)}});
    if (request.history)
        for (const AiMessage &m : *request.history)
            messages.push_back(Json{{"role", utf8(m.role)}, {"content", utf8(m.content)}});
    Json user{{"role", "user"}, {"content", utf8(request.prompt)}};
    if (request.images && !request.images->isEmpty()) {
        Json images = Json::array();
        for (const QString &image : *request.images) {
            // Cuts the prefix of a data URL, as the server expects bare base64. In
            // "data:image/png;base64,AAAA" the comma is at 21, so "AAAA" from 22 on is sent.
            // Base64 itself has no comma, so an image without a prefix goes through whole.
            const qsizetype comma = image.indexOf(QLatin1Char(','));
            images.push_back(utf8(comma < 0 ? image : image.mid(comma + 1)));
        }
        user["images"] = images;
    }
    messages.push_back(user);
    Json body = Json::object();
    // A model named in the request wins over the one given to the constructor.
    body["model"] = utf8(request.model.value_or(m_model));
    body["messages"] = messages;
    body["stream"] = stream;
    if (request.jsonMode)
        body["format"] = "json";
    // Gathered first and attached only if something was set, so no empty "options" is sent.
    Json options = Json::object();
    if (request.temperature)
        options["temperature"] = *request.temperature;
    if (request.maxTokens)
        options["num_predict"] = *request.maxTokens;
    if (!options.empty())
        body["options"] = options;
    if (request.disableThinking)
        body["think"] = false;
    return body;
}

// Sends one chat request and waits for the whole answer. The request is taken by value because the
// coroutine still reads it after the wait, when a caller's object might be gone.
QCoro::Task<AiResult> OllamaProvider::complete(AiRequest request) {
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/api/chat"));
    http.headers = kPostHeaders;
    http.body = QByteArray::fromStdString(buildChatBody(request, false).dump());
    http.timeoutMs = m_timeouts.requestMs;
    AiHttpResponse response = co_await m_client->fetch(http);
    // Runs before the status check, so that a timeout is reported in its own words and not as an
    // odd status.
    raiseForTransport(response, QStringLiteral("Ollama request timed out"));
    if (response.status != 200)
        throw AiProviderException(QStringLiteral("Ollama returned %1").arg(response.status), response.status);
    // The status error above is thrown outside this block and so keeps its code. Failures while
    // reading the body are rethrown here with sanitized text and no status.
    try {
        const Json j = parseJson(response.body, response.contentType);
        AiResult result;
        // A reply without a message is no error; it gives empty content.
        result.content = OpenAiCompatibleProvider::stripThinkingTags(j.contains("message") ? textAt(j["message"], "content") : QString());
        result.model = textAt(j, "model");
        if (result.model.isEmpty())
            result.model = request.model.value_or(QString());
        result.inputTokens = int(intAt(j, "prompt_eval_count"));
        result.outputTokens = int(intAt(j, "eval_count"));
        // The server counts in nanoseconds: 2500000 / 1000 gives 2500 microseconds.
        result.latency = std::chrono::microseconds(intAt(j, "total_duration") / 1000);
        co_return result;
    } catch (const std::exception &e) {
        throw AiProviderException(AiService::sanitizeError(errorMessage(e)));
    }
}

// Prepares the request and a handler for each line, then hands both to openLineStream, which
// returns the stream. Text goes to the stream's output, token counts to onUsage if one was given,
// and an error line ends the answer by throwing.
std::shared_ptr<AiTextStream> OllamaProvider::completeStream(AiRequest request, AiUsageCallback onUsage) {
    LineStreamSpec spec;
    spec.request.url = QUrl(m_baseUrl + QStringLiteral("/api/chat"));
    spec.request.headers = kPostHeaders;
    spec.request.body = QByteArray::fromStdString(buildChatBody(request, true).dump());
    spec.request.timeoutMs = m_timeouts.requestMs;
    spec.timeoutMessage = QStringLiteral("Ollama connection timed out");
    // The error body is not asked for, so the message below carries only the status.
    spec.readErrorBody = false;
    spec.onStatus = [](int status, const QString &) {
        return std::make_exception_ptr(AiProviderException(QStringLiteral("Ollama returned %1").arg(status), status));
    };
    // Lives as long as the line handler, which shares it by pointer. The filter has to persist
    // from line to line because a thinking tag can open in one line and close in a later one.
    struct State {
        ThinkTagFilter filter;
        // The last line with text and its counts, to read the next ones of its shape at once.
        RepeatedEventShape shape;
        std::optional<std::pair<int, int>> shapedUsage;
    };
    auto state = std::make_shared<State>();
    spec.onLine = [state, onUsage](QByteArrayView line, StreamOutput &out) {
        const QByteArrayView trimmed = trimmedView(line);
        if (trimmed.isEmpty())
            return LineStep::next;
        // The shortcut for a line shaped like the remembered one: `text` receives the still
        // encoded content and no JSON is read. It has to do what the full path below does, counts
        // first and text second.
        if (QByteArrayView text; state->shape.match(trimmed, text)) {
            if (state->shapedUsage && onUsage)
                onUsage(state->shapedUsage->first, state->shapedUsage->second);
            if (!text.isEmpty())
                showText(JsonText::fromRaw(text), state->filter, out);
            return LineStep::next;
        }
        OllamaLine e;
        if (!readOllamaLine(trimmed, e))
            return LineStep::next;
        // A line with text and no error is remembered: the next ones like it show their
        // text and counts the same way.
        if (!e.hasError && !e.content.decoded && !e.content.raw.isNull()) {
            state->shape.remember(trimmed, e.content.raw);
            // The counts belong to the remembered shape and must change with it; otherwise a later
            // match would report those of an earlier line.
            state->shapedUsage.reset();
            if (e.done && e.hasCounts)
                state->shapedUsage.emplace(int(e.promptEvalCount), int(e.evalCount));
        }
        // Thrown from the handler, so text already shown stays shown. An error beside a message is
        // not raised, and the line is treated as an ordinary one.
        if (e.hasError && !e.hasMessage) {
            // An error line in the middle of an answer: the answer is cut.
            QString message = e.errorMessage.toString();
            if (message.isEmpty())
                message = QStringLiteral("Unknown error");
            throw AiProviderException(AiService::sanitizeError(QStringLiteral("Stream error: ") + message));
        }
        // Counts are reported only from a line that is done and has them, and before the text of
        // that line is shown.
        if (e.done && e.hasCounts && onUsage)
            onUsage(int(e.promptEvalCount), int(e.evalCount));
        if (!e.content.isEmpty())
            showText(e.content, state->filter, out);
        return LineStep::next;
    };
    return openLineStream(m_client, std::move(spec));
}

// Wraps the reply as choices[0].message, so callers can read it like an OpenAI answer. A reply
// without a message object gives empty content, and "tool_calls" is present only if there was at
// least one call.
Json OllamaProvider::toOpenAiShape(const Json &reply, qint64 nowMs) {
    const Json message = reply.is_object() && reply.contains("message") && reply["message"].is_object() ? reply["message"]
                                                                                                       : Json::object();
    Json out{{"content", utf8(OpenAiCompatibleProvider::stripThinkingTags(textAt(message, "content")))}};
    if (message.contains("tool_calls") && message["tool_calls"].is_array() && !message["tool_calls"].empty()) {
        Json calls = Json::array();
        int index = 0;
        for (const Json &call : message["tool_calls"]) {
            const Json fn = call.is_object() && call.contains("function") ? call["function"] : Json::object();
            const QString name = textAt(fn, "name");
            // OpenAI's shape wants the arguments as JSON text, so an object is dumped, a string is
            // passed on unchanged, and a missing field becomes "{}".
            std::string arguments = "{}";
            if (fn.is_object() && fn.contains("arguments"))
                arguments = fn["arguments"].is_string() ? fn["arguments"].get<std::string>() : fn["arguments"].dump();
            // With time 5, two calls of "sum" get call_5_0_sum and call_5_1_sum. The name is
            // filled in last, so a "%1" inside it is not taken for a placeholder.
            const QString id = QStringLiteral("call_%1_%2_%3").arg(nowMs).arg(index++).arg(name);
            calls.push_back(Json{{"id", utf8(id)}, {"type", "function"}, {"function", Json{{"name", utf8(name)}, {"arguments", arguments}}}});
        }
        out["tool_calls"] = calls;
    }
    return Json{{"choices", Json::array({Json{{"message", out}}})}};
}

// Converts an OpenAI-style conversation to the server's form, sends it with the tools, and
// converts the reply back through toOpenAiShape. One call is one step: running the tools and
// sending their results in a further call is left to the caller.
QCoro::Task<Json> OllamaProvider::completeWithTools(Json messages, QString systemPrompt, Json tools) {
    Json converted = Json::array();
    if (!systemPrompt.isEmpty())
        converted.push_back(Json{{"role", "system"}, {"content", utf8(systemPrompt)}});
    if (messages.is_array())
        for (const Json &m : messages) {
            QString role = textAt(m, "role");
            if (role.isEmpty())
                role = QStringLiteral("user");
            // Null or missing content, usual for an assistant message that only calls tools,
            // becomes an empty string. Content that is not a string is sent as its JSON text.
            std::string content;
            if (m.is_object() && m.contains("content") && !m["content"].is_null())
                content = m["content"].is_string() ? m["content"].get<std::string>() : m["content"].dump();
            if (role == QLatin1String("assistant") && m.contains("tool_calls")) {
                Json calls = Json::array();
                if (m["tool_calls"].is_array())
                    for (const Json &call : m["tool_calls"]) {
                        // Only the function's name and arguments are carried over; call ids are
                        // dropped. The arguments turn from text into an object here, the reverse
                        // of what toOpenAiShape does.
                        const Json fn = call.is_object() && call.contains("function") ? call["function"] : Json::object();
                        calls.push_back(Json{{"function", Json{{"name", utf8(textAt(fn, "name"))}, {"arguments", argumentsObject(fn)}}}});
                    }
                converted.push_back(Json{{"role", "assistant"}, {"content", content}, {"tool_calls", calls}});
            } else {
                converted.push_back(Json{{"role", utf8(role)}, {"content", content}});
            }
        }
    Json body = Json::object();
    body["model"] = utf8(m_model);
    body["messages"] = converted;
    body["stream"] = false;
    if (tools.is_array() && !tools.empty())
        body["tools"] = tools;
    // Temperature 0 makes the choice of tools vary as little as possible, and thinking is switched
    // off for this call whatever the model's default.
    body["options"] = Json{{"temperature", 0}};
    body["think"] = false;
    qDebug().noquote() << "[OllamaProvider] completeWithTools:" << (tools.is_array() ? tools.size() : 0) << "tools,"
                       << converted.size() << "messages, model=" + m_model;
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/api/chat"));
    http.headers = kPostHeaders;
    http.body = QByteArray::fromStdString(body.dump());
    http.timeoutMs = m_timeouts.requestMs;
    AiHttpResponse response = co_await m_client->fetch(http);
    raiseForTransport(response, QStringLiteral("Ollama tool call timed out"));
    if (response.status != 200) {
        // Here the server's own words are added to the error. The whole text is sanitized before
        // it is cut to 200 characters, so the sanitizer does not meet a half of something.
        QString text = AiService::sanitizeError(decodeBody(response.body, response.contentType));
        if (text.size() > 200)
            text.truncate(200);
        throw AiProviderException(QStringLiteral("Ollama returned %1: %2").arg(response.status).arg(text), response.status);
    }
    Json j;
    try {
        j = parseJson(response.body, response.contentType);
    } catch (const std::exception &e) {
        throw AiProviderException(AiService::sanitizeError(errorMessage(e)));
    }
    co_return toOpenAiShape(j, QDateTime::currentMSecsSinceEpoch());
}

// Sends all texts in one request and returns one vector for each entry of "embeddings", in the
// server's order. There is no fallback to the chat model: an empty model name raises before
// anything is sent.
QCoro::Task<std::optional<AiEmbedResult>> OllamaProvider::embed(AiEmbedRequest request) {
    if (request.model.isEmpty())
        throw AiProviderException(QStringLiteral("No embedding model specified"));
    Json input = Json::array();
    for (const QString &t : request.input)
        input.push_back(utf8(t));
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/api/embed"));
    http.headers = kPostHeaders;
    http.body = QByteArray::fromStdString(Json{{"model", utf8(request.model)}, {"input", input}}.dump());
    http.timeoutMs = m_timeouts.requestMs;
    AiHttpResponse response = co_await m_client->fetch(http);
    raiseForTransport(response, QStringLiteral("Ollama embed request timed out"));
    if (response.status != 200)
        throw AiProviderException(QStringLiteral("Ollama embed returned %1").arg(response.status), response.status);
    AiEmbedResult result;
    try {
        const Json j = parseJson(response.body, response.contentType);
        if (j.contains("embeddings") && j["embeddings"].is_array())
            for (const Json &vector : j["embeddings"]) {
                QList<double> v;
                // A value that is no number raises here, and the catch below turns that into a
                // provider error, so no partial vectors are returned.
                for (const Json &x : vector)
                    v.append(x.get<double>());
                result.vectors.append(v);
            }
        // Taken from the first vector alone, or 0 when there is none; the other lengths are not
        // compared.
        result.dims = result.vectors.isEmpty() ? 0 : int(result.vectors.first().size());
        result.model = textAt(j, "model");
        if (result.model.isEmpty())
            result.model = request.model;
    } catch (const std::exception &e) {
        throw AiProviderException(AiService::sanitizeError(errorMessage(e)));
    }
    co_return result;
}

// Lists the models the server has. Failure does not raise: a transport error, a bad status or an
// unreadable body gives an empty list, which a caller cannot tell from a server without models.
QCoro::Task<QList<AiModelInfo>> OllamaProvider::listModels() {
    AiHttpRequest http;
    http.method = "GET";
    http.url = QUrl(m_baseUrl + QStringLiteral("/api/tags"));
    http.timeoutMs = m_timeouts.listMs;
    QList<AiModelInfo> out;
    try {
        AiHttpResponse response = co_await m_client->fetch(http);
        raiseForTransport(response, QStringLiteral("Model list timed out"));
        if (response.status != 200)
            co_return out;
        const Json j = parseJson(response.body, response.contentType);
        if (j.contains("models") && j["models"].is_array())
            for (const Json &item : j["models"]) {
                AiModelInfo info;
                info.id = textAt(item, "name");
                info.displayName = info.id;
                // Size and date are optional: a missing or odd value leaves the field as it was,
                // and the model is still listed. Only an entry without a name is dropped.
                if (item.is_object() && item.contains("size") && item["size"].is_number_integer())
                    info.size = item["size"].get<qint64>();
                const QDateTime at = QDateTime::fromString(textAt(item, "modified_at"), Qt::ISODateWithMs);
                if (at.isValid())
                    info.modifiedAt = at;
                if (!info.id.isEmpty())
                    out.append(info);
            }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[OllamaProvider] listModels failed:" << AiService::sanitizeError(errorMessage(e));
        // Entries read before the failure are thrown away, so the result is the full list or
        // nothing.
        out.clear();
    }
    co_return out;
}

// Asks for the model tags just to see whether the server answers; the body is not read. A status
// of 200 is success, and any other status is an httpError with its code, as something did answer.
// Timeouts and other exceptions fall through to `unreachable` at the end.
QCoro::Task<AiProbeOutcome> OllamaProvider::probeConnection() {
    AiHttpRequest http;
    http.method = "GET";
    http.url = QUrl(m_baseUrl + QStringLiteral("/api/tags"));
    http.timeoutMs = m_timeouts.listMs;
    try {
        AiHttpResponse response = co_await m_client->fetch(http);
        raiseForTransport(response, QStringLiteral("Probe timed out"));
        if (response.status == 200)
            co_return AiProbeOutcome{true, AiProbeFailure::none, std::nullopt};
        co_return AiProbeOutcome{false, AiProbeFailure::httpError, response.status};
    } catch (const std::exception &e) {
        qWarning().noquote() << "[OllamaProvider] testConnection failed:" << AiService::sanitizeError(errorMessage(e));
    }
    co_return AiProbeOutcome{false, AiProbeFailure::unreachable, std::nullopt};
}

} // namespace zd
