/*
 * Turns left-button drags into a stream of horizontal steps and one closing call, and fades a
 * hairline in while the pointer is over the handle. Hovering and dragging are tracked separately:
 * hovering drives the animation whose value `paintEvent` uses, while dragging only feeds the
 * callbacks.
 */
#include "ui/common/sidebar_resize_handle.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zd {

SidebarResizeHandle::SidebarResizeHandle(std::function<void(double)> onDragDelta, std::function<void()> onDragEnd, QWidget *parent)
    : QWidget(parent), m_onDragDelta(std::move(onDragDelta)), m_onDragEnd(std::move(onDragEnd)), m_fade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("sidebarResizeHandle"));
    setCursor(Qt::SplitHCursor);
    setFixedWidth(kWidth);
    m_fade->setDuration(140);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_strength = v.toDouble();
        update();
    });
}

void SidebarResizeHandle::setHovering(bool hovering) {
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_fade->stop();
    // Starting from the current strength avoids a jump when the pointer leaves mid-fade: at 0.4
    // the line fades from 0.4 to 0.
    m_fade->setStartValue(m_strength);
    m_fade->setEndValue(hovering ? 1.0 : 0.0);
    m_fade->start();
}

void SidebarResizeHandle::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void SidebarResizeHandle::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void SidebarResizeHandle::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Global coordinates, because the handle itself may move as the sidebar is resized, which
    // would distort local ones.
    m_lastX = event->globalPosition().x();
    m_dragging = true;
    event->accept();
}

void SidebarResizeHandle::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging)
        return;
    const double x = event->globalPosition().x();
    const double dx = x - m_lastX;
    // Each step is measured from the previous event: 100, 104, 103 reports 4 and then -1.
    m_lastX = x;
    if (dx != 0 && m_onDragDelta)
        m_onDragDelta(dx);
}

void SidebarResizeHandle::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    if (m_onDragEnd)
        m_onDragEnd();
}

void SidebarResizeHandle::paintEvent(QPaintEvent *) {
    if (m_strength <= 0)
        return;
    QColor line = palette().color(QPalette::Mid);
    if (!line.isValid())
        line = palette().color(QPalette::WindowText);
    // At full strength an opaque colour is drawn at alpha 0.5, at strength 0.5 at 0.25.
    line.setAlphaF(float(line.alphaF() * 0.5 * m_strength));
    QPainter p(this);
    p.fillRect(QRectF((width() - 1) / 2.0, 0, 1, height()), line);
}

} // namespace zd
