/*
 * Draws a three-quarter arc whose start angle a timer advances. The timer runs only between the
 * show and hide events, so a hidden ring causes no repaints.
 */
#include "views/ai/chat/chat_progress_ring.h"

#include <QPainter>
#include <QTimer>

namespace zd {

ChatProgressRing::ChatProgressRing(int size, double stroke, QColor colour, QWidget *parent)
    : QWidget(parent), m_stroke(stroke), m_colour(colour), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(size, size);
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms makes a full turn in 30 steps, about 1.2 seconds.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void ChatProgressRing::showEvent(QShowEvent *) { m_timer->start(); }
void ChatProgressRing::hideEvent(QHideEvent *) { m_timer->stop(); }

void ChatProgressRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_colour, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The pen is centred on the arc, so half the stroke would otherwise fall outside the widget.
    const double inset = m_stroke / 2 + 0.5;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // drawArc counts in sixteenths of a degree, counterclockwise; negating the start makes the
    // ring turn clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

} // namespace zd
