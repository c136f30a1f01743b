/*
 * Describes actions as data and converts them for the tool-calling layer. Enums become names and
 * names become result types, parameters become JSON Schema, and definitions and results become the
 * tool layer's spec and result types, through which the JSON methods here are also built.
 * ActionRegistry keeps the definitions in registration order with an index by name; its list
 * methods follow that order, and get() goes through the index.
 */
#include "core/actions/action_model.h"

#include "core/actions/workspace_context.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/tool_calling_adapter.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Uses the enumerator's value as the table index, with N deduced from the table. A value past the
// end gives an empty string instead of reading outside the table.
template <typename E, size_t N>
QString nameIn(E v, const char *const (&names)[N]) {
    const auto i = static_cast<size_t>(v);
    return i < N ? QString::fromLatin1(names[i]) : QString();
}

// These tables are indexed by enumerator value, so each must keep the same order as its enum; a
// new enumerator needs its name at the matching place.
const char *const kSafety[] = {"safe", "confirmation", "dangerous"};
const char *const kPermission[] = {"read", "create", "modify", "delete", "none"};
const char *const kParamType[] = {"string", "int_", "double_", "bool_", "stringArray", "enum_", "object"};
const char *const kResultType[] = {"simple",     "noteList",    "noteCreated",  "exported", "tagList",
                                   "jobStarted", "batchResult", "editorAction", "syncStatus"};
const char *const kCategory[] = {"editor", "export", "general", "navigate", "note", "search", "sync", "tag"};

std::string utf8(const QString &s) { return s.toStdString(); }

} // namespace

QString jsonName(ActionSafety v) { return nameIn(v, kSafety); }
QString jsonName(ActionMcpPermission v) { return nameIn(v, kPermission); }
QString jsonName(ActionParamType v) { return nameIn(v, kParamType); }
QString jsonName(ActionResultType v) { return nameIn(v, kResultType); }
QString jsonName(ActionCategory v) { return nameIn(v, kCategory); }
QString toString(ActionSafety v) { return QStringLiteral("ActionSafety.") + jsonName(v); }
QString toString(ActionMcpPermission v) { return QStringLiteral("ActionMcpPermission.") + jsonName(v); }
QString toString(ActionParamType v) { return QStringLiteral("ActionParamType.") + jsonName(v); }
QString toString(ActionResultType v) { return QStringLiteral("ActionResultType.") + jsonName(v); }
QString toString(ActionCategory v) { return QStringLiteral("ActionCategory.") + jsonName(v); }

// Inverse of jsonName() for result types: the position in kResultType is the enum value, so
// "exported" at index 3 gives the enumerator with value 3. An unknown name falls back to simple.
ActionResultType actionResultTypeFromName(const QString &name) {
    for (size_t i = 0; i < std::size(kResultType); ++i)
        if (name == QLatin1String(kResultType[i]))
            return static_cast<ActionResultType>(i);
    return ActionResultType::simple;
}

// An enum parameter is a "string" whose allowed values are listed under "enum". The optional parts
// are added only when the definition has them.
Json ActionParam::toJsonSchema() const {
    const char *t = "string";
    switch (type) {
    case ActionParamType::string:
    case ActionParamType::enum_: t = "string"; break;
    case ActionParamType::int_: t = "integer"; break;
    case ActionParamType::double_: t = "number"; break;
    case ActionParamType::bool_: t = "boolean"; break;
    case ActionParamType::stringArray: t = "array"; break;
    case ActionParamType::object: t = "object"; break;
    }
    Json schema{{"type", t}, {"description", utf8(description)}};
    if (enumValues) {
        Json values = Json::array();
        for (const QString &v : *enumValues)
            values.push_back(utf8(v));
        schema["enum"] = std::move(values);
    }
    if (defaultValue)
        schema["default"] = defaultValue->get();
    if (type == ActionParamType::stringArray) {
        schema["type"] = "array";
        schema["items"] = Json{{"type", "string"}};
    }
    // Runs last, so keys of objectSchema overwrite those set above, "type" and "description"
    // included.
    if (type == ActionParamType::object && objectSchema && objectSchema->get().is_object())
        for (auto it = objectSchema->get().begin(); it != objectSchema->get().end(); ++it)
            schema[it.key()] = it.value();
    return schema;
}

ActionResult ActionResult::failure(const QString &message) {
    ActionResult r;
    r.success = false;
    r.message = message;
    return r;
}

Json ActionResult::toJson() const { return toToolActionResult(*this).toJson(); }

// Reads tolerantly: a field that is missing or has the wrong type keeps its default, and input
// that is not an object gives a default result.
ActionResult ActionResult::fromJson(const Json &object) {
    ActionResult r;
    if (!object.is_object())
        return r;
    if (auto it = object.find("success"); it != object.end() && it->is_boolean())
        r.success = it->get<bool>();
    if (auto it = object.find("resultType"); it != object.end() && it->is_string())
        r.resultType = actionResultTypeFromName(QString::fromStdString(it->get<std::string>()));
    if (auto it = object.find("data"); it != object.end() && it->is_object())
        r.data = SharedJson(*it);
    if (auto it = object.find("message"); it != object.end() && it->is_string())
        r.message = QString::fromStdString(it->get<std::string>());
    return r;
}

// An explicit schema wins; otherwise one is built from the parameter list by way of the tool spec.
Json ActionDef::parametersJsonSchema() const {
    if (parametersSchema)
        return parametersSchema->get();
    return toToolActionSpec(*this).parametersSchema();
}

Json ActionDef::toJsonSchema() const { return toToolActionSpec(*this).toJsonSchema(); }

// The parameter list is filled even when an explicit schema exists, so the spec carries both.
ToolActionSpec toToolActionSpec(const ActionDef &action) {
    ToolActionSpec spec;
    spec.name = action.name;
    spec.description = action.description;
    for (const ActionParam &p : action.params)
        spec.params.append(ToolActionParam{p.name, p.required, std::make_shared<const Json>(p.toJsonSchema())});
    if (action.parametersSchema)
        spec.explicitSchema = std::make_shared<const Json>(action.parametersSchema->get());
    return spec;
}

QList<ToolActionSpec> toToolActionSpecs(const ActionList &actions) {
    QList<ToolActionSpec> out;
    out.reserve(actions.size());
    for (const ActionDefPtr &a : actions)
        if (a)
            out.append(toToolActionSpec(*a));
    return out;
}

// The result type travels as its name, and data stays a null pointer when the action returned
// none.
ToolActionResult toToolActionResult(const ActionResult &result) {
    ToolActionResult r;
    r.success = result.success;
    r.resultType = jsonName(result.resultType);
    r.message = result.message;
    if (result.data)
        r.data = std::make_shared<const Json>(result.data->get());
    return r;
}

// Registering a name again replaces the definition in place: after A and B, a new A still comes
// before B. Null entries are dropped here, which is why the other methods can dereference each
// stored pointer without a test.
void ActionRegistry::registerAll(const ActionList &actions) {
    for (const ActionDefPtr &a : actions) {
        if (!a)
            continue;
        if (auto it = m_index.constFind(a->name); it != m_index.constEnd()) {
            m_order[*it] = a;
            continue;
        }
        // The size before the append is the position the new action is about to get, so this line
        // has to come first.
        m_index.insert(a->name, m_order.size());
        m_order.append(a);
    }
}

ActionDefPtr ActionRegistry::get(const QString &name) const {
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : m_order.at(*it);
}

ActionList ActionRegistry::allActions() const { return m_order; }

// Overwrites entries already in the map, so when several registries are collected, the last one
// wins for a shared name.
void ActionRegistry::collectAll(QHash<QString, ActionDefPtr> &into) const {
    for (const ActionDefPtr &a : m_order)
        into.insert(a->name, a);
}

// Visibility to the AI and exposure over MCP are separate flags, so an action can be in either
// list, both or neither.
ActionList ActionRegistry::aiVisibleActions() const {
    ActionList out;
    for (const ActionDefPtr &a : m_order)
        if (!a->hiddenFromAi)
            out.append(a);
    return out;
}

ActionList ActionRegistry::mcpExposedActions() const {
    ActionList out;
    for (const ActionDefPtr &a : m_order)
        if (a->mcpExposed)
            out.append(a);
    return out;
}

} // namespace zd
