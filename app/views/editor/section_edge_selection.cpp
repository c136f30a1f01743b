/*
 * Lays a see-through widget over the editor's viewport that draws one connector as selected, and
 * ties its life to a holder. An event filter keeps it as large as the viewport, and it keeps just
 * the ids, so each paint looks the connector up afresh.
 */
#include "views/editor/section_edge_selection.h"

#include "views/editor/section_edge_menu.h"

#include "folivane/view/folivane_view.h"

#include <QEvent>
#include <QPainter>

namespace zd {

SelectedSectionEdge::SelectedSectionEdge(folivane::FolivaneView &view, QString sectionId, QString edgeId)
    : QWidget(view.viewport()), m_view(&view), m_sectionId(std::move(sectionId)), m_edgeId(std::move(edgeId)) {
    setObjectName(QStringLiteral("selectedSectionEdge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(view.viewport()->rect());
    view.viewport()->installEventFilter(this);
    raise();
    show();
}

bool SelectedSectionEdge::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is just observed; the viewport still gets it.
    return false;
}

void SelectedSectionEdge::paintEvent(QPaintEvent *) {
    if (!m_view)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSelectedSectionEdge(*m_view, painter, m_sectionId, m_edgeId);
}

SelectedSectionEdgeHold::SelectedSectionEdgeHold(folivane::FolivaneView *view, const QString &sectionId, const QString &edgeId)
    : m_mark(view ? new SelectedSectionEdge(*view, sectionId, edgeId) : nullptr) {}

// The viewport owns the mark too and may have deleted it already; the pointer is then null and the
// delete does nothing.
SelectedSectionEdgeHold::~SelectedSectionEdgeHold() { delete m_mark.data(); }

} // namespace zd
