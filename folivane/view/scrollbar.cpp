/*
 * Draws an overlay scrollbar at its parent's right edge and turns mouse input on it into moves of
 * the controller's single scroll position. Notifications from that position fade the bar in and
 * start the timer that fades it out, while painting reads offset and extents afresh. A press on
 * the thumb leads, after an optional delay, to a drag measured from the press point; a press on
 * the track animates by a page. Two styles add their own colours, sizes and animations.
 * syncGeometry has to follow a resize of the parent or a change of position, as it places the bar
 * and renews the subscription.
 */
#include "folivane/view/scrollbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace folivane {

RawScrollbarWithCustomPhysics::RawScrollbarWithCustomPhysics(ScrollController *controller, Config config,
                                                             QWidget *parent)
    : QWidget(parent), m_controller(controller), m_config(std::move(config)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    m_thickness = m_config.thickness.value_or(6);
    m_radius = m_config.radius.value_or(0);
    m_fadeOutTimer.setSingleShot(true);
    connect(&m_fadeOutTimer, &QTimer::timeout, this, [this] { fadeOut(); });
    m_pressTimer.setSingleShot(true);
    // Runs when a press on the thumb has been held for the configured time. The stored point is
    // the place of the press, not where the pointer is now.
    connect(&m_pressTimer, &QTimer::timeout, this, [this] {
        if (m_pendingPress) handleThumbPressStart(*m_pendingPress);
    });
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setDuration(m_config.fadeDurationMs);
    m_fade.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        update();
    });
    attachToPosition();
}

// The listener captures this bar, so it has to be taken off a position that outlives the bar.
RawScrollbarWithCustomPhysics::~RawScrollbarWithCustomPhysics() {
    m_fadeOutTimer.stop();
    if (m_position) m_position->removeNotificationListener(m_notificationId);
}

// The controller gives a position only when exactly one is attached; with none or several the bar
// unsubscribes and has nothing to show. The stored id belongs to the old position, so it is used
// up before m_position changes.
void RawScrollbarWithCustomPhysics::attachToPosition() {
    ScrollPosition *pos = m_controller ? m_controller->position() : nullptr;
    if (pos == m_position) return;
    if (m_position) m_position->removeNotificationListener(m_notificationId);
    m_position = pos;
    if (m_position)
        m_notificationId = m_position->addNotificationListener(
            [this](ScrollNotificationKind k, const ScrollPosition &p) { onScrollNotification(k, p); });
}

void RawScrollbarWithCustomPhysics::syncGeometry() {
    attachToPosition();
    // Thickness and margins are settled before the width is computed from them: the Material
    // style's 8 pixels with margins of 2 make a widget 12 pixels wide.
    updateScrollbarPainter();
    if (auto *p = parentWidget()) {
        const int w = int(std::ceil(m_thickness + 2 * m_crossAxisMargin));
        setGeometry(p->width() - w, 0, w, p->height());
        raise();
    }
    // Repaints only when something drawn has changed, which keeps repeated calls cheap. Opacity is
    // not part of the comparison because the fade's own handler repaints.
    const Shown now{geometry(), thumbRect(), m_thickness, m_radius, m_thumbColor.rgba(), m_trackColor.rgba()};
    if (m_shown == now) return;
    m_shown = now;
    update();
}

void RawScrollbarWithCustomPhysics::updateScrollbarPainter() {}

std::optional<AxisDirection> RawScrollbarWithCustomPhysics::getScrollbarDirection() const {
    if (!m_controller || !m_controller->position()) return std::nullopt;
    return m_controller->position()->axisDirection();
}

QRectF RawScrollbarWithCustomPhysics::trackRect() const {
    return QRectF(m_crossAxisMargin, m_mainAxisMargin, m_thickness, std::max(0.0, height() - 2 * m_mainAxisMargin));
}

// The thumb takes the share of the track that the viewport has of the content. A track of 400, a
// viewport of 400 and an extent of 1200 give 400 * 400 / 1600 = 100. Long content is held at the
// minimum length, and a track shorter than that minimum limits the thumb to its own height. The
// result is empty without a position or content.
QRectF RawScrollbarWithCustomPhysics::thumbRect() const {
    const QRectF track = trackRect();
    ScrollPosition *pos = m_controller ? m_controller->position() : nullptr;
    if (!pos) return {};
    const double extent = pos->maxScrollExtent() - pos->minScrollExtent();
    const double content = pos->viewportDimension() + extent;
    if (content <= 0) return {};
    const double len = std::min(track.height(),
                                std::max(m_minThumbLength, track.height() * pos->viewportDimension() / content));
    return QRectF(track.left(), track.top() + thumbScrollOffset(), m_thickness, len);
}

// Distance of the thumb from the top of the track. With a track of 400, a thumb of 100 and an
// offset of 600 out of 1200, it is 300 * 0.5 = 150. The length is worked out again here because
// thumbRect calls this method, and calling it back would recurse without end.
double RawScrollbarWithCustomPhysics::thumbScrollOffset() const {
    ScrollPosition *pos = m_controller ? m_controller->position() : nullptr;
    if (!pos) return 0;
    const double extent = pos->maxScrollExtent() - pos->minScrollExtent();
    if (extent <= 0) return 0;
    const QRectF track = trackRect();
    const double content = pos->viewportDimension() + extent;
    const double len =
        std::min(track.height(), std::max(m_minThumbLength, track.height() * pos->viewportDimension() / content));
    const double fraction = std::clamp((pos->pixels() - pos->minScrollExtent()) / extent, 0.0, 1.0);
    return (track.height() - len) * fraction;
}

// Converts a distance along the track to a scroll distance, the reverse of thumbScrollOffset: with
// 300 pixels free and an extent of 1200, 30 pixels become 120. A thumb that fills the track leaves
// nothing to divide by and gives 0.
double RawScrollbarWithCustomPhysics::trackToScroll(double trackDistance) const {
    ScrollPosition *pos = m_controller ? m_controller->position() : nullptr;
    if (!pos) return 0;
    const double extent = pos->maxScrollExtent() - pos->minScrollExtent();
    const double free = trackRect().height() - thumbRect().height();
    if (free <= 0) return 0;
    return trackDistance * extent / free;
}

void RawScrollbarWithCustomPhysics::fadeIn() {
    // Scrolling calls this for every update; without the early return each call would restart a
    // fade that is already under way or complete.
    if (m_fadeForward && (m_fade.state() == QAbstractAnimation::Running || m_opacity >= 1.0)) return;
    m_fadeForward = true;
    m_fade.stop();
    m_fade.setDirection(QAbstractAnimation::Forward);
    m_fade.setCurrentTime(int(m_opacity * m_fade.duration()));
    m_fade.start();
}

void RawScrollbarWithCustomPhysics::fadeOut() {
    m_fadeForward = false;
    m_fade.stop();
    m_fade.setDirection(QAbstractAnimation::Backward);
    m_fade.setCurrentTime(int(m_opacity * m_fade.duration()));
    m_fade.start();
}

// Each call restarts the countdown from the full time. A thumb set to stay visible never gets one.
void RawScrollbarWithCustomPhysics::maybeStartFadeoutTimer() {
    if (resolvedThumbVisibility()) return;
    m_fadeOutTimer.stop();
    m_fadeOutTimer.start(m_config.timeToFadeMs);
}

void RawScrollbarWithCustomPhysics::onScrollNotification(ScrollNotificationKind kind, const ScrollPosition &p) {
    const bool allowUpdate = m_controller && m_controller->positions().size() <= 1;
    // With nothing to scroll, the bar fades out whatever the kind of notification, unless it is
    // already going.
    if (p.maxScrollExtent() <= p.minScrollExtent()) {
        if (m_fadeForward) fadeOut();
        if (allowUpdate) update();
        return;
    }
    switch (kind) {
    case ScrollNotificationKind::update:
    case ScrollNotificationKind::overscroll:
        fadeIn();
        m_fadeOutTimer.stop();
        if (allowUpdate) update();
        break;
    case ScrollNotificationKind::end:
        // Every drag step is a whole jump with its own end notification, so without this check the
        // countdown would start while the thumb is still held.
        if (!m_thumbDragging) maybeStartFadeoutTimer();
        break;
    case ScrollNotificationKind::metrics:
        // New extents may make the content scrollable for the first time, and this is where a
        // permanently visible thumb then appears.
        if (resolvedThumbVisibility()) fadeIn();
        if (allowUpdate) update();
        break;
    case ScrollNotificationKind::start:
        break;
    }
}

void RawScrollbarWithCustomPhysics::handleThumbPress() {
    // Keeps the bar from fading out during the delay between the press and the start of the drag.
    if (getScrollbarDirection()) m_fadeOutTimer.stop();
}

// Records the three anchors of a drag: the press point, the last handled point and the thumb's
// offset at the start. updateScrollPosition dereferences all of them, so it may run only after
// this.
void RawScrollbarWithCustomPhysics::handleThumbPressStart(QPointF local) {
    m_pendingPress.reset();
    if (!getScrollbarDirection()) return;
    m_fadeOutTimer.stop();
    fadeIn();
    m_dragStart = local;
    m_lastDragUpdate = local;
    m_thumbOffsetAtDragStart = thumbScrollOffset();
    m_thumbDragging = true;
}

void RawScrollbarWithCustomPhysics::handleThumbPressUpdate(QPointF local) {
    if (!m_dragStart || local == m_lastDragUpdate) return;
    ScrollPosition *pos = m_controller ? m_controller->position() : nullptr;
    // The bar's configured physics decides here and must not be null; track presses and the wheel
    // ask the position's physics instead.
    if (!pos || !m_config.physics->shouldAcceptUserOffset(*pos)) return;
    if (!getScrollbarDirection()) return;
    updateScrollPosition(local);
    m_lastDragUpdate = local;
}

void RawScrollbarWithCustomPhysics::updateScrollPosition(QPointF p) {
    ScrollPosition *pos = m_controller->position();
    const double total = p.y() - m_dragStart->y();
    const double step = p.y() - m_lastDragUpdate->y();
    // The target comes from the whole drag, not from added steps, so rounding does not build up.
    // With an extent of 1200 and 300 pixels free, a thumb that started at 150 and was dragged down
    // 30 aims at 180 * 4 = 720.
    double target = trackToScroll(*m_thumbOffsetAtDragStart + total);
    // The offset may have shifted during the drag, so that the target lies against the direction
    // of the pointer. Then only the last step counts: if the offset is already 900 and the pointer
    // went down 5 more pixels, the target is 920, not 720.
    if ((total > 0 && target < pos->pixels()) || (total < 0 && target > pos->pixels()))
        target = pos->pixels() + trackToScroll(step);
    if (target == pos->pixels()) return;
    // Takes off what the physics refuses: with the default physics, 1300 out of 1200 loses 100.
    // The clamp below still holds when other physics allow more.
    target -= pos->physics().applyBoundaryConditions(*pos, target);
    // Desktop platforms never overscroll.
    target = std::clamp(target, pos->minScrollExtent(), pos->maxScrollExtent());
    pos->jumpTo(target);
}

void RawScrollbarWithCustomPhysics::handleThumbPressEnd(QPointF, double) {
    // Cleared before the early return, so pointer moves no longer drag even when the position has
    // gone away meanwhile.
    m_thumbDragging = false;
    if (!getScrollbarDirection()) return;
    maybeStartFadeoutTimer();
    m_dragStart.reset();
    m_lastDragUpdate.reset();
    m_thumbOffsetAtDragStart.reset();
}

void RawScrollbarWithCustomPhysics::handleTrackTapDown(QPointF local) {
    ScrollPosition *pos = m_controller ? m_controller->position() : nullptr;
    if (!pos || !pos->physics().shouldAcceptUserOffset(*pos)) return;
    // Presses on the thumb do not come here, so comparing with its top is enough to tell above
    // from below. A press in the margin beside the thumb counts as down. A viewport of 400 moves
    // by 320, cut at the extents.
    const bool down = local.y() > thumbRect().top();
    const double target = pos->pixels() + (down ? pos->pageIncrement() : -pos->pageIncrement());
    pos->animateTo(std::clamp(target, pos->minScrollExtent(), pos->maxScrollExtent()), 100, QEasingCurve::InOutCubic);
}

void RawScrollbarWithCustomPhysics::handleHover(QPointF local) {
    m_pointerOverThumb = thumbRect().contains(local);
    if (rect().contains(local.toPoint())) {
        m_hoverActive = true;
        fadeIn();
        // The bar stays visible for as long as the pointer rests on it; the countdown starts again
        // when the pointer leaves.
        m_fadeOutTimer.stop();
    } else if (m_hoverActive) {
        m_hoverActive = false;
        maybeStartFadeoutTimer();
    }
    setCursor(m_pointerOverThumb ? Qt::ArrowCursor : Qt::ArrowCursor);
    update();
}

void RawScrollbarWithCustomPhysics::handleHoverExit() {
    m_hoverActive = false;
    m_pointerOverThumb = false;
    maybeStartFadeoutTimer();
    update();
}

void RawScrollbarWithCustomPhysics::paintEvent(QPaintEvent *) {
    if (m_opacity <= 0) return;
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    p.setPen(Qt::NoPen);
    if (m_trackColor.alpha() > 0) p.fillRect(trackRect(), m_trackColor);
    p.setBrush(m_thumbColor);
    p.drawRoundedRect(thumb, m_radius, m_radius);
}

void RawScrollbarWithCustomPhysics::mousePressEvent(QMouseEvent *e) {
    // The base implementation ignores the event, so other buttons, and presses while gestures are
    // off, go on to the parent.
    if (!gesturesEnabled() || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPointF local = e->position();
    if (thumbRect().contains(local)) {
        handleThumbPress();
        if (m_config.pressDurationMs <= 0) {
            handleThumbPressStart(local);
        } else {
            // Moves made during the wait do not scroll, but since the drag starts from this point,
            // they count in full at the first move after it.
            m_pendingPress = local;
            m_pressTimer.start(m_config.pressDurationMs);
        }
    } else {
        handleTrackTapDown(local);
    }
    e->accept();
}

void RawScrollbarWithCustomPhysics::mouseMoveEvent(QMouseEvent *e) {
    if (m_thumbDragging) {
        handleThumbPressUpdate(e->position());
    } else if (gesturesEnabled() && e->buttons() == Qt::NoButton) {
        handleHover(e->position());
    }
    e->accept();
}

void RawScrollbarWithCustomPhysics::mouseReleaseEvent(QMouseEvent *e) {
    // Stopped before anything else, so a press released within the delay cannot turn into a drag
    // afterwards.
    m_pressTimer.stop();
    m_pendingPress.reset();
    if (m_thumbDragging) handleThumbPressEnd(e->position(), 0);
    e->accept();
}

void RawScrollbarWithCustomPhysics::leaveEvent(QEvent *) {
    if (gesturesEnabled()) handleHoverExit();
}

void RawScrollbarWithCustomPhysics::wheelEvent(QWheelEvent *e) {
    ScrollPosition *pos = m_controller ? m_controller->position() : nullptr;
    // During a drag the wheel is not handled here, as both would set the offset.
    if (!pos || m_thumbDragging || !rect().contains(e->position().toPoint())) return QWidget::wheelEvent(e);
    if (!pos->physics().shouldAcceptUserOffset(*pos)) return;
    // One wheel notch is 120 units and scrolls 50 pixels. The sign is turned because a positive
    // angle means scrolling up: -120 gives +50.
    const double delta = -e->angleDelta().y() / 120.0 * 50.0;
    const double target = std::clamp(pos->pixels() + delta, pos->minScrollExtent(), pos->maxScrollExtent());
    if (delta == 0 || target == pos->pixels()) return;
    pos->pointerScroll(delta);
    e->accept();
}

// --- Material ---

MaterialScrollbar::MaterialScrollbar(ScrollController *controller, std::shared_ptr<ScrollPhysics> physics,
                                     QWidget *parent, bool darkTheme)
    : RawScrollbarWithCustomPhysics(controller,
                                    Config{std::move(physics), std::nullopt, std::nullopt, std::nullopt, 300, 600, 0},
                                    parent),
      m_dark(darkTheme) {
    m_hoverAnimation.setStartValue(0.0);
    m_hoverAnimation.setEndValue(1.0);
    m_hoverAnimation.setDuration(200);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverValue = v.toDouble();
        updateScrollbarPainter();
        update();
    });
    // The base constructor sets only thickness and radius, so the colours, margins and minimum
    // length of this style are filled in here, before the first paint.
    updateScrollbarPainter();
}

// Derives the look from the current state. A drag has its own colour and overrides hovering;
// otherwise the colour is mixed from idle to hover by m_hoverValue, so in the light theme a value
// of 0.5 gives an opacity of 0.1 + 0.4 * 0.5 = 0.3.
void MaterialScrollbar::updateScrollbarPainter() {
    const QColor onSurface = m_dark ? QColor(Qt::white) : QColor(Qt::black);
    auto at = [&](double opacity) {
        QColor c = onSurface;
        c.setAlphaF(float(opacity));
        return c;
    };
    const QColor drag = at(m_dark ? 0.75 : 0.6);
    const QColor hover = at(m_dark ? 0.65 : 0.5);
    const QColor idle = at(m_dark ? 0.3 : 0.1);
    if (m_dragActive) {
        m_thumbColor = drag;
    } else {
        const double t = m_hoverValue;
        m_thumbColor = QColor::fromRgbF(float(idle.redF() + (hover.redF() - idle.redF()) * t),
                                        float(idle.greenF() + (hover.greenF() - idle.greenF()) * t),
                                        float(idle.blueF() + (hover.blueF() - idle.blueF()) * t),
                                        float(idle.alphaF() + (hover.alphaF() - idle.alphaF()) * t));
    }
    m_trackColor = Qt::transparent;
    m_thickness = m_config.thickness.value_or(8);
    m_radius = m_config.radius.value_or(8);
    m_crossAxisMargin = 2;
    m_mainAxisMargin = 0;
    m_minThumbLength = 48;
}

void MaterialScrollbar::handleHover(QPointF local) {
    RawScrollbarWithCustomPhysics::handleHover(local);
    if (rect().contains(local.toPoint())) {
        m_hoverActive = true;
        // Pointer moves arrive in quick succession, so a hover animation that is already running
        // forward or has reached its end is not started again.
        if (m_hoverAnimation.direction() != QAbstractAnimation::Forward ||
            m_hoverAnimation.state() != QAbstractAnimation::Running) {
            if (m_hoverValue < 1.0) {
                m_hoverAnimation.stop();
                m_hoverAnimation.setDirection(QAbstractAnimation::Forward);
                m_hoverAnimation.setCurrentTime(int(m_hoverValue * 200));
                m_hoverAnimation.start();
            }
        }
    } else if (m_hoverActive) {
        m_hoverActive = false;
        m_hoverAnimation.stop();
        m_hoverAnimation.setDirection(QAbstractAnimation::Backward);
        m_hoverAnimation.setCurrentTime(int(m_hoverValue * 200));
        m_hoverAnimation.start();
    }
}

void MaterialScrollbar::handleHoverExit() {
    RawScrollbarWithCustomPhysics::handleHoverExit();
    m_hoverActive = false;
    m_hoverAnimation.stop();
    m_hoverAnimation.setDirection(QAbstractAnimation::Backward);
    m_hoverAnimation.setCurrentTime(int(m_hoverValue * 200));
    m_hoverAnimation.start();
}

void MaterialScrollbar::handleThumbPressStart(QPointF local) {
    RawScrollbarWithCustomPhysics::handleThumbPressStart(local);
    m_dragActive = true;
    // The drag colour depends on m_dragActive, so it is recomputed now and does not wait for the
    // next syncGeometry.
    updateScrollbarPainter();
    update();
}

void MaterialScrollbar::handleThumbPressEnd(QPointF local, double velocity) {
    RawScrollbarWithCustomPhysics::handleThumbPressEnd(local, velocity);
    m_dragActive = false;
    updateScrollbarPainter();
    update();
}

// --- Cupertino ---

CupertinoScrollbarWithCustomPhysics::CupertinoScrollbarWithCustomPhysics(ScrollController *controller,
                                                                         std::shared_ptr<ScrollPhysics> physics,
                                                                         QWidget *parent, bool darkTheme)
    : RawScrollbarWithCustomPhysics(controller, Config{std::move(physics), false, 1.5, 3.0, 250, 1200, 100}, parent),
      m_dark(darkTheme) {
    m_thicknessAnimation.setStartValue(0.0);
    m_thicknessAnimation.setEndValue(1.0);
    m_thicknessAnimation.setDuration(100);
    connect(&m_thicknessAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_thicknessValue = v.toDouble();
        updateScrollbarPainter();
        // The widget's width follows the thickness, so a repaint would not do: with margins of 3
        // the widget grows from 9 pixels to 14 as the thumb goes from 3 to 8.
        syncGeometry();
    });
    updateScrollbarPainter();
}

void CupertinoScrollbarWithCustomPhysics::updateScrollbarPainter() {
    m_thumbColor = m_dark ? QColor(255, 255, 255, 0x80) : QColor(0, 0, 0, 0x59);
    // Thickness and radius move together between resting and pressed size. From a base of 3 and a
    // radius of 1.5, halfway through they are 5.5 and 2.75.
    const double base = m_config.thickness.value_or(3.0);
    m_thickness = base + m_thicknessValue * (8.0 - base);
    const double r = m_config.radius.value_or(1.5);
    m_radius = r + (4.0 - r) * m_thicknessValue;
    m_mainAxisMargin = 3;
    m_crossAxisMargin = 3;
    m_minThumbLength = 36;
}

void CupertinoScrollbarWithCustomPhysics::handleThumbPress() {
    if (!getScrollbarDirection()) return;
    RawScrollbarWithCustomPhysics::handleThumbPress();
    // Growth begins with the press itself, before the delay that precedes the drag is over.
    m_thicknessAnimation.setDirection(QAbstractAnimation::Forward);
    m_thicknessAnimation.start();
}

void CupertinoScrollbarWithCustomPhysics::handleThumbPressEnd(QPointF local, double velocity) {
    if (!getScrollbarDirection()) return;
    // If the thumb is still growing, the change of direction turns the running animation around
    // where it is, and start has no further effect.
    m_thicknessAnimation.setDirection(QAbstractAnimation::Backward);
    m_thicknessAnimation.start();
    RawScrollbarWithCustomPhysics::handleThumbPressEnd(local, velocity);
    // Haptic feedback does not exist on this desktop.
}

// Only iOS gets the Cupertino style; every other platform gets the Material one. The parent, when
// given, owns the new widget, and syncGeometry still has to place it.
RawScrollbarWithCustomPhysics *createScrollbarWithCustomPhysics(ScrollController *controller,
                                                               std::shared_ptr<ScrollPhysics> physics,
                                                               TargetPlatform platform, QWidget *parent) {
    if (platform == TargetPlatform::iOS)
        return new CupertinoScrollbarWithCustomPhysics(controller, std::move(physics), parent);
    return new MaterialScrollbar(controller, std::move(physics), parent);
}

} // namespace folivane
