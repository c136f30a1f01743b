// The note write routes: create a note from Markdown, change a note's content and metadata,
// move a note to the trash and attach a file to a note.
//
// An update reads the whole body before it touches anything: every member's type, the
// creation time, the style, the reminder and the converted Markdown are settled first, so a
// body that is refused changes nothing. The note's document is then changed with one write,
// under the note's write lock, with its open editors saved before and reloaded after.
#include "services/agent_api/agent_api_controller.h"

#include "core/history/async_mutex.h"
#include "core/md_blocks/markdown_to_blocks.h"
#include "models/note/tag_assignment.h"
#include "models/note/note_style_override.h"
#include "services/agent_api/input_sanitizer.h"
#include "utils/date_display.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QUrl>
#include <QUuid>

namespace zd {

namespace {

// Logs and answers both take their text from here, so an exception's raw message reaches neither
// without passing sanitizeErrorMessage.
QString errorText(const std::exception &e) { return AgentApiServer::sanitizeErrorMessage(errorMessage(e)); }

// Turns a caught exception into an answer with status 500. The FormatError of a wrong member type
// ends here too; an answer that needs another status is built with refusal or refusalFor.
Json failure(const std::exception &e) { return Json{{"error", toStd(errorText(e))}, {"status", 500}}; }

// The HTTP status travels inside the answer object. Callers recognise a refusal by its "error"
// member, so a successful result must not carry a member of that name.
Json refusal(const char *error, int status) { return Json{{"error", error}, {"status", status}}; }

Json refusalFor(const char *error, int status, const QString &noteId) {
    return Json{{"error", error}, {"noteId", toStd(noteId)}, {"status", status}};
}

// Tests presence alone: a member that is there with the value null counts. The optional readers
// below treat null as absent, and updateNoteCore relies on that difference.
bool has(const Json &body, const char *key) { return body.contains(key); }

// Always throws, and [[noreturn]] says so: the readers below can convert the value right after the
// check without an else branch.
[[noreturn]] void wrongType(const char *key, const char *type) {
    throw FormatError(QStringLiteral("\"") + QString::fromLatin1(key) + QStringLiteral("\" must be ") +
                      QString::fromLatin1(type));
}

// The member as a string; absent or null gives none, another type is an error.
std::optional<QString> optString(const Json &body, const char *key) {
    // The presence test has to come first, because reading a missing key through a const Json is
    // undefined. On a body that is not an object contains() is false, so the result is none and
    // not an error.
    if (!body.contains(key) || body[key].is_null())
        return std::nullopt;
    if (!body[key].is_string())
        wrongType(key, "a string");
    return fromStd(body[key].get<std::string>());
}

// Takes only a JSON true or false. The number 1 and the text "true" are refused and not converted.
std::optional<bool> optBool(const Json &body, const char *key) {
    if (!body.contains(key) || body[key].is_null())
        return std::nullopt;
    if (!body[key].is_boolean())
        wrongType(key, "a boolean");
    return body[key].get<bool>();
}

// Whole numbers and fractions both pass and are widened to double, so 2 and 1.5 are equally valid.
std::optional<double> optNumber(const Json &body, const char *key) {
    if (!body.contains(key) || body[key].is_null())
        return std::nullopt;
    if (!body[key].is_number())
        wrongType(key, "a number");
    return body[key].get<double>();
}

// An empty array gives an empty list, which is different from none: addTags set to [] still counts
// as asked for. One element that is not text, null included, refuses the whole member.
std::optional<QStringList> optStrings(const Json &body, const char *key) {
    if (!body.contains(key) || body[key].is_null())
        return std::nullopt;
    const Json &v = body[key];
    if (!v.is_array())
        wrongType(key, "an array of strings");
    QStringList out;
    for (const Json &item : v) {
        if (!item.is_string())
            wrongType(key, "an array of strings");
        out.append(fromStd(item.get<std::string>()));
    }
    return out;
}

// Reads an ISO date with or without a time and gives milliseconds since the epoch. A text without
// an offset is taken as local time, so "2026-07-15" means the start of that day here, while
// "2026-07-15T10:00:00Z" names the same moment everywhere. Text that fits no form gives none, and
// the caller decides what that means.
std::optional<qint64> parseIsoMs(const QString &text) {
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            at = day.startOfDay();
    }
    if (!at.isValid())
        return std::nullopt;
    return at.toMSecsSinceEpoch();
}

// A creation time within 1970-01-01 00:00 and one millisecond before 2100-01-01 00:00, local.
qint64 clampCreated(qint64 ms) {
    // Both bounds are built from local midnight, so their millisecond values shift with the time
    // zone. A date in 1969 becomes the first bound, and any date from 2100 on becomes the last
    // millisecond of 2099.
    const qint64 low = QDate(1970, 1, 1).startOfDay().toMSecsSinceEpoch();
    const qint64 high = QDate(2100, 1, 1).startOfDay().toMSecsSinceEpoch() - 1;
    return std::clamp(ms, low, high);
}

// The note model's kind for a kind text of a client.
QString mappedKind(const QString &kind) {
    // Two client words share one stored kind. Text that matches nothing here falls through to
    // "note", so an unknown kind is never an error; the comparison is case-sensitive, and "Task"
    // also becomes "note".
    if (kind == u"diary" || kind == u"journal")
        return QStringLiteral("journal");
    for (const char *same : {"task", "project", "meeting", "reference"})
        if (kind == QLatin1String(same))
            return kind;
    return QStringLiteral("note");
}

// The style override a body asks for, validated; none when nothing valid remains.
std::optional<Json> validatedStyle(Json style) {
    if (!style.is_object() || style.empty())
        return std::nullopt;
    // What gets stored is the parsed override written out again, not the client's own object, so
    // the result holds only what NoteStyleOverride itself writes.
    const std::optional<NoteStyleOverride> parsed = NoteStyleOverride::fromJson(style);
    if (!parsed || parsed->isEmpty())
        return std::nullopt;
    Json out = parsed->toJson();
    if (!out.is_object() || out.empty())
        return std::nullopt;
    return out;
}

// A converted Markdown text: its blocks in order and its warnings.
struct ConvertedBlocks {
    // Block ids in reading order; the blocks themselves lie in the object below, keyed by these
    // ids.
    QStringList root;
    Json blocks = Json::object();
    QStringList warnings;
};

// Empty Markdown gives an empty result without running the converter. With ContentMode::replace
// that empty result is what clears a note.
ConvertedBlocks convertMarkdown(const QString &markdown, const mdblocks::WikiLinkResolver &resolver) {
    ConvertedBlocks out;
    if (markdown.isEmpty())
        return out;
    mdblocks::MarkdownToBlocks::Options options;
    options.applyInputLimits = true;
    options.resolveWikiLink = resolver;
    mdblocks::MarkdownBlocksResult result = mdblocks::MarkdownToBlocks::convert(markdown, options);
    out.root = result.root;
    // Only ids named in root are looked up, so the result has no block that root does not list.
    // Each block is moved out of the converter's result and not copied.
    for (const QString &id : result.root) {
        auto it = result.blocks.find(id);
        if (it != result.blocks.end())
            out.blocks[toStd(id)] = std::move(it->second);
    }
    out.warnings = result.responseWarnings();
    return out;
}

// The note's tag ids as its stored document lists them: the assignments' ids, or the flat
// list when there are no assignments.
QStringList storedTagIds(const Json &document) {
    QStringList out;
    if (!document.contains("tags") || !document["tags"].is_object())
        return out;
    const Json &tags = document["tags"];
    // A list of assignments that is present but empty falls through to the flat list. A list with
    // entries is final: if none of them has a usable tag_id, the answer is an empty list and
    // tag_ids is not consulted.
    if (tags.contains("assignments") && tags["assignments"].is_array() && !tags["assignments"].empty()) {
        for (const Json &a : tags["assignments"])
            if (a.is_object() && a.contains("tag_id") && a["tag_id"].is_string() &&
                !a["tag_id"].get<std::string>().empty())
                out.append(fromStd(a["tag_id"].get<std::string>()));
        return out;
    }
    if (tags.contains("tag_ids") && tags["tag_ids"].is_array())
        for (const Json &t : tags["tag_ids"])
            if (t.is_string())
                out.append(fromStd(t.get<std::string>()));
    return out;
}

// Writes both forms of the tag list, the assignments and the flat ids, from the same tagIds.
// storedTagIds may read either form, so they have to change together.
void setTagsOf(Json &document, const QStringList &tagIds, qint64 nowMs) {
    if (!document.contains("tags") || !document["tags"].is_object())
        document["tags"] = Json::object();
    // The old assignments are copied out before the member is overwritten, as the rebuild takes
    // them as input next to the new ids.
    const Json current = document["tags"].contains("assignments") ? document["tags"]["assignments"] : Json::array();
    document["tags"]["assignments"] = rebuildStaticAssignmentsPreservingCreatedAt(current, tagIds, nowMs);
    document["tags"]["tag_ids"] = toJsonArray(tagIds);
}

// The block document inside a stored document, made well-formed.
Json &blockDocOf(Json &document) {
    // A part that is missing or of the wrong type is replaced by an empty one, so callers can
    // index and append without checks of their own.
    if (!document.contains("doc") || !document["doc"].is_object())
        document["doc"] = Json::object();
    Json &doc = document["doc"];
    if (!doc.contains("root") || !doc["root"].is_array())
        doc["root"] = Json::array();
    if (!doc.contains("blocks") || !doc["blocks"].is_object())
        doc["blocks"] = Json::object();
    // The reference points into the caller's document: a change through it changes that document,
    // and it must not be used once the document has been moved on.
    return doc;
}

// "none" means that the blocks stay untouched. It is not the same as replacing with empty text,
// which removes every block.
enum class ContentMode { none, replace, append, prepend };

// Changes the block document in place. Call it only with a real mode: "none" has no branch of its
// own and would run on into the prepend part. With a stored root of [a, b] and converted blocks
// [x, y], replace gives [x, y], append gives [a, b, x, y] and prepend gives [x, y, a, b].
void applyContent(Json &document, ContentMode mode, const ConvertedBlocks &converted) {
    Json &doc = blockDocOf(document);
    Json root = Json::array();
    if (mode == ContentMode::replace) {
        // Blocks and root are exchanged together, so no old block is left behind without a place
        // in root and no root id points to a removed block.
        doc["blocks"] = converted.blocks;
        doc["root"] = toJsonArray(converted.root);
        return;
    }
    // Shared by append and prepend: the new blocks join the old ones by id, and only the order in
    // root tells the two modes apart.
    for (const auto &[id, block] : converted.blocks.items())
        doc["blocks"][id] = block;
    const Json added = toJsonArray(converted.root);
    if (mode == ContentMode::append) {
        for (const Json &id : added)
            doc["root"].push_back(id);
        return;
    }
    // New ids go in first and the old ones after them, in a separate array, so the old root is
    // read in full before it is replaced.
    for (const Json &id : added)
        root.push_back(id);
    for (const Json &id : doc["root"])
        root.push_back(id);
    doc["root"] = std::move(root);
}

// A file name a client sent, fit to be a file of the note's attachment folder: no path
// separators, no dot-only or hidden names, no control characters.
bool isSafeResourceName(const QString &name) {
    // The test for a leading dot covers ".", ".." and hidden names in one go. The length is
    // counted in UTF-16 units, and 255 is still accepted.
    if (name.isEmpty() || name.size() > 255 || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == QChar(0x7f) || c == u'/' || c == u'\\' || c == u':')
            return false;
    return true;
}

QString isoLocalForTitle() { return dateTimeText(QDateTime::currentDateTime()); }

} // namespace

// Gives every caller that asks for the same note at the same time the same mutex. The map keeps
// only weak pointers, so a caller must hold the returned pointer for as long as it holds the
// guard; otherwise the next caller could get a new mutex and run alongside it.
std::shared_ptr<AsyncMutex> AgentApiController::noteWriteLock(const QString &noteId) {
    // An unknown id yields an empty weak pointer, whose lock() is null, so a missing entry and an
    // expired one take the same path.
    if (auto held = m_noteWriteLocks.value(noteId).lock())
        return held;
    auto fresh = std::make_shared<AsyncMutex>();
    // The new entry survives the sweep below because "fresh" still owns the mutex. The sweep runs
    // only when a mutex is made, so asking for one that is in use costs a single lookup.
    m_noteWriteLocks.insert(noteId, fresh);
    // Forget locks nobody holds any more.
    for (auto it = m_noteWriteLocks.begin(); it != m_noteWriteLocks.end();)
        it = it->expired() ? m_noteWriteLocks.erase(it) : std::next(it);
    return fresh;
}

// ---------------------------------------------------------------- create

QCoro::Task<Json> AgentApiController::handleCreateNote(AgentApiRequestPtr request, AgentApiParams) {
    if (auto refused = checkCreatePermission())
        co_return std::move(*refused);
    std::optional<Json> failed;
    try {
        Json body = readBody(*request, AgentApiServer::maxRequestSize);
        Json out = co_await createNoteFromFields(std::move(body));
        // The host hears of the new note before the derived data is rebuilt, and the audit entry
        // comes after both, so it is written only once they have finished.
        co_await m_host->onNotesChanged();
        co_await m_host->rebuildDerived();
        const QString id = jsonString(out, "id");
        logAudit(QStringLiteral("POST"), QStringLiteral("/notes"), 201, id, QStringLiteral("create"));
        out["status"] = 201;
        co_return out;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] create note failed: " + errorText(e);
        failed = failure(e);
    }
    co_return std::move(*failed);
}

// Creates one note, for the single route and for batches alike. It checks the fields, converts the
// Markdown, makes the tags, lets the host make the note and then lays the fields over the note's
// first document in one write. The body is taken by value because the coroutine needs it after it
// suspends. The result has no status; both callers add 201 themselves.
QCoro::Task<Json> AgentApiController::createNoteFromFields(Json body) {
    if (!body.is_object())
        throw FormatError(QStringLiteral("Note fields must be a JSON object"));
    // Every member first, with its type; nothing is made before they all hold.
    const std::optional<QString> titleText = optString(body, "title");
    const QString content = optString(body, "content").value_or(QString());
    const QStringList tagNames = optStrings(body, "tags").value_or(QStringList());
    // The client's own word is kept for the answer, while the stored kind goes through mappedKind.
    // An absent kind means "journal", not the "note" that mappedKind gives for unknown words.
    const QString kindText = optString(body, "kind").value_or(QStringLiteral("journal"));
    const bool pinned = optBool(body, "pinned").value_or(false);
    const std::optional<QString> headerPreset = optString(body, "headerPreset");
    const std::optional<QString> subtitle = optString(body, "subtitle");
    const std::optional<bool> dropCap = optBool(body, "dropCap");
    const std::optional<QString> coverImageId = optString(body, "coverImageId");
    const std::optional<QString> dueText = optString(body, "dueDate");
    const std::optional<QString> taskStatus = optString(body, "taskStatus");
    const std::optional<QString> taskPriority = optString(body, "taskPriority");
    const std::optional<QString> paperStyle = optString(body, "paperStyle");
    if (has(body, "style") && !body["style"].is_null() && !body["style"].is_object())
        wrongType("style", "an object");
    // Works on a copy, so that paperStyle can be added. When both are sent, paperStyle wins over a
    // paper_style inside the style object.
    Json styleIn = has(body, "style") && body["style"].is_object() ? body["style"] : Json::object();
    if (paperStyle)
        styleIn["paper_style"] = toStd(*paperStyle);
    const std::optional<Json> style = validatedStyle(std::move(styleIn));
    const std::optional<qint64> dueMs = dueText ? parseIsoMs(*dueText) : std::nullopt;

    // A title may be absent or come out of the sanitizer empty; in both cases the current local
    // date and time stands in, so the note is not made with an empty title.
    QString title = titleText ? InputSanitizer::sanitizeTitle(*titleText) : QString();
    if (title.isEmpty())
        title = isoLocalForTitle();
    // The converter calls this for the wiki links it meets. It runs inside convertMarkdown, before
    // the next suspension.
    auto resolver = [this](const QString &t) { return resolveWikiLinkTitle(t); };
    const ConvertedBlocks converted = convertMarkdown(content, resolver);

    // ensureTag can make tags, so this waits until the types have been checked and the text
    // converted: a body refused for a wrong type leaves no new tags. Names that are empty after
    // cleaning are skipped.
    QStringList tagIds;
    for (const QString &name : tagNames) {
        const QString clean = InputSanitizer::sanitizeTagName(name);
        if (!clean.isEmpty())
            tagIds.append(m_host->ensureTag(clean));
    }
    AgentNewNote newNote;
    newNote.kind = mappedKind(kindText);
    newNote.title = title;
    newNote.tagIds = tagIds;
    // From here on the note exists. The store chooses its id and creation time, and both are used
    // below instead of values made here.
    const AgentCreatedNote created = co_await m_host->makeNote(newNote);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The store's first document of the note (its sections and an empty paragraph) is the
    // base; the converted content replaces its blocks.
    std::optional<Json> first;
    first = co_await m_host->readPrimaryJson(created.id);
    // If there is no readable document, or it is not an object, the note starts from an empty
    // object and the steps below fill in what it needs.
    Json document = first && first->is_object() ? std::move(*first) : Json::object();
    document["format"] = "qxnote.primary";
    if (!document.contains("schema_version"))
        document["schema_version"] = 2;
    document["note_id"] = toStd(created.id);
    Json &doc = blockDocOf(document);
    // Without converted blocks the base's own paragraph stays, so a note made without content
    // keeps it. When the base has no root ids either, both parts are set to the empty result.
    if (!converted.root.isEmpty() || doc["root"].empty()) {
        doc["root"] = toJsonArray(converted.root);
        doc["blocks"] = converted.blocks;
    }
    // Starts from the members the store already wrote, so those not named below are kept.
    Json meta = document.contains("meta") && document["meta"].is_object() ? document["meta"] : Json::object();
    meta["title"] = toStd(title);
    meta["kind"] = toStd(newNote.kind);
    meta["created_at"] = created.createdMs;
    meta["updated_at"] = now;
    // Written only when true; an unpinned note simply lacks the member.
    if (pinned)
        meta["pinned"] = true;
    if (headerPreset)
        meta["header_preset_id"] = toStd(*headerPreset);
    if (subtitle)
        meta["subtitle"] = toStd(InputSanitizer::sanitizeSubtitle(*subtitle));
    if (dropCap)
        meta["drop_cap_enabled"] = *dropCap;
    if (coverImageId)
        meta["cover_image_id"] = toStd(*coverImageId);
    if (dueMs)
        meta["dueDateMs"] = *dueMs;
    if (taskStatus)
        meta["taskStatus"] = toStd(*taskStatus);
    if (taskPriority)
        meta["taskPriority"] = toStd(*taskPriority);
    if (style)
        meta["style_override"] = *style;
    document["meta"] = std::move(meta);
    setTagsOf(document, tagIds, now);

    // The same values go to the host a second time, as a change record next to the document. Only
    // title, tags, pin, creation time, due date and task fields are in it; subtitle, header
    // preset, drop cap and cover image are written to the document alone.
    AgentNoteChange change;
    change.title = title;
    change.tagIds = tagIds;
    change.pinned = pinned;
    change.createdMs = created.createdMs;
    if (dueMs)
        change.dueDateMs = dueMs;
    change.taskStatus = taskStatus;
    change.taskPriority = taskPriority;
    // The document is moved away here, so the answer below is built from the local values.
    co_await m_host->writeNoteIndexed(created.id, std::move(document), change);
    // Searchable at once: the next tool call may look for the words it was made with.
    co_await m_host->updateDerivedNote(created.id);

    Json out;
    out["id"] = toStd(created.id);
    out["title"] = toStd(title);
    out["tags"] = tagRefs(tagIds);
    // Answers with the word the client sent: for "diary" the answer says "diary" while the
    // document holds "journal".
    out["kind"] = toStd(kindText);
    out["createdMs"] = created.createdMs;
    if (!converted.warnings.isEmpty())
        out["warnings"] = toJsonArray(converted.warnings);
    co_return out;
}

// Creates the notes one after another, each finished before the next begins. A note that fails
// leaves an error object in its place, so results[i] belongs to notes[i]. With three notes of
// which the second has a number as its title, the statuses are 201, 500, 201 and successCount is
// 2. Only a "notes" value that is not an array fails the whole batch.
QCoro::Task<Json> AgentApiController::createNotesFromFields(Json notes) {
    Json results = Json::array();
    int successes = 0;
    if (!notes.is_array())
        throw FormatError(QStringLiteral("Invalid argument \"notes\": list expected"));
    for (Json &fields : notes) {
        std::optional<Json> failed;
        try {
            Json one = co_await createNoteFromFields(std::move(fields));
            one["status"] = 201;
            results.push_back(std::move(one));
            ++successes;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentAPI] note of a batch not created: " + errorText(e);
            failed = failure(e);
        }
        if (failed)
            results.push_back(std::move(*failed));
    }
    Json out;
    out["results"] = std::move(results);
    out["successCount"] = successes;
    co_return out;
}

// ---------------------------------------------------------------- update

QCoro::Task<Json> AgentApiController::handleUpdateNote(AgentApiRequestPtr request, AgentApiParams params) {
    if (auto refused = checkModifyPermission())
        co_return std::move(*refused);
    const QString id = params.value(QStringLiteral("id"));
    std::optional<Json> failed;
    try {
        Json body = readBody(*request, AgentApiServer::maxRequestSize);
        Json result = co_await updateNoteCore(id, std::move(body));
        // A refusal already carries its status and passes through unchanged; the host is not told
        // and nothing is audited.
        if (result.contains("error"))
            co_return result;
        // The host's update call and the UI refresh happen only for a note that its list knows.
        // The audit entry below is written either way.
        const QList<AgentNoteInfo> notes = m_host->getNotes(); // const: walked without a copy
        for (const AgentNoteInfo &n : notes)
            if (n.id == id) {
                m_host->onNoteUpdated(id);
                m_host->refreshUi();
                break;
            }
        logAudit(QStringLiteral("PATCH"), QStringLiteral("/notes/") + id, 200, id, QStringLiteral("update"));
        Json out;
        out["ok"] = true;
        out["updatedFields"] = result["updatedFields"];
        if (result.contains("warnings"))
            out["warnings"] = result["warnings"];
        co_return out;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] update note failed: " + errorText(e);
        failed = failure(e);
    }
    co_return std::move(*failed);
}

// Does the update for the PATCH route and for the tool alike. It checks the whole body, changes
// the document under the locks, then handles the reminder, the host's note entry and the derived
// data. Both parameters are taken by value because the coroutine suspends and must own them.
// Refusals and failures come back as an object with "error", not as exceptions.
QCoro::Task<Json> AgentApiController::updateNoteCore(QString noteId, Json body) {
    std::optional<Json> failed;
    try {
        // Ids come from paths and from tool arguments alike: only the store's shape reaches a file.
        if (!AgentApiServer::isSafeId(noteId))
            co_return refusal("Not found", 404);
        if (auto denied = agentWriteDenied(noteId))
            co_return std::move(*denied);
        if (!body.is_object())
            throw FormatError(QStringLiteral("Request body must be a JSON object"));
        // Counts members by presence, so a null counts too: content "a" together with append null
        // is refused.
        const int modes = int(has(body, "content")) + int(has(body, "append")) + int(has(body, "prepend"));
        if (modes > 1)
            co_return refusal("content, append, prepend are mutually exclusive", 400);
        // A full replacement and a change relative to the stored tags cannot both hold, so the mix
        // is refused instead of one being picked silently.
        if (has(body, "tags") && (has(body, "addTags") || has(body, "removeTags")))
            co_return refusal("tags and addTags/removeTags are mutually exclusive", 400);

        // ---- the whole body, read and checked before anything changes ----
        ContentMode mode = ContentMode::none;
        QString markdown;
        // The presence of content is enough: null and "" both replace the blocks with nothing and
        // so empty the note. An empty append or prepend leaves the mode at "none", as it would add
        // nothing.
        if (has(body, "content")) {
            mode = ContentMode::replace;
            markdown = optString(body, "content").value_or(QString());
        } else if (has(body, "append")) {
            markdown = optString(body, "append").value_or(QString());
            if (!markdown.isEmpty())
                mode = ContentMode::append;
        } else if (has(body, "prepend")) {
            markdown = optString(body, "prepend").value_or(QString());
            if (!markdown.isEmpty())
                mode = ContentMode::prepend;
        }
        // Presence decides here as well, so tags set to null or to [] removes all tags of the
        // note.
        const bool replaceTags = has(body, "tags");
        const QStringList tagNames = optStrings(body, "tags").value_or(QStringList());
        const std::optional<QStringList> addNames = optStrings(body, "addTags");
        const std::optional<QStringList> removeNames = optStrings(body, "removeTags");
        const std::optional<QString> titleText = optString(body, "title");
        const std::optional<QString> kind = optString(body, "kind");
        const std::optional<bool> pinned = optBool(body, "pinned");
        const std::optional<QString> headerPreset = optString(body, "headerPreset");
        const std::optional<QString> subtitleText = optString(body, "subtitle");
        const std::optional<bool> dropCap = optBool(body, "dropCap");
        const std::optional<QString> coverImageId = optString(body, "coverImageId");
        const std::optional<QString> dueText = optString(body, "dueDate");
        const std::optional<QString> taskStatus = optString(body, "taskStatus");
        const std::optional<QString> taskPriority = optString(body, "taskPriority");
        const std::optional<QString> fontFamily = optString(body, "fontFamily");
        const std::optional<double> lineHeight = optNumber(body, "lineHeight");
        const std::optional<QString> paperColor = optString(body, "paperColor");
        if (has(body, "style") && !body["style"].is_null() && !body["style"].is_object())
            wrongType("style", "an object");
        const bool styleGiven = has(body, "style") && body["style"].is_object() && !body["style"].empty();
        std::optional<qint64> createdMs;
        // Stricter than the other members: whatever is not a readable date, null included, is
        // refused with 400 and not taken as absent. A readable date outside the permitted range is
        // moved to the nearest bound and accepted.
        if (has(body, "createdAt")) {
            const std::optional<qint64> parsed =
                body["createdAt"].is_string() ? parseIsoMs(fromStd(body["createdAt"].get<std::string>())) : std::nullopt;
            if (!parsed)
                co_return refusal("createdAt must be an ISO-8601 date (e.g. 2026-07-15)", 400);
            createdMs = clampCreated(*parsed);
        }
        const bool reminderGiven = has(body, "reminder");
        // A null reminder is kept apart from an absent one: it passes the checks without being
        // looked into, and applyReminder is not called for it.
        const Json reminder = reminderGiven ? body["reminder"] : Json();
        if (reminderGiven && !reminder.is_null()) {
            if (!reminder.is_object())
                wrongType("reminder", "an object or null");
            // Called only for its type check; the value is dropped. The check has to happen here
            // because applyReminder runs after the document has been written.
            for (const char *key : {"at", "recurring", "recurringDays", "recurringEnd"})
                optString(reminder, key);
        }
        const bool clearGiven = has(body, "clearReminder") && body["clearReminder"].is_boolean() &&
                                body["clearReminder"].get<bool>();

        std::optional<Json> style;
        // Stays true even if validation leaves nothing to store. Below, that case keeps the stored
        // override and still reports the field.
        bool styleAsked = styleGiven || fontFamily || lineHeight || paperColor;
        if (styleAsked) {
            // The separate members are laid over the style object, so lineHeight wins over a
            // line_height inside style.
            Json styleIn = styleGiven ? body["style"] : Json::object();
            if (fontFamily)
                styleIn["font_family"] = toStd(*fontFamily);
            if (lineHeight)
                styleIn["line_height"] = *lineHeight;
            if (paperColor)
                styleIn["paper_color"] = toStd(*paperColor);
            // Wrong value types raise here, before any write.
            style = validatedStyle(std::move(styleIn));
        }
        const std::optional<qint64> dueMs = dueText ? parseIsoMs(*dueText) : std::nullopt;

        // Only a replacement is refused while the note is busy. Append and prepend keep the
        // existing blocks and go ahead, as the editors are saved before the read and reloaded
        // after the write.
        if (mode == ContentMode::replace) {
            const bool busy = co_await isNoteBusy(noteId);
            if (busy)
                co_return refusalFor("note_is_editing", 409, noteId);
        }

        auto resolver = [this](const QString &t) { return resolveWikiLinkTitle(t); };
        const ConvertedBlocks converted =
            mode == ContentMode::none ? ConvertedBlocks{} : convertMarkdown(markdown, resolver);
        // Tests whether members were given, not their values: pinned set to false is a change like
        // any other.
        const bool metaAsked = titleText || kind || pinned || headerPreset || subtitleText || dropCap || coverImageId ||
                               dueText || taskStatus || taskPriority || styleAsked || createdMs;
        const bool tagsAsked = replaceTags || addNames || removeNames;

        QStringList updatedFields;
        // None means that the tags stay as they are; an empty list means that the note loses all
        // of them.
        std::optional<QStringList> newTagIds;
        AgentNoteChange change;
        bool wrote = false;
        // A body that holds only a reminder skips this block, so neither lock is taken and the
        // document is not rewritten.
        if (mode != ContentMode::none || metaAsked || tagsAsked) {
            // ---- one read, one write, under the note's lock ----
            const std::shared_ptr<AsyncMutex> lock = noteWriteLock(noteId);
            // This guard keeps other updates, uploads and deletions of the note out until the
            // editors have been reloaded. The flush below must run before withNoteWriteLock: the
            // editors' saves take that second lock and would otherwise wait for the write that
            // waits for them.
            AsyncMutex::Guard guard = co_await lock->lock();
            // The open editors save what they hold first; the read, the change and the write
            // then run under the note's write lock, which the editors' saves also take.
            co_await m_host->flushNoteEditors(noteId);
            // The task below returns nothing, so a refusal from inside it is parked here. Thrown
            // as an exception it would lose its 409 and become a 500.
            std::optional<Json> refusedInside;
            // The body suspends and reads its captures from the closure, so the closure must
            // outlive it. It is therefore kept in a named variable, and the call below is awaited
            // before any captured local goes away.
            std::function<QCoro::Task<void>()> readChangeWrite = [&]() -> QCoro::Task<void> {
                std::optional<Json> stored;
                stored = co_await m_host->readPrimaryJson(noteId);
                // A stored value that is not an object is handled like a missing document, so the
                // code below can index it freely.
                if (stored && !stored->is_object())
                    stored.reset();
                // Content needs a document to go into, and this check comes before ensureTag, so
                // no tag is made for an update that cannot be applied. An update without content
                // or creation time goes on without a document, and then only its tags are carried
                // further.
                if (mode != ContentMode::none && !stored)
                    throw StateError(QStringLiteral("Note not found: ") + noteId);
                if (createdMs && !stored) {
                    refusedInside = refusalFor("createdAt not applied: note has no primary JSON", 409, noteId);
                    co_return;
                }

                // One timestamp serves both the tag assignments and updated_at, so the two agree
                // within a write.
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                // Tags: named tags are made when missing; names to remove are only looked up.
                if (replaceTags) {
                    QStringList ids;
                    for (const QString &name : tagNames) {
                        const QString clean = InputSanitizer::sanitizeTagName(name);
                        if (!clean.isEmpty())
                            ids.append(m_host->ensureTag(clean));
                    }
                    newTagIds = ids;
                    updatedFields.append(QStringLiteral("tags"));
                } else if ((addNames || removeNames) && stored) {
                    // Starts from the stored ids, adds first and removes second, so a name in both
                    // lists ends up removed. With stored [t1, t2], names to add that resolve to t2
                    // and t3, and one to remove that resolves to t1, the result is [t2, t3].
                    QStringList ids = storedTagIds(*stored);
                    for (const QString &name : addNames.value_or(QStringList())) {
                        const QString clean = InputSanitizer::sanitizeTagName(name);
                        if (clean.isEmpty())
                            continue;
                        const QString tagId = m_host->ensureTag(clean);
                        if (!ids.contains(tagId))
                            ids.append(tagId);
                    }
                    for (const QString &name : removeNames.value_or(QStringList())) {
                        const QString clean = InputSanitizer::sanitizeTagName(name);
                        if (clean.isEmpty())
                            continue;
                        if (const std::optional<QString> tagId = m_host->findTagId(clean))
                            ids.removeOne(*tagId);
                    }
                    newTagIds = ids;
                    updatedFields.append(QStringLiteral("tags"));
                }

                if (stored) {
                    Json document = std::move(*stored);
                    if (mode != ContentMode::none) {
                        applyContent(document, mode, converted);
                        // Tags were reported above, so the content entry is put in front of them.
                        // A body with append, tags and title is reported as append, tags, title.
                        updatedFields.prepend(mode == ContentMode::replace  ? QStringLiteral("content")
                                              : mode == ContentMode::append ? QStringLiteral("append")
                                                                            : QStringLiteral("prepend"));
                    }
                    if (!document.contains("meta") || !document["meta"].is_object())
                        document["meta"] = Json::object();
                    Json &meta = document["meta"];
                    if (titleText) {
                        const QString title = InputSanitizer::sanitizeTitle(*titleText);
                        meta["title"] = toStd(title);
                        change.title = title;
                        updatedFields.append(QStringLiteral("title"));
                    }
                    if (kind) {
                        meta["kind"] = toStd(*kind);
                        updatedFields.append(QStringLiteral("kind"));
                    }
                    if (pinned) {
                        meta["pinned"] = *pinned;
                        change.pinned = *pinned;
                        updatedFields.append(QStringLiteral("pinned"));
                    }
                    if (headerPreset) {
                        meta["header_preset_id"] = toStd(*headerPreset);
                        updatedFields.append(QStringLiteral("headerPreset"));
                    }
                    if (subtitleText) {
                        meta["subtitle"] = toStd(InputSanitizer::sanitizeSubtitle(*subtitleText));
                        updatedFields.append(QStringLiteral("subtitle"));
                    }
                    if (dropCap) {
                        meta["drop_cap_enabled"] = *dropCap;
                        updatedFields.append(QStringLiteral("dropCap"));
                    }
                    if (coverImageId) {
                        meta["cover_image_id"] = toStd(*coverImageId);
                        updatedFields.append(QStringLiteral("coverImageId"));
                    }
                    if (dueText) {
                        // The empty text is not a date, so it stores null here. A dueDate of null
                        // in the body counts as absent and leaves the stored date alone.
                        meta["dueDateMs"] = dueMs ? Json(*dueMs) : Json();
                        change.dueDateMs = dueMs;
                        updatedFields.append(QStringLiteral("dueDate"));
                    }
                    if (createdMs) {
                        meta["created_at"] = *createdMs;
                        change.createdMs = createdMs;
                        updatedFields.append(QStringLiteral("createdAt"));
                    }
                    if (taskStatus) {
                        meta["taskStatus"] = toStd(*taskStatus);
                        change.taskStatus = taskStatus;
                        updatedFields.append(QStringLiteral("taskStatus"));
                    }
                    if (taskPriority) {
                        meta["taskPriority"] = toStd(*taskPriority);
                        change.taskPriority = taskPriority;
                        updatedFields.append(QStringLiteral("taskPriority"));
                    }
                    if (styleAsked) {
                        // The new style is merged key by key into the stored one. If the note has
                        // a font_family and the validated style holds only line_height, both are
                        // there afterwards.
                        Json merged = meta.contains("style_override") && meta["style_override"].is_object()
                                          ? meta["style_override"]
                                          : Json::object();
                        if (style)
                            for (const auto &[k, v] : style->items())
                                merged[k] = v;
                        // An override without members is removed, so the document does not keep an
                        // empty object.
                        if (merged.empty())
                            meta.erase("style_override");
                        else
                            meta["style_override"] = std::move(merged);
                        change.styleOverrideChanged = true;
                        updatedFields.append(QStringLiteral("styleOverride"));
                    }
                    meta["updated_at"] = now;
                    if (newTagIds) {
                        setTagsOf(document, *newTagIds, now);
                        change.tagIds = newTagIds;
                    }
                    // "change" names only what this update asked for, while the document is
                    // written whole. "wrote" is set after the await, so a failed write does not
                    // count as one.
                    co_await m_host->writeNoteIndexed(noteId, std::move(document), change);
                    wrote = true;
                } else if (newTagIds) {
                    // Without a document the tags cannot be stored in it, but they are still
                    // handed on to the host's note entry below.
                    change.tagIds = newTagIds;
                }
            };
            co_await m_host->withNoteWriteLock(noteId, readChangeWrite);
            if (refusedInside)
                co_return std::move(*refusedInside);
            // Editors are reloaded only when the document was written, and the controller's guard
            // is still held, so no other update made here can slip in between.
            if (wrote)
                co_await m_host->reloadNoteEditors(noteId);
        }

        // Runs after the block above has released its guard, and only if the document part neither
        // refused nor threw.
        if (reminderGiven) {
            if (!reminder.is_null())
                co_await applyReminder(noteId, reminder);
            updatedFields.append(QStringLiteral("reminder"));
        }
        if (clearGiven) {
            co_await clearReminder(noteId);
            updatedFields.append(QStringLiteral("reminder"));
        }

        // The second condition covers the note without a document, where nothing was written but
        // tags were asked for. Notes that the host's list does not know are left out.
        if (wrote || change.tagIds) {
            bool known = false;
            const QList<AgentNoteInfo> notes = m_host->getNotes(); // const: walked without a copy
            for (const AgentNoteInfo &n : notes)
                known = known || n.id == noteId;
            if (known)
                m_host->mirrorNoteEntry(noteId, change);
        }
        // Only a content change triggers this. A change of metadata or tags alone does not.
        if (mode != ContentMode::none)
            co_await m_host->updateDerivedNote(noteId);

        // A success has no status member and no "error"; the callers add what their own answer
        // needs.
        Json out;
        out["updatedFields"] = toJsonArray(updatedFields);
        if (!converted.warnings.isEmpty())
            out["warnings"] = toJsonArray(converted.warnings);
        co_return out;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] note update failed: " + errorText(e);
        failed = failure(e);
    }
    co_return std::move(*failed);
}

// ---------------------------------------------------------------- delete

QCoro::Task<Json> AgentApiController::handleDeleteNote(AgentApiRequestPtr, AgentApiParams params) {
    if (auto refused = checkDeletePermission())
        co_return std::move(*refused);
    const QString id = params.value(QStringLiteral("id"));
    std::optional<Json> failed;
    try {
        if (!AgentApiServer::isSafeId(id))
            co_return refusal("Not found", 404);
        if (auto denied = agentWriteDenied(id))
            co_return std::move(*denied);
        // An open note is refused before the lock is taken, so a deletion does not wait behind a
        // note that is being edited.
        const bool busy = co_await isNoteBusy(id);
        if (busy)
            co_return refusalFor("note_is_editing", 409, id);
        {
            // The inner scope ends the guard right after the move to the trash, so the list and UI
            // updates below run without the lock.
            const std::shared_ptr<AsyncMutex> lock = noteWriteLock(id);
            AsyncMutex::Guard guard = co_await lock->lock();
            co_await m_host->trashNote(id);
        }
        m_host->removeNoteEntry(id);
        m_host->refreshUi();
        logAudit(QStringLiteral("DELETE"), QStringLiteral("/notes/") + id, 200, id, QStringLiteral("delete"));
        co_return Json{{"ok", true}, {"trashed", true}};
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] delete note failed: " + errorText(e);
        failed = failure(e);
    }
    co_return std::move(*failed);
}

// ---------------------------------------------------------------- resources

QString AgentApiController::extensionFromMime(const std::optional<QString> &mime) {
    if (!mime)
        return QStringLiteral("bin");
    // Types are compared exactly, case and parameters included: "image/png" gives "png", while
    // "image/PNG" or "text/plain; charset=utf-8" gives "bin". The result has no dot; the caller
    // adds it.
    static const QList<std::pair<const char *, const char *>> table = {
        {"image/png", "png"},       {"image/jpeg", "jpg"},     {"image/gif", "gif"},  {"image/webp", "webp"},
        {"image/svg+xml", "svg"},   {"application/pdf", "pdf"}, {"text/plain", "txt"}, {"text/markdown", "md"},
    };
    for (const auto &[type, ext] : table)
        if (*mime == QLatin1String(type))
            return QString::fromLatin1(ext);
    return QStringLiteral("bin");
}

// Stores Markdown uploads under the long extension, whatever the case of the short one: "Plan.MD"
// becomes "Plan.markdown". A name that is nothing but ".md" is returned as it is and is refused
// later for its leading dot.
QString AgentApiController::uploadStorageName(const QString &fileName) {
    if (fileName.size() > 3 && fileName.right(3).compare(QLatin1String(".md"), Qt::CaseInsensitive) == 0)
        return fileName.left(fileName.size() - 3) + QStringLiteral(".markdown");
    return fileName;
}

// Counts up from 2 until a name is free. With "a.png" and "a-2.png" taken, "a.png" becomes
// "a-3.png". The number goes before the last dot, so "x.tar.gz" becomes "x.tar-2.gz". The answer
// holds only while "taken" is current, so the caller must hold the note's lock from the listing to
// the save.
QString AgentApiController::freeAttachmentName(const QString &name, const QStringList &taken) {
    const QSet<QString> used(taken.begin(), taken.end());
    if (!used.contains(name))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = stem + QLatin1Char('-') + QString::number(n) + ext;
        if (!used.contains(candidate))
            return candidate;
    }
}

QCoro::Task<Json> AgentApiController::handleUploadResource(AgentApiRequestPtr request, AgentApiParams params) {
    if (auto refused = checkCreatePermission())
        co_return std::move(*refused);
    const QString id = params.value(QStringLiteral("id"));
    // A body that cannot be read ends through the server's own error answer.
    Json body = readBody(*request, AgentApiServer::maxBatchSize);
    co_return co_await uploadResourceImpl(id, std::move(body));
}

// Stores one attachment, for the route and for the tool alike. The checks and the decoding run
// before the lock is taken, so a refused upload does not hold up other writes to the note.
QCoro::Task<Json> AgentApiController::uploadResourceImpl(QString noteId, Json body) {
    std::optional<Json> failed;
    try {
        if (!AgentApiServer::isSafeId(noteId))
            co_return refusal("Note not found", 404);
        // A note that the agent may not see gets the same 404 and text as a malformed id, so the
        // answer does not reveal that it exists.
        bool visible = false;
        for (const AgentNoteInfo &n : agentVisibleNotes())
            visible = visible || n.id == noteId;
        if (!visible)
            co_return refusal("Note not found", 404);
        if (!body.is_object())
            throw FormatError(QStringLiteral("Request body must be a JSON object"));
        if (!has(body, "data") || !body["data"].is_string() || body["data"].get<std::string>().empty())
            co_return refusal("data (base64) is required", 400);
        // Neither this reference nor the raw byte array below copies the text; both point into
        // body, which must stay unchanged until the decoding is done.
        const std::string &data = body["data"].get_ref<const std::string &>();
        const auto decodedResult = QByteArray::fromBase64Encoding(QByteArray::fromRawData(data.data(), qsizetype(data.size())),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
        // Decoding stops at the first character outside the alphabet, so text with a
        // "data:image/png;base64," prefix is refused and not partly decoded.
        if (!decodedResult)
            co_return refusal("Invalid base64 data", 400);
        const QByteArray bytes = decodedResult.decoded;
        // Measures the decoded bytes, not the base64 text, which is about a third longer. A file
        // of exactly the limit is accepted.
        if (bytes.size() > maxResourceBytes)
            co_return refusal("Resource too large (max 10MB)", 413);
        const std::optional<QString> fileName = optString(body, "filename");
        const std::optional<QString> mime = optString(body, "mime");
        // An absent or empty file name gives a random one, and only then does the MIME type
        // matter, for the extension.
        QString name = fileName && !fileName->isEmpty() ? *fileName
                                : QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + extensionFromMime(mime);
        // Separators are replaced and not refused: "a/b.png" becomes "a_b.png". "../x.png" turns
        // into ".._x.png", which the name check then refuses for its leading dot.
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        name.replace(QLatin1Char('\\'), QLatin1Char('_'));
        // Has to run before the name check: the longer extension adds six characters, and the
        // length limit must hold for the name that is really stored.
        name = uploadStorageName(name);
        if (!isSafeResourceName(name))
            co_return refusal("Invalid filename", 400);
        QString path;
        QString stored;
        {
            // An upload never replaces a file the note already has: it takes a free name.
            const std::shared_ptr<AsyncMutex> lock = noteWriteLock(noteId);
            AsyncMutex::Guard guard = co_await lock->lock();
            // Listing, choosing and saving share one guard. Without it, two uploads of the same
            // name could both find it free and one would overwrite the other.
            QStringList taken;
            taken = co_await m_host->attachmentNames(noteId);
            stored = freeAttachmentName(name, taken);
            path = co_await m_host->saveAttachment(bytes, noteId, stored);
        }
        logAudit(QStringLiteral("POST"), QStringLiteral("/notes/") + noteId + QStringLiteral("/resources"), 201, noteId,
                 QStringLiteral("upload_resource"), bytes.size());
        Json out;
        // This is the name actually used, which can differ from the one sent: a second "a.png"
        // comes back as "a-2.png". The url is built from the same name.
        out["resourceId"] = toStd(stored);
        // Encoded as a URI component: only letters, digits and -_.!~*'() stay as they are.
        out["url"] = toStd(QStringLiteral("att://") + QString::fromUtf8(QUrl::toPercentEncoding(stored, "!~*'()")));
        out["sizeBytes"] = bytes.size();
        out["savedPath"] = toStd(path);
        out["status"] = 201;
        co_return out;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] resource upload failed: " + errorText(e);
        failed = failure(e);
    }
    co_return std::move(*failed);
}

// ---------------------------------------------------------------- the protocol's tools

namespace {

// A text argument naming a note; absent or null gives the empty text (which names nothing).
QString noteIdArgument(const Json &args, const char *key) {
    if (!args.is_object() || !args.contains(key) || args[key].is_null())
        return {};
    if (!args[key].is_string())
        throw FormatError(QStringLiteral("Invalid argument \"") + QString::fromLatin1(key) +
                          QStringLiteral("\": text expected"));
    return fromStd(args[key].get<std::string>());
}

} // namespace

// The tool's counterpart of the PATCH route: the note's id comes from the arguments, not from the
// path. The arguments then serve as the update body; "id" stays in them, and updateNoteCore does
// not look at it.
QCoro::Task<Json> AgentApiController::mcpUpdateNote(Json args) {
    if (auto refused = checkModifyPermission())
        co_return std::move(*refused);
    // Must be read before the arguments are moved into the call below. An id that is not text
    // throws out of this method, as updateNoteCore's own handler is not yet in place.
    const QString id = noteIdArgument(args, "id");
    Json result = co_await updateNoteCore(id, std::move(args));
    if (result.contains("error"))
        co_return result;
    Json out;
    out["ok"] = true;
    out["updatedFields"] = result["updatedFields"];
    if (result.contains("warnings"))
        out["warnings"] = result["warnings"];
    co_return out;
}

QCoro::Task<Json> AgentApiController::mcpUploadResource(Json args) {
    if (auto refused = checkCreatePermission())
        co_return std::move(*refused);
    // The id is copied out first, because the arguments are then moved on as the upload body with
    // data, filename and mime.
    const QString id = noteIdArgument(args, "noteId");
    co_return co_await uploadResourceImpl(id, std::move(args));
}

} // namespace zd
