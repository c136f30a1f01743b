#pragma once
// The undo and redo history of one ink canvas: the last 100 edits as InkEntityDiff records.
// The stack never looks inside a diff except to skip an empty one; diffs share their
// entity lists, so nothing is copied deeply.
#include "core/ink/ink_entity_diff.h"

#include <QList>

#include <optional>

namespace zd {

class InkUndoStack {
public:
    static constexpr int kCap = 100;

    InkUndoStack() = default;

    // An empty diff changes nothing at all (the redo list stays); otherwise it becomes the
    // newest undo entry, the oldest beyond the cap is dropped and the redo list is emptied.
    void push(const InkEntityDiff &diff);
    // The diff to undo (it moves to the redo list), or none.
    std::optional<InkEntityDiff> popForUndo();
    // The diff to redo (it moves back to the undo list), or none.
    std::optional<InkEntityDiff> popForRedo();
    void clear();

    bool canUndo() const { return !m_undoList.isEmpty(); }
    bool canRedo() const { return !m_redoList.isEmpty(); }
    int undoCount() const { return int(m_undoList.size()); }
    int redoCount() const { return int(m_redoList.size()); }

private:
    QList<InkEntityDiff> m_undoList; // oldest first
    QList<InkEntityDiff> m_redoList; // most recently undone last
};

} // namespace zd
