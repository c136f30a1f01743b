// Which operation answers each MCP tool that does not come from an AI action: the adapter
// tools (run through the MCP executor) and the two tools routed directly. A name without a
// binding here answers a plain "not available" error when called.
#include "services/agent_api/agent_api_controller.h"

#include "services/builtin_actions/decoration_actions.h"
#include "services/builtin_actions/export_actions.h"
#include "services/builtin_actions/search_actions.h"
#include "services/builtin_actions/section_actions.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

using RestFn = QCoro::Task<Json> (AgentApiController::*)(AgentApiRequestPtr, AgentApiParams);
using ToolFn = QCoro::Task<Json> (AgentApiController::*)(Json);

Json mcpNotFound() { return Json{{"error", "Not found"}, {"status", 404}}; }

// The "id" argument, or the empty text when it is absent.
QString mcpIdOf(const Json &args) {
    auto it = args.find("id");
    if (it == args.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw FormatError(QStringLiteral("Invalid argument \"id\": text expected"));
    return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<Json> callRest(AgentApiController *self, RestFn fn) {
    co_return co_await (self->*fn)(nullptr, AgentApiParams());
}

// The REST handler as its route would call it. An id that has not the store's shape (empty,
// over 128 characters, anything but letters, digits, "-" and "_") names nothing, exactly as
// on the route, and never reaches a file.
QCoro::Task<Json> callRestWithId(AgentApiController *self, RestFn fn, Json args) {
    const QString id = mcpIdOf(args);
    if (!AgentApiServer::isSafeId(id))
        co_return mcpNotFound();
    AgentApiParams params;
    params.insert(QStringLiteral("id"), id);
    co_return co_await (self->*fn)(nullptr, std::move(params));
}

QCoro::Task<Json> callTool(AgentApiController *self, ToolFn fn, Json args) { co_return co_await (self->*fn)(std::move(args)); }

QCoro::Task<Json> callResolveLinks(AgentApiController *self, Json args) {
    bool dryRun = false;
    if (auto it = args.find("dryRun"); it != args.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw FormatError(QStringLiteral("Invalid argument \"dryRun\": true or false expected"));
        dryRun = it->get<bool>();
    }
    std::optional<QStringList> noteIds;
    if (auto it = args.find("noteIds"); it != args.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("Invalid argument \"noteIds\": list expected"));
        QStringList ids;
        for (const Json &v : *it) {
            if (!v.is_string())
                throw FormatError(QStringLiteral("Invalid argument \"noteIds\": texts expected"));
            ids.append(QString::fromStdString(v.get<std::string>()));
        }
        noteIds = std::move(ids);
    }
    co_return co_await self->resolveLinksImpl(dryRun, std::move(noteIds));
}

QCoro::Task<Json> callSemanticSearch(AgentApiController *self, Json args) {
    QString query;
    if (auto it = args.find("query"); it != args.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("Invalid argument \"query\": text expected"));
        query = QString::fromStdString(it->get<std::string>());
    }
    int limit = 10;
    if (auto it = args.find("limit"); it != args.end() && !it->is_null()) {
        if (!it->is_number())
            throw FormatError(QStringLiteral("Invalid argument \"limit\": number expected"));
        limit = static_cast<int>(std::trunc(std::clamp(it->get<double>(), -1e9, 1e9)));
    }
    std::optional<double> minSimilarity;
    if (auto it = args.find("minSimilarity"); it != args.end() && !it->is_null()) {
        if (!it->is_number())
            throw FormatError(QStringLiteral("Invalid argument \"minSimilarity\": number expected"));
        minSimilarity = it->get<double>();
    }
    co_return co_await self->semanticSearchImpl(query, limit, minSimilarity);
}

QCoro::Task<Json> callCreateReminder(AgentApiController *self, Json args) {
    co_return co_await self->createReminderFromBody(std::move(args));
}

QCoro::Task<Json> callUpdateReminder(AgentApiController *self, Json args) {
    const QString id = mcpIdOf(args);
    if (!AgentApiServer::isSafeId(id))
        co_return mcpNotFound();
    co_return co_await self->updateReminderImpl(id, std::move(args));
}

// "update_tag": the tag named by "id", changed by the whole arguments object.
QCoro::Task<Json> callUpdateTag(AgentApiController *self, Json args) {
    const QString id = mcpIdOf(args);
    if (!AgentApiServer::isSafeId(id))
        co_return Json{{"error", "Tag not found"}, {"status", 404}};
    co_return co_await self->updateTagImpl(id, std::move(args));
}

} // namespace

AgentApiController::McpActionFamilies AgentApiController::defaultMcpActionFamilies() {
    McpActionFamilies families;
    families.search = searchActions();
    families.decoration = decorationActions();
    families.export_ = exportActions();
    families.section = sectionActions();
    return families;
}

std::optional<McpToolImpl> AgentApiController::mcpToolBinding(const QString &name) {
    const auto rest = [this](RestFn fn) -> McpToolImpl { return [this, fn](Json) { return callRest(this, fn); }; };
    const auto restWithId = [this](RestFn fn) -> McpToolImpl {
        return [this, fn](Json args) { return callRestWithId(this, fn, std::move(args)); };
    };
    const auto tool = [this](ToolFn fn) -> McpToolImpl {
        return [this, fn](Json args) { return callTool(this, fn, std::move(args)); };
    };
    const auto with = [this](QCoro::Task<Json> (*fn)(AgentApiController *, Json)) -> McpToolImpl {
        return [this, fn](Json args) { return fn(this, std::move(args)); };
    };
    using C = AgentApiController;
    // Read routes, wiki links and reminders.
    if (name == u"list_notes")
        return rest(&C::handleListNotes);
    if (name == u"get_note")
        return restWithId(&C::handleGetNote);
    if (name == u"get_backlinks")
        return restWithId(&C::handleGetBacklinks);
    if (name == u"resolve_wikilinks")
        return with(callResolveLinks);
    if (name == u"semantic_search")
        return with(callSemanticSearch);
    if (name == u"list_reminders")
        return rest(&C::handleListReminders);
    if (name == u"create_reminder")
        return with(callCreateReminder);
    if (name == u"update_reminder")
        return with(callUpdateReminder);
    if (name == u"delete_reminder")
        return restWithId(&C::handleDeleteReminder);
    // The MCP note, search and graph tools.
    if (name == u"create_note")
        return tool(&C::mcpCreateNote);
    if (name == u"create_notes_batch")
        return tool(&C::mcpCreateNotesBatch);
    if (name == u"search_notes")
        return tool(&C::mcpSearch);
    if (name == u"get_graph")
        return tool(&C::mcpGraph);
    if (name == u"read_resource")
        return tool(&C::mcpReadResource);
    if (name == u"find_related")
        return tool(&C::mcpFindRelated);
    if (name == u"ensure_tags")
        return tool(&C::mcpEnsureTags);

    if (name == u"inject_slides")
        return tool(&C::mcpInjectSlides);
    if (name == u"generate_slides")
        return tool(&C::mcpGenerateSlides);
    // The canvas tools.
    if (name == u"generate_canvas")
        return tool(&C::mcpGenerateCanvas);
    if (name == u"inject_canvas")
        return tool(&C::mcpInjectCanvas);

    // ==== Bindings of tools built on other branches go here, one line each. ====
    // Until a line is added its tool answers "Tool not available in this build".
    if (name == u"update_note")
        return tool(&C::mcpUpdateNote);
    if (name == u"upload_resource")
        return tool(&C::mcpUploadResource);
    if (name == u"delete_note")
        return restWithId(&C::handleDeleteNote);
    if (name == u"list_tags")
        return rest(&C::handleGetTags);
    if (name == u"update_tag")
        return with(callUpdateTag);
    if (name == u"delete_tag")
        return restWithId(&C::handleDeleteTag);
    if (name == u"ai_chat")
        return tool(&C::mcpAiChat);
    // ==== end of other branches' bindings ====
    return std::nullopt;
}

} // namespace zd
