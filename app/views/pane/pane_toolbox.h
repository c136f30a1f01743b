#pragma once
// The editor pane's toolbox: its controller, made with the pane and remembering the last tab
// in the settings, and its drawer over the pane, made the first time it opens and only while
// the rich editor shows. The drawer hosts the outline, properties, links, templates and style
// tabs (a separate editor window shows only the outline, properties and templates). A part of
// the pane, which owns it.
#include "views/toolbox/toolbox_controller.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace zd {

class EditorPane;
class OutlineTab;
class PaneToolboxTabs;
class TemplatesTab;
class ToolboxDrawer;

class PaneToolbox : public QObject {
    Q_OBJECT
public:
    explicit PaneToolbox(EditorPane &pane);
    ~PaneToolbox() override;

    ToolboxController &controller() const { return *m_controller; }
    // None until the toolbox first opens, and while the source mode shows.
    ToolboxDrawer *drawer() const;
    OutlineTab *outlineTab() const;
    TemplatesTab *templatesTab() const;
    // The properties, links and style tabs with the pane's side of each.
    PaneToolboxTabs &tabs() const { return *m_tabs; }
    // The pane's commands: they do nothing in the source mode.
    void toggle();
    void close();
    // The pane rebuilt or changed its size: the outline follows, the source mode drops the
    // drawer, and a pane shrinking below the narrow width closes an open toolbox. Only a
    // change of the note (not of the size) gives the other tabs new inputs.
    void refresh(bool noteChanged = true);
    // The same for a change made from inside a tab, once the tab's handler has returned.
    void refreshSoon();

private:
    void onControllerChanged();
    void buildDrawer();
    void dropDrawer();
    bool rich() const;

    EditorPane &m_pane;
    ToolboxController *m_controller = nullptr;
    QPointer<ToolboxDrawer> m_drawer;
    QPointer<OutlineTab> m_outlineTab;
    QPointer<TemplatesTab> m_templatesTab;
    std::unique_ptr<PaneToolboxTabs> m_tabs;
    bool m_refreshQueued = false;
    // The pane's width at the last refresh (none before the first).
    int m_lastWidth = -1;
};

} // namespace zd
