/*
 * Finds the live editor pane for a note among the registered tabs, with the single editor as
 * fallback. Tabs hold lookups rather than panes, and each query calls them anew, so a pane that is
 * not there at the moment yields null and is skipped.
 */
#include "main/child_windows/editor_registry.h"

#include <QDebug>

namespace zd {

// Registering a known path again swaps its lookup in place, so the tab keeps its position and no
// path appears twice.
void EditorRegistry::registerTab(const QString &notePath, Lookup pane) {
    for (auto &tab : m_tabs)
        if (tab.first == notePath) {
            tab.second = std::move(pane);
            return;
        }
    m_tabs.append({notePath, std::move(pane)});
}

void EditorRegistry::unregisterTab(const QString &notePath) {
    m_tabs.removeIf([&](const auto &tab) { return tab.first == notePath; });
}

// Without a current path the answer is null, even if a single editor exists.
EditorPaneSaveRoad *EditorRegistry::activeEditor() const {
    if (!m_currentPath)
        return nullptr;
    for (const auto &tab : m_tabs)
        if (tab.first == *m_currentPath && tab.second)
            if (EditorPaneSaveRoad *pane = tab.second())
                return pane;
    return m_single ? m_single() : nullptr;
}

// Matches by the id taken from the path, not by the path itself; the first match with a live pane
// wins. The single editor counts only while the current path belongs to the wanted note.
EditorPaneSaveRoad *EditorRegistry::findMountedEditorState(const QString &noteId) const {
    QStringList paths;
    for (const auto &tab : m_tabs) {
        paths << tab.first;
        if (EditorPaneSaveRoad::noteIdFromPath(tab.first) == noteId && tab.second)
            if (EditorPaneSaveRoad *pane = tab.second()) {
                qDebug().noquote() << QStringLiteral("[Export][Deco] mounted editor found via _editorKeys: ") + tab.first;
                return pane;
            }
    }
    if (m_currentPath && EditorPaneSaveRoad::noteIdFromPath(*m_currentPath) == noteId && m_single)
        if (EditorPaneSaveRoad *pane = m_single()) {
            qDebug().noquote() << QStringLiteral("[Export][Deco] mounted editor found via single _editorKey: ") + *m_currentPath;
            return pane;
        }
    qDebug().noquote() << QStringLiteral("[Export][Deco] NO mounted editor for %1. _editorKeys paths=[%2], current.path=%3")
                              .arg(noteId, paths.join(QStringLiteral(", ")), m_currentPath.value_or(QStringLiteral("null")));
    return nullptr;
}

void EditorRegistry::flushAllActiveEditorDrafts() const {
    // The single editor is flushed only when no tab is registered; one registered tab, even
    // without a live pane, is enough to leave it out.
    if (m_tabs.isEmpty()) {
        if (m_single)
            if (EditorPaneSaveRoad *pane = m_single())
                pane->flushSaveChain();
        return;
    }
    for (const auto &tab : m_tabs)
        if (tab.second)
            if (EditorPaneSaveRoad *pane = tab.second())
                pane->flushSaveChain();
}

} // namespace zd
