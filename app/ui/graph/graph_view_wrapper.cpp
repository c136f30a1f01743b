/*
 * Hosts one graph view as a child that fills the wrapper, and draws a small map of it in a
 * separate widget. The wrapper passes each call on through a guarded pointer, so queries answer
 * null or false once the view is gone. The map keeps no state of its own: it reads graph, zoom,
 * pan and viewport size from the view at each paint or press, and repaints when the view's
 * revision changes.
 */
#include "ui/graph/graph_view_wrapper.h"

#include "ui/graph/graph_minimap.h"
#include "ui/graph/graph_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace zd {

GraphViewWrapper::GraphViewWrapper(QWidget *parent) : QWidget(parent), m_view(new GraphView(this)) {
    m_view->setObjectName(QStringLiteral("graphView"));
}

void GraphViewWrapper::setParameters(GraphViewParams params) {
    if (m_view)
        m_view->setParameters(std::move(params));
}

void GraphViewWrapper::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout manages the view, so its geometry has to follow each resize here.
    if (m_view)
        m_view->setGeometry(rect());
}

std::shared_ptr<GraphData> GraphViewWrapper::graphData() const { return m_view ? m_view->graphData : nullptr; }

bool GraphViewWrapper::hasPinnedNodes() const { return m_view && m_view->hasPinnedNodes(); }

void GraphViewWrapper::centerOnNode(const QString &id) {
    if (m_view)
        m_view->centerOnNode(id);
}

void GraphViewWrapper::resetPins() {
    if (m_view)
        m_view->resetPins();
}

void GraphViewWrapper::centerOnCurrentNote() {
    if (m_view)
        m_view->centerOnCurrentNote();
}

void GraphViewWrapper::resetView() {
    if (m_view)
        m_view->resetView();
}

GraphMinimapWidget::GraphMinimapWidget(GraphViewWrapper *wrapper, QWidget *parent) : QWidget(parent), m_wrapper(wrapper) {
    setObjectName(QStringLiteral("graph_minimap"));
    setFixedSize(160, 110);
    setCursor(Qt::PointingHandCursor);
    if (wrapper && wrapper->graphViewState())
        connect(wrapper->graphViewState(), &GraphView::viewRevisionChanged, this, [this] { update(); });
}

void GraphMinimapWidget::paintEvent(QPaintEvent *) {
    GraphView *view = m_wrapper ? m_wrapper->graphViewState() : nullptr;
    if (!view)
        return;
    QPainter p(this);
    // A window colour with lightness below 128, on a scale of 0 to 255, counts as dark.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    graph::MinimapPainter painter(view->graphData, view->zoom, view->pan, view->viewportSize, dark,
                                  view->colorScheme.outline.isValid() ? view->colorScheme.outline : QColor(0x79, 0x74, 0x7E));
    painter.paint(p, QSizeF(size()));
}

void GraphMinimapWidget::mousePressEvent(QMouseEvent *event) {
    GraphView *view = m_wrapper ? m_wrapper->graphViewState() : nullptr;
    if (!view || event->button() != Qt::LeftButton)
        return;
    // Nothing is drawn here; the painter only supplies the mapping, so the colours don't matter.
    // Graph, zoom, pan and sizes must match those in paintEvent, or a press would land elsewhere
    // than the map shows.
    graph::MinimapPainter painter(view->graphData, view->zoom, view->pan, view->viewportSize, false, QColor());
    if (const auto mapping = painter.mapping(QSizeF(size())))
        view->flyToPoint(mapping->toGraph(event->position()));
    event->accept();
}

} // namespace zd
