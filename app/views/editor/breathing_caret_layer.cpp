/*
 * Draws the text caret as a layer whose opacity swells and fades. A looping animation drives a
 * linear value; opacity() eases it and paint() multiplies the result into the colour asked for at
 * that moment. The selection decides both halves: its extent gives the box at layout, and a change
 * of it restarts the breath at full. The last announced box is remembered, so a caret that moves
 * has its old place repainted too.
 */
#include "views/editor/breathing_caret_layer.h"

#include "folivane/editor/composer.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace zd {

BreathingCaretLayer::BreathingCaretLayer(folivane::MutableDocumentComposer &composer, std::function<QColor()> color,
                                         std::function<void(const QRectF &)> repaint)
    : m_composer(composer), m_color(std::move(color)), m_repaint(std::move(repaint)),
      m_animation(std::make_unique<QVariantAnimation>()) {
    // One breath is the value going 1 -> 0 -> 1, 900 ms each way; the curve eases both ends.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(2 * kBreathMs);
    m_animation->setLoopCount(-1);
    QObject::connect(m_animation.get(), &QVariantAnimation::valueChanged, m_animation.get(), [this](const QVariant &v) {
        const double t = v.toDouble();
        // Folds the loop into a there-and-back line: t 0.25 gives 0.5, t 0.5 gives 0, t 0.75 gives
        // 0.5. Both ends give 1, so the loop restarts without a jump.
        m_value = t < 0.5 ? 1 - 2 * t : 2 * t - 1;
        requestRepaint();
    });
    // A composer outlives the views it is shown in only sometimes: the listener stays and
    // checks that this layer still lives.
    std::weak_ptr<int> alive = m_alive;
    composer.selectionNotifier().addListener([this, alive] {
        if (!alive.expired())
            onSelectionChange();
    });
    startOrStopBreathing();
}

BreathingCaretLayer::~BreathingCaretLayer() {
    // Expires the listener's weak pointer, so a later selection change no longer reaches this
    // object through the captured pointer.
    m_alive.reset();
    m_animation->stop();
}

double BreathingCaretLayer::breathValue() const { return m_value; }

bool BreathingCaretLayer::breathing() const { return m_animation->state() == QAbstractAnimation::Running; }

double BreathingCaretLayer::opacity() const {
    if (m_reduceMotion)
        return m_composer.selection() ? 1.0 : 0.0;
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    return std::clamp(curve.valueForProgress(std::clamp(m_value, 0.0, 1.0)), 0.0, 1.0);
}

void BreathingCaretLayer::setReduceMotion(bool reduce) {
    m_reduceMotion = reduce;
    if (reduce)
        m_animation->stop();
    else
        startOrStopBreathing();
    requestRepaint();
}

void BreathingCaretLayer::onSelectionChange() {
    // Fully visible at once; the breath starts again from there.
    m_animation->stop();
    m_value = 1;
    startOrStopBreathing();
    requestRepaint();
}

void BreathingCaretLayer::startOrStopBreathing() {
    if (!m_composer.selection()) {
        m_animation->stop();
        m_value = 0;
        return;
    }
    // A running breath keeps its phase. A caller that wants it to begin again must stop the
    // animation first, as onSelectionChange() does.
    if (m_reduceMotion || m_animation->state() == QAbstractAnimation::Running)
        return;
    m_value = 1;
    m_animation->setCurrentTime(0);
    m_animation->start();
}

std::optional<QRectF> BreathingCaretLayer::computeLayoutDataWithDocumentLayout(folivane::VisualDocumentLayout &layout) {
    const auto selection = m_composer.selection();
    if (!selection || (showsCaretIn && !showsCaretIn(selection->extent().nodeId())))
        return std::nullopt;
    auto edge = layout.getEdgeForPosition(selection->extent());
    if (!edge)
        return std::nullopt;
    // The 2-px caret is centred on the edge; at the right end of a full line it stays inside.
    QRectF r(edge->left() - 1, edge->top(), kCaretWidth, edge->height());
    // With a layer 600 wide and an edge at 600, the box would span 599 to 601; it is moved to 598
    // to 600.
    if (m_size.width() > 0 && r.left() + kCaretWidth >= m_size.width())
        r.moveLeft(m_size.width() - kCaretWidth);
    return r;
}

void BreathingCaretLayer::paint(QPainter &painter) const {
    const auto &rect = layoutData();
    if (!rect || rect->height() <= 0)
        return;
    QColor color = m_color ? m_color() : QColor(Qt::black);
    const double alpha = color.alphaF() * opacity();
    if (alpha <= 0)
        return;
    color.setAlphaF(float(alpha));
    painter.fillRect(*rect, color);
}

void BreathingCaretLayer::onLayoutData() {
    // The old box must be announced first, because requestRepaint() overwrites m_drawnAt with the
    // new one.
    if (m_drawnAt && m_repaint && m_drawnAt != layoutData())
        m_repaint(m_drawnAt->adjusted(-1, -1, 1, 1));
    requestRepaint();
}

void BreathingCaretLayer::requestRepaint() {
    m_drawnAt = layoutData();
    if (m_repaint && m_drawnAt)
        m_repaint(m_drawnAt->adjusted(-1, -1, 1, 1));
}

} // namespace zd
