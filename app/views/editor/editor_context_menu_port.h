#pragma once
// Where the rich editor hands the secondary clicks that open its context menu: those in the
// body and those an embedded block defers to the editor. The menu's owner installs it on the
// editor; the editor tells it when it goes away, so that no layer of the menu outlives it.
#include <QPointF>

namespace zd {

class EditorContextMenuPort {
public:
    virtual ~EditorContextMenuPort() = default;
    // Opens the menu for a secondary click at a global point.
    virtual void showEditorContextMenuForBlock(QPointF global) = 0;
    // The editor is disposed: the menu and its submenu are removed at once.
    virtual void editorDisposed() = 0;
};

} // namespace zd
