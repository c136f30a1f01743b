/*
 * Creates, changes and dissolves sections inside a note's stored document. Each handler wraps its
 * own edit in a DocumentOperation and passes it to mutate(), which does everything around it: the
 * busy check, the flush, the read, the optional check of the result, the version and time fields,
 * the write and the index update. The edit works on a document held in memory, so an error from
 * the operation or the check returns before that edit is written. The check is one process-wide
 * function set through setDocumentCheck(). sectionActions() publishes the handlers with
 * hand-written JSON schemas.
 */
#include "services/builtin_actions/section_actions.h"

#include "core/actions/workspace_context.h"
#include "core/derived/derived_service.h"
#include "models/note/writer_version_gate.h"
#include "services/builtin_actions/action_vault.h"
#include "services/builtin_actions/builtin_params.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"

#include <QDateTime>
#include <QDebug>

#include <nlohmann/json.hpp>

#include <chrono>

namespace zd {

namespace {

// Returns a reference, either into `params` or to a shared null, so the SharedJson must stay alive
// while the result is in use. A missing parameter looks the same as an explicit null, and
// parameters that are not an object look like none at all.
const Json &paramValue(const SharedJson &params, const char *name) {
    static const Json none;
    const Json &p = params.get();
    if (!p.is_object())
        return none;
    const auto it = p.find(name);
    return it == p.end() ? none : *it;
}

} // namespace

namespace section_actions {

namespace {

// Kept in a function-local static so that it exists whenever it is first asked for, whatever the
// order in which other globals are set up.
DocumentCheck &documentCheck() {
    static DocumentCheck check;
    return check;
}

qint64 nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ActionResult fail(const QString &message) { return ActionResult::failure(message); }

// Separates "not given" from "given": null yields no value, while a string is passed on unchanged,
// even if it names no known layout.
std::optional<QString> layoutParam(const Json &v) {
    if (v.is_null())
        return std::nullopt;
    // A value of the wrong type is handed on as a layout no section has, so the operation
    // refuses it with its own code.
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QStringLiteral("\x01");
}

} // namespace

// Replaces the check for the mutate() calls that reach it later; an empty function turns checking
// off.
void setDocumentCheck(DocumentCheck check) { documentCheck() = std::move(check); }

// The id comes from the clock alone; the document is not consulted.
QString newSectionId() { return QStringLiteral("b_sec_") + QString::number(nowMicros()); }

// The time is read once and captured, so the edges of one operation share a stamp and differ by
// index: stamp 1000 gives se_1000_0, se_1000_1 and so on.
EdgeIdGenerator edgeIdGen() {
    const QString stamp = QString::number(nowMicros());
    return [stamp](int i) { return QStringLiteral("se_%1_%2").arg(stamp).arg(i); };
}

// The order of the steps matters: nothing is read until the note is known to be free and flushed,
// and the edit is written only after it has passed the check. `operation` is an ordinary function
// and cannot suspend, so no other await falls between the start and the end of the edit.
QCoro::Task<ActionResult> mutate(SharedJson params, WorkspaceContext context, DocumentOperation operation) {
    const Json &noteIdValue = paramValue(params, "noteId");
    // An id that is not a string is treated like a missing one. Surrounding blanks are cut, so "
    // n1 " means n1, and blanks alone are refused.
    const QString noteId =
        noteIdValue.is_string() ? QString::fromStdString(noteIdValue.get<std::string>()).trimmed() : QString();
    if (noteId.isEmpty())
        co_return fail(QStringLiteral("noteId is required."));
    // The callback is optional; without it the note is taken as not busy. The code returned here
    // is also promised to clients in kNoteIdText, so the two must stay in step.
    if (const auto &busy = context.callbacks().isNoteBusy) {
        const bool editing = co_await busy(noteId);
        if (editing)
            co_return fail(QStringLiteral("note_is_editing"));
    }
    // Must come before the read: the edit below starts from the stored document and writes it back
    // whole, so a change stored between the read and the write would be lost.
    co_await NoteService::instance().flushPrimaryJson(noteId);
    EncryptedRepo &repo = builtin::vaultStoreOf(context);
    std::optional<Json> stored = co_await repo.notes().readPrimaryJsonOfKnownNote(noteId);
    if (!stored)
        co_return fail(QStringLiteral("Note not found: ") + noteId);
    Json document = std::move(*stored);
    // Edits `document` in place. Whatever it altered before reporting an error is dropped with
    // this local copy.
    const SectionOpResult result = operation(document);
    if (result.error)
        co_return fail(*result.error);
    if (const DocumentCheck &check = documentCheck()) {
        // Each code is reported once, in the order first seen: a, b, a becomes "invalid_result: a,
        // b".
        QStringList codes;
        for (const QString &code : check(document))
            if (!codes.contains(code))
                codes << code;
        if (!codes.isEmpty())
            co_return fail(QStringLiteral("invalid_result: ") + codes.join(QStringLiteral(", ")));
    }
    // Worked out after the operation, because the edited content is part of the input. The check
    // above therefore sees the document before this field and updated_at are set. A stored value
    // that is not a string counts as absent.
    std::optional<QString> storedMin;
    if (document.contains("min_writer_version") && document["min_writer_version"].is_string())
        storedMin = QString::fromStdString(document["min_writer_version"].get<std::string>());
    const std::optional<QString> minWriter =
        effectiveMinWriterVersion(storedMin, document.contains("doc") ? document["doc"] : Json());
    // Without a result the field is left as it was, not removed.
    if (minWriter)
        document["min_writer_version"] = minWriter->toStdString();
    // In milliseconds, unlike the microseconds used for the ids. A document without a meta object
    // does not get one.
    if (document.contains("meta") && document["meta"].is_object())
        document["meta"]["updated_at"] = QDateTime::currentMSecsSinceEpoch();
    // The document is moved away here, so the answer below is built from `result` and the id only.
    co_await repo.notes().writePrimaryJson(noteId, SharedJson(std::move(document)));
    // Runs after the write because updateNote() receives only the id, not the new content. Before
    // the service is initialized the step is skipped and the action still succeeds.
    if (DerivedService::instance().isInitialized())
        co_await DerivedService::instance().updateNote(noteId);

    Json members = Json::array();
    for (const QString &id : result.members)
        members.push_back(id.toStdString());
    Json data = {{"noteId", noteId.toStdString()}, {"sectionId", result.sectionId.toStdString()}, {"members", members}};
    // The key is present only when there is something to report, so clients must treat it as
    // optional.
    if (!result.warnings.isEmpty()) {
        Json warnings = Json::array();
        for (const QString &w : result.warnings)
            warnings.push_back(w.toStdString());
        data["warnings"] = std::move(warnings);
    }
    co_return builtin::success(ActionResultType::simple, std::move(data), QStringLiteral("OK"));
}

} // namespace section_actions

namespace {

using namespace section_actions;

const char *kNoteIdText = "Note id. Fails with note_is_editing while the note is open in the app — ask the user to "
                          "switch away from it first.";
// The limits on x, y and w stand only in this prose; positionsSchema() gives the types without a
// minimum or maximum. The text contains characters such as ≤ and goes into JSON unconverted, so it
// must be compiled as UTF-8: nlohmann::json throws when it serializes invalid UTF-8.
const char *kPositionsText =
    "Map of member block id → placement. Free layout: {x, y, w} in px, section-local (x, y ≥ 0; 160 ≤ w ≤ 4000; "
    "card height follows content). Column layout: {column} (0-based, < columnCount). A card can hold several "
    "consecutive blocks: a member whose attrs.spatial.follow is true belongs to the card of the member before it, "
    "so key positions by the card's first block only.";
const char *kEdgesText =
    "Connectors between two members (free layout draws them). Replaces the whole list. One connector per pair of "
    "cards. An endpoint on a block that follows another (attrs.spatial.follow) counts as that block's card. link: "
    "true also records it as a block reference (shows in backlinks); omit it for a visual-only line.";

// The keys are block ids, which no schema can list beforehand, so the outer additionalProperties
// describes the value under each key. The inner one refuses fields other than these four. None is
// required, since the free layout uses x, y and w and the column layout uses column.
Json positionsSchema() {
    return {{"type", "object"},
            {"description", kPositionsText},
            {"additionalProperties",
             {{"type", "object"},
              {"properties",
               {{"x", {{"type", "number"}}},
                {"y", {{"type", "number"}}},
                {"w", {{"type", "number"}}},
                {"column", {{"type", "integer"}}}}},
              {"additionalProperties", false}}}};
}

// Only the two ends are required. The id pattern and the label length are given as descriptions,
// so validating against the schema alone does not enforce them.
Json edgesSchema() {
    return {{"type", "array"},
            {"description", kEdgesText},
            {"items",
             {{"type", "object"},
              {"properties",
               {{"id", {{"type", "string"}, {"description", "Optional; kept if [A-Za-z0-9_-]{1,64}."}}},
                {"from", {{"type", "string"}, {"description", "Member block id."}}},
                {"to", {{"type", "string"}, {"description", "Member block id."}}},
                {"label", {{"type", "string"}, {"description", "≤ 200 chars."}}},
                {"arrowMode", {{"type", "string"}, {"enum", {"forward", "backward", "both", "none"}}}},
                {"link", {{"type", "boolean"}}}}},
              {"required", {"from", "to"}}}}};
}

Json layoutSchema() { return {{"type", "string"}, {"enum", {"columns", "free"}}}; }

// Gives each section action the same treatment: confirmation, hidden from the AI, open to MCP with
// the modify permission. In the calls, a braced list of pairs becomes a JSON object, while a list
// of plain strings such as {"noteId", "sectionId"} becomes an array, which is the form `required`
// needs.
ActionDefPtr define(const char *name, const char *description, Json properties, Json required, ActionHandler handler) {
    auto def = std::make_shared<ActionDef>();
    def->name = QString::fromLatin1(name);
    // Descriptions hold dashes and arrows and need UTF-8; the names are plain ASCII, for which
    // Latin-1 is enough.
    def->description = QString::fromUtf8(description);
    def->category = ActionCategory::note;
    def->safety = ActionSafety::confirmation;
    def->handler = std::move(handler);
    def->hiddenFromAi = true;
    def->mcpExposed = true;
    def->mcpPermission = ActionMcpPermission::modify;
    Json schema = {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
    def->parametersSchema = SharedJson(std::move(schema));
    return def;
}

QCoro::Task<ActionResult> createHandler(SharedJson params, WorkspaceContext context) {
    // The operation keeps its own handle on the parameters because `params` is moved into mutate()
    // below, and paramValue() returns references that need a living owner.
    const SharedJson p = params;
    DocumentOperation op = [p](Json &document) {
        const Json &layout = paramValue(p, "layout");
        // No default is chosen here: a layout that is not a string reaches the operation as an
        // empty text. Unlike in an update, there is no old layout to keep.
        const QString layoutText = layout.is_string() ? QString::fromStdString(layout.get<std::string>()) : QString();
        // The ids are generated when the operation runs, so a call refused earlier by mutate()
        // uses none.
        return createSectionInPrimaryJson(document, paramValue(p, "blockIds"), paramValue(p, "columnCount"), paramValue(p, "edges"),
                                          layoutText, edgeIdGen(), newSectionId(), paramValue(p, "positions"));
    };
    co_return co_await mutate(std::move(params), std::move(context), std::move(op));
}

QCoro::Task<ActionResult> updateHandler(SharedJson params, WorkspaceContext context) {
    const SharedJson p = params;
    DocumentOperation op = [p](Json &document) {
        // Omitted fields arrive as null, and the layout as no value. With only noteId, sectionId
        // and columnCount 3 given, the operation gets 3, null edges, null positions and no layout,
        // and can tell what was left out.
        return updateSectionInPrimaryJson(document, paramValue(p, "columnCount"), paramValue(p, "edges"),
                                          layoutParam(paramValue(p, "layout")), edgeIdGen(), paramValue(p, "positions"),
                                          paramValue(p, "sectionId"));
    };
    co_return co_await mutate(std::move(params), std::move(context), std::move(op));
}

QCoro::Task<ActionResult> dissolveHandler(SharedJson params, WorkspaceContext context) {
    const SharedJson p = params;
    // Needs just the section id; the note id is read by mutate() from the same parameters.
    DocumentOperation op = [p](Json &document) { return dissolveSectionInPrimaryJson(document, paramValue(p, "sectionId")); };
    co_return co_await mutate(std::move(params), std::move(context), std::move(op));
}

} // namespace

const ActionList &sectionActions() {
    // Built once on the first call, so later calls return the same definitions and the reference
    // stays valid.
    static const ActionList list = [] {
        const Json noteId = {{"type", "string"}, {"description", kNoteIdText}};
        const Json sectionId = {{"type", "string"}};
        ActionList out;
        out << define("section.create",
                      "Group consecutive blocks of a note into a section laid out side by side: \"columns\" (2–3 "
                      "columns) or \"free\" (cards placed at x/y with optional connectors). Block ids come from "
                      "get_note (blocks[].id); they must be consecutive in the note, not already in a section. The "
                      "blocks stay in the note's reading order — phones and narrow windows show them one after "
                      "another. Display needs the matching option on in the app (Settings → Editor); otherwise the "
                      "section shows as a plain list.",
                      {{"noteId", noteId},
                       {"blockIds",
                        {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "2–200 consecutive block ids."}}},
                       {"layout", layoutSchema()},
                       {"columnCount", {{"type", "integer"}, {"description", "columns layout only: 2 or 3 (default 2)."}}},
                       {"positions", positionsSchema()},
                       {"edges", edgesSchema()}},
                      {"noteId", "blockIds", "layout"}, createHandler);
        // Requires only the two ids, so a client can send just the fields it wants changed.
        // Connectors are the exception to merging: a given list replaces the old one, so it has to
        // be complete.
        out << define("section.update",
                      "Change a section: switch layout (columns ↔ free; free → columns splits cards left-to-right by "
                      "x), change the column count, move / resize cards (positions are merged), or replace its "
                      "connectors. Omitted fields are left as they are. The section id is the spatial_section block "
                      "id in get_note.",
                      {{"noteId", noteId},
                       {"sectionId", sectionId},
                       {"layout", layoutSchema()},
                       {"columnCount", {{"type", "integer"}, {"description", "2 or 3."}}},
                       {"positions", positionsSchema()},
                       {"edges", edgesSchema()}},
                      {"noteId", "sectionId"}, updateHandler);
        out << define("section.dissolve",
                      "Dissolve a section: its blocks go back to plain reading order. No block content is removed.",
                      {{"noteId", noteId}, {"sectionId", sectionId}}, {"noteId", "sectionId"}, dissolveHandler);
        return out;
    }();
    return list;
}

} // namespace zd
