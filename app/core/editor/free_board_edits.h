#pragma once
// The edits the cards of a free board take from the pointer: a box or a width stored on the
// card's leader, and the cards below a growing card moved down (a connector drawn between two
// cards is stored by SectionEdgeEdits). Each is stored at once so the note is saved right away.
#include "core/editor/section_free_layout.h"
#include "core/editor/section_model.h"

#include <QString>

namespace zd {

class RichDocEditorState;

class FreeBoardEdits {
public:
    explicit FreeBoardEdits(RichDocEditorState &state) : m_state(state) {}

    // One undo step: the leader keeps its record with `patch` merged in and leads its card.
    void patchCard(const QString &cardId, const Json &patch, const QString &reason);
    // The new places of cards pushed down, as one batch without an undo step of its own.
    void moveCardsDown(const FreeBoxList &moved);

private:
    void store(const QString &reason);
    RichDocEditorState &m_state;
};

} // namespace zd
