/*
 * Defines the actions that create a note, insert text at the cursor and rename the open note.
 * Creation works on the vault: createNote reads the parameters, awaits createNoteFromMarkdown,
 * lets the host refresh, and attaches an undo payload whose id undoCreateNote later uses.
 * Inserting and renaming only call host callbacks for the open editor and fail when the host
 * offers none. The previews just format text for the user to approve. createNoteFromMarkdown is
 * public and reports errors by throwing; createNote turns them into failed results.
 */
#include "services/builtin_actions/note_actions.h"

#include "core/actions/workspace_context.h"
#include "core/ai/embedding_service.h"
#include "core/derived/derived_service.h"
#include "core/md_blocks/markdown_to_blocks.h"
#include "core/tags/tag_service.h"
#include "services/builtin_actions/action_vault.h"
#include "services/builtin_actions/builtin_params.h"
#include "services/notes/note_creation_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/date_display.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// These limits count UTF-16 code units and apply to the raw text, before markup is removed, so the
// cleaned text can be shorter.
constexpr qsizetype kMaxTitleLength = 500;
constexpr qsizetype kMaxTagNameLength = 100;
constexpr qsizetype kInsertPreviewLength = 100;

// Plain pattern matching, not HTML parsing: "<b>Plan</b>" gives "Plan", and a lone "<" or an empty
// "<>" stays. Whatever stands between a "<" and the next ">" goes, tag or not.
QString withoutHtmlTags(QString text) {
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    return text.remove(tag);
}

// Trims last, because removing tags can uncover spaces at the ends: "<b> Plan </b>" gives "Plan".
QString cleanTitle(const QString &title) { return withoutHtmlTags(title.left(kMaxTitleLength)).trimmed(); }

QString cleanTagName(const QString &name) { return withoutHtmlTags(name.left(kMaxTagNameLength)).trimmed(); }

using builtin::quoted;

ActionParam noteParam(const char *name, ActionParamType type, bool required, const char *description) {
    return builtin::param(name, type, required, QString::fromUtf8(description));
}

// Fills in what the actions here have in common; the caller adds the handler, the preview and,
// where there is one, the undo.
std::shared_ptr<ActionDef> makeNoteAction(const char *name, ActionCategory category, const char *description, QList<ActionParam> params,
                        QStringList requiredContext) {
    auto a = std::make_shared<ActionDef>();
    a->name = QString::fromUtf8(name);
    a->description = QString::fromUtf8(description);
    a->category = category;
    a->params = std::move(params);
    // Set here for all of them, so an action added through this helper asks the user first unless
    // its caller changes that.
    a->safety = ActionSafety::confirmation;
    a->requiredContext = std::move(requiredContext);
    return a;
}

// ---- create_note ----

QString createTitle(const SharedJson &params) { return builtin::optText(params, "title").value_or(QStringLiteral("Untitled")); }

QCoro::Task<ActionPreview> previewCreateNote(SharedJson params, WorkspaceContext) {
    const QString title = builtin::previewText(params, "title", QStringLiteral("Untitled"));
    QStringList tags;
    // Accepts whatever the array holds: a tag that is no string is shown as its JSON text, so
    // ["work", 3] reads "work, 3". Tags that are not an array are left out of the sentence.
    if (params->is_object() && params->contains("tags") && (*params)["tags"].is_array())
        for (const Json &t : (*params)["tags"])
            tags << (t.is_string() ? fromStd(t.get<std::string>()) : fromStd(t.dump()));
    ActionPreview p;
    p.description = QStringLiteral("Create a new note titled ") + quoted(title) +
                    (tags.isEmpty() ? QString() : QStringLiteral(" with tags: ") + tags.join(QStringLiteral(", "))) + u'.';
    p.descriptionZh = QStringLiteral("创建新笔记「") + title + QStringLiteral("」") +
                      (tags.isEmpty() ? QString() : QStringLiteral("，标签: ") + tags.join(QStringLiteral(", "))) +
                      QStringLiteral("。");
    co_return p;
}

// The vault work and the host's refresh share one try block, and the undo payload is built only
// after both have gone through.
QCoro::Task<ActionResult> createNote(SharedJson params, WorkspaceContext context) {
    const QString title = createTitle(params);
    const std::optional<QString> content = builtin::optText(params, "content");
    const QStringList tags = builtin::optTextList(params, "tags").value_or(QStringList());
    MarkdownNoteCreated created;
    std::exception_ptr error;
    try {
        created = co_await createNoteFromMarkdown(builtin::vaultStoreOf(context), builtin::tagsOf(context), tags, title,
                                                  content);
        // Optional. It is awaited, so the host's task has finished before the caller learns the
        // new id.
        if (const auto &notesChanged = context.callbacks().notesChanged)
            co_await notesChanged();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString text = errorMessage(error);
        qWarning().noquote() << "[NoteActions] create_note failed:" << text;
        co_return ActionResult::failure(QStringLiteral("Failed to create note: ") + text);
    }
    const QString &id = created.id;
    Json data{{"noteId", toStd(id)}, {"title", toStd(title)}};
    // The model reads the result and the chat shows it: both learn what the note lacks.
    if (!created.warnings.isEmpty()) {
        Json warnings = Json::array();
        for (const QString &w : std::as_const(created.warnings))
            warnings.push_back(toStd(w));
        data["warnings"] = std::move(warnings);
    }
    // The two counts appear only when something was dropped; an answer without them means the
    // conversion dropped no blocks.
    if (created.droppedBlocks > 0) {
        data["blocksKept"] = created.keptBlocks;
        data["blocksDropped"] = created.droppedBlocks;
    }
    ActionResult r = builtin::success(ActionResultType::noteCreated, std::move(data), QStringLiteral("Created note: ") + title);
    // undoCreateNote looks the note up under this same key, "createdNoteId"; the two must change
    // together.
    r.undoPayload =
        builtin::undoIn(context, QStringLiteral("create_note"), params, SharedJson(Json{{"createdNoteId", toStd(id)}}));
    co_return r;
}

// Moves the created note to the trash, where the user can still restore it. A vault that is
// closed, or a failed move, is raised: the user who asked for the undo is told it did not
// happen.
QCoro::Task<void> undoCreateNote(UndoPayload payload) {
    // A missing key gives the empty id, which the check below refuses.
    const QString id = fromStd(payload.undoData->value("createdNoteId", std::string()));
    // The store the note was created in; gone once that vault was closed.
    EncryptedRepo *repo = payload.vaultStore.data();
    if (id.isEmpty() || !repo) {
        qWarning().noquote() << "[NoteActions] create_note undo: nothing to remove" << id;
        throw StateError(QStringLiteral("The created note cannot be moved to the trash: the vault is not open"));
    }
    try {
        // Goes first on purpose: if the move throws, the index removals are not reached and the
        // note stays findable. Each index is touched only if it is open.
        co_await repo->moveToTrash(id);
        // Search no longer finds it.
        if (DerivedService::instance().isInitialized())
            co_await DerivedService::instance().removeNote(id);
        // Nor does search by meaning.
        if (EmbeddingService::instance().store().isOpen())
            co_await EmbeddingService::instance().removeForNote(id);
    } catch (const std::exception &e) {
        // Logs and passes the same exception on. One that does not derive from std::exception goes
        // to the caller without this log line.
        qWarning().noquote() << "[NoteActions] create_note undo could not trash" << id << ":" << errorMessage(e);
        throw;
    }
}

// ---- insert_at_cursor ----

QCoro::Task<ActionPreview> previewInsert(SharedJson params, WorkspaceContext context) {
    QString text = builtin::previewText(params, "markdown");
    // Exactly 100 characters are shown whole; 101 become the first 100 and "...".
    if (text.size() > kInsertPreviewLength)
        text = text.left(kInsertPreviewLength) + QStringLiteral("...");
    ActionPreview p;
    p.description = QStringLiteral("Insert text at cursor: ") + quoted(text);
    p.descriptionZh = QStringLiteral("在「") + context.currentNoteTitle.value_or(QStringLiteral("当前笔记")) +
                      QStringLiteral("」光标处插入文本。");
    co_return p;
}

QCoro::Task<ActionResult> insertAtCursor(SharedJson params, WorkspaceContext context) {
    const QString markdown = builtin::text(params, "markdown");
    if (markdown.isEmpty())
        co_return ActionResult::failure(QStringLiteral("No content to insert."));
    const WorkspaceCallbacks &callbacks = context.callbacks();
    if (!callbacks.insertAtCursor)
        co_return ActionResult::failure(QStringLiteral("Editor not available for insertion."));
    // The callback returns nothing to wait for or check, so success means the text was handed to
    // the editor. The save must come after it, or it would store the note without the new text.
    callbacks.insertAtCursor(markdown);
    if (callbacks.saveCurrentNote)
        callbacks.saveCurrentNote();
    // The length is that of the Markdown source in UTF-16 code units, not of the text as
    // displayed; an emoji outside the basic plane counts as 2.
    Json data{{"action", "insert"}, {"length", markdown.size()}, {"noteId", toStd(context.currentNoteId.value_or(QString()))}};
    co_return builtin::success(ActionResultType::editorAction, std::move(data),
                               QStringLiteral("Inserted ") + QString::number(markdown.size()) +
                                   QStringLiteral(" characters at cursor."));
}

// ---- set_note_title ----

QCoro::Task<ActionPreview> previewSetTitle(SharedJson params, WorkspaceContext context) {
    const QString title = builtin::previewText(params, "title");
    ActionPreview p;
    // The placeholder stands in only when the context has no title at all; an empty title is shown
    // as an empty quote.
    p.description = QStringLiteral("Rename note from ") + quoted(context.currentNoteTitle.value_or(QStringLiteral("(untitled)"))) +
                    QStringLiteral(" to ") + quoted(title) + u'.';
    p.descriptionZh = QStringLiteral("将笔记「") + context.currentNoteTitle.value_or(QStringLiteral("(无标题)")) +
                      QStringLiteral("」重命名为「") + title + QStringLiteral("」。");
    co_return p;
}

QCoro::Task<ActionResult> setNoteTitle(SharedJson params, WorkspaceContext context) {
    // Trimmed before the check, so a title of spaces alone is refused as empty.
    const QString title = builtin::text(params, "title").trimmed();
    if (title.isEmpty())
        co_return ActionResult::failure(QStringLiteral("Title cannot be empty."));
    const auto &setTitle = context.callbacks().setTitle;
    if (!setTitle)
        co_return ActionResult::failure(QStringLiteral("Editor not available for title change."));
    setTitle(title);
    // The context is this call's own copy, so its title is still the old one after setTitle has
    // run.
    Json data{{"noteId", toStd(context.currentNoteId.value_or(QString()))},
              {"oldTitle", toStd(context.currentNoteTitle.value_or(QString()))},
              {"newTitle", toStd(title)}};
    co_return builtin::success(ActionResultType::simple, std::move(data),
                               QStringLiteral("Renamed note to ") + quoted(title) + u'.');
}

} // namespace

// Takes the store and the tag service by reference, so both must outlive the awaited task; the
// names, title and content are copies. The lock check comes before anything else, so a locked
// vault gets no new tags.
QCoro::Task<MarkdownNoteCreated> createNoteFromMarkdown(EncryptedRepo &store, TagService &tags, QStringList tagNames,
                                                        QString title, std::optional<QString> content) {
    EncryptedRepo &repo = store;
    if (!repo.isUnlocked())
        throw StateError(QStringLiteral("Vault not unlocked"));
    // Only an empty title gets the current date and time. A call of create_note without a title
    // arrives here as "Untitled" and keeps that.
    title = title.isEmpty() ? dateTimeText(QDateTime::currentDateTime()) : cleanTitle(title);
    QStringList tagIds;
    for (const QString &name : tagNames) {
        const QString clean = cleanTagName(name);
        // A name that cleans to nothing adds no tag: "<b>work</b>" and "  " together give one id,
        // for "work".
        if (!clean.isEmpty())
            tagIds.append(tags.ensureTagSync(clean));
    }

    // The note is made in two steps, and the Markdown is converted between them. An error in the
    // conversion therefore ends the call before persistToStorage, though tags ensured above
    // remain.
    NoteCreationService &creation = NoteCreationService::instance();
    // An empty master key: the store wraps the note key under its own.
    auto creating = creation.createInMemory(QStringLiteral("journal"), QByteArray(), tagIds, title, repo.rootPath());
    const NoteCreationResult created = co_await creating;
    NotePersistOptions options;
    MarkdownNoteCreated out;
    // Without content no initial document is set, and the warnings and block counts in the answer
    // keep their defaults.
    if (content && !content->isEmpty()) {
        mdblocks::MarkdownToBlocks::Options convertOptions;
        convertOptions.applyInputLimits = true;
        const mdblocks::MarkdownBlocksResult converted = mdblocks::MarkdownToBlocks::convert(*content, convertOptions);
        for (const QString &warning : converted.warnings)
            qWarning().noquote() << "[NoteActions] Markdown of the new note:" << warning;
        // Top-level blocks in reading order, then the blocks nested inside them.
        Json blocks = Json::object();
        // The root list gives the order and the map gives the blocks; an id with no block in the
        // map is skipped.
        for (const QString &id : converted.root)
            if (const auto it = converted.blocks.find(id); it != converted.blocks.end())
                blocks[toStd(id)] = it->second;
        // Adds only what the first pass did not. With root [b, a] and a block c nested in a, the
        // first pass stores b and a, and this one stores c.
        for (const auto &[id, block] : converted.blocks)
            if (!blocks.contains(toStd(id)))
                blocks[toStd(id)] = block;
        // The root ids travel beside the blocks, which tells top-level blocks from nested ones.
        // They are copied, not moved, because their count is read below.
        options.initialDoc = InitialDoc{SharedJson(std::move(blocks)), converted.root};
        out.warnings = converted.responseWarnings();
        out.droppedBlocks = converted.droppedBlocks;
        // Counts top-level blocks only; blocks nested inside them are not included.
        out.keptBlocks = converted.root.size();
    }
    co_await creation.persistToStorage(created, std::move(options));
    // Filled in after the write has been awaited, so a caller never receives the id of a note
    // whose saving threw.
    out.id = created.record.id;
    co_return out;
}

// The lambda runs once, on the first call, even if several threads arrive together; later calls
// get the same list and the same definitions.
const ActionList &noteActions() {
    static const ActionList list = [] {
        auto create = makeNoteAction("create_note", ActionCategory::note,
                                 "Create a new note with optional title, content, and tags.",
                                 {noteParam("title", ActionParamType::string, true, "Note title"),
                                  noteParam("content", ActionParamType::string, false, "Note content in Markdown format"),
                                  noteParam("tags", ActionParamType::stringArray, false, "List of tag names to assign")},
                                 {});
        create->handler = createNote;
        create->preview = previewCreateNote;
        // The other two actions set no undo.
        create->undo = undoCreateNote;

        // Needs an open note, as set_note_title does, and says so through currentNoteId;
        // create_note passes an empty list and can run with no note open.
        auto insert = makeNoteAction("insert_at_cursor", ActionCategory::editor,
                                 "Insert Markdown content at the current cursor position in the editor.",
                                 {noteParam("markdown", ActionParamType::string, true, "Markdown content to insert")},
                                 {QStringLiteral("currentNoteId")});
        insert->handler = insertAtCursor;
        insert->preview = previewInsert;

        auto rename = makeNoteAction("set_note_title", ActionCategory::editor,
                                 "Set or rename the title of the currently open note.",
                                 {noteParam("title", ActionParamType::string, true, "The new title for the note")},
                                 {QStringLiteral("currentNoteId")});
        rename->handler = setNoteTitle;
        rename->preview = previewSetTitle;
        return ActionList{create, insert, rename};
    }();
    return list;
}

} // namespace zd
