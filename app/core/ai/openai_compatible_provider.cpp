/*
 * Talks to a chat-completions HTTP API: it builds JSON bodies, sends them through one client and
 * turns the answers into results, streams or exceptions. Single-shot and streamed chat share
 * buildChatBody, so the differences between hosts and models are settled there. In a stream, an
 * event is first compared with the last remembered shape, then read by the fast scanner, and by
 * the SAX reader only if the scanner gives up; its text then passes a think-tag filter kept for
 * that stream. Chat, tool and embedding calls report failure by throwing, while listing and
 * probing turn it into a return value.
 */
#include "core/ai/openai_compatible_provider.h"

#include "core/ai/ai_event_scanner.h"
#include "core/ai/ai_provider_support.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"

#include <QRegularExpression>
#include <QtDebug>

namespace zd {

using namespace ai_detail;

namespace {

// What a stream event carries, read without building the JSON tree: the first choice's
// delta text, the usage counts and an error. Events are small and many, so this is the
// hot path of a streamed answer.
struct SseEvent {
    bool isObject = false;
    bool hasUsage = false;
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    // Entries seen in the top-level choices array. completeStream takes zero as an event without
    // an answer part, such as one that holds only usage or an error.
    qsizetype choices = 0;
    bool hasContent = false;
    // The scanner fills this with raw JSON text and the SAX reader with decoded text;
    // completeStream checks `decoded` to tell which it got.
    JsonText content;
    // Set by the mere presence of a top-level error key. The message stays empty unless the error
    // is a string or an object with a string message.
    bool hasError = false;
    std::string errorMessage;
};

// Tracks the position in the document as a stack of open containers, so a value can be matched by
// its path. For {"choices":[{"delta":{"content":"Hi"}}]} the stack holds four frames when "Hi"
// arrives: the root, the choices array, its element 0 and the delta. A callback that returns false
// stops the parse.
class SseEventReader : public nlohmann::json_sax<Json> {
public:
    explicit SseEventReader(SseEvent &e) : m_e(e) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t v) override { return number(v); }
    bool number_unsigned(number_unsigned_t v) override { return number(qint64(v)); }
    // A count written as a float, such as 12.0, is cut to its whole part.
    bool number_float(number_float_t v, const string_t &) override { return number(qint64(v)); }
    bool binary(binary_t &) override { return value(); }
    bool string(string_t &v) override {
        const size_t d = m_stack.size();
        // The depth test must come first, because inFirstChoice() and m_stack[3] index the stack
        // unchecked. The array test matters because m_key keeps the last key seen: in
        // "delta":[{"content":1},"x"] it still says content when "x" arrives.
        if (d == 4 && inFirstChoice() && m_stack[3].key == "delta" && !m_stack[3].isArray && m_key == "content") {
            m_e.hasContent = true;
            m_e.content = JsonText::fromText(QString::fromStdString(v));
        } else if (d == 1 && m_key == "error") {
            m_e.errorMessage = std::move(v);
        } else if (d == 2 && m_stack[1].key == "error" && !m_stack[1].isArray && m_key == "message") {
            m_e.errorMessage = std::move(v);
        }
        return value();
    }
    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool key(string_t &k) override {
        m_key = std::move(k);
        if (m_stack.size() == 1) {
            if (m_key == "error")
                m_e.hasError = true;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    struct Frame {
        bool isArray;
        std::string key; // the key this container sits under in its parent
        // For an array, the position of its latest element, starting at -1 so that the first
        // advance() gives 0. For a container inside an array, it starts as its own position there.
        qsizetype index = -1;
    };
    bool inFirstChoice() const {
        return m_stack[1].key == "choices" && m_stack[1].isArray && m_stack[2].index == 0 && !m_stack[2].isArray;
    }
    // Every value in an array advances that array's index.
    void advance() {
        if (!m_stack.empty() && m_stack.back().isArray) {
            ++m_stack.back().index;
            // A stack of two means the array sits directly under the root, so a deeper array named
            // choices is not counted.
            if (m_stack.size() == 2 && m_stack[1].key == "choices")
                ++m_e.choices;
        }
    }
    bool value() {
        advance();
        return true;
    }
    bool number(qint64 v) {
        // Only numbers directly inside the root's usage object count; a number of the same name in
        // a nested details object is passed over.
        if (m_stack.size() == 2 && m_stack[1].key == "usage" && !m_stack[1].isArray) {
            if (m_key == "prompt_tokens")
                m_e.promptTokens = v;
            else if (m_key == "completion_tokens")
                m_e.completionTokens = v;
        }
        return value();
    }
    bool open(bool isArray) {
        if (m_stack.empty()) {
            if (isArray)
                return false; // another shape: skipped
            m_e.isObject = true;
            m_stack.push_back(Frame{false, std::string()});
            return true;
        }
        // Has to run before the push: the new container is itself an element of the enclosing
        // array, and after the push back() would be the new frame.
        advance();
        Frame f{isArray, m_stack.back().isArray ? std::string() : m_key};
        if (m_stack.back().isArray)
            f.index = m_stack.back().index;
        // Servers may send "usage": null in events before the last; null opens no object, so the
        // flag stays false and no zero counts are reported.
        if (m_stack.size() == 1 && f.key == "usage" && !isArray)
            m_e.hasUsage = true;
        m_stack.push_back(std::move(f));
        // Inside an array element, the element's position is its key for matching.
        if (m_stack.size() >= 2 && m_stack[m_stack.size() - 2].isArray) {
            // The first choice's frame gets index 0 this way, which is what inFirstChoice() looks
            // for in m_stack[2].
            m_stack.back().key = m_stack[m_stack.size() - 2].key;
            m_stack.back().index = m_stack[m_stack.size() - 2].index;
        }
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    SseEvent &m_e;
    std::vector<Frame> m_stack;
    // The last key read at whatever depth. open() copies it into the frame, since keys inside the
    // container overwrite it.
    std::string m_key;
};

// The same reading by the hand-written scanner; false when the event is no JSON object.
bool readSseEvent(QByteArrayView payload, SseEvent &e) {
    // Paths are matched by depth: 0 is the root, 1 its members, 2 what lies inside those, 4 the
    // members of a delta. The conditions have to agree with those of SseEventReader, since either
    // one may read a given event.
    const JsonScan result = scanJson(payload, [&e](int depth, const JsonFrame *up, QByteArrayView key, qsizetype index,
                                                   JsonKind kind, QByteArrayView raw) {
        if (depth == 0) {
            e.isObject = kind == JsonKind::object;
            return;
        }
        if (!e.isObject)
            return;
        if (depth == 1) {
            if (isLiteral(key, "error")) {
                e.hasError = true;
                if (kind == JsonKind::string)
                    e.errorMessage = decodeJsonString(raw).toStdString();
            } else if (isLiteral(key, "usage") && kind == JsonKind::object) {
                e.hasUsage = true;
            }
            return;
        }
        const JsonFrame &level1 = up[1];
        if (depth == 2) {
            if (level1.isArray) {
                if (isLiteral(level1.key, "choices"))
                    ++e.choices;
            } else if (isLiteral(level1.key, "usage") && kind == JsonKind::number) {
                if (isLiteral(key, "prompt_tokens"))
                    e.promptTokens = jsonNumberToInt64(raw);
                else if (isLiteral(key, "completion_tokens"))
                    e.completionTokens = jsonNumberToInt64(raw);
            } else if (isLiteral(level1.key, "error") && isLiteral(key, "message") && kind == JsonKind::string) {
                e.errorMessage = decodeJsonString(raw).toStdString();
            }
            return;
        }
        // Level 1 is the choices array, level 2 one choice and level 3 its delta. Index 0 keeps
        // the text of a second or third choice out of the answer.
        if (depth == 4 && kind == JsonKind::string && isLiteral(key, "content") && level1.isArray && isLiteral(level1.key, "choices")
            && !up[2].isArray && up[2].index == 0 && !up[3].isArray && isLiteral(up[3].key, "delta")) {
            e.hasContent = true;
            e.content = JsonText::fromRaw(raw);
        }
        (void)index;
    });
    // On these two results the general parser reads the same bytes again. The event is reset first
    // because the callback may have filled part of it; choices, for one, would otherwise be
    // counted twice.
    if (result == JsonScan::tooDeep || result == JsonScan::escapedKey) {
        e = SseEvent();
        SseEventReader reader(e);
        return Json::sax_parse(payload.begin(), payload.end(), &reader) && e.isObject;
    }
    return result == JsonScan::ok && e.isObject;
}

} // namespace

// The key is registered for masking here, before a request can fail with a message that repeats
// it.
OpenAiCompatibleProvider::OpenAiCompatibleProvider(QString baseUrl, QString apiKey, QString model, bool forceVision)
    : m_baseUrl(std::move(baseUrl)), m_apiKey(std::move(apiKey)), m_model(std::move(model)), m_forceVision(forceVision),
      m_client(std::make_shared<AiHttpClient>()) {
    AiService::addSecretToMask(m_apiKey);
}

OpenAiCompatibleProvider::~OpenAiCompatibleProvider() = default;

// Closes the client without releasing it; streams opened by completeStream were handed the same
// client.
void OpenAiCompatibleProvider::dispose() { m_client->close(); }

QList<QPair<QByteArray, QByteArray>> OpenAiCompatibleProvider::headers() const {
    return {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + m_apiKey.toUtf8()}};
}

// Decides by host text in the base URL, not by model, which token-limit key buildChatBody sends.
bool OpenAiCompatibleProvider::usesMaxCompletionTokens(const QString &baseUrl) {
    return baseUrl.contains(QLatin1String(kOpenAiHost));
}

// Matches by prefix after lowering the case, so "O3-mini" counts and "my-o3" does not. On another
// host the same model name is treated as an ordinary model.
bool OpenAiCompatibleProvider::isOpenAiReasoningModel(const QString &baseUrl, const QString &model) {
    if (!usesMaxCompletionTokens(baseUrl))
        return false;
    const QString m = model.toLower();
    return m.startsWith(QLatin1String("o1")) || m.startsWith(QLatin1String("o3")) || m.startsWith(QLatin1String("o4")) ||
           m.startsWith(QLatin1String("gpt-5"));
}

// The "minimal" level is kept to the gpt-5 family; the o-series gets "low", the least effort it
// accepts.
QString OpenAiCompatibleProvider::minimalReasoningEffort(const QString &model) {
    return model.toLower().startsWith(QLatin1String("gpt-5")) ? QStringLiteral("minimal") : QStringLiteral("low");
}

bool OpenAiCompatibleProvider::supportsThinkingControl(const QString &baseUrl) {
    return baseUrl.contains(QLatin1String(kDeepSeekHost)) || baseUrl.contains(QLatin1String(kDoubaoHost));
}

// Expects a name already in lower case and looks for a marker anywhere in it: "gpt-4o-mini"
// matches through "gpt-4o", while "gpt-4.1" matches nothing. The second argument plays no part.
bool OpenAiCompatibleProvider::modelSupportsVision(const QString &lowerModel, const QString &) {
    static const char *markers[] = {"vision",  "-vl",     "llava",       "bakllava", "moondream",   "minicpm-v",
                                    "minicpm_v", "qwen-vl", "qwen_vl",   "internvl", "cogvlm",      "deepseek-vl",
                                    "gpt-4o",  "gpt-4-turbo", "gpt-4-vision", "claude-3", "gemini"};
    for (const char *m : markers)
        if (lowerModel.contains(QLatin1String(m)))
            return true;
    return false;
}

// Removes reasoning from a complete answer in three forms: closed blocks, a block that never
// closes, and a block whose opening tag is absent. "<think>a</think>\n\nHi" becomes "Hi", the
// leading white space going last.
QString OpenAiCompatibleProvider::stripThinkingTags(const QString &text) {
    static const QRegularExpression block(QStringLiteral("<think>.*?</think>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    QString s = text;
    const qsizetype before = s.size();
    s.remove(block);
    const bool removed = s.size() != before;
    // An opening tag still at the start has no closing one, so the answer was cut while reasoning
    // and nothing of it is shown.
    if (s.startsWith(QLatin1String("<think>"), Qt::CaseInsensitive))
        s.clear();
    // Handles output that begins inside the reasoning: in "plan</think>Hi" the tag is found at 4,
    // 4 + 8 = 12 characters go and "Hi" stays. If a whole block was already removed, a later lone
    // closing tag is taken as ordinary text.
    if (!removed && !s.contains(QLatin1String("<think>"), Qt::CaseInsensitive)) {
        const qsizetype close = s.indexOf(QLatin1String("</think>"), 0, Qt::CaseInsensitive);
        if (close >= 0)
            s.remove(0, close + 8);
    }
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

// Filters one chunk without keeping state between calls: the caller passes the returned inThink
// and pending into the next call, starting from false and an empty string. Dropping pending would
// lose text that was held back.
ThinkFilterResult OpenAiCompatibleProvider::filterThinkChunk(const QString &chunk, bool inThink, const QString &pending) {
    ThinkTagFilter filter(inThink, pending);
    ThinkFilterResult r;
    filter.feed(chunk, r.visible);
    r.inThink = filter.inThink();
    r.pending = filter.pending();
    return r;
}

// A 401 with {"error":{"message":"bad key"}} gives "Status 401: bad key". A body that does not
// parse must not hide the HTTP failure, so the exception ends here and the status alone is
// reported.
QString OpenAiCompatibleProvider::sanitizeResponseError(int status, const QByteArray &body, const QByteArray &contentType) {
    try {
        const Json j = parseJson(body, contentType);
        if (j.is_object() && j.contains("error") && j["error"].is_object()) {
            QString message = textAt(j["error"], "message");
            // Tells an absent message from one that is present but empty; only the absent one gets
            // the substitute text.
            if (!j["error"].contains("message"))
                message = QStringLiteral("Unknown error");
            return AiService::sanitizeError(QStringLiteral("Status %1: %2").arg(status).arg(message));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[OpenAiCompatibleProvider] error body is no JSON, reporting the status alone:" << errorMessage(e);
    }
    return QStringLiteral("Status %1").arg(status);
}

// Puts the messages in the order system, history, new prompt, so the question comes last. A model
// named in the request wins over the provider's own, and the later choices of vision and reasoning
// go by that effective name.
Json OpenAiCompatibleProvider::buildChatBody(const AiRequest &request, bool stream) const {
    const QString model = request.model.value_or(m_model);
    Json messages = Json::array();
    if (!request.systemPrompt.isEmpty())
        messages.push_back(Json{{"role", "system"}, {"content", utf8(request.systemPrompt)}});
    if (request.history)
        for (const AiMessage &m : *request.history)
            messages.push_back(Json{{"role", utf8(m.role)}, {"content", utf8(m.content)}});
    Json user{{"role", "user"}};
    // Images are sent only if the model's name suggests vision or the user forces it; otherwise
    // they are left out and the prompt goes as a plain string.
    if (request.images && !request.images->isEmpty() && (m_forceVision || modelSupportsVision(model.toLower(), m_baseUrl))) {
        Json parts = Json::array();
        parts.push_back(Json{{"type", "text"}, {"text", utf8(request.prompt)}});
        for (const QString &image : *request.images)
            parts.push_back(Json{{"type", "image_url"}, {"image_url", Json{{"url", utf8(image)}}}});
        user["content"] = parts;
    } else {
        user["content"] = utf8(request.prompt);
    }
    messages.push_back(user);
    const bool reasoning = isOpenAiReasoningModel(m_baseUrl, model);
    Json body = Json::object();
    body["model"] = utf8(model);
    body["messages"] = messages;
    body["stream"] = stream;
    // Without this option an OpenAI server sends no token counts in a stream; with it they arrive
    // in a last event whose choices array is empty.
    if (stream)
        body["stream_options"] = Json{{"include_usage", true}};
    // OpenAI's reasoning models reject a custom temperature, so it is dropped for them instead of
    // failing the request.
    if (request.temperature && !reasoning)
        body["temperature"] = *request.temperature;
    if (request.disableThinking && reasoning)
        body["reasoning_effort"] = utf8(minimalReasoningEffort(model));
    // OpenAI's newer models refuse max_tokens, while many compatible servers know only that name.
    if (request.maxTokens)
        body[usesMaxCompletionTokens(m_baseUrl) ? "max_completion_tokens" : "max_tokens"] = *request.maxTokens;
    if (request.jsonMode)
        body["response_format"] = Json{{"type", "json_object"}};
    // The same request flag as for reasoning_effort above, expressed in the form these hosts
    // understand.
    if (request.disableThinking && supportsThinkingControl(m_baseUrl))
        body["thinking"] = Json{{"type", "disabled"}};
    return body;
}

// Takes the request by value because the coroutine still reads it after the suspension at fetch.
// Transport errors are raised before the status is looked at, and the status before the body is
// parsed.
QCoro::Task<AiResult> OpenAiCompatibleProvider::complete(AiRequest request) {
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/chat/completions"));
    http.headers = headers();
    http.body = QByteArray::fromStdString(buildChatBody(request, false).dump());
    http.timeoutMs = m_timeouts.requestMs;
    AiHttpResponse response = co_await m_client->fetch(http);
    raiseForTransport(response, QStringLiteral("Request timed out"));
    if (response.status != 200)
        throw AiProviderException(sanitizeResponseError(response.status, response.body, response.contentType), response.status);
    try {
        const Json j = parseJson(response.body, response.contentType);
        // Stays an empty object if there is no choice, so the lookups below yield empty text
        // instead of failing.
        Json first = Json::object();
        if (j.contains("choices") && j["choices"].is_array() && !j["choices"].empty())
            first = j["choices"][0];
        const Json message = first.is_object() && first.contains("message") ? first["message"] : Json::object();
        const QString text = stripThinkingTags(textAt(message, "content"));
        // Tested after the tags are stripped: an answer cut inside an open <think> block becomes
        // empty and ends here, while a cut answer with some visible text is returned.
        if (text.trimmed().isEmpty() && textAt(first, "finish_reason") == QLatin1String("length"))
            throw AiProviderException(
                QStringLiteral("Output was cut off by max_tokens before any answer (reasoning consumed the budget)"),
                std::nullopt, false, true);
        AiResult result;
        result.content = text;
        result.model = textAt(j, "model");
        if (result.model.isEmpty())
            result.model = request.model.value_or(QString());
        const Json usage = j.contains("usage") ? j["usage"] : Json::object();
        result.inputTokens = int(intAt(usage, "prompt_tokens"));
        result.outputTokens = int(intAt(usage, "completion_tokens"));
        co_return result;
    } catch (const AiProviderException &) {
        throw;
    } catch (const std::exception &e) {
        throw AiProviderException(AiService::sanitizeError(errorMessage(e)));
    }
}

// Builds the request and the callbacks, then hands both to openLineStream. Failures inside the
// answer surface through the stream, since onLine throws while lines are being handled.
std::shared_ptr<AiTextStream> OpenAiCompatibleProvider::completeStream(AiRequest request, AiUsageCallback onUsage) {
    LineStreamSpec spec;
    spec.request.url = QUrl(m_baseUrl + QStringLiteral("/chat/completions"));
    spec.request.headers = headers();
    spec.request.body = QByteArray::fromStdString(buildChatBody(request, true).dump());
    spec.request.timeoutMs = m_timeouts.requestMs;
    spec.timeoutMessage = QStringLiteral("Connection timed out");
    spec.onStatus = [](int status, const QString &body) {
        return std::make_exception_ptr(
            AiProviderException(AiService::sanitizeError(QStringLiteral("Status %1: %2").arg(status).arg(body)), status));
    };
    struct State {
        ThinkTagFilter filter;
        // The last event with text and its counts, to read the next ones of its shape at once.
        RepeatedEventShape shape;
        std::optional<std::pair<int, int>> shapedUsage;
    };
    // One state per stream, shared with the callback that outlives this call. The filter must
    // persist because a think block can span many events.
    auto state = std::make_shared<State>();
    spec.onLine = [state, onUsage](QByteArrayView line, StreamOutput &out) {
        // Blank separator lines and server-sent-event comments or event names carry no payload and
        // are passed over. The prefix is 6 characters long, hence the cut below.
        if (!line.startsWith("data: "))
            return LineStep::next;
        const QByteArrayView payload = trimmedView(line.sliced(6));
        // The end marker is not JSON, so it has to be recognised before the readers see it.
        if (payload == "[DONE]")
            return LineStep::done;
        // A match skips JSON reading altogether: only the text is taken from the new event, and
        // the counts reported are those stored with the remembered one.
        if (QByteArrayView text; state->shape.match(payload, text)) {
            if (state->shapedUsage && onUsage)
                onUsage(state->shapedUsage->first, state->shapedUsage->second);
            if (!text.isEmpty())
                showText(JsonText::fromRaw(text), state->filter, out);
            return LineStep::next;
        }
        SseEvent e;
        // An event that cannot be read as a JSON object is dropped and the stream goes on.
        if (!readSseEvent(payload, e))
            return LineStep::next;
        // An event with text and no error is remembered: the next ones like it show their
        // text and counts the same way.
        if (e.hasContent && !e.content.decoded && !e.hasError) {
            state->shape.remember(payload, e.content.raw);
            // Cleared first so that an event without usage does not inherit the counts of the
            // shape it replaces.
            state->shapedUsage.reset();
            if (e.hasUsage)
                state->shapedUsage.emplace(int(e.promptTokens), int(e.completionTokens));
        }
        // Comes before the check on choices because the closing usage event has none:
        // {"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":34}} reports 12 and 34,
        // then yields no text.
        if (e.hasUsage && onUsage)
            onUsage(int(e.promptTokens), int(e.completionTokens));
        if (e.choices == 0) {
            // A server that fails in the middle of an answer says so in an error event; the
            // answer so far is cut, so the stream fails rather than ending as if whole.
            if (e.hasError) {
                QString message = QString::fromStdString(e.errorMessage);
                if (message.isEmpty())
                    message = QStringLiteral("Unknown error");
                throw AiProviderException(AiService::sanitizeError(QStringLiteral("Stream error: ") + message));
            }
            return LineStep::next;
        }
        if (e.hasContent && !e.content.isEmpty())
            showText(e.content, state->filter, out);
        return LineStep::next;
    };
    return openLineStream(m_client, std::move(spec));
}

// Returns the server's whole JSON so the caller can read tool calls from it; only the first
// choice's text is altered. It uses the provider's own model, and thinking is switched off
// wherever the host allows it.
QCoro::Task<Json> OpenAiCompatibleProvider::completeWithTools(Json messages, QString systemPrompt, Json tools) {
    Json all = Json::array();
    if (!systemPrompt.isEmpty())
        all.push_back(Json{{"role", "system"}, {"content", utf8(systemPrompt)}});
    if (messages.is_array())
        for (const Json &m : messages)
            all.push_back(m);
    Json body = Json::object();
    body["model"] = utf8(m_model);
    body["messages"] = all;
    body["stream"] = false;
    // An empty list is left out entirely, as OpenAI rejects an empty tools array.
    if (tools.is_array() && !tools.empty())
        body["tools"] = tools;
    if (supportsThinkingControl(m_baseUrl))
        body["thinking"] = Json{{"type", "disabled"}};
    qDebug().noquote() << "[OpenAiCompatible] completeWithTools:" << (tools.is_array() ? tools.size() : 0) << "tools";
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/chat/completions"));
    http.headers = headers();
    http.body = QByteArray::fromStdString(body.dump());
    http.timeoutMs = m_timeouts.requestMs;
    AiHttpResponse response = co_await m_client->fetch(http);
    raiseForTransport(response, QStringLiteral("Tool call timed out"));
    if (response.status != 200)
        throw AiProviderException(sanitizeResponseError(response.status, response.body, response.contentType), response.status);
    Json j;
    try {
        j = parseJson(response.body, response.contentType);
    } catch (const std::exception &e) {
        throw AiProviderException(AiService::sanitizeError(errorMessage(e)));
    }
    if (j.is_object() && j.contains("choices") && j["choices"].is_array() && !j["choices"].empty()) {
        // A reference, so the edit lands in the JSON being returned. The checks leave a null
        // content, usual beside tool calls, as it is.
        Json &first = j["choices"][0];
        if (first.is_object() && first.contains("message") && first["message"].is_object() &&
            first["message"].contains("content") && first["message"]["content"].is_string())
            first["message"]["content"] = utf8(stripThinkingTags(qs(first["message"]["content"])));
    }
    co_return j;
}

// Embeds a batch in one request. The model must be named by the caller; the provider's chat model
// is not put in its place.
QCoro::Task<std::optional<AiEmbedResult>> OpenAiCompatibleProvider::embed(AiEmbedRequest request) {
    if (request.model.isEmpty())
        throw AiProviderException(QStringLiteral("No embedding model specified"));
    Json input = Json::array();
    for (const QString &t : request.input)
        input.push_back(utf8(t));
    AiHttpRequest http;
    http.url = QUrl(m_baseUrl + QStringLiteral("/embeddings"));
    http.headers = headers();
    http.body = QByteArray::fromStdString(Json{{"model", utf8(request.model)}, {"input", input}}.dump());
    http.timeoutMs = m_timeouts.requestMs;
    AiHttpResponse response = co_await m_client->fetch(http);
    raiseForTransport(response, QStringLiteral("Embedding request timed out"));
    if (response.status != 200)
        throw AiProviderException(sanitizeResponseError(response.status, response.body, response.contentType), response.status);
    AiEmbedResult result;
    try {
        const Json j = parseJson(response.body, response.contentType);
        if (j.contains("data") && j["data"].is_array())
            for (const Json &item : j["data"]) {
                // An item without an embedding still adds an empty vector, so later vectors keep
                // the positions they have in data.
                QList<double> v;
                if (item.is_object() && item.contains("embedding"))
                    for (const Json &x : item["embedding"])
                        v.append(x.get<double>());
                result.vectors.append(v);
            }
        // Taken from the first vector alone: two vectors of 3 numbers give 3, and no vectors give
        // 0.
        result.dims = result.vectors.isEmpty() ? 0 : int(result.vectors.first().size());
        result.model = textAt(j, "model");
        if (result.model.isEmpty())
            result.model = request.model;
    } catch (const std::exception &e) {
        throw AiProviderException(AiService::sanitizeError(errorMessage(e)));
    }
    co_return result;
}

// Treats the list as optional: any non-200 status or caught exception gives an empty list, so
// callers cannot tell a failure from a server without models.
QCoro::Task<QList<AiModelInfo>> OpenAiCompatibleProvider::listModels() {
    AiHttpRequest http;
    http.method = "GET";
    http.url = QUrl(m_baseUrl + QStringLiteral("/models"));
    http.headers = headers();
    http.timeoutMs = m_timeouts.listMs;
    QList<AiModelInfo> out;
    try {
        AiHttpResponse response = co_await m_client->fetch(http);
        raiseForTransport(response, QStringLiteral("Model list timed out"));
        if (response.status != 200)
            co_return out;
        const Json j = parseJson(response.body, response.contentType);
        if (j.contains("data") && j["data"].is_array())
            for (const Json &item : j["data"]) {
                AiModelInfo info;
                info.id = textAt(item, "id");
                info.displayName = info.id;
                if (item.is_object() && item.contains("created")) {
                    // The exception leaves the loop for the handler below, so one malformed date
                    // discards the whole list and not just its entry.
                    if (!item["created"].is_number_integer())
                        throw std::runtime_error("created is not an integer");
                    info.modifiedAt = QDateTime::fromSecsSinceEpoch(item["created"].get<qint64>());
                }
                if (!info.id.isEmpty())
                    out.append(info);
            }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[OpenAiCompatibleProvider] listModels failed:" << AiService::sanitizeError(errorMessage(e));
        // Entries read before the failure are dropped, so a partial list is never returned.
        out.clear();
    }
    co_return out;
}

// Uses the model list as a cheap request that runs no model. Only a 200 succeeds and its body is
// not read; a 401 gives httpError with 401, and a caught exception ends as unreachable.
QCoro::Task<AiProbeOutcome> OpenAiCompatibleProvider::probeConnection() {
    AiHttpRequest http;
    http.method = "GET";
    http.url = QUrl(m_baseUrl + QStringLiteral("/models"));
    http.headers = headers();
    http.timeoutMs = m_timeouts.listMs;
    try {
        AiHttpResponse response = co_await m_client->fetch(http);
        raiseForTransport(response, QStringLiteral("Probe timed out"));
        if (response.status == 200)
            co_return AiProbeOutcome{true, AiProbeFailure::none, std::nullopt};
        co_return AiProbeOutcome{false, AiProbeFailure::httpError, response.status};
    } catch (const std::exception &e) {
        qWarning().noquote() << "[OpenAiCompatibleProvider] testConnection failed:" << AiService::sanitizeError(errorMessage(e));
    }
    co_return AiProbeOutcome{false, AiProbeFailure::unreachable, std::nullopt};
}

} // namespace zd
