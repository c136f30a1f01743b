#pragma once
// The stroke collector over an ink surface: a widget that holds the drawing surface and
// takes every mouse, touch and tablet event in its area (the surface under it sees
// none), feeding them to an `InkStrokeCollectorState`, which hands the owner the stroke
// snapshots.
#include "core/ink/ink_stroke_collector_state.h"

#include <QWidget>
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
    QWidget *child() const { return m_child; }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    void touch(QTouchEvent *event);

    QWidget *m_child;
    std::unique_ptr<InkStrokeCollectorState> m_state;
};

} // namespace zd
