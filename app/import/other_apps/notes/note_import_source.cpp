/*
 * Hands out a prepared list of notes one at a time, in order, moving each out of the queue; an
 * empty or cancelled stream answers nothing. Also runs a detection's release function at most
 * once.
 */
#include "import/other_apps/notes/note_import_source.h"

#include "utils/errors.h"

#include <QtGlobal>

#include <utility>

namespace zd {

ListNoteStream::ListNoteStream(std::vector<ImportedNote> notes)
    : m_notes(std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end())) {}

QCoro::Task<std::optional<ImportedNote>> ListNoteStream::next() {
    if (isCancelled() || m_notes.empty())
        co_return std::nullopt;
    ImportedNote note = std::move(m_notes.front());
    m_notes.pop_front();
    co_return note;
}

void ListNoteStream::cancel() {
    ImportedNoteStream::cancel();
    m_notes.clear();
}

QCoro::Task<void> NoteImportDetection::dispose() {
    if (m_disposed)
        co_return;
    // Set before the release is awaited, so a second call made meanwhile returns at once. A
    // release that fails is logged and not tried again.
    m_disposed = true;
    if (!release)
        co_return;
    // Moved out first, so the function lives in this frame while it runs.
    auto releaseNow = std::move(release);
    release = nullptr;
    try {
        co_await releaseNow();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] release of" << label << "failed:" << errorMessage(e);
    }
}

} // namespace zd
