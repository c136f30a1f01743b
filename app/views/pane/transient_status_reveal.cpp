/*
 * Fades a child widget and the pill painted behind it in and out. A change in a watched notifier
 * reaches poke(), which restarts the hold timer and, when the overlay is faded out, starts the
 * fade in through setRevealed(); the timer's end starts the fade out. The animation's values pass
 * through applyOpacity(), which gives the child's effect and the pill the same opacity. Only the
 * opacity changes: the QWidget itself is not hidden when revealed() turns false.
 */
#include "views/pane/transient_status_reveal.h"

#include "folivane/layout/notifiers.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace zd {

// The clock is kept by reference, so one passed in has to outlive the overlay: the destructor may
// still cancel a timer on it.
TransientStatusReveal::TransientStatusReveal(QWidget *child, QColor background, int holdDurationMs, Clock *clock,
                                             QWidget *parent)
    : QWidget(parent), m_child(child), m_background(std::move(background)), m_holdMs(holdDurationMs),
      m_clock(clock ? *clock : Clock::system()) {
    setObjectName(QStringLiteral("transientStatusReveal"));
    if (m_child) {
        m_child->setParent(this);
        m_effect = new QGraphicsOpacityEffect(m_child);
        m_child->setGraphicsEffect(m_effect);
        m_child->show();
    }
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applyOpacity(v.toDouble()); });
    // Hidden until the first change.
    applyOpacity(0);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

TransientStatusReveal::~TransientStatusReveal() {
    *m_alive = false;
    unsubscribe();
    if (m_hideTimer)
        m_clock.cancelTimer(*m_hideTimer);
}

void TransientStatusReveal::unsubscribe() {
    for (const auto &[source, id] : m_subscriptions)
        source->removeListener(id);
    m_subscriptions.clear();
}

void TransientStatusReveal::setListenables(std::vector<std::shared_ptr<folivane::ChangeNotifier>> listenables) {
    unsubscribe();
    for (auto &source : listenables) {
        if (!source)
            continue;
        // Each listener captures `this`; the shared pointer stored with its id keeps the source
        // alive until unsubscribe() has removed it.
        const int id = source->addListener([this] { poke(); });
        m_subscriptions.emplace_back(std::move(source), id);
    }
}

QWidget *TransientStatusReveal::takeChild() {
    QWidget *child = m_child;
    m_child = nullptr;
    m_effect = nullptr;
    if (child) {
        // This deletes the effect, which is why m_effect is cleared first.
        child->setGraphicsEffect(nullptr);
        child->setParent(nullptr);
    }
    return child;
}

void TransientStatusReveal::setBackground(const QColor &background) {
    if (background == m_background)
        return;
    m_background = background;
    update();
}

void TransientStatusReveal::poke() {
    if (!stillShown())
        return;
    if (m_hideTimer)
        m_clock.cancelTimer(*m_hideTimer);
    // An expired weak pointer tells a late callback that the overlay is gone before it touches a
    // member.
    m_hideTimer = m_clock.startTimer(m_holdMs, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock())
            return;
        m_hideTimer.reset();
        if (stillShown())
            setRevealed(false);
    });
    if (!m_visible)
        setRevealed(true);
}

void TransientStatusReveal::setRevealed(bool visible) {
    m_visible = visible;
    // Input switches at once, so clicks already pass through an overlay that is still fading out.
    setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    m_fade->stop();
    // Starting at the present opacity avoids a jump when the direction turns mid-fade, say from
    // 0.4 back to 1.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(visible ? 1.0 : 0.0);
    m_fade->start();
}

void TransientStatusReveal::applyOpacity(double opacity) {
    m_opacity = opacity;
    if (m_effect)
        m_effect->setOpacity(opacity);
    update();
}

void TransientStatusReveal::placeIn(const QRect &area) {
    const QSize size = m_child ? m_child->sizeHint() : QSize();
    const int width = std::min(size.width(), std::max(0, area.width() - kEndInset));
    const int height = std::min(size.height(), area.height());
    if (layoutDirection() == Qt::RightToLeft)
        setGeometry(area.left() + kEndInset, area.top() + (area.height() - height) / 2, width, height);
    else
        setGeometry(area.right() + 1 - kEndInset - width, area.top() + (area.height() - height) / 2, width, height);
    if (m_child)
        m_child->setGeometry(0, 0, width, height);
}

QRectF TransientStatusReveal::pillRect() const {
    const QRectF area = m_child ? QRectF(m_child->geometry()) : QRectF(rect());
    const double height = std::min<double>(area.height(), kPillMaxHeight);
    return {area.left(), area.center().y() - height / 2, area.width(), height};
}

void TransientStatusReveal::paintEvent(QPaintEvent *) {
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QColor pill = m_background;
    pill.setAlphaF(0.94f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pill);
    painter.drawRoundedRect(pillRect(), 8, 8);
}

} // namespace zd
