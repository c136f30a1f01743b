#pragma once
// Translates between the application's actions and each provider family's tool JSON:
// tool definitions, tool calls read from a whole reply, and the assistant and tool-result
// messages appended for the model's next turn.
#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;

// What the adapters read of an action parameter: its name, whether it is required and its
// JSON schema (type, description, enum, default, ...).
struct ToolActionParam {
    QString name;
    bool required = false;
    std::shared_ptr<const Json> schema;
};

// What the adapters read of an action.
struct ToolActionSpec {
    QString name;
    QString description;
    QList<ToolActionParam> params;
    // Replaces the schema built from the parameters in the OpenAI form.
    std::shared_ptr<const Json> explicitSchema;

    // {"type": "function", "function": {"name", "description", "parameters"}}.
    Json toJsonSchema() const;
    // {"type": "object", "properties": ..., "required": [...] when any}.
    Json parametersSchema() const;
};

// The result of one action as the model sees it.
struct ToolActionResult {
    bool success = false;
    QString resultType = QStringLiteral("simple");
    std::optional<QString> message;
    std::shared_ptr<const Json> data;

    // {"success", "resultType", "data" when present, "message" when present}.
    Json toJson() const;
};

struct ParsedToolCall {
    QString id;
    QString toolName;
    std::shared_ptr<const Json> params; // a JSON object

    Json toJson() const;
    static ParsedToolCall fromJson(const Json &object);
    const Json &paramsJson() const;
};

class ToolCallingAdapter {
public:
    virtual ~ToolCallingAdapter() = default;
    virtual Json formatTools(const QList<ToolActionSpec> &actions) const = 0;
    virtual QList<ParsedToolCall> parseToolCalls(const Json &response) const = 0;
    // `assistantMessage`: the reply's first choice's "message" in the OpenAI shape, else null.
    virtual Json formatAssistantToolCallMessage(const QList<ParsedToolCall> &calls, const Json &assistantMessage) const = 0;
    virtual Json formatToolResultMessage(const QString &callId, const ToolActionResult &result) const = 0;

    // The adapter for a primary provider's id ("" when none is configured).
    static std::unique_ptr<ToolCallingAdapter> forProviderId(const QString &providerId);
};

class OpenAiToolAdapter : public ToolCallingAdapter {
public:
    Json formatTools(const QList<ToolActionSpec> &actions) const override;
    QList<ParsedToolCall> parseToolCalls(const Json &response) const override;
    Json formatAssistantToolCallMessage(const QList<ParsedToolCall> &calls, const Json &assistantMessage) const override;
    Json formatToolResultMessage(const QString &callId, const ToolActionResult &result) const override;
};

// The Ollama provider converts to and from the OpenAI form itself.
class OllamaToolAdapter : public OpenAiToolAdapter {};

class ClaudeToolAdapter : public ToolCallingAdapter {
public:
    Json formatTools(const QList<ToolActionSpec> &actions) const override;
    QList<ParsedToolCall> parseToolCalls(const Json &response) const override;
    Json formatAssistantToolCallMessage(const QList<ParsedToolCall> &calls, const Json &assistantMessage) const override;
    Json formatToolResultMessage(const QString &callId, const ToolActionResult &result) const override;

    // "{key: value, ...}" with nested maps and lists written the same way; not JSON.
    static QString plainText(const Json &value);
};

} // namespace zd
