#pragma once
// The records every AI action is made of, the JSON forms that leave the actions (the tool
// schema of an action and the JSON of a result) and the registry that holds actions by
// name in registration order.
#include "models/note/shared_json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AiTextStream;
class EncryptedRepo;
class TagService;
struct WorkspaceContext;
struct ToolActionSpec;
struct ToolActionResult;

enum class ActionSafety { safe, confirmation, dangerous };
enum class ActionMcpPermission { read, create, modify, delete_, none };
enum class ActionParamType { string, int_, double_, bool_, stringArray, enum_, object };
enum class ActionResultType { simple, noteList, noteCreated, exported, tagList, jobStarted, batchResult, editorAction, syncStatus };
enum class ActionCategory { editor, export_, general, navigate, note, search, sync, tag };

// The value's name as JSON writes it ("safe", "noteList", "delete", ...).
QString jsonName(ActionSafety v);
QString jsonName(ActionMcpPermission v);
QString jsonName(ActionParamType v);
QString jsonName(ActionResultType v);
QString jsonName(ActionCategory v);
// "ActionSafety.safe" and the like.
QString toString(ActionSafety v);
QString toString(ActionMcpPermission v);
QString toString(ActionParamType v);
QString toString(ActionResultType v);
QString toString(ActionCategory v);
// `simple` for a name that is no value.
ActionResultType actionResultTypeFromName(const QString &name);

struct ActionParam {
    QString name;
    ActionParamType type = ActionParamType::string;
    QString description;
    std::optional<QString> descriptionZh;
    bool required = false;
    std::optional<QStringList> enumValues;
    std::optional<SharedJson> defaultValue;
    // For object parameters: schema keys merged into the parameter's schema.
    std::optional<SharedJson> objectSchema;

    // {"type", "description", "enum"?, "default"?, "items"? , objectSchema keys...}.
    Json toJsonSchema() const;
};

// The approval text of one prospective call.
struct ActionPreview {
    QString description;
    QString descriptionZh;
};

// What an undoable run leaves for its undo.
struct UndoPayload {
    QString actionName;
    SharedJson params;
    SharedJson undoData;
    // The vault store and tag service the action changed; an undo finds the store gone
    // when that vault was closed meanwhile.
    QPointer<EncryptedRepo> vaultStore;
    TagService *tags = nullptr;
};

struct ActionResult {
    bool success = false;
    ActionResultType resultType = ActionResultType::simple;
    std::optional<SharedJson> data;
    std::optional<QString> message;
    // In memory only: neither is serialised.
    std::optional<UndoPayload> undoPayload;
    std::shared_ptr<AiTextStream> proposalStream;

    static ActionResult failure(const QString &message);
    // {"success", "resultType", "data" when present, "message" when present}.
    Json toJson() const;
    // Never fails: false, `simple` and none for missing or unknown keys.
    static ActionResult fromJson(const Json &object);
};

// Params are the JSON object exactly as the caller passed it.
using ActionHandler = std::function<QCoro::Task<ActionResult>(SharedJson params, WorkspaceContext context)>;
using ActionRiskEvaluator = std::function<ActionSafety(const SharedJson &params, const WorkspaceContext &context)>;
using ActionUndo = std::function<QCoro::Task<void>(UndoPayload payload)>;
using ActionPreviewBuilder = std::function<QCoro::Task<ActionPreview>(SharedJson params, WorkspaceContext context)>;

// One action; built once and shared read-only by every registry that holds it.
struct ActionDef {
    QString name;
    QString description;
    ActionCategory category = ActionCategory::general;
    QList<ActionParam> params;
    ActionHandler handler;
    ActionSafety safety = ActionSafety::safe;
    ActionRiskEvaluator riskEvaluator;
    ActionUndo undo;
    ActionPreviewBuilder preview;
    QStringList requiredContext;
    bool hiddenFromAi = false;
    bool mcpExposed = false;
    std::optional<ActionMcpPermission> mcpPermission;
    // A complete schema of the parameters object, published instead of the built one.
    std::optional<SharedJson> parametersSchema;

    // {"type": "function", "function": {"name", "description", "parameters"}}.
    Json toJsonSchema() const;
    // The "parameters" value of the tool schema.
    Json parametersJsonSchema() const;
};

using ActionDefPtr = std::shared_ptr<const ActionDef>;
using ActionList = QList<ActionDefPtr>;

// The forms the providers' tool adapters read.
ToolActionSpec toToolActionSpec(const ActionDef &action);
QList<ToolActionSpec> toToolActionSpecs(const ActionList &actions);
ToolActionResult toToolActionResult(const ActionResult &result);

// Actions by name, in the order of their first registration.
class ActionRegistry {
public:
    // A later action with a name already present replaces the earlier one in its place.
    void registerAll(const ActionList &actions);
    ActionDefPtr get(const QString &name) const;
    ActionList allActions() const;
    // Copies the name -> action map into `into`.
    void collectAll(QHash<QString, ActionDefPtr> &into) const;
    ActionList aiVisibleActions() const;
    ActionList mcpExposedActions() const;
    qsizetype size() const { return m_order.size(); }

private:
    ActionList m_order;
    QHash<QString, qsizetype> m_index;
};

} // namespace zd
