#pragma once
// The editor panes of the home page: one per open tab, keyed by the note's file path, and
// the single pane used when tabs are not in use. Finds the editor the user looks at, the
// live editor of a given note, and flushes every mounted editor's pending edits.
#include "services/saving/pane_save_road.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

namespace zd {

class EditorRegistry {
public:
    // A mounted pane's save road, or null while the pane is not mounted.
    using Lookup = std::function<EditorPaneSaveRoad *()>;

    void registerTab(const QString &notePath, Lookup pane);
    void unregisterTab(const QString &notePath);
    void setSingleEditor(Lookup pane) { m_single = std::move(pane); }
    void setCurrentNotePath(std::optional<QString> path) { m_currentPath = std::move(path); }

    // The editor of the current note: its tab's pane when mounted, else the single pane.
    EditorPaneSaveRoad *activeEditor() const;
    // The mounted editor of a note (tab panes first), or null.
    EditorPaneSaveRoad *findMountedEditorState(const QString &noteId) const;
    // Makes every mounted editor flush its save chain; returns at once.
    void flushAllActiveEditorDrafts() const;

private:
    QList<QPair<QString, Lookup>> m_tabs; // in registration order
    Lookup m_single;
    std::optional<QString> m_currentPath;
};

} // namespace zd
