/*
 * Carries out what the note menus offer on the library's notes, from selecting and pinning to
 * renaming, trashing, duplicating and sharing as a package file. buildCallbacks joins the methods
 * and the owner's hooks into one set of callbacks, and showNoteContextMenu hands a copy of it to
 * the menu. The work runs in coroutines over the shared HomePageState, typically changing the
 * encrypted store, rescanning and then showing a toast. The page can close while a coroutine
 * waits, so the methods hold a QPointer to the object to notice it. A rename goes on to the note's
 * aliases and the wiki links of referring notes.
 */
#include "main/library/library_note_actions.h"
#include "main/home/home_page_note_creation.h"

#include "core/derived/derived_service.h"
#include "export/notes_package_export.h"
#include "import/note_duplicate.h"
#include "l10n/localization_scope.h"
#include "main/wiring/embedding_wiring.h"
#include "main/home/home_page_export.h"
#include "main/home/home_page_nearby.h"
#include "main/home/home_page_security.h"
#include "core/nearby/nearby_transfer_service.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_switch.h"
#include "main/library/library_chrome.h"
#include "main/library/library_note_menu.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_resolver.h"
#include "services/notes/note_service.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "ui/library/library_list_body.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QAbstractButton>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>

namespace zd {

namespace {

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Returns a reference to a function-local static, so the setter for tests can assign through it.
// The chooser is empty until then, and an empty one leads to the file dialog.
LibraryNoteActions::ShareTargetChooser &shareChooserForTesting() {
    static LibraryNoteActions::ShareTargetChooser chooser;
    return chooser;
}

// Looked up at each use, so the placeholder follows the language that is current then.
QString untitled() { return S::current().library_untitled(); }

} // namespace

// ---- wiki links

int renameWikiLinksInText(QString &text, const QString &oldTitle, const QString &newTitle) {
    // The title is escaped, so "C++ (draft)" is matched literally. After it may come a #heading
    // and a |display text, then the closing brackets. With the old title Plan, [[plan#Goals|the
    // plan]] matches, while [[Planning]] does not, because "ning" fits neither part.
    const QRegularExpression pattern(QStringLiteral("\\[\\[") + QRegularExpression::escape(oldTitle) +
                                         QStringLiteral("(#[^\\]|]*)?(\\|.*?)?\\]\\]"),
                                     QRegularExpression::CaseInsensitiveOption);
    QString out;
    int count = 0;
    // End of the last match in the input. The text between matches is copied from here, so
    // everything outside the links stays as it was.
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        // Built by concatenation and not with a replacement pattern, so a backslash sequence in
        // the new title is taken literally. Groups 1 and 2 are empty when absent: [[Plan#Goals|the
        // plan]] renamed to Roadmap becomes [[Roadmap#Goals|the plan]].
        out += QStringLiteral("[[") + newTitle + m.captured(1) + m.captured(2) + QStringLiteral("]]");
        last = m.capturedEnd();
        ++count;
    }
    // Without a match the caller's text is not assigned at all.
    if (count == 0)
        return 0;
    out += QStringView(text).mid(last);
    text = out;
    return count;
}

// ---- the actions

LibraryNoteActions::LibraryNoteActions(HomePageState &state, QWidget *view, LibraryListBody *list, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(state), m_view(view), m_list(list), m_hooks(std::move(hooks)) {
    // Reads m_hooks, so the hooks have to be complete when they are passed in: a menu callback for
    // a hook that is empty here stays empty.
    m_callbacks = buildCallbacks();
}

void LibraryNoteActions::toast(const QString &message) { m_state.showToast(message); }

NoteMenuColors LibraryNoteActions::colors() const {
    NoteMenuColors c;
    c.scheme = library_chrome::schemeFor(m_view);
    // Without a view the default palette supplies the colours.
    const QPalette palette = m_view ? m_view->palette() : QPalette();
    c.surface = palette.color(QPalette::Window);
    c.onSurface = palette.color(QPalette::WindowText);
    return c;
}

NoteMenuCallbacks LibraryNoteActions::buildCallbacks() {
    NoteMenuCallbacks c;
    // The closures capture this guarded pointer and not the object, because a menu works on its
    // own copy of the callbacks and may still call them after the object is gone. The captures of
    // a coroutine lambda live in the closure, not in the coroutine frame, so the closure must
    // outlive the task it starts.
    QPointer<LibraryNoteActions> self(this);
    c.onSelect = [self](std::shared_ptr<NoteEntry> note) {
        if (!self)
            return;
        HomePageState &state = self->m_state;
        // The first selected note switches the mode on; in the mode the same command toggles the
        // note.
        if (state.isMultiSelectMode())
            state.toggleNoteSelection(*note);
        else
            state.enterMultiSelectMode(*note);
        // The anchor moves to this note in both cases, also when the toggle has just deselected
        // it.
        state.setSelectionAnchorPath(note->file());
    };
    c.onTogglePin = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (self)
            co_await self->togglePinOf(note);
    };
    c.onToggleHidden = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (self)
            co_await self->toggleHiddenOf(note);
    };
    c.onRename = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (self)
            self->startInlineRename(note);
        // The rename field works through its own callbacks, so nothing is awaited here. The
        // co_return is what makes this lambda a coroutine with the task type the menu expects.
        co_return;
    };
    c.onDelete = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (self)
            co_await self->trashNote(note);
    };
    c.onExport = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (!self)
            co_return;
        HomeExportOptions options;
        options.noteTitle = note->title();
        // The export panel takes a list of ids, so a single note travels as a list of one, with
        // its title in the options. The batch export below leaves the title unset.
        const QStringList ids(note->id());
        co_await showExportPanel(self->m_state, self->m_view, ids, options);
    };
    c.onBatchExport = [self](NoteList notes) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QStringList ids;
        for (const std::shared_ptr<NoteEntry> &n : notes)
            ids << n->id();
        co_await showExportPanel(self->m_state, self->m_view, ids, HomeExportOptions());
        // The selection ends once the panel's task is over, whatever the user did in the panel;
        // the panel reports no result here.
        if (self)
            self->m_state.exitMultiSelectMode();
    };
    c.onBatchPin = [self](NoteList notes) -> QCoro::Task<void> {
        if (self)
            co_await self->batchFlags(notes, true);
    };
    c.onBatchHide = [self](NoteList notes) -> QCoro::Task<void> {
        if (self)
            co_await self->batchFlags(notes, false);
    };
    c.onBatchDelete = [self](NoteList notes) -> QCoro::Task<void> {
        if (self)
            co_await self->batchTrash(notes);
    };
    c.onDuplicate = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (self)
            co_await self->duplicateNote(note);
    };
    c.onCopyLink = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (self)
            co_await self->copyNoteWikiLink(note);
    };
    c.onEditTags = [self](std::shared_ptr<NoteEntry> note, QPoint at) {
        if (self && self->m_view)
            openNoteTagPopover(self->m_state, self->m_view, std::move(note), at);
    };
    // An empty hook leaves its callback empty too, so the menu can tell that the service is
    // absent. The same holds for the other hooks below.
    if (m_hooks.importDocuments)
        c.onImportDocuments = m_hooks.importDocuments;
    if (m_hooks.openInNewWindow)
        c.onOpenInNewWindow = m_hooks.openInNewWindow;
    if (m_hooks.mergeAllWindows)
        c.onMergeAllWindows = m_hooks.mergeAllWindows;
    if (m_hooks.viewHistory)
        c.onHistory = m_hooks.viewHistory;
    c.onSetNotePassword = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> locking = setNotePasswordFlow(self->m_state, std::move(note));
        co_await std::move(locking);
    };
    c.onClearNotePassword = [self](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> clearing = clearNotePasswordFlow(self->m_state, std::move(note));
        co_await std::move(clearing);
    };
    if (m_hooks.transferToVault) {
        // A copy of the hook goes into the closures, so moving and copying between vaults do not
        // depend on this object still being alive.
        const auto transfer = m_hooks.transferToVault;
        c.onMoveToVault = [transfer](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
            QCoro::Task<void> moving = transfer(std::move(note), VaultTransferMode::move);
            co_await std::move(moving);
        };
        c.onCopyToVault = [transfer](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
            QCoro::Task<void> copying = transfer(std::move(note), VaultTransferMode::copy);
            co_await std::move(copying);
        };
    }
    if (m_hooks.batchTransferToVault) {
        const auto transfer = m_hooks.batchTransferToVault;
        c.onBatchMove = [transfer](NoteList notes) -> QCoro::Task<void> {
            QCoro::Task<void> moving = transfer(std::move(notes), VaultTransferMode::move);
            co_await std::move(moving);
        };
        c.onBatchCopy = [transfer](NoteList notes) -> QCoro::Task<void> {
            QCoro::Task<void> copying = transfer(std::move(notes), VaultTransferMode::copy);
            co_await std::move(copying);
        };
    }
    if (m_hooks.setReminder)
        c.onSetReminder = m_hooks.setReminder;
    if (m_hooks.changeCreatedAt)
        c.onSetCreatedAt = m_hooks.changeCreatedAt;
    if (m_hooks.openProperties)
        c.onProperties = m_hooks.openProperties;
    // Left empty until their targets exist (see the header):
    // onReveal, onBatchTags, onToggleStatusBarPin, onImportChatExport, onImportNotesExport.
    // Send to device: the nearby send dialog, which also offers the package share.
    c.onBatchSendToDevice = [self](NoteList notes) -> QCoro::Task<void> {
        // An empty selection opens no dialog, and the selection mode stays as it is.
        if (!self || notes.isEmpty())
            co_return;
        QStringList ids;
        QStringList titles;
        for (const std::shared_ptr<NoteEntry> &n : notes) {
            ids << n->id();
            // ids and titles must stay parallel, so a note without a visible title still adds an
            // entry. A title made of blanks counts as untitled; other titles keep their
            // surrounding blanks.
            titles << (n->title().trimmed().isEmpty() ? S::current().library_untitled()
                                                      : n->title());
        }
        // Handed to the dialog as its other way of sharing. It keeps its own copies of the ids and
        // titles, since the dialog may call it at any later moment.
        NearbyShareAsFile shareAsFile = [self, ids, titles]() -> QCoro::Task<void> {
            if (self)
                co_await self->shareNotesAsPackageFile(ids, titles);
        };
        co_await sendHomeNotesToDevice(self->m_state, ids, titles, std::move(shareAsFile), NearbyTransferService::instance());
        if (self)
            self->m_state.exitMultiSelectMode();
    };
    // Captures a copy of the batch callback, which must therefore be assigned before this line. A
    // single note takes the same path as a list of one, including the end of the selection mode
    // afterwards.
    c.onSendToDevice = [batch = c.onBatchSendToDevice](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (!note)
            co_return;
        NoteList one;
        one.append(note);
        co_await batch(one);
    };
    return c;
}

QCoro::Task<void> LibraryNoteActions::showNoteContextMenu(QPoint globalPos, std::shared_ptr<NoteEntry> note) {
    if (!note || !m_view)
        co_return;
    QPointer<LibraryNoteActions> self(this);
    // Lets the menu ask whether its page is still there. The order counts: self and the view are
    // tested before they are used.
    std::function<bool()> stillShown = [self] { return self && self->m_state.shown() && self->m_view && self->m_view->isVisible(); };
    // Copies, so that a menu still open when the page goes keeps what it dispatches into.
    const NoteMenuCallbacks callbacks = m_callbacks;
    const NoteMenuColors menuColors = colors();
    QPointer<QWidget> view = m_view;
    // Inside a selection the menu acts on all selected notes, so with three notes selected a click
    // on one of them offers the batch actions for the three.
    if (m_state.isMultiSelectMode() && m_state.isNoteSelected(*note)) {
        const NoteList selected = m_state.getSelectedNotes(m_state.notes());
        co_await NoteContextMenu::showMultiSelect(callbacks, view, menuColors, globalPos, selected, stillShown);
        co_return;
    }
    // A click on a note outside the selection drops the selection first, so the single-note menu
    // cannot be mistaken for one that acts on the selected notes.
    if (m_state.isMultiSelectMode())
        m_state.exitMultiSelectMode();
    // The library's notes open in the one editor, so the note menu offers the child windows
    // whatever the tab setting says.
    const bool showNewWindow = true;
    // "Edit reminder" for a note with its own reminder or an active linked one.
    const bool hasReminder = noteHasReminder(note->id(), note->meta().remindAtMs);
    co_await NoteContextMenu::showSingleSelect(callbacks, view, menuColors, showNewWindow, false, note, globalPos, false,
                                               hasReminder, stillShown);
}

// Resolves to true only when the user agrees. The title doubles as the text of the confirming
// button, so the button names the action. A confirmTrash hook replaces the box and gets the
// question alone.
QCoro::Task<bool> LibraryNoteActions::confirm(QString title, QString question) {
    if (m_hooks.confirmTrash)
        co_return co_await m_hooks.confirmTrash(question);
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, title, question, QMessageBox::Ok | QMessageBox::Cancel, m_view);
    box->setObjectName(QStringLiteral("noteTrashConfirm"));
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    ok->setText(title);
    // Shared between the click handler and this coroutine, so the answer can still be read when
    // the box is gone. It starts as false, and only a click on the confirming button makes it
    // true; closing the box in another way counts as a refusal.
    const std::shared_ptr<bool> accepted = std::make_shared<bool>(false);
    connect(box, &QMessageBox::buttonClicked, box, [accepted, ok](QAbstractButton *button) { *accepted = button == ok; });
    // open() returns at once and keeps the event loop free; the coroutine waits for finished below
    // instead of blocking in exec().
    box->open();
    co_await qCoro(box.data(), &QMessageBox::finished);
    if (box)
        box->deleteLater();
    co_return *accepted;
}

// The pin operation of the state works on the current note, so the note is opened first.
QCoro::Task<void> LibraryNoteActions::togglePinOf(std::shared_ptr<NoteEntry> note) {
    QPointer<LibraryNoteActions> self(this);
    co_await m_state.switchToNote(note);
    // If the switch did not end on this note, togglePin would change the pin of whichever note is
    // open, so nothing is done.
    if (!self || !m_state.currentNote() || m_state.currentNote()->file() != note->file())
        co_return;
    co_await m_state.togglePin();
}

QCoro::Task<void> LibraryNoteActions::toggleHiddenOf(std::shared_ptr<NoteEntry> note) {
    QPointer<LibraryNoteActions> self(this);
    co_await m_state.switchToNote(note);
    if (!self)
        co_return;
    // The new value is fixed once and used for the entry, the index record and the toast, so the
    // three agree.
    const bool hidden = !note->meta().hidden;
    note->meta().hidden = hidden;
    note->notifyChanged();
    try {
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        // Sets the chosen value and does not flip the record's own, so the record matches the
        // entry even if the two differed before.
        edits.insert(note->id(), [hidden](IndexRecord &r) { r.hidden = hidden; });
        co_await requireSession(m_state.session()).store().batchUpdateMeta(edits, true);
        if (!self)
            co_return;
        co_await m_state.scan();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteMenu] hiding a note failed: ") + errorMessage(e);
        if (self)
            toast(errorMessage(e));
        // Leaves before the success message; the user sees the error text instead.
        co_return;
    }
    if (self)
        toast(hidden ? S::current().library_note_hidden()
                     : S::current().library_note_unhidden());
}

QCoro::Task<void> LibraryNoteActions::batchFlags(NoteList notes, bool pin) {
    QPointer<LibraryNoteActions> self(this);
    // Keyed by note id, so the whole selection goes to the store as one batch, and a note listed
    // twice would still give one edit.
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    for (const std::shared_ptr<NoteEntry> &n : notes) {
        const bool value = pin ? n->meta().pinned : n->meta().hidden;
        edits.insert(n->id(), [pin, value](IndexRecord &r) { (pin ? r.pinned : r.hidden) = value; });
    }
    try {
        co_await requireSession(m_state.session()).store().batchUpdateMeta(edits);
        if (!self)
            co_return;
        co_await m_state.scan();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteMenu] updating the notes' flags failed: ") + errorMessage(e);
        if (self)
            toast(errorMessage(e));
        co_return;
    }
    if (!self)
        co_return;
    // Reached only after the write and the scan went through. After an error the selection stays,
    // so the user can try again with the same notes.
    m_state.exitMultiSelectMode();
    const int n = int(notes.size());
    toast(pin ? S::current().library_pinned_status_updated(n) : S::current().library_hidden_status_updated(n));
}

// The question comes before the switch, so a refusal leaves the open note as it is.
QCoro::Task<void> LibraryNoteActions::trashNote(std::shared_ptr<NoteEntry> note) {
    QPointer<LibraryNoteActions> self(this);
    const bool yes = co_await confirm(S::current().library_move_to_trash(),
                                      S::current().library_confirm_moving_current_note_to());
    if (!self || !yes)
        co_return;
    co_await m_state.switchToNote(note);
    if (!self)
        co_return;
    // deleteCurrentToTrash takes whichever note is current. Without this comparison a switch that
    // failed or was overtaken would send a different note to the trash.
    if (!m_state.currentNote() || m_state.currentNote()->file() != note->file()) {
        qWarning().noquote() << QStringLiteral("[NoteMenu] the note to trash could not be opened: ") + note->id();
        co_return;
    }
    co_await deleteCurrentToTrash();
}

// Takes the id by value, because once the current note is cleared the state can no longer supply
// it.
QCoro::Task<void> LibraryNoteActions::closeEditorOfNoteToTrash(QString noteId) {
    // The editor goes before the note's files move: what it still holds is handed over now
    // and written into the note's own file, which then moves with the rest. Written after
    // the move, it would put the note back among the live ones.
    m_state.clearCurrentNote();
    co_await NoteService::instance().flushPrimaryJson(noteId);
}

// The order is fixed: pending edits are saved, the editor is closed and flushed, and only then do
// the files move. The rescan comes after the move, and the next note is picked from the rescanned
// list.
QCoro::Task<void> LibraryNoteActions::deleteCurrentToTrash() {
    // This shared pointer keeps the entry alive after the state has let go of it; its id is still
    // needed for the move.
    const std::shared_ptr<NoteEntry> current = m_state.currentNote();
    if (!current)
        co_return;
    QPointer<LibraryNoteActions> self(this);
    try {
        co_await m_state.vaultSwitch().maybeSaveBeforeSwitch();
        if (!self)
            co_return;
        co_await closeEditorOfNoteToTrash(current->id());
        if (!self)
            co_return;
        co_await requireSession(m_state.session()).store().moveToTrash(current->id());
        // Stands before the check of self, because the note is in the trash by now and its
        // embeddings have to go even if the page has closed.
        forgetEmbeddingsOf({current->id()});
        if (!self)
            co_return;
        co_await m_state.scan();
        if (!self)
            co_return;
        // Opens the first remaining note only when nothing else was opened during the waits; with
        // an empty library no note is opened.
        if (!m_state.currentNote() && !m_state.notes().isEmpty())
            co_await m_state.switchToNote(m_state.notes().first());
        if (self && m_state.shown())
            toast(S::current().library_moved_to_trash());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteMenu] moving to the trash failed: ") + errorMessage(e);
        if (self && m_state.shown())
            toast(S::current().library_failed_to_move_to_trash() +
                  errorMessage(e));
    }
}

// Brings every note of a batch to rest before its files move: unsaved edits first, then the editor
// if its note is in the batch, then the writes still held for each id.
QCoro::Task<void> LibraryNoteActions::prepareNotesForTrash(QStringList ids) {
    QPointer<LibraryNoteActions> self(this);
    QCoro::Task<void> saving = m_state.vaultSwitch().maybeSaveBeforeSwitch();
    co_await std::move(saving);
    if (!self)
        co_return;
    // There is one current note, so at most one editor has to close, and it stays open when its
    // note is not part of the batch.
    if (m_state.currentNote() && ids.contains(m_state.currentNote()->id())) {
        QCoro::Task<void> closing = closeEditorOfNoteToTrash(m_state.currentNote()->id());
        co_await std::move(closing);
    }
    // Uses just the note service and the coroutine's own copy of the ids, so the loop can finish
    // even if the page goes away meanwhile.
    for (const QString &id : std::as_const(ids)) {
        QCoro::Task<void> flushing = NoteService::instance().flushPrimaryJson(id);
        co_await std::move(flushing);
    }
}

// Expects the ids that really moved. Ids of notes that stayed behind would lose their embeddings
// here, and an open one would be closed.
QCoro::Task<void> LibraryNoteActions::afterNotesTrashed(QStringList ids) {
    QPointer<LibraryNoteActions> self(this);
    forgetEmbeddingsOf(ids);
    // Covers the case that a trashed note became current again while the batch was moving.
    if (m_state.currentNote() && ids.contains(m_state.currentNote()->id()))
        m_state.clearCurrentNote();
    QCoro::Task<void> scanning = m_state.scan();
    co_await std::move(scanning);
    if (!self)
        co_return;
    // As after a single deletion, the first note of the rescanned list opens only if no note is
    // current.
    if (!m_state.currentNote() && !m_state.notes().isEmpty()) {
        QCoro::Task<void> opening = m_state.switchToNote(m_state.notes().first());
        co_await std::move(opening);
    }
}

QCoro::Task<void> LibraryNoteActions::batchTrash(NoteList notes) {
    QPointer<LibraryNoteActions> self(this);
    const int n = int(notes.size());
    const bool yes = co_await confirm(S::current().library_move_to_trash(),
                                      S::current().library_move_1_notes_to_trash()
                                          .arg(n));
    if (!self || !yes)
        co_return;
    // Ids are collected before the selection ends and the rescan runs, so the rest of the work
    // does not depend on the entries in the state's list.
    QStringList ids;
    for (const std::shared_ptr<NoteEntry> &note : notes)
        ids << note->id();
    try {
        QCoro::Task<void> preparing = prepareNotesForTrash(ids);
        co_await std::move(preparing);
        if (!self)
            co_return;
        const TrashBatchResult result = co_await requireSession(m_state.session()).store().batchMoveToTrash(ids);
        // Starts from the full list and takes out the failures: with a, b and c requested and b
        // failed, a and c remain, so b keeps its embeddings.
        QStringList moved = ids;
        for (const QString &failed : result.failedIds)
            moved.removeAll(failed);
        if (!result.failedIds.isEmpty())
            qWarning().noquote() << QStringLiteral("[NoteMenu] not moved to the trash: ") + result.failedIds.join(QStringLiteral(", "));
        if (!self)
            co_return;
        // The selection ends after a partial failure as well; the failed ids are in the log, and
        // the toast gives their number.
        m_state.exitMultiSelectMode();
        QCoro::Task<void> tidying = afterNotesTrashed(moved);
        co_await std::move(tidying);
        // One failed note is enough to replace the success message, here with the count of
        // failures, for instance 1 when two of three notes moved.
        if (self && !result.failedIds.isEmpty())
            toast(S::current().library_failed_to_move_to_trash() +
                  QString::number(result.failedIds.size()));
        else if (self)
            toast(S::current().library_moved_to_trash());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteMenu] moving notes to the trash failed: ") + errorMessage(e);
        if (self)
            toast(S::current().library_failed_to_move_to_trash() +
                  errorMessage(e));
    }
}

QCoro::Task<void> LibraryNoteActions::duplicateNote(std::shared_ptr<NoteEntry> source) {
    QPointer<LibraryNoteActions> self(this);
    // ensureUnlockedOrSnack gets the name of the action for its message. Nothing has been created
    // at this point, so a refusal leaves no trace.
    const bool unlocked = co_await m_state.noteCreation().ensureUnlockedOrSnack(
        S::current().library_duplicating_note());
    if (!self || !unlocked)
        co_return;
    try {
        EncryptedRepo &repo = requireSession(m_state.session()).store();
        const QString sourceId = source->id();
        const std::optional<QString> password = FileService::instance().getCachedNpPassword(sourceId);
        // The source is read before anything is created, so a missing document or a failed read
        // leaves no empty new note behind.
        const std::optional<Json> stored = co_await repo.notes().readPrimaryJson(sourceId, password);
        if (!self)
            co_return;
        if (!stored) {
            toast(S::current().library_file_not_found());
            co_return;
        }
        // An untitled source gets the placeholder first: a note called Plan gives "Plan - "
        // followed by the localized word for copy.
        const QString title = (source->title().isEmpty() ? untitled() : source->title()) + QStringLiteral(" - ") +
                              S::current().library_copy();
        // The record comes first because the store assigns the id, which the copied document and
        // the attachments below both need.
        const IndexRecord created = co_await repo.notes().create(noteKindName(source->meta().kind), source->meta().tags, title);
        const QString newId = created.id;
        // The stored document is rebuilt under the new id and title; the source id is passed along
        // as well, since the stored content comes from that note.
        Json copy = buildDuplicatePrimaryJson(*stored, newId, title, sourceId);
        for (const QString &name : co_await repo.notes().listAttachmentNames(sourceId)) {
            // The inner try keeps one unreadable attachment from ending the whole duplication: it
            // is logged and skipped, and the next one is tried.
            try {
                const QByteArray bytes = co_await repo.notes().readAttachment(sourceId, name, password);
                co_await repo.saveAttachment(bytes, newId, name, false);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[copyNoteAttachments] not copied (") + QString::fromUtf8(typeid(e).name()) +
                                            QStringLiteral(") ") + errorMessage(e);
            }
        }
        // The document is moved into the shared holder, so copy must not be used after this line.
        SharedJson written(std::move(copy));
        co_await repo.notes().writePrimaryJson(newId, written);
        if (!self)
            co_return;
        co_await m_state.scan();
        if (!self)
            co_return;
        // If the rescan does not list the new id, the source stays the note to open, so the switch
        // always has a valid target.
        std::shared_ptr<NoteEntry> open = source;
        for (const std::shared_ptr<NoteEntry> &n : m_state.notes())
            if (n->id() == newId) {
                open = n;
                break;
            }
        co_await m_state.switchToNote(open);
        if (self)
            toast(S::current().library_note_duplicated());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DuplicateNote] Error: ") + errorMessage(e);
        if (self)
            toast(S::current().library_failed_to_duplicate_note() +
                  errorMessage(e));
    }
}

QCoro::Task<void> LibraryNoteActions::copyNoteWikiLink(std::shared_ptr<NoteEntry> note) {
    // An empty title is replaced by the placeholder, so the copied link is never just [[]].
    const QString title = note->title().isEmpty() ? untitled() : note->title();
    QApplication::clipboard()->setText(QStringLiteral("[[") + title + QStringLiteral("]]"));
    // Armed after the clipboard has its new text, so the timer belongs to this copy.
    m_state.armClipClearTimer();
    toast(S::current().library_copied_to_clipboard());
    // Nothing above suspends, so no guard is needed; the co_return alone makes the function the
    // coroutine that its task type calls for.
    co_return;
}

// ---- inline rename

void LibraryNoteActions::startInlineRename(std::shared_ptr<NoteEntry> note) {
    if (!note || !m_list)
        return;
    // Marks the rename as running; cancelInlineRename does nothing unless this is set.
    m_renamingPath = note->file();
    QPointer<LibraryNoteActions> self(this);
    // The list calls one of the two functions later, perhaps after this object is gone, hence the
    // guarded pointer in both. Submitting starts a coroutine from a plain callback, so it runs as
    // a detached task with a name of its own.
    m_list->showRenameField(
        note->file(), note->title(),
        [self, note](QString text) {
            if (self)
                runDetachedTask(self->submitInlineRename(note, text), QStringLiteral("[Rename] renaming a note"));
        },
        [self] {
            if (self)
                self->cancelInlineRename();
        });
    emit renameChanged();
}

void LibraryNoteActions::cancelInlineRename() {
    // Makes a second call harmless: no field is closed and no signal goes out twice.
    if (!m_renamingPath)
        return;
    // Reset before the field closes, so if closing it leads back into this method, the inner call
    // returns at once.
    m_renamingPath.reset();
    if (m_list)
        m_list->closeRenameField();
    emit renameChanged();
}

QCoro::Task<void> LibraryNoteActions::submitInlineRename(std::shared_ptr<NoteEntry> note, QString text) {
    const QString title = text.trimmed();
    // An empty name or an unchanged one just ends the rename. The comparison is case-sensitive, so
    // going from plan to Plan is a real rename.
    if (title.isEmpty() || title == note->title()) {
        cancelInlineRename();
        co_return;
    }
    // The field closes before the store is touched, so it does not stay open while the links of
    // other notes are rewritten.
    cancelInlineRename();
    co_await runSubmit(note, title);
}

QCoro::Task<void> LibraryNoteActions::runSubmit(std::shared_ptr<NoteEntry> note, QString title) {
    QPointer<LibraryNoteActions> self(this);
    // Must be read before setTitle, since the alias and the link search below both need the
    // previous title.
    const QString old = note->title();
    note->setTitle(title);
    const bool current = m_state.currentNote() && m_state.currentNote()->file() == note->file();
    try {
        EncryptedRepo &repo = requireSession(m_state.session()).store();
        const qint64 now = nowMs();
        QMap<QString, EncryptedRepo::IndexRecordEdit> titleEdit;
        // Title and time are captured by value, because the store may run the edit after a
        // suspension.
        titleEdit.insert(note->id(), [title, now](IndexRecord &r) {
            r.title = title;
            r.titleUpdated = now;
        });
        co_await repo.batchUpdateMeta(titleEdit);
        if (!self)
            co_return;
        if (current)
            m_state.setTitleField(title);
        // Comes after the title is stored, so other notes are not pointed at a title whose write
        // failed: an exception above skips this step.
        co_await checkAndTriggerRefactor(old, title, note);
        if (!self)
            co_return;
        // Read only now, because checkAndTriggerRefactor may have added the old title to the list.
        // A copy taken earlier would store the aliases without it.
        const QStringList aliases = note->meta().aliases;
        QMap<QString, EncryptedRepo::IndexRecordEdit> aliasEdit;
        aliasEdit.insert(note->id(), [aliases](IndexRecord &r) { r.aliases = aliases; });
        co_await repo.batchUpdateMeta(aliasEdit, true);
        if (!self)
            co_return;
        // The forced save closes the sequence, and the toast follows it, so success is reported
        // only when each step went through.
        co_await m_state.save(true);
        if (self)
            toast(S::current().library_renamed_to(title));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Rename] renaming ") + note->id() + QStringLiteral(" failed: ") + errorMessage(e);
        if (self)
            toast(errorMessage(e));
    }
}

// The same title and link steps for callers other than the inline field. There is no toast and no
// catch here, so errors from the store reach the caller. The new title is used as given, without
// trimming.
QCoro::Task<void> LibraryNoteActions::renameNoteAndPropagate(std::shared_ptr<NoteEntry> note, QString oldTitle, QString newTitle) {
    if (newTitle.isEmpty() || newTitle == oldTitle)
        co_return;
    QPointer<LibraryNoteActions> self(this);
    note->setTitle(newTitle);
    const qint64 now = nowMs();
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(note->id(), [newTitle, now](IndexRecord &r) {
        r.title = newTitle;
        r.titleUpdated = now;
    });
    co_await requireSession(m_state.session()).store().batchUpdateMeta(edits);
    if (!self)
        co_return;
    co_await checkAndTriggerRefactor(oldTitle, newTitle, note);
    if (self)
        co_await m_state.save(true);
}

// Keeps the old title usable after a rename: it is reported to the resolver, kept as an alias and
// replaced in the links of other notes. It changes the alias list in memory only; runSubmit writes
// that list to the index afterwards.
QCoro::Task<void> LibraryNoteActions::checkAndTriggerRefactor(QString oldTitle, QString newTitle, std::shared_ptr<NoteEntry> note) {
    if (newTitle.isEmpty() || newTitle == oldTitle)
        co_return;
    NoteResolver::instance().handleTitleChange(note->id(), oldTitle, newTitle);
    // The resolver keeps the old title as an alias of the note; the entry carries it too.
    const QString oldTrimmed = oldTitle.trimmed();
    QStringList &aliases = note->meta().aliases;
    // An old title that is blank, or that differs from the new one only in case, is not worth an
    // alias. Plan to Roadmap adds Plan unless an alias such as PLAN is already there; Plan to plan
    // adds nothing.
    bool known = oldTrimmed.isEmpty() || oldTrimmed.compare(newTitle, Qt::CaseInsensitive) == 0;
    for (const QString &a : std::as_const(aliases))
        known |= a.compare(oldTrimmed, Qt::CaseInsensitive) == 0;
    if (!known)
        aliases.append(oldTrimmed);
    // Passes the old title untrimmed, because the search has to match the text as it stands
    // between the brackets.
    co_await batchUpdateWikiLinks(oldTitle, newTitle, note);
}

// Returns the number of notes whose plain body held matching links. Notes marked enc have their
// stored document updated too but are not counted, as their body is left alone here.
QCoro::Task<int> LibraryNoteActions::batchUpdateWikiLinks(QString oldTitle, QString newTitle, std::shared_ptr<NoteEntry> note) {
    if (oldTitle == newTitle || oldTitle.isEmpty() || newTitle.isEmpty())
        co_return 0;
    QPointer<LibraryNoteActions> self(this);
    const QString noteId = note->id();
    DerivedService &derived = DerivedService::instance();
    QStringList referrers;
    if (derived.isInitialized()) {
        // A note that links here several times has several entries in the index; the test keeps it
        // to one pass.
        for (const BacklinkIndexEntry &link : derived.getBacklinksTo(noteId))
            if (!referrers.contains(link.noteId))
                referrers << link.noteId;
    }
    if (referrers.isEmpty()) {
        // Without backlinks of the derived index, every other note's document is looked at;
        // one without links to the old title is left as it is.
        for (const std::shared_ptr<NoteEntry> &n : m_state.notes())
            if (n->id() != noteId)
                referrers << n->id();
    }
    if (referrers.isEmpty())
        co_return 0;
    int counter = 0;
    for (const QString &id : std::as_const(referrers)) {
        // Each round may have suspended, and the next one reads the state again. If the page is
        // gone, the number reached so far is returned.
        if (!self)
            co_return counter;
        try {
            std::shared_ptr<NoteEntry> referrer;
            for (const std::shared_ptr<NoteEntry> &n : m_state.notes())
                if (n->id() == id) {
                    referrer = n;
                    break;
                }
            // The note can have left the list since the ids were collected. The exception is
            // caught at the end of this round, so just this note is skipped.
            if (!referrer)
                throw StateError(S::current().library_note_not_found_in_memory());
            // The cached password is asked for only when the referring note has one of its own.
            const std::optional<QString> password =
                referrer->meta().hasNp ? FileService::instance().getCachedNpPassword(id) : std::optional<QString>();
            NoteDocumentEdits edits(NoteService::instance(), requireSession(m_state.session()).store());
            // The stored document is changed first, for encrypted and plain notes alike; the body
            // held in memory follows below.
            QCoro::Task<bool> renaming = edits.renameWikiTargetsInPrimaryJson(newTitle, id, password, oldTitle);
            (void)co_await std::move(renaming);
            if (!referrer->meta().enc) {
                QString body = referrer->body();
                if (renameWikiLinksInText(body, oldTitle, newTitle) > 0) {
                    // A match does not always alter the text. Renaming plan to Plan finds an
                    // existing [[Plan]], counts it and produces the same body, so setBody is
                    // skipped while the time stamp and the counter still move.
                    if (body != referrer->body())
                        referrer->setBody(body);
                    // One reading of the clock serves both the entry and the index record, so
                    // their update times are equal.
                    const qint64 now = nowMs();
                    referrer->setUpdated(QDateTime::fromMSecsSinceEpoch(now));
                    std::function<void(IndexRecord &)> stamp = [now](IndexRecord &r) { r.updated = now; };
                    co_await requireSession(m_state.session()).store().updateIndexMeta(id, stamp);
                    ++counter;
                }
            }
            // Runs for notes without a change in the body too, since the stored document may have
            // been the part that changed.
            if (derived.isInitialized())
                derived.updateNoteDebounced(id);
        } catch (const std::exception &e) {
            // A failure is logged per note, and the loop goes on with the next, so one broken note
            // does not keep old links alive in the others.
            qWarning().noquote() << QStringLiteral("[WikiLink] Failed to update note ") + id + QStringLiteral(": ") + errorMessage(e);
        }
    }
    // The open editor holds its own text, so it is repaired separately, after the stored notes.
    // Its errors are caught here, because the notes are already updated and the count is still to
    // be returned.
    if (self && m_hooks.repairEditorLinks) {
        try {
            m_hooks.repairEditorLinks(oldTitle, newTitle);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[WikiLink] Failed to repair single-tab editor: ") + errorMessage(e);
        }
    }
    co_return counter;
}

// ---- sharing as a package

void LibraryNoteActions::setShareTargetChooserForTesting(ShareTargetChooser chooser) { shareChooserForTesting() = std::move(chooser); }

// Gives the file name without its extension. One titled note lends its title; otherwise the name
// is made of the vault, the number of notes and the time.
QString LibraryNoteActions::packageBaseName(const QStringList &titles, int noteCount, const QString &vaultName, const QDateTime &now) {
    QString base;
    if (noteCount == 1 && titles.size() == 1 && !titles.first().isEmpty()) {
        base = titles.first();
        // Replaces characters that file systems reserve, as well as line breaks. A title of Q1/Q2:
        // plan? becomes Q1_Q2_ plan_.
        static const QRegularExpression unsafe(QStringLiteral("[<>:/\\\\|?*\"\\r\\n]"));
        base.replace(unsafe, QStringLiteral("_"));
        base = base.trimmed();
    } else {
        // The ISO form has 10 characters for the day, one T and 8 for the time, so 19 cuts off a
        // zone suffix. Colons become hyphens and T an underscore: 09:30:15 turns into 09-30-15.
        // Three notes of a vault named Work give Work_3notes_ and this stamp.
        const QString stamp = now.toString(Qt::ISODate).left(19).replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('T'), QLatin1Char('_'));
        base = vaultName + QLatin1Char('_') + QString::number(noteCount) + QStringLiteral("notes_") + stamp;
    }
    // A title made only of blanks passes the test above but is empty after trimming, so the fixed
    // name steps in.
    return base.isEmpty() ? QStringLiteral("notes") : base;
}

// An empty optional means that no vault is open or that rendering failed. The cause of a failure
// goes to the log and not to the caller.
QCoro::Task<std::optional<QByteArray>> LibraryNoteActions::renderNotesPackageBytes(QStringList noteIds) {
    if (!m_state.vaultFolder())
        co_return std::nullopt;
    const QString vaultPath = *m_state.vaultFolder();
    ExportContext::Inputs in;
    in.noteIds = noteIds;
    in.vaultPath = vaultPath;
    // cleanPath removes a trailing slash first; for /data/Work/ QFileInfo would otherwise return
    // an empty name instead of Work.
    in.vaultName = QFileInfo(QDir::cleanPath(vaultPath)).fileName();
    const HomeExportLoaders loaders = homeExportLoaders();
    in.loadDraftJson = loaders.loadDraftJson;
    in.loadMarkdown = loaders.loadMarkdown;
    in.resolveResource = loaders.resolveResource;
    in.getMetadata = loaders.getMetadata;
    in.listAttachments = loaders.listAttachments;
    in.resolveDecorationBlob = loaders.resolveDecorationBlob;
    try {
        // The qualifier is needed: inside this class the plain name finds the member of the same
        // name, which takes a list of ids, and not the free function.
        QByteArray bytes = co_await zd::renderNotesPackageBytes(std::move(in));
        co_return bytes;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Nearby] render package failed: ") + errorMessage(e);
    }
    co_return std::nullopt;
}

QCoro::Task<void> LibraryNoteActions::shareNotesAsPackageFile(QStringList noteIds, QStringList titles) {
    QPointer<LibraryNoteActions> self(this);
    try {
        const std::optional<QByteArray> bytes = co_await renderNotesPackageBytes(noteIds);
        if (!self)
            co_return;
        // A missing result and an empty one are treated alike, so no file of zero bytes is offered
        // for saving.
        if (!bytes || bytes->isEmpty()) {
            if (m_view)
                toast(S::current().library_export_failed());
            co_return;
        }
        const QString vaultName = m_state.vaultFolder() ? QFileInfo(QDir::cleanPath(*m_state.vaultFolder())).fileName()
                                                         : QStringLiteral("notes");
        const QString name = packageBaseName(titles, int(noteIds.size()), vaultName, QDateTime::currentDateTime()) +
                             QStringLiteral(".qxn");
        // On Linux the share sheet is a save dialog: the file is written, flushed, where
        // the user chose, in one atomic step.
        std::optional<QString> target;
        // The hook wins over the chooser set for tests, and the dialog is used only if both are
        // empty.
        const ShareTargetChooser chooser = m_hooks.chooseShareTarget ? m_hooks.chooseShareTarget : shareChooserForTesting();
        if (chooser) {
            target = co_await chooser(name);
        } else {
            const QString chosen = QFileDialog::getSaveFileName(m_view, S::current().library_share(),
                                                                QDir::home().filePath(name), QStringLiteral("*.qxn"));
            // The dialog returns an empty string on cancel. The target then stays unset, and the
            // method ends without a message, as a cancel is no error.
            if (!chosen.isEmpty())
                target = chosen;
        }
        if (!target || !self)
            co_return;
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
        // leaves an existing file of that name untouched.
        QSaveFile file(*target);
        // The tests run from left to right: after a failed open nothing is written, and after a
        // short write commit is not called. Any of the three failures takes the same path to the
        // log and the toast.
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
            throw IoError(QStringLiteral("cannot write ") + *target + QStringLiteral(": ") + file.errorString());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Nearby] share as file failed: ") + errorMessage(e);
        if (self)
            toast(S::current().library_export_failed() + errorMessage(e));
    }
}

} // namespace zd
