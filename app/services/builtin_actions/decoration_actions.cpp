/*
 * Runs the decoration actions of a note: listing, adding, removing, updating, moving and
 * suggesting, plus generating new stickers. An editing handler checks its parameters, wraps the
 * change as a function over the current list and hands it to editDecorations, which flushes the
 * editor, takes the note's write lock, reads, changes and writes the note's JSON, then passes the
 * stored list to the open editor. The list as it was before goes into the undo payload, and undo
 * writes it back by the same path. Sizing rules, sticker generator and material library are
 * process-wide hooks filled by setters.
 */
#include "services/builtin_actions/decoration_actions.h"

#include "core/actions/action_executor.h"
#include "core/ai/ai_service.h"
#include "core/decorations/decoration_suggester.h"
#include "services/decorations/decoration_materializer.h"
#include "core/decorations/image_sticker_generator.h"
#include "core/ink/page_ink_layout.h"
#include "models/note/note_meta.h"
#include "models/note/note_style_override.h"
#include "services/builtin_actions/action_vault.h"
#include "services/builtin_actions/builtin_params.h"
#include "services/builtin_actions/decoration_params.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QDebug>
#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

namespace zd {

namespace decoration_actions {

namespace {

// The hook lives in a function-local static, so it exists from the first call on, whatever the
// order in which other static objects are set up. The setter assigns through the returned
// reference.
InitialScaleFunction &initialScaleFunction() {
    static InitialScaleFunction function;
    return function;
}

ImageStickerGenerate &imageStickerGenerator() {
    static ImageStickerGenerate generate;
    return generate;
}

// A plain pointer that this code does not own or delete: whoever sets it must keep the library
// alive until it is replaced or no edit can use it any more. It stays null until set.
MaterialLibraryService *&materialLibrary() {
    static MaterialLibraryService *library = nullptr;
    return library;
}

// An absent name gives a shared null JSON, so callers can test the type straight away without a
// pointer check. A found value is a reference into `params`; the handlers take `params` by value,
// which keeps it valid across their co_awaits.
const Json &paramOf(const SharedJson &params, const char *name) {
    static const Json none;
    const Json &p = params.get();
    if (!p.is_object())
        return none;
    const auto it = p.find(name);
    return it == p.end() ? none : *it;
}

// Unlike paramOf this tells an absent name (nullptr) from one given as null (a pointer to a JSON
// null), and leaves it to the transform and extras parsers to judge the two.
const Json *presentParam(const SharedJson &params, const char *name) {
    const Json &p = params.get();
    if (!p.is_object())
        return nullptr;
    const auto it = p.find(name);
    return it == p.end() ? nullptr : &*it;
}

ActionResult fail(const QString &message) { return ActionResult::failure(message); }

QString noteIdRequired() { return QStringLiteral("noteId is required (and no current note in context)."); }
QString noteNotFound(const QString &noteId) { return QStringLiteral("Note not found: ") + noteId; }
QString decorationNotFound(const QString &id) { return QStringLiteral("Decoration not found: ") + id; }

// The same array form serves the note's meta, the open editor, the list result and the undo
// snapshot; decorationsFromArray reads it back. A change of the form touches all of these.
Json decorationsJson(const QList<Decoration> &decorations) {
    Json out = Json::array();
    for (const Decoration &d : decorations)
        out.push_back(d.toJson());
    return out;
}

// Reads leniently: a value that is not an array gives an empty list, and elements that are not
// objects are skipped. Three elements of which one is a number give two decorations, in their old
// order.
QList<Decoration> decorationsFromArray(const Json &array) {
    QList<Decoration> out;
    if (!array.is_array())
        return out;
    for (const Json &element : array) {
        if (!element.is_object())
            continue;
        try {
            out.append(Decoration::fromJson(element));
        } catch (const FormatError &) {
            // An unreadable record is left out; the next write stores the list without it.
        }
    }
    return out;
}

UndoPayload undoPayloadOf(const WorkspaceContext &context, const char *actionName, const QString &noteId,
                          const std::optional<QString> &decorationId, const QList<Decoration> &before) {
    // The keys `noteId` and `beforeDecorations` are what decorationListUndoHandler looks for;
    // renaming one here alone would make the undo return without doing anything. The snapshot
    // holds the full list, so undo needs no knowledge of which edit was made.
    Json params = {{"noteId", toStd(noteId)}};
    if (decorationId)
        params["decorationId"] = toStd(*decorationId);
    Json undoData = {{"noteId", toStd(noteId)}, {"beforeDecorations", snapshotDecorationsForUndo(before)}};
    return builtin::undoIn(context, QString::fromLatin1(actionName), SharedJson(std::move(params)),
                           SharedJson(std::move(undoData)));
}

void applyToOpenEditor(const WorkspaceContext &context, const QString &noteId, const QList<Decoration> &decorations) {
    // The callback is optional: with no editor bound the stored note is already complete and
    // nothing more is needed.
    if (const auto &apply = context.callbacks().applyDecorations)
        apply(noteId, SharedJson(decorationsJson(decorations)));
}

// The decoration id of a remove, update or move: a non-empty text; raises for another type.
std::optional<QString> decorationIdOf(const SharedJson &params) {
    const std::optional<QString> id = builtin::optText(params, "decorationId");
    // An empty text counts as missing, so the caller is told the id is required instead of that a
    // nameless decoration was not found.
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

// The note an edit means, when the caller may see it. None: the refusal is in `refusal`.
std::optional<QString> editableNote(const SharedJson &params, const WorkspaceContext &context, QString &refusal) {
    // The id may come from the parameters or from the current note in the context. `refusal` is
    // written only on the paths that return none, so callers read it only then.
    const std::optional<QString> noteId = resolveNoteId(params.get(), context);
    if (!noteId) {
        refusal = noteIdRequired();
        return std::nullopt;
    }
    // A note hidden from this caller (hidden, password-protected) is as absent to its edits
    // as to its reads.
    if (!context.canReadNoteContent(*noteId)) {
        refusal = noteNotFound(*noteId);
        return std::nullopt;
    }
    return noteId;
}

// One read-change-write under the note's lock. `change` gives the new list, or a refusal.
struct EditOutcome {
    // Set when the note is gone or the change refused; nothing has been written then and `after`
    // is still empty. `before` may be filled all the same, because it is taken ahead of the
    // change.
    std::optional<QString> error;
    QList<Decoration> before;
    QList<Decoration> after;
};
using ListChange = std::function<std::variant<QList<Decoration>, QString>(const QList<Decoration> &current, const Json &meta)>;

// The stored list as the file holds it now; the caller holds the note's write lock.
QCoro::Task<DecorationRead> readStoredDecorations(VaultNotes &notes, QString noteId) {
    // When no document is stored, both `document` and `decorations` stay unset. Callers therefore
    // test `document` first and may dereference `decorations` once that test has passed.
    std::optional<Json> stored = co_await notes.readPrimaryJsonOfKnownNote(noteId);
    DecorationRead read;
    if (!stored)
        co_return read;
    QList<Decoration> decorations;
    if (stored->contains("meta")) {
        const Json &meta = (*stored)["meta"];
        // Raising here stops an edit before its write, so a malformed meta is left in the file as
        // it is and not replaced by a new object holding only decorations.
        if (!meta.is_object())
            throw FormatError(QStringLiteral("note meta is not an object"));
        if (const auto it = meta.find("decorations"); it != meta.end())
            decorations = decorationsFromArray(*it);
    }
    // The list is parsed into its own objects before the JSON is moved into the shared document
    // below; the reference to meta must not be used after that move.
    read.decorations = std::move(decorations);
    read.document = std::make_shared<Json>(std::move(*stored));
    co_return read;
}

// Runs under the note's write lock, once it is free: the store is looked up then.
QCoro::Task<void> changeStoredDecorations(WorkspaceContext context, QString noteId, ListChange change,
                                          std::shared_ptr<EditOutcome> outcome) {
    VaultNotes &notes = builtin::vaultStoreOf(context).notes();
    // Read again under the lock instead of taking a list from the handler, because another edit
    // may have finished while this one was waiting.
    DecorationRead read = co_await readStoredDecorations(notes, noteId);
    if (!read.document) {
        outcome->error = noteNotFound(noteId);
        co_return;
    }
    // This copy becomes the undo snapshot, so it has to be taken before the change runs.
    outcome->before = *read.decorations;
    // Points into the document that is moved away at the end. It is used only for the call to
    // `change`, which finishes before that move. A note without meta is shown to the change as an
    // empty object.
    const Json *meta = read.document->contains("meta") ? &(*read.document)["meta"] : nullptr;
    static const Json emptyMeta = Json::object();
    std::variant<QList<Decoration>, QString> changed = change(outcome->before, meta ? *meta : emptyMeta);
    // A refusal leaves before images are stored or the note is written, so a wrong decoration id
    // costs one read and changes nothing.
    if (const QString *refusal = std::get_if<QString>(&changed)) {
        outcome->error = *refusal;
        co_return;
    }
    QList<Decoration> next = std::get<QList<Decoration>>(std::move(changed));
    // User stickers' images go into the vault first, whatever the decoration sync setting, so
    // that the stored list carries their hashes and other devices can show them.
    const MaterializerSources sources{&builtin::vaultStoreOf(context), materialLibrary()};
    const bool sync = true;
    // Hands back a list of its own, which may differ from the one the change returned, for example
    // by added image hashes. It has to finish before the write, which stores this list and not the
    // earlier one.
    MaterializeResult materialized = co_await DecorationMaterializer::materializeInsertedUserStickers(std::move(next), sync, sources);
    // `after` is the list as written, so the open editor later receives the same records that the
    // file holds. The whole document goes along, since the write replaces the note's JSON and the
    // other parts must survive.
    outcome->after = co_await writeDecorationsToPrimaryJson(notes, noteId, std::move(*read.document),
                                                            std::move(materialized.decorations));
}

// One read-change-write. An editor's pending save is written first, so the edit starts from
// what the user sees; the read and the write then hold the note's write lock, which every
// save of the note also takes, so no save and no other edit lands in between.
QCoro::Task<EditOutcome> editDecorations(QString noteId, WorkspaceContext context, ListChange change) {
    NoteService &notes = NoteService::instance();
    // Comes before the lock is requested, because the pending save needs that same lock for
    // itself.
    co_await notes.flushPrimaryJson(noteId);
    // Shared between this coroutine and the body, since the body returns nothing: it is the only
    // way the result gets out of the locked section.
    auto outcome = std::make_shared<EditOutcome>();
    // A plain lambda that calls a coroutine, not a coroutine itself. changeStoredDecorations takes
    // its arguments by value, so its frame owns copies; a coroutine lambda would reach its
    // captures through the lambda object, which might be gone after the first suspension.
    std::function<QCoro::Task<void>()> body = [context, noteId, change, outcome]() {
        return changeStoredDecorations(context, noteId, change, outcome);
    };
    co_await notes.runUnderNoteWriteLock(noteId, std::move(body));
    // Reached only when the locked section ended without an exception. A refused edit does not
    // touch the editor, because its `after` is empty and would wipe the decorations on screen.
    if (!outcome->error)
        applyToOpenEditor(context, noteId, outcome->after);
    co_return *outcome;
}

} // namespace

// Setting an empty function removes the rules again; new decorations then keep scale 1 and a
// warning is logged.
void setInitialScaleFunction(InitialScaleFunction function) { initialScaleFunction() = std::move(function); }
// An empty function brings back the default path, in which the generate action calls
// ImageStickerGenerator itself.
void setImageStickerGenerator(ImageStickerGenerate generate) { imageStickerGenerator() = std::move(generate); }
void setMaterialLibrary(MaterialLibraryService *library) { materialLibrary() = library; }

// Takes the records in full, not just their ids, as removing a decoration can only be undone from
// its complete data.
Json snapshotDecorationsForUndo(const QList<Decoration> &decorations) { return decorationsJson(decorations); }

QCoro::Task<DecorationRead> readDecorationsFromPrimaryJson(QString noteId, WorkspaceContext context) {
    // An editor's pending save goes first, so the read sees what the user sees.
    co_await NoteService::instance().flushPrimaryJson(noteId);
    // Takes no write lock of its own, so the result suits showing and listing. An edit must not
    // start from it; that goes through editDecorations, which reads again under the lock.
    co_return co_await readStoredDecorations(builtin::vaultStoreOf(context).notes(), std::move(noteId));
}

// Takes no lock: the caller holds the note's write lock and passes the document it read under that
// lock. An older document would bring back the old state of everything else in the note.
QCoro::Task<QList<Decoration>> writeDecorationsToPrimaryJson(VaultNotes &notes, QString noteId, Json document,
                                                             QList<Decoration> decorations) {
    Json meta = document.contains("meta") && document["meta"].is_object() ? document["meta"] : Json::object();
    // A copy of meta as it was, needed because the page layout step below compares against it
    // after `meta` has been changed.
    const Json before = meta;
    // An empty list removes the key instead of storing an empty array. Both read back as an empty
    // list, so a note that lost its last decoration looks like one that had none.
    if (decorations.isEmpty())
        meta.erase("decorations");
    else
        meta["decorations"] = decorationsJson(decorations);
    // Has to run after the decorations are set and before meta goes back into the document, as it
    // works on the changed meta and its own changes must reach the file too.
    pageLayoutUpdatePendingOnDecorationWrite(meta, before, !decorations.isEmpty());
    document["meta"] = std::move(meta);
    co_await notes.writePrimaryJson(noteId, SharedJson(std::move(document)));
    // Returns the list it was given, so that the caller can store it as the outcome in one
    // expression.
    co_return decorations;
}

// False means that the note is no longer stored, since the change itself has no way to refuse.
// Read and write errors are raised, not returned. An empty snapshot is valid and clears the note's
// decorations.
QCoro::Task<bool> restoreDecorationsFromSnapshot(QString noteId, Json snapshot, WorkspaceContext context) {
    const QList<Decoration> restored = decorationsFromArray(snapshot);
    // Ignores the current list: the snapshot replaces it and is not merged. With a snapshot [a]
    // and a stored [a, b], the result is [a], whichever edit added b.
    ListChange change = [restored](const QList<Decoration> &, const Json &) -> std::variant<QList<Decoration>, QString> {
        return restored;
    };
    const EditOutcome outcome = co_await editDecorations(std::move(noteId), std::move(context), std::move(change));
    co_return !outcome.error;
}

// None means the id was not found, which differs from an empty list: removing a from [a] gives an
// empty list and is a success, while removing x from [a] gives none. Only the first match goes.
// The input is left alone, so it can still serve as the undo snapshot.
std::optional<QList<Decoration>> applyRemove(const QList<Decoration> &decorations, const QString &decorationId) {
    for (qsizetype i = 0; i < decorations.size(); ++i)
        if (decorations[i].id == decorationId) {
            QList<Decoration> out = decorations;
            out.removeAt(i);
            return out;
        }
    return std::nullopt;
}

// Replaces the decoration in its old place in the list, so the order is kept. An anchor or
// transform missing from `update` is passed on as unset. None is returned when no decoration has
// the id.
std::optional<QList<Decoration>> applyUpdate(const QList<Decoration> &decorations, const QString &decorationId,
                                             const DecorationUpdate &update) {
    for (qsizetype i = 0; i < decorations.size(); ++i) {
        const Decoration &current = decorations[i];
        if (current.id != decorationId)
            continue;
        Decoration::Changes changes;
        changes.anchor = update.anchor;
        changes.transform = update.transform;
        // Without this test an update of the anchor alone would also run the merge and could write
        // sticker defaults into a decoration whose extras nobody asked to change.
        if (update.clearExtras || update.extrasPatch) {
            const DecorationExtras merged = mergeExtrasPatch(current.extras, update.extrasPatch.get(), update.clearExtras);
            // Defaults are applied after the patch, also when the extras were cleared. Clearing
            // therefore goes back to the sticker's defaults where it has some, not necessarily to
            // nothing.
            const DecorationExtras withDefaults = mergeStickerDefaults(current.resourceId, merged);
            // An empty merge result needs its own flag, because an unset `changes.extras` is also
            // what an update without extras leaves behind.
            if (withDefaults)
                changes.extras = withDefaults;
            else
                changes.clearExtras = true;
        }
        QList<Decoration> out = decorations;
        out[i] = current.copyWith(changes);
        return out;
    }
    return std::nullopt;
}

// Changes the anchor only; transform, extras and the place in the list stay as they were. None
// means the id is not in the list.
std::optional<QList<Decoration>> applyMove(const QList<Decoration> &decorations, const QString &decorationId,
                                           const DecorationAnchor &anchor) {
    for (qsizetype i = 0; i < decorations.size(); ++i)
        if (decorations[i].id == decorationId) {
            QList<Decoration> out = decorations;
            Decoration::Changes changes;
            changes.anchor = anchor;
            out[i] = decorations[i].copyWith(changes);
            return out;
        }
    return std::nullopt;
}

double decorationAddDefaultScale(const Decoration &decoration, const QString &noteId, const Json &meta,
                                 const WorkspaceCallbacks &callbacks) {
    // The width and font scale come from the first source that has them: the open editor's
    // metrics, then the page width locked in the note's meta, then the fallback column width with
    // font scale 1. The two values are taken from one source together, so they describe the same
    // layout.
    double width = kFallbackColumnWidth;
    double fontScale = 1.0;
    std::optional<std::pair<double, double>> metrics;
    if (callbacks.decorationInsertMetrics)
        metrics = callbacks.decorationInsertMetrics(noteId);
    if (metrics) {
        width = metrics->first;
        fontScale = metrics->second;
    } else if (const auto locked = meta.is_object() ? meta.find("page_ink_layout_width") : meta.end();
               meta.is_object() && locked != meta.end() && locked->is_number() && std::isfinite(locked->get<double>()) &&
               locked->get<double>() > 0) {
        // Reached only for a finite width above zero; a text, a zero or a negative value leaves
        // the fallback width in force.
        width = locked->get<double>();
        double fontSize = kEditorBaseFontSize;
        if (const auto ts = meta.find("page_layout_typeset"); ts != meta.end() && ts->is_object()) {
            // Unreadable typesetting costs only the font size. The locked width still counts, and
            // the font scale comes out as 1 because `fontSize` keeps the base value.
            try {
                if (const std::optional<NoteStyleOverride> typeset = NoteStyleOverride::fromJson(*ts);
                    typeset && typeset->fontSize && *typeset->fontSize > 0)
                    fontSize = *typeset->fontSize;
            } catch (const FormatError &e) {
                qWarning().noquote() << "[DecorationActions] locked typesetting unreadable, sized as unstyled:"
                                     << e.message();
            }
        }
        // A typeset size of one and a half times the base gives 1.5; without a stored size the
        // division gives 1.
        fontScale = fontSize / kEditorBaseFontSize;
    }
    // Whatever the hook returns is used as it is; this function sets no limits on it.
    if (const InitialScaleFunction &scale = initialScaleFunction())
        return scale(decoration, width, fontScale);
    qWarning().noquote() << "[DecorationActions] no sizing rules bound; the new decoration keeps scale 1";
    return 1.0;
}

// An undo's context: no open note, the vault the action changed.
WorkspaceContext undoCtx(const UndoPayload &payload) {
    // The callbacks stay at their defaults, so an undo reaches the vault recorded in the payload
    // and not whichever one is open by now.
    WorkspaceContext context;
    context.vaultStore = payload.vaultStore;
    context.tags = payload.tags;
    return context;
}

QCoro::Task<void> decorationListUndoHandler(UndoPayload payload) {
    // Refers into `payload`, which is a by-value parameter and so lives in the coroutine's frame;
    // that is why the warning after the co_await can still read the note id from it.
    const Json &data = payload.undoData.get();
    if (!data.is_object())
        co_return;
    const auto noteId = data.find("noteId");
    const auto before = data.find("beforeDecorations");
    // A payload without both fields in the right types is dropped without an error, before the
    // note is touched.
    if (noteId == data.end() || !noteId->is_string() || before == data.end() || !before->is_array())
        co_return;
    const bool restored = co_await restoreDecorationsFromSnapshot(fromStd(noteId->get<std::string>()), *before, undoCtx(payload));
    if (!restored)
        qWarning().noquote() << "[DecorationActions] undo found no stored note" << fromStd(noteId->get<std::string>());
}

// The payload of an add holds the list without the new decoration, so putting that list back is
// all it takes and no decoration id is needed.
QCoro::Task<void> decorationAddUndoHandler(UndoPayload payload) { co_await decorationListUndoHandler(std::move(payload)); }

// Blocks are taken in the iteration order of the `blocks` object; no order field is consulted.
// Blocks with the texts Hi, nothing and Bye give Hi and Bye, each followed by a line break.
// Anything with an unexpected shape is skipped, so the result may be empty.
QString extractPlainTextFromDoc(const Json &doc) {
    if (!doc.is_object())
        return {};
    const auto blocks = doc.find("blocks");
    if (blocks == doc.end() || !blocks->is_object())
        return {};
    QString out;
    for (auto it = blocks->begin(); it != blocks->end(); ++it) {
        if (!it->is_object())
            continue;
        const auto content = it->find("content");
        if (content == it->end() || !content->is_object())
            continue;
        const auto text = content->find("text");
        if (text == content->end() || !text->is_string() || text->get_ref<const std::string &>().empty())
            continue;
        out += fromStd(text->get<std::string>()) + u'\n';
    }
    return out;
}

namespace {

// A JSON number truncated toward zero and clamped into [lo, hi]; none for another type.
std::optional<int> truncatedNumber(const Json &value, int lo, int hi) {
    if (!value.is_number())
        return std::nullopt;
    const double v = value.get<double>();
    // A NaN would pass through the clamp, as its comparisons are all false, and converting it to
    // int is undefined.
    if (std::isnan(v))
        return std::nullopt;
    // Clamping happens while the value is still a double, so huge and infinite numbers are in
    // range before the cast. Within 1 to 10, 2.9 gives 2, 0 gives 1 and 1e300 gives 10.
    return int(std::clamp(std::trunc(v), double(lo), double(hi)));
}

QCoro::Task<ActionResult> decorationListHandler(SharedJson params, WorkspaceContext context) {
    const std::optional<QString> noteId = resolveNoteId(params.get(), context);
    if (!noteId)
        co_return fail(noteIdRequired());
    // Answers a note the caller may not read in the same words as a missing one, so the reply does
    // not reveal that it exists.
    if (!context.canReadNoteContent(*noteId))
        co_return fail(noteNotFound(*noteId));
    DecorationRead read = co_await readDecorationsFromPrimaryJson(*noteId, context);
    if (!read.document)
        co_return fail(noteNotFound(*noteId));
    // Holds a value here, since the read fills the list whenever it fills the document.
    const QList<Decoration> &list = *read.decorations;
    Json data = {{"noteId", toStd(*noteId)}, {"count", list.size()}, {"decorations", decorationsJson(list)}};
    co_return builtin::success(ActionResultType::simple, std::move(data),
                               QStringLiteral("Listed %1 decoration(s).").arg(list.size()));
}

// All parameters are checked before the note is read, so a bad call fails without a flush, a lock
// or a write. The checks run in a fixed order and the first failing one gives the message.
QCoro::Task<ActionResult> decorationAddHandler(SharedJson params, WorkspaceContext context) {
    QString refusal;
    const std::optional<QString> noteId = editableNote(params, context, refusal);
    if (!noteId)
        co_return fail(refusal);
    const Json &kindValue = paramOf(params, "kind");
    if (!kindValue.is_string())
        co_return fail(QStringLiteral("kind is required (string)."));
    const QString kindName = fromStd(kindValue.get<std::string>());
    if (const std::optional<QString> error = validateKind(kindName))
        co_return fail(*error);
    const Json &resourceValue = paramOf(params, "resourceId");
    if (!resourceValue.is_string())
        co_return fail(QStringLiteral("resourceId is required (string)."));
    const QString resourceId = fromStd(resourceValue.get<std::string>());
    if (const std::optional<QString> error = validateResourceId(resourceId))
        co_return fail(*error);
    // A missing anchor arrives at the parser as a JSON null, and the parser's verdict stands.
    const AnchorParse anchor = parseAnchor(paramOf(params, "anchor"));
    if (anchor.error)
        co_return fail(*anchor.error);
    const Json *transformValue = presentParam(params, "transform");
    const TransformParse transform = parseTransform(transformValue);
    if (transform.error)
        co_return fail(*transform.error);
    const ExtrasParse extras = validateExtras(presentParam(params, "extras"));
    if (extras.error)
        co_return fail(*extras.error);

    // Looks at the raw JSON, because the finished transform has a scale either way. A scale given
    // as null counts as not given, so the default sizing applies.
    const bool scaleGiven = transformValue && transformValue->is_object() && transformValue->contains("scale") &&
                            !(*transformValue)["scale"].is_null();
    Decoration fresh;
    // The id is made before the edit and captured with the record, so that the result can name the
    // decoration that was stored.
    fresh.id = generateDecorationId();
    fresh.kind = decorationKindFromJsonName(kindName);
    fresh.resourceId = resourceId;
    fresh.anchor = *anchor.anchor;
    fresh.transform = transform.transform.value_or(DecorationTransform(1, 0, 0, 1));
    fresh.locked = false;
    fresh.extras = mergeStickerDefaults(resourceId, extras.extras);
    const WorkspaceContext ctx = context;
    ListChange change = [fresh, scaleGiven, noteId = *noteId, ctx](const QList<Decoration> &current, const Json &meta)
        -> std::variant<QList<Decoration>, QString> {
        Decoration added = fresh;
        // The default scale can depend on the note's stored meta, which is known only inside the
        // change; this is why it is not worked out with the other fields above. A scale the caller
        // gave is kept.
        if (!scaleGiven) {
            DecorationTransform::Changes c;
            c.scale = decorationAddDefaultScale(added, noteId, meta, ctx.callbacks());
            added.transform = added.transform.copyWith(c);
        }
        QList<Decoration> next = current;
        // New decorations go to the end of the list, and existing ones keep their order.
        next.append(added);
        return next;
    };
    EditOutcome outcome = co_await editDecorations(*noteId, context, std::move(change));
    if (outcome.error)
        co_return fail(*outcome.error);
    ActionResult result = builtin::success(ActionResultType::simple,
                                           Json{{"noteId", toStd(*noteId)}, {"decorationId", toStd(fresh.id)}},
                                           QStringLiteral("Decoration added."));
    // Uses the list read under the lock, not one from before the call, so edits that finished
    // while this one waited are part of what undo restores.
    result.undoPayload = undoPayloadOf(context, "decoration.add", *noteId, std::nullopt, outcome.before);
    co_return result;
}

QCoro::Task<ActionResult> decorationRemoveHandler(SharedJson params, WorkspaceContext context) {
    QString refusal;
    const std::optional<QString> noteId = editableNote(params, context, refusal);
    if (!noteId)
        co_return fail(refusal);
    const std::optional<QString> decorationId = decorationIdOf(params);
    if (!decorationId)
        co_return fail(QStringLiteral("decorationId is required."));
    const QString id = *decorationId;
    // Captures the id by value, because the change runs later, inside the locked section.
    // applyRemove's none becomes the refusal text that editDecorations hands back as its error.
    ListChange change = [id](const QList<Decoration> &current, const Json &) -> std::variant<QList<Decoration>, QString> {
        if (std::optional<QList<Decoration>> next = applyRemove(current, id))
            return std::move(*next);
        return decorationNotFound(id);
    };
    EditOutcome outcome = co_await editDecorations(*noteId, context, std::move(change));
    if (outcome.error)
        co_return fail(*outcome.error);
    ActionResult result = builtin::success(ActionResultType::simple,
                                           Json{{"noteId", toStd(*noteId)}, {"decorationId", toStd(id)}},
                                           QStringLiteral("Decoration removed."));
    result.undoPayload = undoPayloadOf(context, "decoration.remove", *noteId, id, outcome.before);
    co_return result;
}

QCoro::Task<ActionResult> decorationUpdateHandler(SharedJson params, WorkspaceContext context) {
    QString refusal;
    const std::optional<QString> noteId = editableNote(params, context, refusal);
    if (!noteId)
        co_return fail(refusal);
    const std::optional<QString> decorationId = decorationIdOf(params);
    if (!decorationId)
        co_return fail(QStringLiteral("decorationId is required."));
    const Json &patch = paramOf(params, "patch");
    if (!patch.is_object())
        co_return fail(QStringLiteral("patch is required (object)."));
    // One unknown key refuses the whole patch: {"kind": ..., "anchor": ...} changes nothing, not
    // even the anchor. A new patch field has to be added here and handled below.
    static const QStringList allowed = {QStringLiteral("anchor"), QStringLiteral("transform"), QStringLiteral("extras"),
                                        QStringLiteral("clearExtras")};
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const QString key = fromStd(it.key());
        if (!allowed.contains(key))
            co_return fail(QStringLiteral("patch key ") + builtin::quoted(key) +
                           QStringLiteral(" is not allowed. id/kind/resourceId are immutable. Allowed: ") +
                           allowed.join(QStringLiteral(", ")) + u'.');
    }
    DecorationUpdate update;
    QStringList applied;
    if (patch.contains("anchor")) {
        const AnchorParse anchor = parseAnchor(patch["anchor"]);
        if (anchor.error)
            co_return fail(*anchor.error);
        update.anchor = anchor.anchor;
    }
    if (patch.contains("transform")) {
        const TransformParse transform = parseTransform(&patch["transform"]);
        if (transform.error)
            co_return fail(*transform.error);
        update.transform = transform.transform;
    }
    // Only a JSON true clears; the text "true" or the number 1 counts as not set.
    update.clearExtras = patch.contains("clearExtras") && patch["clearExtras"].is_boolean() &&
                         patch["clearExtras"].get<bool>();
    // With clearExtras set, `extras` in the same patch is neither checked nor used, so the
    // clearing wins.
    if (!update.clearExtras && patch.contains("extras")) {
        const ExtrasParse extras = validateExtras(&patch["extras"]);
        if (extras.error)
            co_return fail(*extras.error);
        update.extrasPatch = extras.extras;
    }
    // Collected for the reply from what was parsed, not from the keys sent. Clearing and patching
    // exclude each other here just as above.
    if (update.anchor)
        applied << QStringLiteral("anchor");
    if (update.transform)
        applied << QStringLiteral("transform");
    if (update.clearExtras)
        applied << QStringLiteral("extras (cleared)");
    else if (update.extrasPatch)
        applied << QStringLiteral("extras");
    const QString id = *decorationId;
    // The parsed update is copied into the change. It runs against the list read under the lock,
    // so extras are merged with the stored ones and not with those the caller last listed.
    ListChange change = [id, update](const QList<Decoration> &current, const Json &) -> std::variant<QList<Decoration>, QString> {
        if (std::optional<QList<Decoration>> next = applyUpdate(current, id, update))
            return std::move(*next);
        return decorationNotFound(id);
    };
    EditOutcome outcome = co_await editDecorations(*noteId, context, std::move(change));
    if (outcome.error)
        co_return fail(*outcome.error);
    Json appliedJson = Json::array();
    for (const QString &key : applied)
        appliedJson.push_back(toStd(key));
    ActionResult result = builtin::success(
        ActionResultType::simple,
        Json{{"noteId", toStd(*noteId)}, {"decorationId", toStd(id)}, {"appliedKeys", std::move(appliedJson)}},
        QStringLiteral("Decoration updated (") + applied.join(QStringLiteral(", ")) + QStringLiteral(")."));
    result.undoPayload = undoPayloadOf(context, "decoration.update", *noteId, id, outcome.before);
    co_return result;
}

QCoro::Task<ActionResult> decorationMoveHandler(SharedJson params, WorkspaceContext context) {
    QString refusal;
    const std::optional<QString> noteId = editableNote(params, context, refusal);
    if (!noteId)
        co_return fail(refusal);
    const std::optional<QString> decorationId = decorationIdOf(params);
    if (!decorationId)
        co_return fail(QStringLiteral("decorationId is required."));
    // The parameter is called `newAnchor`, but it goes through the same parser as the anchor of an
    // add and follows the same rules.
    const AnchorParse anchor = parseAnchor(paramOf(params, "newAnchor"));
    if (anchor.error)
        co_return fail(*anchor.error);
    const QString id = *decorationId;
    // Dereferenced only after the error test above has passed.
    const DecorationAnchor target = *anchor.anchor;
    ListChange change = [id, target](const QList<Decoration> &current, const Json &) -> std::variant<QList<Decoration>, QString> {
        if (std::optional<QList<Decoration>> next = applyMove(current, id, target))
            return std::move(*next);
        return decorationNotFound(id);
    };
    EditOutcome outcome = co_await editDecorations(*noteId, context, std::move(change));
    if (outcome.error)
        co_return fail(*outcome.error);
    ActionResult result = builtin::success(ActionResultType::simple,
                                           Json{{"noteId", toStd(*noteId)}, {"decorationId", toStd(id)}},
                                           QStringLiteral("Decoration moved."));
    result.undoPayload = undoPayloadOf(context, "decoration.move", *noteId, id, outcome.before);
    co_return result;
}

QCoro::Task<ActionResult> decorationSuggestHandler(SharedJson params, WorkspaceContext context) {
    const std::optional<QString> noteId = resolveNoteId(params.get(), context);
    if (!noteId)
        co_return fail(noteIdRequired());
    if (!context.canReadNoteContent(*noteId))
        co_return fail(noteNotFound(*noteId));
    // A missing or non-numeric maxN gives 3; 0 is raised to 1, and anything above the suggester's
    // maximum is lowered to it.
    const int count = truncatedNumber(paramOf(params, "maxN"), 1, DecorationSuggester::kMaxCount).value_or(3);
    // Writes the editor's pending save first, so that the suggestions rest on the text the user
    // sees. The note is only read after that.
    co_await NoteService::instance().flushPrimaryJson(*noteId);
    std::optional<Json> stored = co_await builtin::vaultStoreOf(context).notes().readPrimaryJsonOfKnownNote(*noteId);
    if (!stored)
        co_return fail(noteNotFound(*noteId));
    // A missing or malformed meta does not stop the suggestions, unlike in an edit: nothing is
    // written back here, so an empty object with no title and the kind "note" will do.
    Json meta = stored->contains("meta") && (*stored)["meta"].is_object() ? (*stored)["meta"] : Json::object();
    const QString title = meta.contains("title") && meta["title"].is_string() ? fromStd(meta["title"].get<std::string>()) : QString();
    const QString kindName =
        meta.contains("kind") && meta["kind"].is_string() ? fromStd(meta["kind"].get<std::string>()) : QStringLiteral("note");
    const NoteKind kind = migrateKind(kindName);
    const QString text = extractPlainTextFromDoc(stored->contains("doc") ? (*stored)["doc"] : Json());
    // May return fewer items than asked for; the count in the reply is the number received.
    const QList<DecorationSuggestion> suggestions =
        co_await DecorationSuggester::instance().suggest(context.languageCode, count, text, kind, title);
    Json list = Json::array();
    for (const DecorationSuggestion &s : suggestions)
        list.push_back(s.toJson());
    Json data = {{"noteId", toStd(*noteId)}, {"count", suggestions.size()}, {"suggestions", std::move(list)}};
    co_return builtin::success(ActionResultType::simple, std::move(data),
                               QStringLiteral("Suggested %1 decoration(s).").arg(suggestions.size()));
}

QCoro::Task<ActionResult> decorationGenerateHandler(SharedJson params, WorkspaceContext) {
    // Tested first, so a missing provider is reported before any complaint about the parameters.
    if (!AiService::instance().provider())
        co_return fail(QStringLiteral("AI service is not configured."));
    const std::optional<QString> promptText = builtin::optText(params, "prompt");
    // Trimmed before the test, so a prompt of spaces alone is refused like a missing one. A prompt
    // that is not text raises from optText instead.
    const QString prompt = promptText ? promptText->trimmed() : QString();
    if (prompt.isEmpty())
        co_return fail(QStringLiteral("prompt is required."));
    // The range is wide on purpose of the test below: clamping to 4 and 10 would turn 50 into a
    // valid 10, while here it stays 50 and is refused. Truncation still applies, so 7.8 counts as
    // 7; a missing or non-numeric count gives 4.
    const int count = truncatedNumber(paramOf(params, "count"), -1000, 1000).value_or(4);
    if (count != 4 && count != 7 && count != 10)
        co_return fail(QStringLiteral("count must be one of 4, 7, 10."));
    ImageStickerOutcome outcome;
    // The hook replaces the built-in generator altogether when set. Both paths fill the same
    // outcome, so the code below does not need to know which one ran.
    if (const ImageStickerGenerate &generate = imageStickerGenerator()) {
        outcome = co_await generate(prompt, count);
    } else {
        const ImageStickerResult made = co_await ImageStickerGenerator::instance().generate(count, prompt);
        outcome.successCount = made.successCount;
        outcome.requestedCount = made.requestedCount;
        outcome.error = made.error;
    }
    // A partial run without an error counts as success: 3 of 4 gives success with `fullSuccess`
    // false. No sticker at all, or an error even after some were made, is a failure.
    if (!outcome.error && outcome.successCount > 0) {
        const bool full = outcome.successCount == outcome.requestedCount;
        Json data = {{"requestedCount", outcome.requestedCount}, {"successCount", outcome.successCount}, {"fullSuccess", full}};
        co_return builtin::success(ActionResultType::simple, std::move(data),
                                   QStringLiteral("Generated %1/%2 sticker(s) into My Library.")
                                       .arg(outcome.successCount)
                                       .arg(outcome.requestedCount));
    }
    const QString token = outcome.error.value_or(QStringLiteral("unknown"));
    ActionResult result = fail(QStringLiteral("Generation failed: ") + token + u'.');
    // The message says "unknown" when no error was named, while `errorToken` is then null, so a
    // reader of the data can tell the two apart.
    Json data = {{"errorToken", outcome.error ? Json(toStd(*outcome.error)) : Json()},
                 {"requestedCount", outcome.requestedCount},
                 {"successCount", outcome.successCount}};
    // A failed result carries data as well, which lets the caller see how many stickers were made
    // before the error.
    result.data = SharedJson(std::move(data));
    co_return result;
}

QCoro::Task<ActionPreview> decorationGeneratePreview(SharedJson params, WorkspaceContext) {
    // Reads the prompt leniently where the handler raises: a value that is not text is shown as an
    // empty prompt, so that the preview can still be drawn.
    const Json &promptValue = paramOf(params, "prompt");
    const QString prompt = promptValue.is_string() ? fromStd(promptValue.get<std::string>()).trimmed() : QString();
    // Uses the same limits and default as the handler, so the number shown is the one the handler
    // will test.
    const int count = truncatedNumber(paramOf(params, "count"), -1000, 1000).value_or(4);
    ActionPreview preview;
    preview.description = QStringLiteral("Generate %1 transparent PNG sticker(s) for ").arg(count) + builtin::quoted(prompt) +
                          QStringLiteral(" and store them in My Library.");
    preview.descriptionZh = QStringLiteral("为「") + prompt + QStringLiteral("」生成 ") + QString::number(count) +
                            QStringLiteral(" 张透明背景贴纸并存入\"我的库\"。");
    co_return preview;
}

// Holds what the four editing actions have in common: confirmation, the shared risk evaluator and
// exposure over MCP. A change here reaches all four of them. Each passes its own undo handler,
// which must understand the payload its action handler builds.
ActionDefPtr editDef(const char *name, const char *description, QList<ActionParam> params, ActionHandler handler,
                     ActionUndo undo) {
    auto def = std::make_shared<ActionDef>();
    def->name = QString::fromLatin1(name);
    def->description = QString::fromUtf8(description);
    def->category = ActionCategory::editor;
    def->safety = ActionSafety::confirmation;
    def->riskEvaluator = decorationRiskEvaluator;
    def->undo = std::move(undo);
    def->params = std::move(params);
    def->handler = std::move(handler);
    def->mcpExposed = true;
    return def;
}

} // namespace

} // namespace decoration_actions

const ActionList &decorationActions() {
    using namespace decoration_actions;
    // Built once, on the first call, and shared from then on; the hooks above are read when an
    // action runs, so they may be set after this list exists.
    static const ActionList list = [] {
        ActionList out;
        {
            auto def = std::make_shared<ActionDef>();
            def->name = QStringLiteral("decoration.list");
            def->description = QStringLiteral(
                "List all decorations on a note. CALL THIS FIRST before remove / update / move to discover valid "
                "decoration ids — never guess decoration ids. For noteId, use the current note's id from context.");
            def->category = ActionCategory::search;
            // Reading needs no confirmation, and with no undo or risk evaluator set this
            // definition is built by hand instead of through editDef.
            def->safety = ActionSafety::safe;
            def->params = {decorationNoteIdParam()};
            def->handler = decorationListHandler;
            def->mcpExposed = true;
            out << def;
        }
        out << editDef("decoration.add",
                       "Add a decoration (sticker / tape / stamp / sticky-note) to a note. For noteId, use the current "
                       "note's id from context — do not ask the user. Anchor relation semantics: \"before\" / \"after\" "
                       "= attach beside a specific block (blockId is REQUIRED — use the currently selected block's "
                       "nodeId, or omit and let the system default to first/last block); \"overlay\" = overlay on a "
                       "block (blockId is REQUIRED); \"free\" = absolute positioning anywhere on the page (blockId "
                       "optional, prefer position field). When unsure which relation to use, default to \"after\" with "
                       "the most relevant block.",
                       {decorationNoteIdParam(), decorationKindParam(), decorationResourceIdParam(), decorationAnchorParam(),
                        decorationTransformParam(), decorationExtrasParam()},
                       decorationAddHandler, decorationAddUndoHandler);
        out << editDef("decoration.remove",
                       "Remove a decoration from a note by id. CALL decoration.list FIRST to obtain valid decoration ids "
                       "— never guess or fabricate ids. For noteId, use the current note's id from context.",
                       {decorationNoteIdParam(), decorationIdParam(QStringLiteral("remove"))}, decorationRemoveHandler,
                       decorationListUndoHandler);
        out << editDef("decoration.update",
                       "Update a decoration's anchor / transform / extras. id, kind, and resourceId are IMMUTABLE — they "
                       "cannot be changed via this action (remove and re-add if you need a different kind / resource). "
                       "CALL decoration.list FIRST to obtain the decoration id. For noteId, use the current note's id "
                       "from context.",
                       {decorationNoteIdParam(), decorationIdParam(QStringLiteral("update")), decorationPatchParam()},
                       decorationUpdateHandler, decorationListUndoHandler);
        out << editDef("decoration.move",
                       "Move a decoration to a new anchor (e.g. re-attach to a different block, or convert from \"free\" "
                       "to \"after\" a block). CALL decoration.list FIRST to obtain the decoration id. For noteId, use "
                       "the current note's id from context. See decoration.add for anchor relation semantics (before / "
                       "after / overlay / free).",
                       {decorationNoteIdParam(), decorationIdParam(QStringLiteral("move")), decorationNewAnchorParam()},
                       decorationMoveHandler, decorationListUndoHandler);
        {
            auto def = std::make_shared<ActionDef>();
            def->name = QStringLiteral("decoration.suggest");
            def->description = QStringLiteral(
                "Recommend N decorations for a note based on its content (AI when available, keyword + kind-match "
                "fallback otherwise). Read-only — returns a recommendation list; pair with decoration.add to insert. "
                "Each item is {resourceId, reason}. resourceId values are guaranteed to be valid (registry-filtered).");
            def->category = ActionCategory::search;
            // Runs unasked because it only proposes: placing a suggestion takes a separate
            // decoration.add, which does ask.
            def->safety = ActionSafety::safe;
            ActionParam maxN = builtin::param("maxN", ActionParamType::int_, false,
                                              QStringLiteral("How many recommendations to return. Default 3, clamped to [1, 10]."));
            maxN.descriptionZh = QStringLiteral("返回的推荐数量。默认 3，限制在 [1, 10]。");
            def->params = {decorationNoteIdParam(), maxN};
            def->handler = decorationSuggestHandler;
            def->mcpExposed = true;
            out << def;
        }
        {
            auto def = std::make_shared<ActionDef>();
            def->name = QStringLiteral("decoration.generate");
            def->description = QStringLiteral(
                "Generate N transparent-background PNG stickers from a text prompt (e.g. \"my orange cat wearing glasses "
                "reading\"). Generated images are stored in the local \"My Library\" and become draggable like any other "
                "sticker. requires an OpenAI-compatible cloud provider configured with an API key. count must be 4, 7 or "
                "10. prompt max 2000 chars.");
            def->category = ActionCategory::note;
            def->safety = ActionSafety::confirmation;
            ActionParam prompt = builtin::param("prompt", ActionParamType::string, true,
                                                QStringLiteral("The text description of the stickers to generate."));
            prompt.descriptionZh = QStringLiteral("要生成的贴纸的文字描述。");
            ActionParam count = builtin::param("count", ActionParamType::int_, false,
                                               QStringLiteral("Number of stickers to generate (4, 7 or 10). Default 4."));
            count.descriptionZh = QStringLiteral("要生成的贴纸数量（4、7 或 10）。默认 4。");
            def->params = {prompt, count};
            def->handler = decorationGenerateHandler;
            // The only definition here with a preview of its own, so the user can see the prompt
            // and the count before confirming.
            def->preview = decorationGeneratePreview;
            // The one action in this list that is not exposed over MCP; the other six set the flag
            // to true.
            def->mcpExposed = false;
            out << def;
        }
        return out;
    }();
    return list;
}

} // namespace zd
