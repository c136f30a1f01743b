#pragma once
// The library's multi-selection: the mode flag and the selected notes, named by their file
// paths in the order they were selected. Every change goes through the owner's rebuild so
// the tiles and the toolbar show the new state at once.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zd {

class NoteEntry;
class NoteTagResolver;
using NoteList = QList<std::shared_ptr<NoteEntry>>;

class NoteMultiSelectMixin {
public:
    virtual ~NoteMultiSelectMixin() = default;

    bool isMultiSelectMode() const { return m_isMultiSelectMode; }
    // The selected paths in the order they were added.
    QStringList selectedNotePaths() const;
    int selectedCount() const { return int(m_selected.size()); }

    void enterMultiSelectMode(const NoteEntry &note);
    void exitMultiSelectMode();
    // Removes the note when selected (the mode goes off on an empty selection), else adds
    // it and leaves the mode as it is.
    void toggleNoteSelection(const NoteEntry &note);
    void addNoteToSelection(const NoteEntry &note);
    void removeNoteFromSelection(const NoteEntry &note);
    void selectAllNotes(const NoteList &notes);
    // Toggles each note of the list; the mode goes off when nothing stays selected.
    void invertSelection(const NoteList &notes);
    // Adds the notes of the list that carry `tag` (exact, case-sensitive).
    void selectNotesByTag(const QString &tag, const NoteList &notes, const NoteTagResolver &tags);
    bool isNoteSelected(const NoteEntry &note) const;
    bool isPathSelected(const QString &path) const;
    // The notes of `notes` that are selected, in the list's order.
    NoteList getSelectedNotes(const NoteList &notes) const;

protected:
    // Runs `change` inside one rebuild of the owning page.
    virtual void selectionRebuild(const std::function<void()> &change) = 0;
    // Adds paths without a rebuild of its own (the owner's range selection rebuilds).
    void addPathsToSelection(const QStringList &paths);

private:
    void addPath(const QString &path);
    void removePath(const QString &path);

    bool m_isMultiSelectMode = false;
    // Path → insertion sequence, so membership and removal stay cheap on large vaults.
    QHash<QString, quint64> m_selected;
    quint64 m_nextSeq = 0;
};

} // namespace zd
