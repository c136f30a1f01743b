#pragma once
// The styling of a canvas's edges: the stroke, dash, arrows, line style and colour of one
// edge and its direction, and the canvas's default line style with its reset of every edge
// to it. Every change is reported once through the canvas state.
#include <QCoro/QCoroTask>
#include <QPoint>
#include <QString>

namespace zd {

struct CanvasEdge;
class InfiniteCanvasWidgetState;

class CanvasEdgeStyling {
public:
    explicit CanvasEdgeStyling(InfiniteCanvasWidgetState &state) : m_state(state) {}

    void setStrokeWidth(CanvasEdge *edge, double width);
    void toggleDashed(CanvasEdge *edge);
    void setArrowMode(CanvasEdge *edge, const QString &mode);
    void setStyle(CanvasEdge *edge, const QString &style);
    QCoro::Task<void> showColorPicker(QPoint globalPoint, QString edgeId);
    // Applies a key the colour picker closed with ("__clear__" for none).
    void applyColor(const QString &edgeId, const QString &key);
    void reverseDirection(const QString &edgeId);
    QString defaultStyle() const;
    void setDefaultStyle(const QString &style);
    int customStyleCount() const;
    void applyDefaultStyleToAll();
    QCoro::Task<void> confirmApplyDefaultToAll();
    // The edge the property panel shows: exactly one edge and no node selected on an
    // editable canvas outside an export; null otherwise.
    CanvasEdge *panelEdge();

private:
    InfiniteCanvasWidgetState &m_state;
};

} // namespace zd
