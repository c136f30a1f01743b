/*
 * Builds the two-entry menu of a library note and runs what is chosen. A choice arrives in a
 * callback: export starts a detached coroutine that opens the export panel, while tags opens the
 * popover, whose apply callback starts another coroutine to change and save the note. As all this
 * can outlive the call that opened the menu, the page state is held through QPointer and checked
 * again before use, and the note is kept alive by shared_ptr.
 */
#include "main/library_note_menu.h"

#include "main/home_page_export.h"
#include "main/home_page_state.h"
#include "models/note/note_entry.h"
#include "ui/common/frosted_menu.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/tags/tag_quick_popover.h"
#include "views/tags/tag_view_support.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace zd {

namespace {

constexpr char32_t kNoteMenuTagsGlyph = 0xE892;
constexpr char32_t kNoteMenuExportGlyph = 0xEBBE;
const QString kTagsEntry = QStringLiteral("tags");
const QString kExportEntry = QStringLiteral("export");

// The notes the menu's export takes: the selection when the note is part of it, else the note.
QStringList exportNoteIds(HomePageState &state, const NoteEntry &note) {
    // Both conditions matter: with notes A and B selected, a menu opened on C exports C alone,
    // while one opened on A exports A and B.
    if (state.isMultiSelectMode() && state.isNoteSelected(note)) {
        QStringList ids;
        for (const std::shared_ptr<NoteEntry> &selected : state.getSelectedNotes(state.notes()))
            ids << selected->id();
        // An empty selection result falls through to the clicked note, so the returned list always
        // has at least one id.
        if (!ids.isEmpty())
            return ids;
    }
    return {note.id()};
}

// Arguments are taken by value because a coroutine copies them into its frame; references could
// dangle once the caller returns.
QCoro::Task<void> exportFromMenu(QPointer<HomePageState> state, QPointer<QWidget> anchor, std::shared_ptr<NoteEntry> note) {
    if (!state || !anchor)
        co_return;
    const QStringList ids = exportNoteIds(*state, *note);
    HomeExportOptions options;
    // The title is passed on only for a single note; with three ids the options keep their default
    // title.
    if (ids.size() == 1)
        options.noteTitle = note->title();
    co_await showExportPanel(*state, anchor, ids, options);
}

// The tag ids the note carries: its static assignments when it has v2 tags, else its list.
QStringList noteMenuTagIds(const NoteEntry &note) {
    const NoteMeta &meta = note.meta();
    return meta.tagsV2 ? meta.tagsV2->staticTagIds() : meta.tags;
}

QCoro::Task<void> replaceNoteTags(QPointer<HomePageState> state, std::shared_ptr<NoteEntry> note, QStringList tags) {
    if (!state)
        co_return;
    // The note and the page state take the new tags before the save is awaited, so the list need
    // not wait for the write.
    note->setTags(tags);
    state->updateTagsIncremental(tags);
    state->rebuildWith({});
    const bool written = co_await state->saveNote(note, true);
    if (!written)
        qWarning().noquote() << QStringLiteral("[Tags] the tags of ") + note->id() + QStringLiteral(" were not saved");
}

} // namespace

void openNoteTagPopover(HomePageState &state, QWidget *context, std::shared_ptr<NoteEntry> note, QPoint globalPos) {
    // A masked note is refused here as well as by the disabled menu entry, since this function can
    // also be called directly.
    if (!note || note->masked())
        return;
    QPointer<HomePageState> guard(&state);
    TagQuickPopoverArgs args;
    args.context = context;
    args.anchorOffset = globalPos;
    args.currentTags = noteMenuTagIds(*note);
    // A note with its own password keeps its text out of the recommendation request.
    args.content = note->meta().hasNp ? QString() : note->text();
    args.noteId = note->id();
    args.title = note->title();
    args.paper = context->palette().color(QPalette::Base);
    // The callback owns a share of the note but only a guarded pointer to the state; if the state
    // is gone when tags are applied, replaceNoteTags returns before touching the note.
    args.apply = [guard, note](const QStringList &tags) {
        runTagTaskDetached(replaceNoteTags(guard, note, tags), QStringLiteral("replacing the tags of a note"));
    };
    TagQuickPopover::show(std::move(args));
}

void openLibraryNoteMenu(HomePageState &state, QWidget *context, std::shared_ptr<NoteEntry> note, QPoint globalPos) {
    if (!note || !context)
        return;
    FrostedMenuEntry tags = FrostedMenuEntry::item(tagText(u"Tags", u"Tags", u"\u6807\u7B7E"), kTagsEntry);
    tags.icon = kNoteMenuTagsGlyph;
    // A masked note still gets its menu, with both entries disabled.
    tags.enabled = !note->masked();
    tags.semanticsIdentifier = QStringLiteral("noteMenuTags");
    FrostedMenuEntry exportEntry = FrostedMenuEntry::item(tagText(u"Export", u"Exportieren", u"\u5BFC\u51FA"), kExportEntry);
    exportEntry.icon = kNoteMenuExportGlyph;
    exportEntry.enabled = !note->masked();
    exportEntry.semanticsIdentifier = QStringLiteral("noteMenuExport");
    FrostedMenuOptions options;
    options.globalPosition = globalPos;
    options.offset = QPointF(0, 0);
    const QPalette palette = context->palette();
    QPointer<HomePageState> guard(&state);
    QPointer<QWidget> anchor(context);
    openFrostedMenu(context, {tags, exportEntry}, palette.color(QPalette::WindowText), palette.color(QPalette::Window), options,
                    [guard, anchor, note, globalPos](std::optional<QVariant> chosen) {
                        // The menu may close without a choice, or the page or widget may be
                        // destroyed while it is open; either way nothing runs.
                        if (!chosen || !guard || !anchor)
                            return;
                        if (chosen->toString() == kExportEntry) {
                            runDetachedTask(exportFromMenu(guard, anchor, note), QStringLiteral("[Export] export from the note menu"));
                            return;
                        }
                        if (chosen->toString() == kTagsEntry)
                            openNoteTagPopover(*guard, anchor, note, globalPos);
                    });
}

} // namespace zd
