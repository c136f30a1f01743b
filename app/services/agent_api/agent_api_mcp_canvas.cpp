// The "inject_canvas" tool: an outside client's own canvas design, cleaned, checked and
// appended to a note; and the note write the canvas tools share.
#include "services/agent_api/agent_api_controller.h"

#include "core/canvas/canvas_data.h"
#include "models/canvas/canvas_injection.h"
#include "core/history/async_mutex.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <memory>

namespace zd {

namespace {

Json injectRefusal(const std::string &error, int status) { return Json{{"error", error}, {"status", status}}; }

// Gives an empty text when the key is absent or its value is not a string, so the caller needs
// only its one format check to refuse a missing, mistyped or blank id.
QString injectTrimmedString(const Json &args, const char *key) {
    const auto it = args.find(key);
    return it != args.end() && it->is_string() ? fromStd(it->get<std::string>()).trimmed() : QString();
}

} // namespace

// Returns one of three shapes that both canvas tools branch on: null when the note's JSON could
// not be read, an object with "writeError" when the write threw, or "blockId" and "replacedCount"
// on success. Callers must test for null before looking up a key.
QCoro::Task<Json> AgentApiController::putCanvasIntoNote(QString noteId, QString mode, Json canvasData,
                                                        std::optional<qint64> stampMicros) {
    // Other agent writes of the note wait until this one is done.
    const std::shared_ptr<AsyncMutex> apiLock = noteWriteLock(noteId);
    // The guard lives until this coroutine ends, so the flush, the write and the editor reload all
    // happen under the lock. Locals die in reverse order, so the guard lets go while apiLock still
    // keeps the mutex alive.
    AsyncMutex::Guard guard = co_await apiLock->lock();
    // An open editor's debounced save would land after this write and put the note back
    // without the canvas: it saves first, and the read below sees what it saved.
    co_await m_host->flushNoteEditors(noteId);
    // Starts as null and stays null if the callback leaves early; that is how "no such note" gets
    // out of the lambda, which itself returns nothing.
    auto outcome = std::make_shared<Json>();
    // A lambda coroutine reads its captures from the closure object, not from its own frame.
    // Holding it in a named local keeps that closure alive across the co_await below.
    std::function<QCoro::Task<void>()> change = [this, noteId, mode, canvasData, stampMicros,
                                                 outcome]() -> QCoro::Task<void> {
        // The read belongs inside the callback: read, change and write then happen under one hold
        // of the host's note lock, and no write made under that lock can fall between them and be
        // lost.
        std::optional<Json> stored = co_await m_host->readPrimaryJson(noteId);
        if (!stored)
            co_return;
        // Changes the stored JSON in place, and that same object is then moved into the write. The
        // block id and the replaced count have to come from the returned result, since the JSON is
        // gone afterwards.
        const CanvasInjectionResult injected = injectCanvasIntoPrimaryJson(mode, canvasData, *stored, stampMicros);
        std::optional<QString> writeError;
        try {
            co_await m_host->writePrimaryJson(noteId, std::move(*stored));
        } catch (const std::exception &e) {
            writeError = QString::fromUtf8(e.what());
        }
        if (writeError) {
            qWarning().noquote() << "[AgentAPI] canvas not written into a note: " + *writeError;
            *outcome = Json{{"writeError", toStd(*writeError)}};
            co_return;
        }
        *outcome = Json{{"blockId", toStd(injected.blockId)}, {"replacedCount", injected.replacedCount}};
    };
    co_await m_host->withNoteWriteLock(noteId, change);
    // Only a completed write carries "blockId". After a missing note or a failed write the editors
    // are left alone and no update is announced.
    if (outcome->is_object() && outcome->contains("blockId")) {
        co_await m_host->reloadNoteEditors(noteId);
        m_host->onNoteUpdated(noteId);
    }
    co_return *outcome;
}

// Checks run from cheap to costly: permission, id format, shape, sizes, mode, cleaning, parsing,
// visibility. Nothing touches the note until all of them have passed.
QCoro::Task<Json> AgentApiController::mcpInjectCanvas(Json args) {
    if (auto refused = checkModifyPermission())
        co_return std::move(*refused);
    const QString noteId = args.is_object() ? injectTrimmedString(args, "noteId") : QString();
    if (!isValidInjectCanvasNoteId(noteId))
        co_return injectRefusal("Invalid noteId format", 400);
    const auto given = args.find("canvasData");
    if (given == args.end() || !given->is_object())
        co_return injectRefusal("canvasData must be an object", 400);
    // A copy, because the cleaning step below rewrites the canvas in place.
    Json canvas = *given;
    const auto nodes = canvas.find("nodes");
    if (nodes == canvas.end() || !nodes->is_array())
        co_return injectRefusal("canvasData.nodes must be an array", 400);
    const auto edges = canvas.find("edges");
    if (edges == canvas.end() || !edges->is_array())
        co_return injectRefusal("canvasData.edges must be an array", 400);
    // Counted before cleaning, so the limits apply to what the client sent, and the answer reports
    // these same numbers. Exactly 200 nodes or 500 edges still pass; 201 or 501 are refused.
    const std::size_t nodeCount = nodes->size();
    const std::size_t edgeCount = edges->size();
    if (nodeCount > 200)
        co_return injectRefusal("Too many nodes: " + std::to_string(nodeCount) + " (max 200)", 400);
    if (edgeCount > 500)
        co_return injectRefusal("Too many edges: " + std::to_string(edgeCount) + " (max 500)", 400);
    QString mode = QStringLiteral("append");
    // An appendMode that is absent or not a string leaves "append" in force. A string must match
    // one of the two names exactly, so "Append" is refused.
    if (const auto m = args.find("appendMode"); m != args.end() && m->is_string()) {
        mode = fromStd(m->get<std::string>());
        if (mode != QLatin1String("append") && mode != QLatin1String("replace_canvases"))
            co_return injectRefusal("Invalid appendMode", 400);
    }
    try {
        sanitizeInjectedCanvasInPlace(canvas);
    } catch (const CanvasSecurityError &e) {
        qWarning().noquote() << "[AgentAPI] inject_canvas refused: " + QString::fromUtf8(e.what());
        co_return injectRefusal("canvasData failed security validation: CanvasSecurityError", 400);
    }
    // Only whether parsing throws matters here; the parsed value is dropped. It runs after
    // cleaning, so it tests the very JSON that will be stored.
    try {
        (void)CanvasData::fromJson(canvas);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] inject_canvas canvas unreadable: " + QString::fromUtf8(e.what());
        // The client learns only the kind of error, while the full message goes to the log.
        const bool format = dynamic_cast<const FormatError *>(&e) != nullptr;
        co_return injectRefusal(std::string("canvasData failed schema validation: ") + (format ? "FormatError" : "Error"), 400);
    }
    // A note the agent may not see is not there for it.
    if (!agentCanRead(noteId))
        co_return injectRefusal("Note not found", 404);

    const Json written = co_await putCanvasIntoNote(noteId, mode, canvas, std::nullopt);
    // Null means the note's JSON could not be read, which gets the same answer as a note hidden
    // from the agent.
    if (written.is_null())
        co_return injectRefusal("Note not found", 404);
    if (written.contains("writeError"))
        co_return injectRefusal("Failed to write Primary JSON", 500);
    // Reached only after a successful write, so refused calls leave no entry from this line.
    logAudit(QStringLiteral("POST"), QStringLiteral("/mcp/inject_canvas"), 200, noteId, QStringLiteral("inject_canvas"));
    Json out = Json::object();
    out["noteId"] = toStd(noteId);
    out["blockId"] = written["blockId"];
    out["nodeCount"] = nodeCount;
    out["edgeCount"] = edgeCount;
    out["replacedCount"] = written["replacedCount"];
    co_return out;
}

} // namespace zd
