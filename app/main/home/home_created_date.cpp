/*
 * Lets the user pick a new creation day for a note and carries it into the stores and the note in
 * memory. The pane route asks and then applies the day itself; the home page route hands over to
 * the same apply step when the mounted pane shows the note's file, and otherwise writes to the
 * vault store and the note document. Waits may outlast the pane or page, so both are held by
 * QPointer and checked again afterwards.
 */
#include "main/home/home_created_date.h"

#include "l10n/localization_scope.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_document_edits.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "theme/colors.h"
#include "utils/errors.h"
#include "views/dialogs/created_date_dialog.h"
#include "views/pane/editor_pane.h"

#include <QPointer>

namespace zd {

namespace {

bool storedInVault(const NoteEntry &note) { return note.file().endsWith(QLatin1String(".md.enc")); }

// The calendar's bounds, local time.
QDateTime clampedToCalendar(const QDateTime &time) {
    // Both bounds are midnights, so a time at 15:00 on the last day is moved back to 00:00 of that
    // day; the date itself stays.
    const QDateTime lo(CreatedDatePicker::firstDay(), QTime(0, 0), Qt::LocalTime);
    const QDateTime hi(CreatedDatePicker::lastDay(), QTime(0, 0), Qt::LocalTime);
    return std::clamp(time, lo, hi);
}

} // namespace

// Only the day changes: a base of 5 March 14:30 local time with 10 January picked gives 10 January
// 14:30.
QDateTime createdWithPickedDay(const QDateTime &base, QDate day) {
    const QTime time = base.toLocalTime().time();
    return QDateTime(day, time, Qt::LocalTime);
}

QCoro::Task<void> pickCreatedDateInPane(EditorPane &pane) {
    QPointer<EditorPane> self(&pane);
    const std::shared_ptr<NoteEntry> note = pane.entry();
    if (!note)
        co_return;
    const QDate initial = note->meta().created().value_or(QDateTime::currentDateTime()).toLocalTime().date();
    QCoro::Task<std::optional<QDate>> asking = showCreatedDateDialog(&pane, initial, colorOfHex(pane.settings().editorPaperColorHex));
    const std::optional<QDate> day = co_await std::move(asking);
    // The pane may have closed or switched to another note while the dialog was open; the picked
    // day must not land on that other note.
    if (!day || !self || self->entry() != note)
        co_return;
    QCoro::Task<void> applying = applyPickedCreatedDate(*self, *day);
    co_await std::move(applying);
}

QCoro::Task<void> applyPickedCreatedDate(EditorPane &pane, QDate day) {
    QPointer<EditorPane> self(&pane);
    const std::shared_ptr<NoteEntry> note = pane.entry();
    if (!note || !day.isValid())
        co_return;
    const QDateTime next = createdWithPickedDay(note->meta().created().value_or(QDateTime::currentDateTime()), day);
    const bool inVault = storedInVault(*note);
    if (inVault) {
        // The store is updated first, so if it is absent or throws, the note in memory keeps its
        // old date. It receives the day's midnight, while the metadata below keeps the time of
        // day.
        EncryptedRepo *store = pane.inputs().vault ? pane.inputs().vault->store() : nullptr;
        if (!store)
            throw StateError(QStringLiteral("FileService not initialized"));
        QCoro::Task<void> updating = store->updateCreatedMs(note->id(), QDateTime(day, QTime(0, 0), Qt::LocalTime));
        co_await std::move(updating);
    }
    if (!self || !self->shown() || self->entry() != note)
        co_return;
    // The new date has to be set before the calls below, which announce the change, redraw the
    // pane and, for a vault note, flush the metadata.
    note->meta().setCreated(next);
    note->notifyChanged();
    self->rebuild();
    if (inVault)
        self->saveRoad().flushMetaChange();
    if (self->inputs().onChanged)
        self->inputs().onChanged();
}

QCoro::Task<void> changeCurrentCreatedAt(HomePageState &state, EditorPane *mounted) {
    QPointer<HomePageState> self(&state);
    QPointer<EditorPane> pane(mounted);
    const std::shared_ptr<NoteEntry> note = state.currentNote();
    if (!note)
        co_return;
    const std::optional<QDateTime> created = note->meta().created();
    // A note without a recorded date starts from one inferred from its file, clamped to the range
    // the calendar offers.
    const QDateTime initial = clampedToCalendar(created.value_or(inferCreatedFromFileNameOrStat(note->file(), QFileInfo(note->file()))));
    QCoro::Task<std::optional<QDate>> asking =
        showCreatedDateDialog(state.dialogParent(), initial.toLocalTime().date(), colorOfHex(state.settings().editorPaperColorHex));
    const std::optional<QDate> day = co_await std::move(asking);
    if (!day || !self)
        co_return;
    // A recorded date lends its own unclamped time of day; the clamped one is used only when none
    // is recorded.
    const QDateTime next = createdWithPickedDay(created.value_or(initial), *day);
    // Compared by file and not by pointer, since the pane may hold a different entry object for
    // the same note.
    if (pane && pane->entry() && pane->entry()->file() == note->file()) {
        QCoro::Task<void> applying = applyPickedCreatedDate(*pane, *day);
        co_await std::move(applying);
    } else {
        EncryptedRepo &store = requireSession(state.session()).store();
        QCoro::Task<void> updating = store.updateCreatedMs(note->id(), QDateTime(*day, QTime(0, 0), Qt::LocalTime));
        co_await std::move(updating);
        if (!self)
            co_return;
        // Only a note with hasNp set looks for a cached password; others pass none.
        const std::optional<QString> password =
            note->meta().hasNp ? FileService::instance().getCachedNpPassword(note->id()) : std::optional<QString>();
        NoteDocumentEdits edits(NoteService::instance(), requireSession(self->session()).store());
        QCoro::Task<bool> writing = edits.updateCreatedAtInPrimaryJson(next.toMSecsSinceEpoch(), note->id(), password);
        const bool written = co_await std::move(writing);
        if (!written && self)
            self->showToast(S::current().home_save_failed_tap_to_retry());
    }
    if (!self)
        co_return;
    // Needed even after the pane route, because the pane's entry can be another object than this
    // note; setting the same value twice changes nothing.
    self->rebuildWith([&] { note->meta().setCreated(next); });
    note->notifyChanged();
    QCoro::Task<void> scanning = self->scan();
    co_await std::move(scanning);
}

} // namespace zd
