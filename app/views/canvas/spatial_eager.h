#pragma once
// Areas that win the pointer at once: a press on them is taken there and never reaches the
// views around them, so an enclosing scroll or drag cannot claim it. The note editor wraps
// section header bars, section grips and free-layout cards in them.
#include <QPointF>
#include <QWidget>

#include <functional>

namespace zd {

// Reports a tap: a press and release with the pointer moved at most the slop between them.
class SpatialEagerTap : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSlop = 18;

    SpatialEagerTap(QWidget *child, std::function<void(QPointF)> onTap, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child;
    std::function<void(QPointF)> m_onTap;
    bool m_tracking = false;
    QPointF m_down;
};

// Reports a drag: down at the press, start at the first movement, each update with its step,
// end at the release; cancel when the press is taken away (the area hidden, the grab lost).
class SpatialEagerPan : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(QPointF position)> onDown;
        std::function<void(QPointF position)> onStart;
        std::function<void(QPointF delta, QPointF position)> onUpdate;
        std::function<void()> onEnd;
        std::function<void()> onCancel;
    };

    SpatialEagerPan(QWidget *child, Callbacks callbacks, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void cancel();

    QWidget *m_child;
    Callbacks m_callbacks;
    bool m_pressed = false;
    bool m_started = false;
    QPointF m_last;
};

} // namespace zd
