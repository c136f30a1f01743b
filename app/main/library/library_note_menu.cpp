#include "main/library/library_note_menu.h"

#include "core/tags/tag_service.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/tags/tag_quick_popover.h"
#include "views/tags/tag_view_support.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace zd {

namespace {

// The tag ids the note carries: its static assignments when it has v2 tags, else its list.
QStringList noteMenuTagIds(const NoteEntry &note) {
    const NoteMeta &meta = note.meta();
    return meta.tagsV2 ? meta.tagsV2->staticTagIds() : meta.tags;
}

QCoro::Task<void> replaceNoteTags(QPointer<HomePageState> state, std::shared_ptr<NoteEntry> note, QStringList tags) {
    if (!state)
        co_return;
    note->setTags(tags, tagsOf(state->session()));
    state->updateTagsIncremental(tags);
    state->rebuildWith({});
    const bool written = co_await state->saveNote(note, true);
    if (!written)
        qWarning().noquote() << QStringLiteral("[Tags] the tags of ") + note->id() + QStringLiteral(" were not saved");
}

} // namespace

void openNoteTagPopover(HomePageState &state, QWidget *context, std::shared_ptr<NoteEntry> note, QPoint globalPos) {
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
    args.apply = [guard, note](const QStringList &tags) {
        runTagTaskDetached(replaceNoteTags(guard, note, tags), QStringLiteral("replacing the tags of a note"));
    };
    VaultSession *session = state.session();
    if (!session) {
        qWarning().noquote() << "[Library] the tag popover was asked for while no vault is open";
        return;
    }
    TagQuickPopover::show(session->tags(), &session->store().index(), std::move(args));
}

} // namespace zd
