#pragma once
// The stroke collector over an ink surface: a widget that holds the drawing surface and
// takes every mouse, touch and tablet event in its area (the surface under it sees
// none), feeding them to an `InkStrokeCollectorState`, which hands the owner the stroke
// snapshots.
#include "core/ink/ink_stroke_collector_state.h"

#include <QWidget>
#include <functional>
#include <memory>

class QTabletEvent;
class QTouchEvent;

namespace zd {

class InkStrokeCollector : public QWidget {
public:
    InkStrokeCollector(InkStrokeCollectorConfig config, InkStrokeCollectorController *controller, QWidget *child,
                       QWidget *parent = nullptr);
    ~InkStrokeCollector() override;

    // The owner rebuilds the configuration when one of its values changes.
    void reconfigure(InkStrokeCollectorConfig config, InkStrokeCollectorController *controller);
    InkStrokeCollectorState &state() { return *m_state; }
    // Maps event positions before they become samples (a surface under a view transform
    // hands its canvas coordinates); none: local coordinates as they are.
    void setPositionMap(std::function<QPointF(QPointF)> map) { m_positionMap = std::move(map); }
    // Told of every touch event after the collector took it (the owner's gesture detector
    // sees a second finger only once the first one's stroke has begun).
    void setAfterTouch(std::function<void(QTouchEvent *)> hook) { m_afterTouch = std::move(hook); }
    QWidget *child() const { return m_child; }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    void touch(QTouchEvent *event);

    InkPointerSample mapped(InkPointerSample sample) const;

    QWidget *m_child;
    std::function<QPointF(QPointF)> m_positionMap;
    std::function<void(QTouchEvent *)> m_afterTouch;
    std::unique_ptr<InkStrokeCollectorState> m_state;
};

} // namespace zd
