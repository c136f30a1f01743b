#include "ui/common/busy_spinner.h"

#include <QPainter>
#include <QTimerEvent>

namespace zd {

BusySpinner::BusySpinner(int size, QColor color, QWidget *parent) : QWidget(parent), m_size(size), m_color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize BusySpinner::sizeHint() const {
    return {m_size, m_size};
}

void BusySpinner::setColor(const QColor &color) {
    m_color = color;
    update();
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Drawn a few rows at a time, each pixel once and as it would be whole: an antialiased
    // ring drawn whole gives the raster engine enough runs of pixels to hand them to worker
    // threads, and waiting for those threads (on the first frame, for them to start) costs
    // far more than filling a ring this small.
    constexpr int kBandRows = 6;
    const QRectF ring(2, 2, m_size - 4, m_size - 4);
    for (int top = 0; top < height(); top += kBandRows) {
        p.setClipRect(QRect(0, top, width(), kBandRows));
        p.drawArc(ring, -m_angle * 16, 270 * 16);
    }
}

void BusySpinner::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    m_angle = (m_angle + 12) % 360;
    update();
}

void BusySpinner::showEvent(QShowEvent *) {
    if (!m_timer)
        m_timer = startTimer(33);
}

void BusySpinner::hideEvent(QHideEvent *) {
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

} // namespace zd
