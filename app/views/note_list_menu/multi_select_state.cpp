/*
 * Keeps a selection of note paths and the flag for the selection mode. Each public change runs its
 * work inside selectionRebuild(), which the owner implements, while addPathsToSelection() leaves
 * that to its caller. Paths map to a rising sequence number, and selectedNotePaths() sorts by it
 * to recover the order of selection.
 */
#include "views/note_list_menu/multi_select_state.h"

#include "models/note/note_tag_resolver.h"
#include "models/note/note_entry.h"

#include <algorithm>

namespace zd {

// A path already selected keeps its number. With A as 0 and B as 1, removing A and adding it again
// gives A number 2, so the order becomes B, A.
void NoteMultiSelectMixin::addPath(const QString &path) {
    if (!m_selected.contains(path))
        m_selected.insert(path, m_nextSeq++);
}

void NoteMultiSelectMixin::removePath(const QString &path) {
    m_selected.remove(path);
}

QStringList NoteMultiSelectMixin::selectedNotePaths() const {
    QList<std::pair<quint64, QString>> ordered;
    ordered.reserve(m_selected.size());
    for (auto it = m_selected.cbegin(); it != m_selected.cend(); ++it)
        ordered.append({it.value(), it.key()});
    // Pairs compare by sequence first, and no two sequences are equal, so the path never decides.
    std::sort(ordered.begin(), ordered.end());
    QStringList out;
    out.reserve(ordered.size());
    for (const auto &p : ordered)
        out.append(p.second);
    return out;
}

void NoteMultiSelectMixin::addPathsToSelection(const QStringList &paths) {
    for (const QString &p : paths)
        addPath(p);
}

void NoteMultiSelectMixin::enterMultiSelectMode(const NoteEntry &note) {
    selectionRebuild([&] {
        m_isMultiSelectMode = true;
        addPath(note.file());
    });
}

void NoteMultiSelectMixin::exitMultiSelectMode() {
    selectionRebuild([&] {
        m_isMultiSelectMode = false;
        // m_nextSeq keeps counting; only the relative order of the numbers matters.
        m_selected.clear();
    });
}

void NoteMultiSelectMixin::toggleNoteSelection(const NoteEntry &note) {
    selectionRebuild([&] {
        if (m_selected.contains(note.file())) {
            removePath(note.file());
            if (m_selected.isEmpty())
                m_isMultiSelectMode = false;
        } else {
            addPath(note.file());
        }
    });
}

void NoteMultiSelectMixin::addNoteToSelection(const NoteEntry &note) {
    selectionRebuild([&] {
        m_isMultiSelectMode = true;
        addPath(note.file());
    });
}

void NoteMultiSelectMixin::removeNoteFromSelection(const NoteEntry &note) {
    selectionRebuild([&] {
        removePath(note.file());
        if (m_selected.isEmpty())
            m_isMultiSelectMode = false;
    });
}

// Notes selected earlier keep their place, and an empty list still turns the mode on.
void NoteMultiSelectMixin::selectAllNotes(const NoteList &notes) {
    selectionRebuild([&] {
        m_isMultiSelectMode = true;
        for (const auto &n : notes)
            addPath(n->file());
    });
}

// Selected paths missing from the list stay selected: with A and B selected, a list of A and C
// leaves B and C.
void NoteMultiSelectMixin::invertSelection(const NoteList &notes) {
    selectionRebuild([&] {
        m_isMultiSelectMode = true;
        for (const auto &n : notes) {
            if (m_selected.contains(n->file()))
                removePath(n->file());
            else
                addPath(n->file());
        }
        if (m_selected.isEmpty())
            m_isMultiSelectMode = false;
    });
}

void NoteMultiSelectMixin::selectNotesByTag(const QString &tag, const NoteList &notes, const NoteTagResolver &tags) {
    selectionRebuild([&] {
        m_isMultiSelectMode = true;
        for (const auto &n : notes)
            if (n->meta().displayTags(tags).contains(tag, Qt::CaseSensitive))
                addPath(n->file());
    });
}

bool NoteMultiSelectMixin::isNoteSelected(const NoteEntry &note) const {
    return isPathSelected(note.file());
}

bool NoteMultiSelectMixin::isPathSelected(const QString &path) const {
    return m_selected.contains(path);
}

// Selected paths that the list lacks are skipped, so the result can be shorter than
// selectedCount().
NoteList NoteMultiSelectMixin::getSelectedNotes(const NoteList &notes) const {
    NoteList out;
    for (const auto &n : notes)
        if (m_selected.contains(n->file()))
            out.append(n);
    return out;
}

} // namespace zd
