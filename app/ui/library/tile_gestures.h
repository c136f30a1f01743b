#pragma once
// Gestures shared by the library's rows and cards: the drag selection that paints the
// multi-selection across rows with the mouse held, and the opener that makes the note of
// the last tap the one that ends up open however long each open takes.
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QString;

namespace zd {

class NoteEntry;
class NoteMultiSelectMixin;

// A drag selection over rows in multi-selection mode. The first row entered after the
// press decides whether the whole stroke selects or deselects: it deselects when the row
// where the press began was selected. The row of the press changes together with that first
// row. The anchor of range selection is left alone.
class TileDragSelection {
public:
    explicit TileDragSelection(NoteMultiSelectMixin &selection);

    // The mouse went down on the row of `note`; outside multi-selection nothing happens.
    void press(std::shared_ptr<NoteEntry> note);
    // The pointer, with the button held, entered the row of `note`.
    void enter(const NoteEntry &note);
    // The button went up or the press was cancelled. True when a drag selection had run.
    bool release();

    bool armed() const { return m_pressed != nullptr; }
    bool active() const { return m_active; }
    bool removes() const { return m_removes; }

private:
    void apply(const NoteEntry &note);

    NoteMultiSelectMixin &m_selection;
    std::shared_ptr<NoteEntry> m_pressed;
    bool m_active = false;
    bool m_removes = false;
};

// Opens notes one after another so that the last note asked for is the one left open: a
// tap while an earlier open still runs waits for it and then opens its own note; taps in
// between that were overtaken open nothing.
class LatestNoteOpener {
public:
    using Open = std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)>;
    // Runs after the last open of a burst finished (the page's final rebuild).
    using Finished = std::function<void()>;
    LatestNoteOpener(Open open, Finished finished);
    ~LatestNoteOpener();

    void request(std::shared_ptr<NoteEntry> note);
    bool running() const { return m_state->running; }

private:
    struct State {
        Open open;
        Finished finished;
        std::shared_ptr<NoteEntry> next;
        bool running = false;
        bool alive = true;
    };
    static QCoro::Task<void> drain(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace zd
