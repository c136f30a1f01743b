#pragma once
// The painted pieces of the editor's context menu: a layer over the whole overlay (with or
// without the barrier that takes every press) and a tappable painted cell (rows, swatches,
// size cells).
#include <QWidget>

#include <functional>

namespace zd {

class ContextMenuLayer : public QWidget {
    Q_OBJECT
public:
    // With a barrier the layer paints black at alpha 1 over the whole overlay and every press
    // on it runs `onBarrierPress`; without one it lets presses through to what lies under.
    ContextMenuLayer(QWidget *overlay, bool barrier, std::function<void()> onBarrierPress);
    bool hasBarrier() const { return m_barrier; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_barrier;
    std::function<void()> m_onBarrierPress;
};

class ContextMenuCell : public QWidget {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter &, const QRectF &box, bool hovered)>;
    ContextMenuCell(QWidget *parent, Paint paint, std::function<void()> onTap, bool enabled = true);
    bool tappable() const { return m_enabled && m_onTap != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Paint m_paint;
    std::function<void()> m_onTap;
    bool m_enabled;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace zd
