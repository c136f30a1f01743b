/*
 * Shows the toolbar's rows in a frosted panel over the window and keeps at most one such panel.
 * insert() finds the overlay and builds at once; scheduleRebuild() gathers requests into one build
 * on a later turn of the event loop. Each build drops the old panel and makes a new one, placed by
 * the controller. m_guard holds the overlay while the frame is inserted.
 */
#include "views/links/selection_toolbar_frame.h"

#include "ui/common/frosted_panel.h"
#include "ui/common/overlay_layer.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QWidget>

namespace zd {

SelectionToolbarFrame::SelectionToolbarFrame(SelectionToolbarController &controller, QWidget *editor, QColor ink,
                                             QColor surface, RowsBuilder rows)
    : m_controller(controller), m_editor(editor), m_ink(ink), m_surface(surface), m_rows(std::move(rows)) {}

// The panel is handed the overlay as its parent, so it would outlive the frame if it were not
// taken down here.
SelectionToolbarFrame::~SelectionToolbarFrame() { remove(); }

QWidget *SelectionToolbarFrame::panel() const { return m_panel.data(); }

bool SelectionToolbarFrame::insert() {
    QWidget *overlay = m_editor ? overlayFor(m_editor) : nullptr;
    if (!overlay || !m_rows)
        return false;
    m_guard = overlay;
    build();
    return m_panel != nullptr;
}

void SelectionToolbarFrame::scheduleRebuild() {
    // Requests made while one is pending need nothing more, as the coming build reads the
    // controller's state afresh.
    if (m_rebuildPending || !m_guard)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, m_guard.data(), [this, guard = m_guard] {
        if (!guard)
            return;
        m_rebuildPending = false;
        build();
    });
}

void SelectionToolbarFrame::remove() {
    if (m_panel) {
        m_panel->hide();
        // Deletion is deferred because the call may come from a click on one of the panel's own
        // buttons.
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    m_guard = nullptr;
}

void SelectionToolbarFrame::build() {
    ++m_builds;
    const auto place = m_controller.placementForBuild();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    if (!place || !m_guard)
        return;
    // Rows with nothing to offer show no frame.
    QWidget *rows = m_rows(m_ink, m_surface);
    if (!rows)
        return;
    auto *column = new QWidget;
    auto *layout = new QHBoxLayout(column);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    layout->addWidget(rows, 0, Qt::AlignLeft | Qt::AlignTop);
    FrostedPanelOptions options;
    options.borderRadius = 8;
    options.shadowAlpha = 0.12;
    options.shadowBlur = 16;
    options.shadowOffset = QPointF(0, 4);
    m_panel = FrostedPanel::level(FrostStyle::menu, column, m_ink, m_surface, options, m_guard);
    m_panel->setFocusPolicy(Qt::NoFocus);
    const QSize hint = m_panel->sizeHint();
    // A hint of 620 with a limit of 480 gives 480, and the rows then scroll.
    const int width = std::min(hint.width(), int(m_controller.widthLimit()));
    m_panel->setGeometry(int(place->left), int(place->top), width, hint.height());
    m_panel->show();
    m_panel->raise();
}

} // namespace zd
