#pragma once
// The editor pane's outline side panel and its edge handle. Wider than 900 pixels the panel is
// docked at the right of the page area; narrower it slides over the pane's right edge as a
// drawer that a click elsewhere closes. A tapped heading moves the editor there. The edge handle
// sits on the page area's right edge while the rich editor shows in a window at least 600 wide;
// its assistant zone opens the chat panel when an AI provider is set up and the note has no
// password of its own; its toolbox zone opens and closes the pane's toolbox drawer. A part of
// the pane, which owns it.
#include "views/chrome/outline_panel.h"

#include <QObject>
#include <QPointer>

class QBoxLayout;
class QWidget;

namespace zd {

class EditorEdgeHandle;
class NoteEntry;
class EditorPane;

class PaneOutline : public QObject {
    Q_OBJECT
public:
    static constexpr int kDockMinPaneWidth = 901;
    static constexpr int kHandleMinWindowWidth = 600;

    // `dockRow` holds the page area and gets the docked panel at its end; `pageArea` carries
    // the edge handle.
    PaneOutline(EditorPane &pane, QBoxLayout *dockRow, QWidget *pageArea);
    ~PaneOutline() override;

    // The toolbar's outline button: wide, shows or hides the docked panel; narrow, opens the
    // drawer.
    void toggleOutline();
    // The header's backlinks in source mode: the panel on its backlinks tab.
    void showBacklinks();
    void close();
    bool docked() const;
    // The panel on screen, docked or as the drawer; null while none is shown.
    OutlinePanel *panel() const { return m_panel; }
    EditorEdgeHandle *edgeHandle() const { return m_handle; }
    // Moves the editor to the heading at `offset` (an offset of the pane's outline).
    void jumpToHeading(int offset);
    // Moves the editor to the first to-do item of that text (an empty text does nothing).
    void jumpToTask(const QString &text);
    // The pane rebuilt (its headings, its paper or its width changed): the panel and the
    // handle follow.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OutlinePanelConfig panelConfig(SideBarTab tab);
    void openPanel(SideBarTab tab);
    void dropPanel();
    void placeDrawer();
    void refreshHandle();
    int caretOffset() const;

    EditorPane &m_pane;
    QBoxLayout *m_dockRow = nullptr;
    QWidget *m_pageArea = nullptr;
    QPointer<OutlinePanel> m_panel;
    bool m_drawer = false;
    // A docked panel's wish survives the window turning narrow and back.
    bool m_sidePanelOpen = false;
    EditorEdgeHandle *m_handle = nullptr;
};

} // namespace zd
