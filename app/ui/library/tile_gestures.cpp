/*
 * Turns pointer and tap events into two ordered behaviours. A drag runs press, enter, release: the
 * press only remembers a note, and the first enter fixes the stroke's direction and applies it to
 * the pressed row before the entered one. Opening notes runs as one coroutine over a state block
 * it shares with its owner, and new requests feed it by replacing the single waiting note.
 */
#include "ui/library/tile_gestures.h"

#include "models/note/note_entry.h"
#include "utils/detached_task.h"
#include "views/note_list_menu/multi_select_state.h"

#include <QString>

namespace zd {

TileDragSelection::TileDragSelection(NoteMultiSelectMixin &selection) : m_selection(selection) {}

void TileDragSelection::press(std::shared_ptr<NoteEntry> note) {
    if (!note || !m_selection.isMultiSelectMode())
        return;
    m_pressed = std::move(note);
}

void TileDragSelection::apply(const NoteEntry &note) {
    if (m_removes) {
        if (m_selection.isNoteSelected(note))
            m_selection.removeNoteFromSelection(note);
    } else if (!m_selection.isNoteSelected(note)) {
        m_selection.addNoteToSelection(note);
    }
}

void TileDragSelection::enter(const NoteEntry &note) {
    if (!m_active && m_pressed && m_selection.isMultiSelectMode()) {
        m_active = true;
        // Read before apply changes the pressed row: if that row was selected, the stroke
        // deselects.
        m_removes = m_selection.isNoteSelected(*m_pressed);
        const std::shared_ptr<NoteEntry> pressed = std::exchange(m_pressed, nullptr);
        apply(*pressed);
    }
    // Once the stroke emptied the selection, the mode is off and further rows stay as they are.
    if (m_active && m_selection.isMultiSelectMode())
        apply(note);
}

bool TileDragSelection::release() {
    m_pressed = nullptr;
    return std::exchange(m_active, false);
}

LatestNoteOpener::LatestNoteOpener(Open open, Finished finished) : m_state(std::make_shared<State>()) {
    m_state->open = std::move(open);
    m_state->finished = std::move(finished);
}

LatestNoteOpener::~LatestNoteOpener() {
    // An open still running finishes on its own; nothing of the owner is touched after it.
    m_state->alive = false;
    m_state->next = nullptr;
}

void LatestNoteOpener::request(std::shared_ptr<NoteEntry> note) {
    if (!note)
        return;
    m_state->next = std::move(note);
    if (m_state->running)
        return;
    // Set before drain is called, because the coroutine starts at once and may clear the flag
    // before the call returns.
    m_state->running = true;
    runDetachedTask(drain(m_state), QStringLiteral("[Library] opening a note from the list"));
}

QCoro::Task<void> LatestNoteOpener::drain(std::shared_ptr<State> state) {
    while (state->alive && state->next) {
        // Emptying the slot first leaves it free for requests made during the await: with A still
        // opening, taps on B and C run A, then C.
        std::shared_ptr<NoteEntry> note = std::exchange(state->next, nullptr);
        QCoro::Task<void> opening = state->open(std::move(note));
        try {
            co_await std::move(opening);
        } catch (const std::exception &e) {
            // A failed open leaves a later tap its turn.
            qWarning().noquote() << QStringLiteral("[Library] opening a note failed: ") + errorMessage(e);
        }
    }
    state->running = false;
    if (state->alive && state->finished)
        state->finished();
}

} // namespace zd
