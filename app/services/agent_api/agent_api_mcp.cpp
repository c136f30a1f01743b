// The Model Context Protocol endpoint, POST /api/v1/mcp: one JSON-RPC 2.0 request per HTTP
// request, answered with one JSON-RPC response object. It runs "initialize", "tools/list"
// and "tools/call" (and takes notifications), routes a tool call to its implementation and
// runs registry tools through the controller's own action executor, with a headless
// workspace context, the permission rule, the hidden-note and note-password checks.
#include "services/agent_api/agent_api_controller.h"

#include "core/actions/action_executor.h"
#include "core/actions/action_model.h"
#include "core/actions/workspace_context.h"
#include "core/ai/ai_note_visibility.h"
#include "core/settings/ai_language.h"
#include "core/settings/app_settings.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

namespace zd {

namespace {

Json mcpRpcError(int code, const QString &message) { return Json{{"code", code}, {"message", toStd(message)}}; }

// The tools that name the note they change with "id" instead of "noteId".
bool mcpNamesNoteById(const QString &tool) { return tool == u"update_note" || tool == u"delete_note"; }

// Answers a notification: JSON-RPC gives it no response object, but the HTTP request still has to
// be ended.
void mcpEndEmpty(const AgentApiRequest &request) {
    request.response->send(204, {}, {});
}

// An argument that names a stored object ("id", "noteId", "centerId", ...): it is only looked
// up, and one without the store's shape names nothing ("Not found").
bool mcpNamesAnObject(const QString &key) { return key == u"id" || key.endsWith(u"Id"); }

// Outside clients pass note content and Markdown as they found it, so over this endpoint every
// top-level text argument is screened for a climbing relative path, not only those the
// executor takes for paths by their name. What the executor refuses by itself (a missing
// parameter, or an earlier argument) is left to it, so that its message comes first.
std::optional<QString> mcpClimbingArgument(const ActionDef &action, const Json &args) {
    // Yields the message for the first climbing text argument, or none when the executor should
    // judge the call. Only top-level members are looked at; texts inside nested objects or arrays
    // are not.
    if (!args.is_object() || ActionExecutor::validateParams(action, args))
        return std::nullopt;
    for (auto it = args.begin(); it != args.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        // The name test is case-sensitive: `noteId` is skipped as an object's name, while `grid`
        // is screened like any other text.
        if (it->is_string() && !mcpNamesAnObject(key) &&
            ActionExecutor::pathClimbs(QString::fromStdString(it->get<std::string>())))
            return QStringLiteral("Invalid parameter \"") + key + QStringLiteral("\": path traversal not allowed.");
        // Wraps this one argument alone to learn whether the executor would refuse it. If so, the
        // search ends here even when a later argument climbs, and the executor's own message for
        // the earlier one is reported.
        Json single = Json::object();
        single[it.key()] = it.value();
        if (ActionExecutor::validateParamSecurity(single))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// `member` is "result" or "error", and JSON-RPC wants exactly one of them. Errors go out with HTTP
// status 200 too, since the failure is told in the body.
void AgentApiController::mcpRespond(const AgentApiRequest &request, const Json &id, const char *member, const Json &value) {
    Json out;
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out[member] = value;
    // The listener writes the Content-Length of the encoded bytes.
    AgentApiServer::respond(request.response, 200, out);
}

// Works in a fixed order: read the envelope, check version and method, run the gates, dispatch,
// write the audit entry. The early returns for a malformed envelope or a closed gate come before
// that entry, so this method logs nothing for them.
QCoro::Task<void> AgentApiController::handleMcpJsonRpc(AgentApiRequestPtr request, AgentApiParams) {
    // A body that is not one JSON object is no JSON-RPC request: it raises, and the server
    // answers with its internal-error response.
    const Json body = readBody(*request);
    // Presence counts, not value: `"id": null` is a request, a missing `id` a notification. Both
    // give a null `id`, so the flag is kept apart for the dispatch below.
    const bool hasId = body.contains("id");
    const Json id = hasId ? body["id"] : Json(nullptr);
    std::optional<QString> version;
    // A null member is treated as a missing one, here and for `method` and `params`; a member of
    // another wrong type raises.
    if (auto it = body.find("jsonrpc"); it != body.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("\"jsonrpc\" must be a string"));
        version = QString::fromStdString(it->get<std::string>());
    }
    std::optional<QString> method;
    if (auto it = body.find("method"); it != body.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("\"method\" must be a string"));
        method = QString::fromStdString(it->get<std::string>());
    }
    Json params = Json::object();
    if (auto it = body.find("params"); it != body.end() && !it->is_null()) {
        // Parameters are accepted by name only; the positional array form raises here.
        if (!it->is_object())
            throw FormatError(QStringLiteral("\"params\" must be an object"));
        params = *it;
    }
    // An unset optional differs from every text, so a missing version fails this test just as
    // "1.0" does.
    if (version != QStringLiteral("2.0") || !method) {
        mcpRespond(*request, id, "error", mcpRpcError(-32600, QStringLiteral("Invalid JSON-RPC 2.0 request")));
        co_return;
    }
    std::optional<Json> refused;
    try {
        // Run here instead of in `gated`, so that a refusal can be wrapped in the JSON-RPC
        // envelope with the caller's id. Only its "error" text is passed on; the status of 403 or
        // 503 is dropped.
        refused = checkSecurityGates();
    } catch (const AgentApiRefusal &r) {
        refused = r.body();
    }
    if (refused) {
        mcpRespond(*request, id, "error", mcpRpcError(-32000, QString::fromStdString((*refused)["error"].get<std::string>())));
        co_return;
    }
    if (*method == u"initialize") {
        Json result;
        // The protocol version is fixed and does not depend on the one the client offers in its
        // parameters.
        result["protocolVersion"] = "2024-11-05";
        // Tells the client that no notice will follow when the tool list changes.
        result["capabilities"] = Json{{"tools", Json{{"listChanged", false}}}};
        result["serverInfo"] = Json{{"name", "daveruz-notes"}, {"version", "3.0.0"}};
        mcpRespond(*request, id, "result", result);
    } else if (*method == u"notifications/initialized" && !hasId) {
        // A notification has no id; sent with one it is a request for a method there is none of.
        mcpEndEmpty(*request);
    } else if (*method == u"tools/list") {
        Json result;
        result["tools"] = mcpToolDefinitions();
        mcpRespond(*request, id, "result", result);
    } else if (*method == u"tools/call") {
        // The tool call writes its own answer, so nothing may be sent for this request afterwards.
        co_await handleMcpToolCall(request, id, std::move(params));
    } else if (hasId) {
        mcpRespond(*request, id, "error", mcpRpcError(-32601, QStringLiteral("Method not found: ") + *method));
    } else {
        // An unknown method without an id is an unknown notification, which gets no error object.
        mcpEndEmpty(*request);
    }
    // Logs 200 for each dispatched method, an unknown one included. A tool that runs through the
    // registry adds its own entry first, so one call can leave both `mcp_update_note` and
    // `mcp_tools/call`.
    logAudit(QStringLiteral("POST"), QStringLiteral("/mcp"), 200, std::nullopt, QStringLiteral("mcp_") + *method);
}

// Wrongly typed members raise out of this method. What fails while the tool runs is instead
// answered as a tool result marked `isError`, which the calling model gets to read, and not as a
// JSON-RPC error.
QCoro::Task<void> AgentApiController::handleMcpToolCall(AgentApiRequestPtr request, Json id, Json params) {
    QString name;
    if (auto it = params.find("name"); it != params.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("\"name\" must be a string"));
        name = QString::fromStdString(it->get<std::string>());
    }
    Json args = Json::object();
    if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
        if (!it->is_object())
            throw FormatError(QStringLiteral("\"arguments\" must be an object"));
        args = *it;
    }
    std::optional<QString> failure;
    try {
        const Json result = co_await executeMcpTool(name, std::move(args));
        // The result travels as JSON text inside a text item, so it is encoded twice: `{"id":"a"}`
        // arrives as the string `{\"id\":\"a\"}`. A refusal that the tool returned as JSON takes
        // this path too; only a raised one sets `isError`.
        const QByteArray text = dumpJson(result);
        Json content = Json::array();
        content.push_back(Json{{"type", "text"}, {"text", text.toStdString()}});
        mcpRespond(*request, id, "result", Json{{"content", std::move(content)}});
    } catch (const std::exception &e) {
        // Both handlers are needed, since a refusal does not derive from `std::exception`.
        failure = QString::fromUtf8(e.what());
    } catch (const AgentApiRefusal &r) {
        failure = QString::fromStdString(r.body().value("error", std::string("refused")));
    }
    if (!failure)
        co_return;
    qWarning().noquote() << "[MCP] tool " + name + " failed: " + AgentApiServer::sanitizeErrorMessage(*failure);
    // Sending the answer is part of the `try` above, so the failure may have come after it began.
    // A second answer cannot follow the first, and the log is all that is left.
    if (request->response->started()) {
        qWarning().noquote() << "[MCP] could not send the failure of " + name + " (answer already started)";
        co_return;
    }
    const Json error{{"error", toStd(AgentApiServer::sanitizeErrorMessage(*failure))}};
    Json content = Json::array();
    content.push_back(Json{{"type", "text"}, {"text", dumpJson(error).toStdString()}});
    mcpRespond(*request, id, "result", Json{{"content", std::move(content)}, {"isError", true}});
}

// These two names go straight to their bound implementations. What `executeRegistryTool` does
// around a call, meaning the permission rule, the `noteId` check, the refresh and the audit entry,
// applies to the other tools only.
QCoro::Task<Json> AgentApiController::executeMcpTool(QString name, Json args) {
    if (name == u"ai_chat" || name == u"create_notes_batch") {
        std::optional<McpToolImpl> impl = mcpToolBinding(name);
        if (!impl) {
            qWarning().noquote() << "[MCP] tool without implementation called: " + name;
            co_return Json{{"error", toStd(QStringLiteral("Tool not available in this build: ") + name)}, {"status", 501}};
        }
        std::optional<Json> refused;
        Json result;
        try {
            result = co_await (*impl)(std::move(args));
        } catch (const AgentApiRefusal &r) {
            // Returned as a plain result, so the client gets the whole refusal with its code and
            // status instead of just the error text.
            refused = r.body();
        }
        if (refused)
            co_return std::move(*refused);
        co_return result;
    }
    co_return co_await executeRegistryTool(std::move(name), std::move(args));
}

// A permission set on the action wins. Without one it follows from the safety level: `safe` needs
// the read switch, `confirmation` the modify switch, and `dangerous` is refused outright. A
// dangerous action marked `delete_` therefore depends on the delete switch, and `none` asks for no
// switch.
std::optional<Json> AgentApiController::mcpPermissionFor(const ActionDef &action) const {
    std::optional<ActionMcpPermission> permission = action.mcpPermission;
    if (!permission) {
        switch (action.safety) {
        case ActionSafety::safe: permission = ActionMcpPermission::read; break;
        case ActionSafety::confirmation: permission = ActionMcpPermission::modify; break;
        case ActionSafety::dangerous:
            return Json{{"error", "Action not permitted via MCP"}, {"status", 403}};
        }
    }
    switch (*permission) {
    case ActionMcpPermission::read: return checkReadPermission();
    case ActionMcpPermission::create: return checkCreatePermission();
    case ActionMcpPermission::modify: return checkModifyPermission();
    case ActionMcpPermission::delete_: return checkDeletePermission();
    case ActionMcpPermission::none: return std::nullopt;
    }
    return std::nullopt;
}

// Checks first whether the tool may be called, then the note it names, then its arguments, and
// only after that runs it. Each early refusal is returned as JSON, so no later step sees the call.
QCoro::Task<Json> AgentApiController::executeRegistryTool(QString name, Json args) {
    const QString path = QStringLiteral("/mcp");
    const QString action = QStringLiteral("mcp_") + name;
    ActionExecutor &executor = mcpExecutor();
    const ActionDefPtr def = executor.registry().get(name);
    // An action that exists but is not exposed gets the same answer as an unknown name, so its
    // existence is not given away.
    if (!def || !def->mcpExposed)
        co_return Json{{"error", toStd(QStringLiteral("Unknown tool: ") + name)}};
    // Comes before the look at the note, so a caller without the permission learns nothing about
    // it.
    if (auto refused = mcpPermissionFor(*def))
        co_return std::move(*refused);

    // The note a call names: hidden notes are answered for as missing ones, and an id
    // without the store's shape names nothing (it never reaches a file).
    std::optional<QString> rawNoteId;
    if (auto it = args.find("noteId"); it != args.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("Invalid argument \"noteId\": text expected"));
        rawNoteId = QString::fromStdString(it->get<std::string>());
    }
    std::optional<Json> refused;
    try {
        if (rawNoteId) {
            const QString noteId = rawNoteId->trimmed();
            // The shape is tested first, so a malformed id is not looked up at all. Hidden comes
            // before password-protected because the password answer would reveal the note. A blank
            // id skips both tests and is left to the action.
            if (!noteId.isEmpty() && (!AgentApiServer::isSafeId(noteId) || !agentCanRead(noteId))) {
                logAudit(QStringLiteral("POST"), path, 404, std::nullopt, action);
                refused = Json{{"error", "Not found"}};
            } else if (!noteId.isEmpty() && agentNpBlocked(noteId, false)) {
                // The entry carries no note id, nor does the one above; the action name is what
                // identifies the call.
                logAudit(QStringLiteral("POST"), path, 403, std::nullopt, action);
                refused = npProtectedResponse(noteId);
            }
        }
    } catch (const AgentApiRefusal &r) {
        refused = r.body();
    }
    if (refused)
        co_return std::move(*refused);

    ActionResult result;
    if (std::optional<QString> climbing = mcpClimbingArgument(*def, args)) {
        // Made into a failed result instead of an early return, so it shares the audit entry and
        // the error answer below.
        result = ActionResult::failure(*climbing);
    } else {
        WorkspaceContext context = buildHeadlessMcpContext();
        SharedJson params(args);
        // `name` and `params` belong to this coroutine's frame and so stay valid while the task
        // runs.
        QCoro::Task<ActionResult> run = executor.execute(name, params, std::move(context));
        result = co_await std::move(run);
    }
    // Only a successful action that may have changed something gets here; reading tools cause no
    // refresh. The note list is brought up to date before the page is told to refresh.
    if (result.success && def->safety != ActionSafety::safe) {
        co_await m_host->onNotesChanged();
        m_host->refreshUi();
        // The open editors of the changed note load what was written, also when the tool
        // names the note "id".
        QStringList changed;
        if (rawNoteId && !rawNoteId->isEmpty())
            changed.append(*rawNoteId);
        // `id` counts for these tools only, as elsewhere it may name something other than a note.
        if (mcpNamesNoteById(name))
            if (auto it = args.find("id"); it != args.end() && it->is_string() && !it->get<std::string>().empty())
                changed.append(QString::fromStdString(it->get<std::string>()));
        for (const QString &noteId : changed) {
            m_host->onNoteUpdated(noteId);
            // The text comes from the caller, so the reload is asked for only when its trimmed
            // form has the shape of a note id.
            if (AgentApiServer::isSafeId(noteId.trimmed()))
                co_await m_host->reloadNoteEditors(noteId.trimmed());
        }
    }
    // Written for failed actions as well: 200 is the HTTP status, while the outcome stands in the
    // returned JSON.
    logAudit(QStringLiteral("POST"), path, 200, std::nullopt, action);
    if (result.success) {
        if (result.data)
            co_return result.data->get();
        co_return Json{{"success", true}, {"message", toStd(result.message.value_or(QString()))}};
    }
    if (result.message)
        co_return Json{{"error", toStd(*result.message)}};
    co_return Json{{"error", "Action failed"}};
}

// Drops the built executor so that the next call fills a new one. Must not happen while a tool
// runs, because `executeRegistryTool` holds a plain reference to the executor across its awaits.
void AgentApiController::setMcpActionFamilies(McpActionFamilies families) {
    m_mcpFamilies = std::make_shared<McpActionFamilies>(std::move(families));
    m_mcpExecutor.reset();
}

// Built at the first call and kept. The reference stays valid until `setMcpActionFamilies` or the
// end of the controller.
ActionExecutor &AgentApiController::mcpExecutor() {
    if (m_mcpExecutor)
        return *m_mcpExecutor;
    const McpActionFamilies families = m_mcpFamilies ? *m_mcpFamilies : defaultMcpActionFamilies();
    auto registry = std::make_shared<ActionRegistry>();
    // Drops null entries and actions not meant for this endpoint. The decoration and section
    // families go in whole, and an unexposed action among them is still turned away by the
    // `mcpExposed` test in `executeRegistryTool`.
    auto exposedOnly = [](const ActionList &list) {
        ActionList out;
        for (const ActionDefPtr &a : list)
            if (a && a->mcpExposed)
                out.append(a);
        return out;
    };
    registry->registerAll(exposedOnly(families.search));
    registry->registerAll(families.decoration);
    registry->registerAll(exposedOnly(families.export_));
    registry->registerAll(families.section);
    registry->registerAll(mcpAdapterActions());
    // No audit logger: MCP calls are audited by the controller; no approved previews.
    m_mcpExecutor = std::make_shared<ActionExecutor>(std::move(registry));
    return *m_mcpExecutor;
}

// Made anew for each call, so it follows the shown note and the open vault. The callbacks hold a
// plain pointer to the controller, and the context must therefore not outlive it.
WorkspaceContext AgentApiController::buildHeadlessMcpContext() const {
    WorkspaceCallbacks callbacks;
    const AgentApiController *self = this;
    callbacks.noteChanged = [self](const QString &noteId) { self->m_host->onNoteUpdated(noteId); };
    callbacks.notesChanged = [self] { return self->m_host->onNotesChanged(); };
    callbacks.isNoteBusy = [self](QString noteId) { return self->isNoteBusy(std::move(noteId)); };

    std::optional<QString> currentId;
    std::optional<QString> currentTitle;
    if (std::optional<QString> shown = m_host->getCurrentNoteId(); shown && !shown->isEmpty()) {
        // Starts as false and turns true only when all three tests pass. An exception leaves it
        // false, so the tool still runs, just without a current note.
        bool readable = false;
        try {
            readable = AiNoteVisibility::instance().canReadContent(*shown, AiReader::externalAgent) &&
                       agentCanRead(*shown) && !agentNpBlocked(*shown, false);
        } catch (const AgentApiRefusal &) {
            qWarning().noquote() << "[MCP] hidden notes unreadable: the shown note is not offered";
        } catch (const std::exception &e) {
            qWarning().noquote() << "[MCP] shown note not offered: " + QString::fromUtf8(e.what());
        }
        if (readable) {
            currentId = *shown;
            // The title comes from the loaded notes; a shown note missing there keeps its id but
            // gets no title.
            const QList<AgentNoteInfo> notes = m_host->getNotes();
            for (const AgentNoteInfo &n : notes)
                if (n.id == *shown) {
                    currentTitle = n.title;
                    break;
                }
        }
    }
    WorkspaceContextOptions options;
    options.aiReader = AiReader::externalAgent;
    options.contextCharLimit = 8000;
    WorkspaceContext context = buildWorkspaceContext(std::move(callbacks), currentId, currentTitle,
                                                     effectiveAiLanguageCode(settings()), options);
    // Both are null while no vault is open, so an action that needs them has to test first.
    context.vaultStore = m_store ? m_store() : nullptr;
    context.tags = m_tags ? m_tags() : nullptr;
    return context;
}

} // namespace zd
