/*
 * Keeps two lists whose ends are their tops: undo and redo move the newest diff across, and a new
 * edit discards what could be redone.
 */
#include "core/ink/ink_undo_stack.h"

namespace zd {

void InkUndoStack::push(const InkEntityDiff &diff) {
    if (diff.isEmpty())
        return;
    m_undoList.append(diff);
    // An append exceeds the cap by at most one, so one removal is enough.
    if (m_undoList.size() > kCap)
        m_undoList.removeFirst();
    m_redoList.clear();
}

std::optional<InkEntityDiff> InkUndoStack::popForUndo() {
    if (m_undoList.isEmpty())
        return std::nullopt;
    InkEntityDiff diff = m_undoList.takeLast();
    m_redoList.append(diff);
    return diff;
}

std::optional<InkEntityDiff> InkUndoStack::popForRedo() {
    if (m_redoList.isEmpty())
        return std::nullopt;
    InkEntityDiff diff = m_redoList.takeLast();
    m_undoList.append(diff); // it came from there: no cap check
    return diff;
}

void InkUndoStack::clear() {
    m_undoList.clear();
    m_redoList.clear();
}

} // namespace zd
