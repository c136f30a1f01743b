#pragma once
// The thin vertical handle between a sidebar and the view beside it: horizontal drags report
// their movement, the drag's end is reported once; under the pointer a hairline fades in.
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace zd {

class SidebarResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 6;

    SidebarResizeHandle(std::function<void(double)> onDragDelta, std::function<void()> onDragEnd, QWidget *parent = nullptr);

    bool hovering() const { return m_hovering; }
    // 0 (no line) to 1 (the line at half the outline colour's strength).
    double lineStrength() const { return m_strength; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovering(bool hovering);

    std::function<void(double)> m_onDragDelta;
    std::function<void()> m_onDragEnd;
    bool m_hovering = false;
    bool m_dragging = false;
    double m_lastX = 0;
    double m_strength = 0;
    QVariantAnimation *m_fade;
};

} // namespace zd
