// The MCP tool catalogue: the 40 published tools in their order, where each definition comes
// from (an action of the MCP executor's registry, else the fixed table) and the adapter
// actions that bind 25 tool names to this API's own operations.
#include "services/agent_api/agent_api_controller.h"

#include "core/actions/action_executor.h"
#include "core/actions/action_model.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

namespace zd {

namespace {

// Publishes the MCP tool definitions and builds the actions through which the executor calls this
// controller's tools. mcpToolDefinitions walks the name list and takes each definition from the
// executor's registry or, failing that, from the fixed literals. mcpAdapterActions joins three
// sources by tool name: permission and safety from the table, description and schema from the
// fixed literals, and the handler from mcpToolBinding. A name must therefore be spelled the same
// in all of them, and one without a definition throws StateError instead of being skipped.
struct AdapterSpec {
    const char *name;
    ActionMcpPermission permission;
    ActionSafety safety;
};

using McpP = ActionMcpPermission;
using McpS = ActionSafety;

// The adapter actions in the order the MCP executor registers them.
constexpr AdapterSpec kAdapters[] = {
    {"list_notes", McpP::read, McpS::safe},
    {"get_note", McpP::read, McpS::safe},
    {"get_backlinks", McpP::read, McpS::safe},
    {"update_note", McpP::modify, McpS::confirmation},
    {"delete_note", McpP::delete_, McpS::confirmation},
    {"ensure_tags", McpP::create, McpS::confirmation},
    {"upload_resource", McpP::create, McpS::confirmation},
    {"inject_canvas", McpP::modify, McpS::confirmation},
    {"inject_slides", McpP::modify, McpS::confirmation},
    {"create_note", McpP::create, McpS::confirmation},
    {"search_notes", McpP::read, McpS::safe},
    {"list_tags", McpP::read, McpS::safe},
    // Reads: the notes it selects go into its AI request. A target note is checked for
    // modify permission by the tool itself.
    {"generate_canvas", McpP::read, McpS::confirmation},
    {"generate_slides", McpP::modify, McpS::confirmation},
    {"resolve_wikilinks", McpP::modify, McpS::confirmation},
    {"semantic_search", McpP::read, McpS::safe},
    {"update_tag", McpP::modify, McpS::confirmation},
    {"delete_tag", McpP::delete_, McpS::confirmation},
    {"list_reminders", McpP::read, McpS::safe},
    {"create_reminder", McpP::create, McpS::confirmation},
    {"update_reminder", McpP::modify, McpS::confirmation},
    {"delete_reminder", McpP::delete_, McpS::confirmation},
    {"get_graph", McpP::read, McpS::safe},
    {"read_resource", McpP::read, McpS::safe},
    {"find_related", McpP::read, McpS::safe},
};

// Takes both parameters by value so that the coroutine frame owns them while the tool is
// suspended, whatever happens to the action that started it. Only AgentApiRefusal is turned into
// an answer; other exceptions pass on to the awaiting caller.
QCoro::Task<ActionResult> runAdapter(McpToolImpl impl, SharedJson params) {
    // A refusal (such as hidden notes that cannot be read) is the tool's answer, as on the
    // REST routes.
    Json data;
    // Carries the refusal body out of the catch block; it stays empty when the tool returned
    // normally.
    std::optional<Json> refused;
    try {
        data = co_await impl(params.get());
    } catch (const AgentApiRefusal &r) {
        refused = r.body();
    }
    if (refused)
        data = std::move(*refused);
    ActionResult result;
    // Success here means that the tool gave an answer, so a refusal also arrives with success set,
    // and a caller has to look inside data for an error.
    result.success = true;
    result.resultType = ActionResultType::simple;
    result.data = SharedJson(std::move(data));
    co_return result;
}

// The name is a by-value parameter because the coroutine may start or resume after the caller's
// string is gone.
QCoro::Task<Json> notBuilt(QString name) {
    // The tool is published but this build has no implementation for it: say so plainly.
    qWarning().noquote() << "[MCP] tool without implementation called: " + name;
    // Returned as ordinary data, so runAdapter wraps it like any other answer; for "get_graph" the
    // error text ends in "build: get_graph" and the status is 501.
    co_return Json{{"error", toStd(QStringLiteral("Tool not available in this build: ") + name)}, {"status", 501}};
}

} // namespace

// The order here is the order in which mcpToolDefinitions lists the tools. A name added here needs
// a registry action or a fixed literal, or building the whole list throws.
QStringList AgentApiController::mcpToolNames() {
    static const QStringList names = {
        QStringLiteral("list_notes"),        QStringLiteral("get_note"),          QStringLiteral("create_note"),
        QStringLiteral("update_note"),       QStringLiteral("delete_note"),       QStringLiteral("search_notes"),
        QStringLiteral("list_tags"),         QStringLiteral("ensure_tags"),       QStringLiteral("resolve_wikilinks"),
        QStringLiteral("get_backlinks"),     QStringLiteral("ai_chat"),           QStringLiteral("create_notes_batch"),
        QStringLiteral("generate_canvas"),   QStringLiteral("inject_canvas"),     QStringLiteral("inject_slides"),
        QStringLiteral("generate_slides"),   QStringLiteral("get_note_info"),     QStringLiteral("get_current_note"),
        QStringLiteral("get_sync_status"),   QStringLiteral("decoration.list"),   QStringLiteral("decoration.add"),
        QStringLiteral("decoration.remove"), QStringLiteral("decoration.update"), QStringLiteral("decoration.move"),
        QStringLiteral("decoration.suggest"), QStringLiteral("upload_resource"),  QStringLiteral("semantic_search"),
        QStringLiteral("update_tag"),        QStringLiteral("delete_tag"),        QStringLiteral("list_reminders"),
        QStringLiteral("create_reminder"),   QStringLiteral("update_reminder"),   QStringLiteral("delete_reminder"),
        QStringLiteral("get_graph"),         QStringLiteral("read_resource"),     QStringLiteral("find_related"),
        QStringLiteral("export_note_package"), QStringLiteral("section.create"),  QStringLiteral("section.update"),
        QStringLiteral("section.dissolve"),
    };
    return names;
}

// Reshapes each exposed action's function schema into an MCP tool entry: name and description are
// copied, and "parameters" becomes "inputSchema".
Json AgentApiController::registryMcpToolDefs() {
    Json out = Json::array();
    for (const ActionDefPtr &action : mcpExecutor().registry().mcpExposedActions()) {
        const Json schema = action->toJsonSchema();
        // A reference into schema, which must stay alive for the loop body. Since it is const, []
        // cannot add a missing key, so name and description have to be present, while the optional
        // "parameters" is tested with contains first.
        const Json &fn = schema["function"];
        Json def;
        def["name"] = fn["name"];
        def["description"] = fn["description"];
        if (fn.contains("parameters") && fn["parameters"].is_object())
            def["inputSchema"] = fn["parameters"];
        else
            def["inputSchema"] = Json{{"type", "object"}, {"properties", Json::object()}};
        out.push_back(std::move(def));
    }
    return out;
}

Json AgentApiController::mcpToolDefinitions() {
    std::unordered_map<std::string, Json> registry;
    // The key string is made before emplace moves def away, so reading the name and moving the
    // object in one call is sound. With duplicate names emplace keeps the first.
    for (Json &def : registryMcpToolDefs())
        registry.emplace(def["name"].get<std::string>(), std::move(def));
    std::unordered_map<std::string, Json> fixed;
    for (Json &def : legacyMcpToolLiterals())
        fixed.emplace(def["name"].get<std::string>(), std::move(def));
    Json out = Json::array();
    // Driving the loop from the name list fixes the order and also drops registry actions that are
    // not listed there.
    for (const QString &name : mcpToolNames()) {
        const std::string key = toStd(name);
        // The registry is asked first, so when a name has both a registered action and a fixed
        // literal, the registered schema is published.
        if (auto it = registry.find(key); it != registry.end())
            out.push_back(it->second);
        else if (auto f = fixed.find(key); f != fixed.end())
            out.push_back(f->second);
        else
            throw StateError(QStringLiteral("No definition for MCP tool: ") + name);
    }
    return out;
}

ActionList AgentApiController::mcpAdapterActions() {
    std::unordered_map<std::string, Json> fixed;
    for (Json &def : legacyMcpToolLiterals())
        fixed.emplace(def["name"].get<std::string>(), std::move(def));
    // Returns a reference into fixed, which spares a copy of the definition; this holds because
    // fixed is not changed after it is filled and the helper lambdas are used only during this
    // call.
    auto entryOf = [&fixed](const char *name) -> const Json & {
        auto it = fixed.find(name);
        if (it == fixed.end())
            throw StateError(QStringLiteral("No fixed definition for MCP tool: ") + QString::fromUtf8(name));
        return it->second;
    };
    auto descOf = [&](const char *name) { return QString::fromStdString(entryOf(name)["description"].get<std::string>()); };
    // Copies the schema into its own SharedJson, since fixed is destroyed when this method
    // returns.
    auto schemaOf = [&](const char *name) { return SharedJson(entryOf(name)["inputSchema"]); };
    auto wrap = [&](const AdapterSpec &spec, McpToolImpl impl) {
        auto def = std::make_shared<ActionDef>();
        def->name = QString::fromUtf8(spec.name);
        def->description = descOf(spec.name);
        def->parametersSchema = schemaOf(spec.name);
        def->category = ActionCategory::general;
        def->safety = spec.safety;
        def->mcpPermission = spec.permission;
        def->mcpExposed = true;
        // The handler outlives this call and so owns impl. Each run passes a copy of it to
        // runAdapter, which lets the same action be called repeatedly. The workspace context is
        // ignored.
        def->handler = [impl = std::move(impl)](SharedJson params, WorkspaceContext) {
            return runAdapter(impl, std::move(params));
        };
        return ActionDefPtr(std::move(def));
    };
    ActionList out;
    for (const AdapterSpec &spec : kAdapters) {
        const QString name = QString::fromUtf8(spec.name);
        // A tool without a binding still gets an action, so calling it yields the 501 answer.
        std::optional<McpToolImpl> impl = mcpToolBinding(name);
        if (!impl)
            impl = [name](Json) { return notBuilt(name); };
        out.append(wrap(spec, std::move(*impl)));
    }
    return out;
}

} // namespace zd
