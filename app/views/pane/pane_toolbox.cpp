/*
 * Owns the toolbox of an editor pane and ties its controller, its drawer and the drawer's tabs
 * together. A change in the controller runs onControllerChanged(), which builds the drawer on
 * first opening and stores the tab in the settings. The drawer asks pageFor for each page:
 * PaneToolboxTabs is tried first, and the outline and templates tabs are made here. refresh() then
 * keeps the pages in step with the pane and drops the drawer once the source mode shows.
 */
#include "views/pane/pane_toolbox.h"

#include "services/saving/pane_save_road.h"
#include "theme/colors.h"
#include "utils/detached_task.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/pane_outline.h"
#include "views/pane/pane_templates.h"
#include "views/pane/pane_toolbox_tabs.h"
#include "views/toolbox/outline_tab.h"
#include "views/toolbox/templates_tab.h"
#include "views/toolbox/toolbox_drawer.h"

#include <QTimer>

namespace zd {

// The stored state is loaded before the signal is connected, so restoring the last tab does not
// run onControllerChanged() and write settings back.
PaneToolbox::PaneToolbox(EditorPane &pane)
    : QObject(&pane), m_pane(pane), m_tabs(std::make_unique<PaneToolboxTabs>(pane)) {
    m_controller = new ToolboxController(this);
    const AppSettings &settings = m_pane.settings();
    m_controller->initFromSettings(settings.toolboxHandleIntroShown, settings.toolboxLastTab);
    connect(m_controller, &ToolboxDrawerControl::changed, this, [this] { onControllerChanged(); });
}

PaneToolbox::~PaneToolbox() {
    // The drawer reads the controller: it goes first.
    delete m_drawer.data();
}

ToolboxDrawer *PaneToolbox::drawer() const { return m_drawer.data(); }
OutlineTab *PaneToolbox::outlineTab() const { return m_outlineTab.data(); }
TemplatesTab *PaneToolbox::templatesTab() const { return m_templatesTab.data(); }

bool PaneToolbox::rich() const { return m_pane.isWysiwyg(); }

void PaneToolbox::toggle() {
    if (rich())
        m_controller->toggle();
}

void PaneToolbox::close() {
    if (rich())
        m_controller->close();
}

void PaneToolbox::onControllerChanged() {
    if (m_controller->isOpen() && !m_drawer) {
        if (!rich()) {
            // The toolbox belongs to the rich editor: nothing opens over the source.
            m_controller->close();
            return;
        }
        buildDrawer();
    }
    // The tab the user last looked at comes back after a restart.
    if (m_controller->tabIndex() != m_pane.settings().toolboxLastTab) {
        // The comparison above keeps other changes of the controller, such as opening, from
        // writing the settings.
        AppSettings next = m_pane.settings();
        next.toolboxLastTab = m_controller->tabIndex();
        m_pane.handleSettingsChanged(next);
    }
}

void PaneToolbox::buildDrawer() {
    ToolboxDrawerInputs in;
    in.controller = m_controller;
    in.paperColorHex = hexOfColor(m_pane.paperColor());
    in.inChildWindow = m_pane.inputs().childWindow;
    in.onTabChanged = [](int) {};
    QPointer<EditorPane> pane(&m_pane);
    in.pageFor = [this, pane](int tab, QWidget *parent) -> QWidget * {
        if (!pane)
            return nullptr;
        // Null here means that the tab is none of properties, links and page style.
        if (QWidget *page = m_tabs->pageFor(tab, parent))
            return page;
        if (tab == kToolboxOutline) {
            OutlineTabInputs first;
            first.paperColorHex = hexOfColor(pane->paperColor());
            auto *outline = new OutlineTab(std::move(first), parent);
            // Set before refresh(), which finds the tab through m_outlineTab and gives it the
            // headings and tasks; the first inputs hold only the paper color.
            m_outlineTab = outline;
            refresh();
            return outline;
        }
        if (tab == kToolboxTemplates) {
            TemplatesTabInputs t;
            t.paperColorHex = hexOfColor(pane->paperColor());
            t.manager = pane->inputs().templates;
            t.onInsert = [pane](const QString &content, const QStringList &tags, templates::TemplateType type) {
                if (pane)
                    runDetachedTask(pane->templates().insertTemplateContent(content, tags, type),
                                    QStringLiteral("[EditorPane] inserting a template"));
            };
            if (!pane->inputs().childWindow)
                t.onAiTemplates = [pane] {
                    if (pane)
                        pane->ai().openAiChatPanel();
                };
            auto *templatesTab = new TemplatesTab(std::move(t), parent);
            m_templatesTab = templatesTab;
            return templatesTab;
        }
        return nullptr;
    };
    m_drawer = new ToolboxDrawer(std::move(in), &m_pane);
}

void PaneToolbox::dropDrawer() {
    if (ToolboxDrawer *drawer = m_drawer.data()) {
        // Cleared at once, so that the next opening builds a new drawer. The widget itself is
        // deleted from the event loop, as the call may come from one of its own handlers.
        m_drawer = nullptr;
        drawer->hide();
        drawer->deleteLater();
    }
}

void PaneToolbox::refreshSoon() {
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a request made during refresh() queues another pass.
        m_refreshQueued = false;
        refresh();
    });
}

void PaneToolbox::refresh(bool noteChanged) {
    if (!rich()) {
        if (m_controller->isOpen())
            m_controller->close();
        dropDrawer();
        // Kept up in the source mode too, so that returning to the rich editor on a narrow pane
        // does not count as shrinking.
        m_lastWidth = m_pane.width();
        return;
    }
    const int width = m_pane.width();
    // Only a pane that shrinks below the narrow width closes the toolbox; one opened on a
    // narrow pane stays, covering it.
    if (m_lastWidth >= ToolboxDrawer::kNarrowBelow && width < ToolboxDrawer::kNarrowBelow && m_controller->isOpen())
        QTimer::singleShot(0, this, [self = QPointer<PaneToolbox>(this)] {
            // Checked again, as the pane may have grown back before the timer ran.
            if (self && self->m_pane.width() < ToolboxDrawer::kNarrowBelow)
                self->m_controller->close();
        });
    // Stored only after the comparison. The starting value of -1 keeps the first refresh from
    // counting as a shrink.
    m_lastWidth = width;
    if (OutlineTab *outline = m_outlineTab.data()) {
        const Outline &now = m_pane.saveRoad().outline;
        OutlineTabInputs in;
        in.headings = now.headings;
        in.tasks = now.tasks;
        // The rich editor reports no source caret.
        in.caretOffset = -1;
        in.paperColorHex = hexOfColor(m_pane.paperColor());
        QPointer<EditorPane> pane(&m_pane);
        in.onJumpToHeading = [pane](int offset) {
            if (pane)
                pane->outline().jumpToHeading(offset);
        };
        in.onJumpToTask = [pane](const QString &text) {
            if (pane)
                pane->outline().jumpToTask(text);
        };
        outline->setInputs(std::move(in));
    }
    if (noteChanged && m_drawer)
        m_tabs->refresh();
}

} // namespace zd
