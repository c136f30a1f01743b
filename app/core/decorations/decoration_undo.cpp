/*
 * Keeps before/after pairs of single decorations and turns a pair into a list edit in either
 * direction. Undo and redo share one helper and differ only in which side of the pair is the
 * target. Popping only moves an entry between the two lists; the caller then has to apply it to
 * its own DecorationList.
 */
#include "core/decorations/decoration_undo.h"

namespace zd {

DecorationChange::DecorationChange(std::optional<Decoration> before, std::optional<Decoration> after)
    : m_before(std::move(before)), m_after(std::move(after)) {}

QString DecorationChange::id() const {
    if (m_after)
        return m_after->id;
    return m_before ? m_before->id : QString();
}

QString DecorationChange::toString() const {
    if (isAddition())
        return QStringLiteral("DecorationChange(add %1)").arg(m_after->id);
    if (isRemoval())
        return QStringLiteral("DecorationChange(remove %1)").arg(m_before->id);
    return QStringLiteral("DecorationChange(modify %1)").arg(m_before ? m_before->id : QString());
}

void DecorationUndoStack::push(const DecorationChange &change) {
    m_undo.append(change);
    // Pops only move entries and a push empties redo, so both lists together never exceed kLimit
    // and dropping one entry is enough.
    if (m_undo.size() > kLimit)
        m_undo.removeFirst();
    // The undone changes led on from a state this change has replaced.
    m_redo.clear();
}

std::optional<DecorationChange> DecorationUndoStack::popForUndo() {
    if (m_undo.isEmpty())
        return std::nullopt;
    DecorationChange c = m_undo.takeLast();
    m_redo.append(c);
    return c;
}

std::optional<DecorationChange> DecorationUndoStack::popForRedo() {
    if (m_redo.isEmpty())
        return std::nullopt;
    DecorationChange c = m_redo.takeLast();
    m_undo.append(c);
    return c;
}

namespace {

// Puts `target` (the state to reach) into the list in place of `other` (the state to leave).
DecorationList applyState(const DecorationList &list, const std::optional<Decoration> &target,
                          const std::optional<Decoration> &other) {
    // Replacing goes by the target's id, so both sides must carry the same one.
    if (target && other)
        return list.withReplaced(*target);
    if (target)
        return list.withAppended(*target);
    if (other)
        return list.withoutId(other->id);
    return list;
}

} // namespace

DecorationList undoDecorationChange(const DecorationList &list, const DecorationChange &change) {
    return applyState(list, change.before(), change.after());
}

DecorationList redoDecorationChange(const DecorationList &list, const DecorationChange &change) {
    return applyState(list, change.after(), change.before());
}

} // namespace zd
