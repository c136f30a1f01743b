/*
 * Paints a rounded block whose alpha follows an endlessly looping animation: each value change
 * requests a repaint, and paintEvent reads the current value back through opacity.
 */
#include "views/ai/chat/streaming_caret.h"

#include <QPainter>

namespace zd {

StreamingCaret::StreamingCaret(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) {
    setFixedSize(sizeHint());
    // 0 → 1 → 0 in two stretches of 900 ms, repeated.
    m_animation.setDuration(2 * kHalfPeriodMs);
    m_animation.setStartValue(0.0);
    m_animation.setKeyValueAt(0.5, 1.0);
    // Ending on the start value lets the loop restart without a jump.
    m_animation.setEndValue(0.0);
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_animation.start();
}

double StreamingCaret::opacity() const {
    const double v = m_animation.currentValue().toDouble();
    // Maps 0 to 0.85, 0.5 to 0.55 and 1 to 0.25.
    return 0.85 + (0.25 - 0.85) * v;
}

void StreamingCaret::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = m_color;
    // Scales the colour's own alpha, so a translucent colour stays translucent at the peak.
    c.setAlphaF(float(c.alphaF() * opacity()));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 2, 2);
}

} // namespace zd
