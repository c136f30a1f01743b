/*
 * Holds a scroll offset and moves it by jumps, animations, corrections and wheel steps, which all
 * go through setPixels. That method changes the offset and notifies listeners or, when an outer
 * scroll bar is bound, sets the bar and lets its signal bring the value back. Moves are also
 * announced to notification listeners, a jump as start, update and end within one call. The
 * controller relays offset changes of its attached positions and forgets a position that is
 * destroyed.
 */
#include "folivane/view/scroll_position.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace folivane {

bool ScrollPhysics::shouldAcceptUserOffset(const ScrollPosition &) const { return true; }

// The result is signed: with extents 0 to 100, a value of 120 gives 20, -5 gives -5 and 60 gives
// 0, so subtracting it from the value lands on the nearest end.
double ScrollPhysics::applyBoundaryConditions(const ScrollPosition &position, double value) const {
    if (value < position.minScrollExtent()) return value - position.minScrollExtent();
    if (value > position.maxScrollExtent()) return value - position.maxScrollExtent();
    return 0;
}

ScrollPosition::ScrollPosition(std::shared_ptr<ScrollPhysics> physics) : m_physics(std::move(physics)) {}

void ScrollPosition::applyDimensions(double viewportDimension, double maxScrollExtent) {
    if (m_bar) return; // the outer scroll view owns the extents
    const bool changed = viewportDimension != m_viewport || std::max(0.0, maxScrollExtent) != m_max;
    m_viewport = viewportDimension;
    m_max = std::max(0.0, maxScrollExtent);
    // A running animation is left alone here; its stateChanged handler brings the offset back
    // inside the extents when it stops.
    if (m_pixels > m_max && !isAnimating()) setPixels(m_max);
    if (changed) sendNotification(ScrollNotificationKind::metrics);
}

void ScrollPosition::setPixels(double v) {
    if (m_bar) {
        m_bar->setValue(qRound(v)); // the bar's change comes back through valueChanged
        return;
    }
    if (v == m_pixels) return;
    m_pixels = v;
    notify();
}

void ScrollPosition::bindToScrollBar(QAbstractSlider *bar) {
    if (bar == m_bar) return;
    if (m_barConnection) disconnect(m_barConnection);
    m_bar = bar;
    if (!m_bar) return;
    auto sync = [this] {
        // The extents are copied before the offset, so listeners called by notify already read
        // values that match it.
        m_viewport = m_bar->pageStep();
        m_max = m_bar->maximum();
        m_min = m_bar->minimum();
        if (m_pixels != m_bar->value()) {
            m_pixels = m_bar->value();
            notify();
        }
    };
    sync();
    m_barConnection = connect(m_bar, &QAbstractSlider::valueChanged, this, sync);
}

void ScrollPosition::jumpTo(double value) {
    m_movingTarget = nullptr;
    // Stopping runs the animation's stateChanged handler, which may still clamp the offset, so the
    // comparison with the new value comes after it.
    if (m_animation) m_animation->stop();
    if (value == m_pixels) return;
    sendNotification(ScrollNotificationKind::start);
    setPixels(value);
    sendNotification(ScrollNotificationKind::update);
    sendNotification(ScrollNotificationKind::end);
}

void ScrollPosition::correctBy(double delta) {
    if (delta == 0) return;
    if (isAnimating()) {
        // Both ends move by the same delta, so the distance to cover stays the same: 0 to 100 with
        // a delta of 30 becomes 30 to 130.
        m_animation->setStartValue(m_animation->startValue().toDouble() + delta);
        m_animation->setEndValue(m_animation->endValue().toDouble() + delta);
    }
    setPixels(m_pixels + delta);
    sendNotification(ScrollNotificationKind::update);
}

void ScrollPosition::animateTo(double value, int durationMs, QEasingCurve curve) {
    m_movingTarget = nullptr;
    if (m_animation) m_animation->stop();
    if (value == m_pixels) return;
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(m_pixels);
    anim->setEndValue(value);
    anim->setDuration(durationMs);
    anim->setEasingCurve(curve);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim](const QVariant &v) {
        setPixels(v.toDouble());
        sendNotification(ScrollNotificationKind::update);
        // The target may have moved under the step just taken: the rest of the way leads to
        // where it lies now.
        // A copy is asked: asking may lay out and so end this scroll, which drops the target.
        if (m_movingTarget && m_animation == anim && anim->state() == QAbstractAnimation::Running) {
            const std::function<double()> target = m_movingTarget;
            const double end = target();
            if (m_movingTarget && m_animation == anim && anim->state() == QAbstractAnimation::Running) anim->setEndValue(end);
        }
    });
    connect(anim, &QVariantAnimation::finished, this, [this] {
        // Settling comes first, so its updates are heard before the end notification.
        if (m_movingTarget) settleOnMovingTarget();
        sendNotification(ScrollNotificationKind::end);
    });
    // The extents may have shrunk under the scroll (blocks that took their real heights on the
    // way): however it stops, it ends inside them, not past the end of the content.
    connect(anim, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State now) {
        if (now != QAbstractAnimation::Stopped || m_bar || (m_pixels <= m_max && m_pixels >= m_min)) return;
        setPixels(std::clamp(m_pixels, m_min, std::max(m_min, m_max)));
        sendNotification(ScrollNotificationKind::update);
    });
    m_animation = anim;
    sendNotification(ScrollNotificationKind::start);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// The target is stored only after the other overload has started the animation, because that
// overload clears it. If the offset is already at the value, nothing runs and the target is
// dropped.
void ScrollPosition::animateTo(std::function<double()> target, int durationMs, QEasingCurve curve) {
    const double value = target();
    animateTo(value, durationMs, curve);
    if (isAnimating()) m_movingTarget = std::move(target);
}

void ScrollPosition::settleOnMovingTarget() {
    // The member is emptied at once and the local copy keeps the callable alive, even if asking it
    // starts another scroll.
    const std::function<double()> target = std::exchange(m_movingTarget, nullptr);
    // Settling lays out the content around the new place, which may move the target again.
    constexpr int kSettleRounds = 4;
    // For example, from 195 a target of 200 that then moves to 230 takes two moves, and the third
    // round finds it within half a pixel and returns.
    for (int round = 0; round < kSettleRounds; ++round) {
        const double value = target();
        if (std::abs(value - m_pixels) <= 0.5) return;
        setPixels(value);
        sendNotification(ScrollNotificationKind::update);
    }
}

// At an end of the extents the clamped target equals the offset and nothing is sent. From 90 of
// 100, a delta of 50 jumps to 100.
void ScrollPosition::pointerScroll(double delta) {
    if (delta == 0) return;
    const double target = std::clamp(m_pixels + delta, m_min, m_max);
    if (target != m_pixels) jumpTo(target);
}

int ScrollPosition::addNotificationListener(NotificationListener l) {
    const int id = m_nextNotificationId++;
    m_notificationListeners.emplace(id, std::move(l));
    return id;
}

void ScrollPosition::removeNotificationListener(int id) { m_notificationListeners.erase(id); }

void ScrollPosition::sendNotification(ScrollNotificationKind kind) {
    // Listeners may add or remove others while being called. The loop runs over a copy, skips
    // those removed meanwhile, and leaves new ones for the next notification.
    const auto snapshot = m_notificationListeners;
    for (const auto &[id, l] : snapshot)
        if (m_notificationListeners.count(id)) l(kind, *this);
}

ScrollController::~ScrollController() {
    for (const auto &[position, link] : m_links) {
        position->removeListener(link.listenerId);
        QObject::disconnect(link.destroyed);
    }
}

// A second attach of the same position is ignored, so listeners are not told twice of one change.
void ScrollController::attach(ScrollPosition *position) {
    if (std::find(m_positions.begin(), m_positions.end(), position) != m_positions.end())
        return;
    m_positions.push_back(position);
    Link link;
    link.listenerId = position->addListener([this] { notify(); });
    // By the time destroyed is emitted, the notifier part of the position is already gone, so this
    // handler only forgets the pointer and must not call removeListener on it.
    link.destroyed = QObject::connect(position, &QObject::destroyed, [this, position] {
        m_positions.erase(std::remove(m_positions.begin(), m_positions.end(), position), m_positions.end());
        m_links.erase(position);
    });
    m_links[position] = std::move(link);
}

void ScrollController::detach(ScrollPosition *position) {
    m_positions.erase(std::remove(m_positions.begin(), m_positions.end(), position), m_positions.end());
    if (const auto it = m_links.find(position); it != m_links.end()) {
        position->removeListener(it->second.listenerId);
        QObject::disconnect(it->second.destroyed);
        m_links.erase(it);
    }
}

} // namespace folivane
