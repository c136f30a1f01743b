/*
 * Lets the user edit a note's tags in a popover and stores the selection handed back. The work
 * runs as two detached coroutines: the first gathers the note's text and shows the popover, the
 * second starts from the popover's apply callback and changes the entries, then the index record,
 * then rescans the library. The page can go away during a wait or while the popover is open, so it
 * is held through a QPointer and tested again before use.
 */
#include "main/library/library_note_menu.h"

#include "core/tags/tag_service.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/links/note_previews.h"
#include "views/tags/tag_quick_popover.h"
#include "views/tags/tag_view_support.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The tag ids the note carries: its static assignments when it has v2 tags, else its list.
QStringList noteMenuTagIds(const NoteEntry &note) {
    const NoteMeta &meta = note.meta();
    // The presence of tagsV2 decides, not its content: with no static assignments in it, meta.tags
    // is still not consulted.
    return meta.tagsV2 ? meta.tagsV2->staticTagIds() : meta.tags;
}

// The new tags go into the entry and straight into the note's index record: a note not
// opened since start is masked (its text not read), and its document is not rewritten.
QCoro::Task<void> replaceNoteTags(QPointer<HomePageState> state, std::shared_ptr<NoteEntry> note, QStringList tags) {
    if (!state)
        co_return;
    // A scan builds new entry objects, so the one captured when the menu opened may no longer be
    // in the list. The listed entry of the same file takes the edit, and the captured one only
    // when none matches.
    std::shared_ptr<NoteEntry> listed = note;
    for (const std::shared_ptr<NoteEntry> &n : state->notes())
        if (n->file() == note->file())
            listed = n;
    NoteTagResolver &resolver = tagsOf(state->session());
    listed->setTags(tags, resolver);
    // The open note can be a separate object for the same file and would otherwise keep its old
    // tags.
    if (const std::shared_ptr<NoteEntry> current = state->currentNote(); current && current != listed && current->file() == listed->file())
        current->setTags(tags, resolver);
    state->updateTagsIncremental(tags);
    state->rebuildWith({});
    const QStringList stored = listed->meta().displayTags(resolver);
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(listed->id(), [stored](IndexRecord &record) { record.tags = stored; });
    QCoro::Task<void> writing = requireSession(state->session()).store().batchUpdateMeta(std::move(edits), true);
    co_await std::move(writing);
    if (!state)
        co_return;
    // The scan fills entries from the index records, so it has to follow the write; run earlier,
    // it would bring the old tags back.
    QCoro::Task<void> scanning = state->scan();
    co_await std::move(scanning);
}

// The text the tag recommendations read: none for a note with its own password, else what
// the entry holds, else its stored document's text (a failure leaves it empty).
QCoro::Task<QString> noteTextForTags(VaultSession *session, std::shared_ptr<NoteEntry> note) {
    if (note->meta().hasNp)
        co_return QString();
    // A masked entry's body is only a placeholder, and an unmasked one can be empty because
    // loading clears it; both cases go on to the stored document.
    if (!note->masked() && !note->text().isEmpty())
        co_return note->text();
    QString text;
    try {
        QCoro::Task<std::optional<Json>> reading = session->store().notes().readPrimaryJson(note->id(), std::nullopt);
        const std::optional<Json> document = co_await std::move(reading);
        if (document)
            text = extractTextFromPrimaryJson(*document);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tags] the text of ") + note->id() + QStringLiteral(" for the tag popover: ") +
                                    errorMessage(e);
    }
    co_return text;
}

QCoro::Task<void> showNoteTagPopover(QPointer<HomePageState> state, QPointer<QWidget> context, std::shared_ptr<NoteEntry> note,
                                     QPoint globalPos) {
    VaultSession *session = state ? state->session() : nullptr;
    if (!session) {
        qWarning().noquote() << "[Library] the tag popover was asked for while no vault is open";
        co_return;
    }
    QCoro::Task<QString> reading = noteTextForTags(session, note);
    const QString text = co_await std::move(reading);
    // Asked for again because the session may have changed during the read.
    session = state ? state->session() : nullptr;
    if (!session || !context)
        co_return;
    TagQuickPopoverArgs args;
    args.context = context;
    args.anchorOffset = globalPos;
    args.currentTags = noteMenuTagIds(*note);
    args.content = text;
    args.noteId = note->id();
    args.title = note->title();
    args.paper = context->palette().color(QPalette::Base);
    // The captured note pointer keeps the entry alive until the popover is done with the callback.
    args.apply = [state, note](const QStringList &tags) {
        runTagTaskDetached(replaceNoteTags(state, note, tags), QStringLiteral("replacing the tags of a note"));
    };
    TagQuickPopover::show(session->tags(), &session->store().index(), std::move(args));
}

} // namespace

void openNoteTagPopover(HomePageState &state, QWidget *context, std::shared_ptr<NoteEntry> note, QPoint globalPos) {
    if (!note || !context)
        return;
    runDetachedTask(showNoteTagPopover(QPointer<HomePageState>(&state), QPointer<QWidget>(context), std::move(note), globalPos),
                    QStringLiteral("[Tags] the note menu's tag popover"));
}

} // namespace zd
