#pragma once
// The thin host of the graph view in the graph page: hands the page's parameters on
// unchanged and lets the page command the view (centre, locate, reset view and pins). Every
// command does nothing while there is no view. Also the minimap widget, which draws the
// overview of the view's graph and flies the view to a tapped point.
#include "ui/graph/graph_view_params.h"

#include <QPointer>
#include <QWidget>

namespace zd {

class GraphView;

class GraphViewWrapper : public QWidget {
    Q_OBJECT
public:
    explicit GraphViewWrapper(QWidget *parent = nullptr);

    void setParameters(GraphViewParams params);
    GraphView *graphViewState() const { return m_view; }
    std::shared_ptr<GraphData> graphData() const;
    bool hasPinnedNodes() const;
    void centerOnNode(const QString &id);
    void resetPins();
    void centerOnCurrentNote();
    void resetView();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<GraphView> m_view;
};

class GraphMinimapWidget : public QWidget {
    Q_OBJECT
public:
    GraphMinimapWidget(GraphViewWrapper *wrapper, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<GraphViewWrapper> m_wrapper;
};

} // namespace zd
