/*
 * Turns actions into provider tool definitions, reads the tool calls out of a whole reply, and
 * builds the two messages that carry the calls and their results into the next turn.
 * `forProviderId` picks the adapter; `formatTools` output goes out with the request,
 * `parseToolCalls` reads the answer, and the parsed calls then go back through
 * `formatAssistantToolCallMessage` followed by one `formatToolResultMessage` per call. The call id
 * ties a result to its call, so it must pass through unchanged. The OpenAI form carries arguments
 * and results as JSON text, while the Claude form nests arguments as objects and writes results as
 * loose plain text.
 */
#include "core/ai/tool_calling_adapter.h"

#include "core/ai/ai_provider_support.h"

#include <QtDebug>
#include <nlohmann/json.hpp>

namespace zd {

using namespace ai_detail;

namespace {
// Static so that `paramsJson` can return a reference for a call without params; a temporary would
// dangle.
const Json &emptyObject() {
    static const Json e = Json::object();
    return e;
}
} // namespace

// A parameter without a schema gets {}, which in JSON Schema accepts any value. With a required
// "path" and an optional "limit" that has no schema, the result lists both under "properties",
// "limit" as {}, and "required" is ["path"]; with no required parameter that key is left out.
Json ToolActionSpec::parametersSchema() const {
    Json properties = Json::object();
    Json required = Json::array();
    for (const ToolActionParam &p : params) {
        properties[utf8(p.name)] = p.schema ? *p.schema : Json::object();
        if (p.required)
            required.push_back(utf8(p.name));
    }
    Json schema{{"type", "object"}, {"properties", properties}};
    if (!required.empty())
        schema["required"] = required;
    return schema;
}

Json ToolActionSpec::toJsonSchema() const {
    return Json{{"type", "function"},
                {"function", Json{{"name", utf8(name)},
                                  {"description", utf8(description)},
                                  {"parameters", explicitSchema ? *explicitSchema : parametersSchema()}}}};
}

Json ToolActionResult::toJson() const {
    Json j{{"success", success}, {"resultType", utf8(resultType)}};
    // Tests the pointer, not the value: a `data` that points to a JSON null is still written, as
    // null.
    if (data)
        j["data"] = *data;
    if (message)
        j["message"] = utf8(*message);
    return j;
}

const Json &ParsedToolCall::paramsJson() const { return params ? *params : emptyObject(); }

Json ParsedToolCall::toJson() const { return Json{{"id", utf8(id)}, {"toolName", utf8(toolName)}, {"params", paramsJson()}}; }

ParsedToolCall ParsedToolCall::fromJson(const Json &object) {
    ParsedToolCall c;
    c.id = textAt(object, "id");
    c.toolName = textAt(object, "toolName");
    // Anything but an object under "params" becomes {}, which keeps the rule that `params` is an
    // object.
    c.params = std::make_shared<const Json>(object.is_object() && object.contains("params") && object["params"].is_object()
                                                ? object["params"]
                                                : Json::object());
    return c;
}

// The match is exact; any other id, the empty one included, gets the OpenAI form.
std::unique_ptr<ToolCallingAdapter> ToolCallingAdapter::forProviderId(const QString &providerId) {
    if (providerId == QLatin1String("anthropic"))
        return std::make_unique<ClaudeToolAdapter>();
    if (providerId == QLatin1String("ollama"))
        return std::make_unique<OllamaToolAdapter>();
    return std::make_unique<OpenAiToolAdapter>();
}

Json OpenAiToolAdapter::formatTools(const QList<ToolActionSpec> &actions) const {
    Json out = Json::array();
    for (const ToolActionSpec &a : actions)
        out.push_back(a.toJsonSchema());
    return out;
}

// Reads the first choice only. Each level is checked before it is indexed, because `operator[]` on
// a const JSON value must not be given a missing key. A malformed call is skipped and the others
// are kept.
QList<ParsedToolCall> OpenAiToolAdapter::parseToolCalls(const Json &response) const {
    QList<ParsedToolCall> out;
    if (!response.is_object() || !response.contains("choices") || !response["choices"].is_array() || response["choices"].empty())
        return out;
    const Json &first = response["choices"][0];
    if (!first.is_object() || !first.contains("message") || !first["message"].is_object())
        return out;
    const Json &message = first["message"];
    if (!message.contains("tool_calls") || !message["tool_calls"].is_array())
        return out;
    for (const Json &call : message["tool_calls"]) {
        if (!call.is_object() || !call.contains("function") || !call["function"].is_object())
            continue;
        const Json &fn = call["function"];
        // The arguments arrive as JSON text; when the key is absent or holds no text, the call
        // counts as one without arguments.
        const std::string arguments = fn.contains("arguments") && fn["arguments"].is_string() ? fn["arguments"].get<std::string>() : "{}";
        Json params;
        try {
            params = Json::parse(arguments);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ToolCallingAdapter] left out a tool call whose arguments are no JSON:" << errorMessage(e);
            continue;
        }
        // Text such as "[1]" or "null" parses well but is no object, so the call is dropped here.
        if (!params.is_object())
            continue;
        out.append(ParsedToolCall{textAt(call, "id"), textAt(fn, "name"), std::make_shared<const Json>(std::move(params))});
    }
    return out;
}

Json OpenAiToolAdapter::formatAssistantToolCallMessage(const QList<ParsedToolCall> &calls, const Json &assistantMessage) const {
    Json list = Json::array();
    for (const ParsedToolCall &c : calls)
        list.push_back(Json{{"id", utf8(c.id)},
                            {"type", "function"},
                            {"function", Json{{"name", utf8(c.toolName)}, {"arguments", c.paramsJson().dump()}}}});
    Json message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", list}};
    // The provider's reasoning text is handed back as it came, and the key is left out when there
    // is none.
    if (assistantMessage.is_object() && assistantMessage.contains("reasoning_content") &&
        !assistantMessage["reasoning_content"].is_null())
        message["reasoning_content"] = assistantMessage["reasoning_content"];
    return message;
}

Json OpenAiToolAdapter::formatToolResultMessage(const QString &callId, const ToolActionResult &result) const {
    return Json{{"role", "tool"}, {"tool_call_id", utf8(callId)}, {"content", result.toJson().dump()}};
}

Json ClaudeToolAdapter::formatTools(const QList<ToolActionSpec> &actions) const {
    Json out = Json::array();
    // Built from the parameters alone; `explicitSchema` is read only by `toJsonSchema`.
    for (const ToolActionSpec &a : actions)
        out.push_back(Json{{"name", utf8(a.name)}, {"description", utf8(a.description)}, {"input_schema", a.parametersSchema()}});
    return out;
}

QList<ParsedToolCall> ClaudeToolAdapter::parseToolCalls(const Json &response) const {
    QList<ParsedToolCall> out;
    if (!response.is_object() || !response.contains("content") || !response["content"].is_array())
        return out;
    for (const Json &block : response["content"]) {
        if (!block.is_object() || textAt(block, "type") != QLatin1String("tool_use"))
            continue;
        // Unlike the OpenAI form, a call whose input is missing or no object is kept, with {}.
        const Json input = block.contains("input") && block["input"].is_object() ? block["input"] : Json::object();
        out.append(ParsedToolCall{textAt(block, "id"), textAt(block, "name"), std::make_shared<const Json>(input)});
    }
    return out;
}

Json ClaudeToolAdapter::formatAssistantToolCallMessage(const QList<ParsedToolCall> &calls, const Json &) const {
    Json blocks = Json::array();
    for (const ParsedToolCall &c : calls)
        blocks.push_back(Json{{"type", "tool_use"}, {"id", utf8(c.id)}, {"name", utf8(c.toolName)}, {"input", c.paramsJson()}});
    return Json{{"role", "assistant"}, {"content", blocks}};
}

// Recurses through objects and arrays, and writes texts without quotes or escapes. {"success":
// true, "data": [1, "a", null]} becomes "{success: true, data: [1, a, null]}". Numbers and
// booleans take their JSON form from `dump`.
QString ClaudeToolAdapter::plainText(const Json &value) {
    if (value.is_object()) {
        QStringList parts;
        for (auto it = value.begin(); it != value.end(); ++it)
            parts.append(QString::fromStdString(it.key()) + QStringLiteral(": ") + plainText(it.value()));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.is_array()) {
        QStringList parts;
        for (const Json &item : value)
            parts.append(plainText(item));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.is_string())
        return qs(value);
    if (value.is_null())
        return QStringLiteral("null");
    return QString::fromStdString(value.dump());
}

Json ClaudeToolAdapter::formatToolResultMessage(const QString &callId, const ToolActionResult &result) const {
    Json block{{"type", "tool_result"}, {"tool_use_id", utf8(callId)}, {"content", utf8(plainText(result.toJson()))}};
    if (!result.success)
        block["is_error"] = true;
    // Claude takes tool results in a message of the user role. `Json::array` makes the content a
    // list even though it holds a single block.
    return Json{{"role", "user"}, {"content", Json::array({block})}};
}

} // namespace zd
