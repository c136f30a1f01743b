#pragma once
// The undo and redo history of one editor pane's decorations: each entry is the state of one
// decoration before and after a change. The history applies nothing by itself; the owner of
// the list turns entries into list edits with `undoDecorationChange` and
// `redoDecorationChange`, which keep the entries this version cannot read in their places.
#include "core/decorations/decoration.h"
#include "core/decorations/decoration_list.h"

#include <QList>
#include <QString>

#include <optional>

namespace zd {

class DecorationChange {
public:
    // An addition has only `after`, a removal only `before`, a modification both.
    DecorationChange(std::optional<Decoration> before, std::optional<Decoration> after);

    const std::optional<Decoration> &before() const { return m_before; }
    const std::optional<Decoration> &after() const { return m_after; }
    bool isAddition() const { return !m_before && m_after; }
    bool isRemoval() const { return m_before && !m_after; }
    // The id of `after` when present, else of `before`.
    QString id() const;
    // "DecorationChange(add id)", "(remove id)" or "(modify id)", for logs.
    QString toString() const;

private:
    std::optional<Decoration> m_before;
    std::optional<Decoration> m_after;
};

class DecorationUndoStack {
public:
    static constexpr qsizetype kLimit = 100;

    DecorationUndoStack() = default;

    // Appends the change, drops the oldest beyond the limit and empties the redo list.
    void push(const DecorationChange &change);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    // Moves the newest undo entry to the redo list and returns it.
    std::optional<DecorationChange> popForUndo();
    // Moves the newest redo entry back to the undo list and returns it (no limit applied).
    std::optional<DecorationChange> popForRedo();

    qsizetype undoCount() const { return m_undo.size(); }
    qsizetype redoCount() const { return m_redo.size(); }
    const QList<DecorationChange> &undoList() const { return m_undo; }

private:
    QList<DecorationChange> m_undo;
    QList<DecorationChange> m_redo;
};

// The list with `before` of the change restored: an addition removes every record with its
// id, a modification replaces by id (nothing without such a record), a removal appends.
DecorationList undoDecorationChange(const DecorationList &list, const DecorationChange &change);
// The list with `after` applied the same way.
DecorationList redoDecorationChange(const DecorationList &list, const DecorationChange &change);

} // namespace zd
