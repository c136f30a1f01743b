/*
 * Keeps at most one side panel on screen, docked in the row or laid over the pane as a drawer, and
 * moves the editor to a heading or task. Opening always drops the previous panel first, and the
 * pane's width at that moment decides the form. One flag tells whether the current panel is a
 * drawer; another remembers that the user wants a docked panel, and survives the panel being
 * dropped for lack of width. When the pane changes, refreshing compares the form on screen with
 * the width, then swaps, updates or reopens the panel and sets up the edge handle again. Jumps go
 * through the rich editor's geometry in rich mode and through the text cursor in source mode.
 */
#include "views/pane/pane_outline.h"

#include "core/derived/derived_service.h"
#include "core/editor/wys_controller.h"
#include "core/diagnostics/diagnostic_log.h"
#include "models/note/note_entry.h"
#include "services/saving/pane_save_road.h"
#include "theme/colors.h"
#include "views/chrome/editor_edge_handle.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/pane_toolbox.h"
#include "views/source/markdown_source_editor.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QTextCursor>

namespace zd {

PaneOutline::PaneOutline(EditorPane &pane, QBoxLayout *dockRow, QWidget *pageArea)
    : QObject(&pane), m_pane(pane), m_dockRow(dockRow), m_pageArea(pageArea) {
    // The page area's resize is what moves the handle and the drawer along; see the event filter.
    m_pageArea->installEventFilter(this);
    EditorEdgeHandleConfig handle;
    handle.showToolboxZone = false;
    m_handle = new EditorEdgeHandle(std::move(handle), m_pageArea);
    m_handle->hide();
    if (PaneSourceMode *source = m_pane.sourceMode())
        connect(source->editor(), &QPlainTextEdit::cursorPositionChanged, this, [this] {
            // Hands the panel the new caret position on each cursor move, keeping the tab the user
            // is on.
            if (m_panel)
                m_panel->setConfig(panelConfig(m_panel->currentTab()));
        });
    // The assistant's zone waits for the note's password answer.
    connect(&m_pane.ai(), &PaneAi::aiAvailabilityChanged, this, [this] { refreshHandle(); });
    refreshHandle();
}

// A drawer still open leaves this object as a filter on the application, so it is taken off here.
// The application object may already be gone at shutdown, hence the test.
PaneOutline::~PaneOutline() {
    if (qApp)
        qApp->removeEventFilter(this);
}

// Measures the pane, not the window: at 901 pixels the panel docks, at 900 it becomes a drawer.
bool PaneOutline::docked() const { return m_pane.width() >= kDockMinPaneWidth; }

int PaneOutline::caretOffset() const {
    // The caret of the Markdown source; in rich mode the source has not reported one: 0.
    PaneSourceMode *source = m_pane.sourceMode();
    if (!source || m_pane.isWysiwyg())
        return 0;
    return source->editor()->textCursor().position();
}

// Gathers what the panel shows at this moment. It is built again for each update, because
// headings, paper colour, tags and caret do not reach an open panel by themselves.
OutlinePanelConfig PaneOutline::panelConfig(SideBarTab tab) {
    OutlinePanelConfig c;
    c.note = m_pane.entry();
    c.headings = m_pane.m_road->outline.headings;
    c.paperColor = hexOfColor(m_pane.paperColor());
    c.caretOffset = caretOffset();
    c.initialTab = tab;
    c.allNotes = m_pane.m_inputs.allNotes;
    c.resolveNoteIds = true;
    c.noteIdResolver = [](const QString &path) { return EditorPaneSaveRoad::noteIdFromPath(path); };
    c.onOpenNote = m_pane.m_inputs.onOpenNote;
    c.derived = &DerivedService::instance();
    if (const auto note = m_pane.entry())
        c.tags = note->meta().displayTags(paneTags(m_pane.m_inputs.vault));
    c.onTogglePinned = [this] {
        // A copy of the callback is called, so it stays valid even if the call replaces the pane's
        // inputs.
        if (const auto toggle = m_pane.m_inputs.onTogglePin)
            toggle(m_pane.entry());
    };
    c.onToggleHidden = [this] {
        if (const auto toggle = m_pane.m_inputs.onToggleHidden)
            toggle(m_pane.entry());
    };
    c.onHeadingTap = [this](int offset) {
        // Jumping may rebuild the pane and with it this panel's inputs: the drawer's state is
        // read first.
        const bool drawer = m_drawer;
        // The jump may also take this object away, so it is checked before closing. A docked panel
        // stays open after a jump.
        QPointer<PaneOutline> self(this);
        jumpToHeading(offset);
        if (self && drawer)
            close();
    };
    c.onClose = [this] { close(); };
    return c;
}

// The old panel is dropped before the form is chosen, since dropping resets the drawer flag.
// Opening a drawer leaves the wish for a docked panel as it was.
void PaneOutline::openPanel(SideBarTab tab) {
    dropPanel();
    m_drawer = !docked();
    if (m_drawer) {
        m_panel = new OutlinePanel(panelConfig(tab), &m_pane);
        placeDrawer();
        // A press anywhere else closes the drawer.
        qApp->installEventFilter(this);
    } else {
        m_sidePanelOpen = true;
        m_panel = new OutlinePanel(panelConfig(tab), &m_pane);
        m_dockRow->addWidget(m_panel);
    }
    m_panel->show();
    m_panel->raise();
}

// The pointer is cleared at once but the panel is deleted later, because this can run from inside
// one of the panel's own callbacks, such as its close button. The wish for a docked panel is left
// alone, so a refresh can drop the panel and bring it back.
void PaneOutline::dropPanel() {
    if (qApp)
        qApp->removeEventFilter(this);
    if (OutlinePanel *panel = m_panel.data()) {
        m_panel = nullptr;
        panel->hide();
        panel->deleteLater();
    }
    m_drawer = false;
}

void PaneOutline::placeDrawer() {
    if (!m_panel || !m_drawer)
        return;
    m_panel->setGeometry(m_pane.width() - OutlinePanel::kWidth, 0, OutlinePanel::kWidth, m_pane.height());
}

// An open drawer closes whatever tab it shows. A docked panel closes only when it is on the
// outline tab; on the backlinks tab it is opened anew on the outline instead.
void PaneOutline::toggleOutline() {
    if (m_panel && (m_drawer || m_panel->currentTab() == SideBarTab::outline)) {
        close();
        return;
    }
    openPanel(SideBarTab::outline);
}

void PaneOutline::showBacklinks() { openPanel(SideBarTab::backlinks); }

// Closing a docked panel withdraws the wish for it, closing a drawer does not. The flag has to be
// read before the panel is dropped, which clears it.
void PaneOutline::close() {
    if (!m_drawer)
        m_sidePanelOpen = false;
    dropPanel();
}

void PaneOutline::jumpToHeading(int offset) {
    const QList<OutlineItem> &headings = m_pane.m_road->outline.headings;
    if (m_pane.isWysiwyg()) {
        // The rich editor is addressed by the heading's place in the list, not by its offset: with
        // headings at 0, 40 and 95, offset 95 gives index 2. An offset matching no heading moves
        // nothing.
        int index = -1;
        for (int i = 0; i < headings.size(); ++i)
            if (headings[i].offset == offset) {
                index = i;
                break;
            }
        if (index < 0)
            return;
        try {
            m_pane.m_header->controller().geometry().scrollToHeader(index);
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[PaneOutline] scrollToHeader failed: ") + QString::fromUtf8(e.what()));
        }
        return;
    }
    PaneSourceMode *source = m_pane.sourceMode();
    if (!source)
        return;
    MarkdownSourceEditor *editor = source->editor();
    QTextCursor cursor = editor->textCursor();
    // The document counts one closing paragraph mark, so the last valid position is the count less
    // one. For the text "abc" the count is 4, and an outdated offset of 50 lands at 3.
    cursor.setPosition(std::clamp(offset, 0, int(editor->document()->characterCount() - 1)));
    editor->setTextCursor(cursor);
    editor->centerCursor();
    editor->setFocus();
}

void PaneOutline::jumpToTask(const QString &text) {
    if (text.isEmpty())
        return;
    if (m_pane.isWysiwyg()) {
        try {
            m_pane.m_header->controller().geometry().scrollToTaskByText(text);
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[PaneOutline] scrollToTaskByText failed: ") + QString::fromUtf8(e.what()));
        }
        return;
    }
    PaneSourceMode *source = m_pane.sourceMode();
    if (!source)
        return;
    MarkdownSourceEditor *editor = source->editor();
    // An index into the plain text is also a cursor position in the document, so it can be used as
    // it is. Text that is not found leaves the caret and the focus alone.
    const int at = int(editor->toPlainText().indexOf(text));
    if (at < 0)
        return;
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(at);
    editor->setTextCursor(cursor);
    editor->centerCursor();
    editor->setFocus();
}

// A panel whose form no longer fits the width is dealt with first; only one that fits is updated
// in place. With no panel on screen, a remembered wish is granted once the pane is wide enough, on
// the outline tab.
void PaneOutline::refresh() {
    if (m_panel && m_drawer && docked()) {
        // Wide again: the drawer goes, a docked panel the user left open comes back.
        dropPanel();
        if (m_sidePanelOpen)
            openPanel(SideBarTab::outline);
    } else if (m_panel && !m_drawer && !docked()) {
        // Narrow: the docked panel goes and is wished back once the pane is wide again.
        dropPanel();
    } else if (m_panel) {
        m_panel->setConfig(panelConfig(m_panel->currentTab()));
        placeDrawer();
    } else if (m_sidePanelOpen && docked()) {
        openPanel(SideBarTab::outline);
    }
    refreshHandle();
}

// Runs on pane changes, on resizes of the page area and when the assistant's availability changes.
// The zones are configured before the handle is asked which of them it shows, as the answer
// decides its visibility.
void PaneOutline::refreshHandle() {
    // The pane drops its assistant before its children while it goes.
    const PaneAi *assistant = m_pane.m_ai;
    const bool ai = !m_pane.m_inputs.childWindow && assistant && assistant->aiWritingAvailable();
    EditorEdgeHandleConfig c;
    // The toolbox drawer belongs to the rich editor.
    PaneToolbox *toolbox = m_pane.m_toolbox;
    // Without a toolbox, or in source mode, the handle gets no controller and shows no toolbox
    // zone.
    c.toolbox = toolbox && m_pane.isWysiwyg() ? &toolbox->controller() : nullptr;
    c.showToolboxZone = c.toolbox != nullptr;
    c.paperColorHex = hexOfColor(m_pane.paperColor());
    c.showAiZone = ai;
    c.aiOn = ai;
    c.onAiTap = [this](const QRect &) { m_pane.ai().openAiChatPanel(); };
    m_handle->setConfig(std::move(c));
    const QWidget *top = m_pane.window();
    const bool shown = m_pane.isWysiwyg() && top && top->width() >= kHandleMinWindowWidth &&
                       (m_handle->aiZoneShown() || m_handle->toolboxZoneShown());
    m_handle->setVisible(shown);
    if (shown)
        m_handle->placeIn(m_pageArea->rect());
}

// Serves two filters: the page area's, for resizes, and the application's, installed only while a
// drawer is open. No event is consumed, so the press that closes the drawer still reaches the
// widget it was meant for.
bool PaneOutline::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_pageArea && event->type() == QEvent::Resize) {
        refreshHandle();
        placeDrawer();
    }
    if (m_drawer && m_panel && event->type() == QEvent::MouseButtonPress) {
        // A press beside the drawer in the pane's window closes it; where the press lands is
        // told by its place on the screen, whichever widget or window receives it first.
        auto *w = qobject_cast<QWidget *>(watched);
        const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
        const QRect drawer(m_panel->mapToGlobal(QPoint(0, 0)), m_panel->size());
        // The close is queued so that the press is delivered before the panel goes. One press can
        // pass here several times and queue several closes; comparing the panel makes the later
        // ones do nothing and spares a panel opened in between.
        if (w && w->window() == m_pane.window() && !drawer.contains(global.toPoint()))
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<PaneOutline>(this), panel = QPointer<OutlinePanel>(m_panel)] {
                    if (self && panel && self->m_panel == panel)
                        self->close();
                },
                Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zd
