/*
 * Moves a scroll position on a timer while a drag region reaches past the viewport's top or bottom
 * gutter, and brings single rectangles into view with a short animation. Attaching stores getters
 * for the viewport, position and scale, which are asked again on each use. Enabling starts the
 * ticker, but a tick does nothing until a region has been set. Each tick compares that region with
 * the viewport in global coordinates, scrolls by a share of the overshoot and records how far the
 * position has moved. Detaching stops the ticker and removes the position listener.
 */
#include "folivane/view/auto_scroll_controller.h"

#include <algorithm>
#include <cmath>

namespace folivane {

namespace {
class TimerTicker : public Ticker {
public:
    explicit TimerTicker(std::function<void()> onTick) {
        // An interval of 16 ms gives 1000 / 16, about 62 ticks per second.
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTick));
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<Ticker> TimerTickerProvider::createTicker(std::function<void()> onTick) {
    return std::make_unique<TimerTicker>(std::move(onTick));
}

AutoScrollController::~AutoScrollController() { detachScrollable(); }

void AutoScrollController::attachScrollable(TickerProvider *tickerProvider, std::function<QWidget *()> viewportGetter,
                                            std::function<ScrollPosition *()> scrollPositionGetter,
                                            std::function<double()> scaleGetter) {
    // Detaching first removes the listener from the old position while its id is still stored.
    detachScrollable();
    m_ticker = tickerProvider->createTicker([this] { onTick(); });
    m_viewportGetter = std::move(viewportGetter);
    m_positionGetter = std::move(scrollPositionGetter);
    m_scaleGetter = std::move(scaleGetter);
    if (ScrollPosition *p = m_positionGetter()) {
        m_listenedPosition = p;
        m_positionListener = p->addListener([this] {
            // Listeners are told on the next frame, by which time the controller may have been
            // detached, so attachment is tested again then.
            Frames::onNextFrame(this, [this] {
                if (isAttached()) notify();
            });
        });
    }
}

void AutoScrollController::detachScrollable() {
    if (!isAttached()) return;
    if (m_ticker && m_ticker->isActive()) m_ticker->stop();
    m_ticker.reset();
    if (m_listenedPosition) m_listenedPosition->removeListener(m_positionListener);
    m_listenedPosition = nullptr;
    m_viewportGetter = nullptr;
    m_positionGetter = nullptr;
    m_scaleGetter = nullptr;
}

// A missing, zero, negative or non-finite scale counts as 1, so callers can divide by the result.
double AutoScrollController::scale() const {
    const double s = m_scaleGetter ? m_scaleGetter() : 1.0;
    return s > 0 && std::isfinite(s) ? s : 1.0;
}

void AutoScrollController::enableAutoScrolling() {
    if (!isAttached() || m_enabled) return;
    m_enabled = true;
    ScrollPosition *p = m_positionGetter();
    m_offsetWhenAutoScrollBegan = p ? p->pixels() : 0;
    m_autoScrollDelta = 0;
    if (m_ticker) m_ticker->start();
}

void AutoScrollController::disableAutoScrolling() {
    m_enabled = false;
    m_region.reset();
    if (m_ticker && m_ticker->isActive()) m_ticker->stop();
}

void AutoScrollController::setGlobalAutoScrollRegion(const QRectF &region) {
    if (m_enabled) m_region = region;
}

void AutoScrollController::onTick() {
    if (!m_region) return;
    if (!isAttached()) {
        m_ticker.reset();
        return;
    }
    QWidget *viewport = m_viewportGetter();
    ScrollPosition *p = m_positionGetter();
    if (!viewport || !p) return;
    const double top = viewport->mapToGlobal(QPointF(0, 0)).y() + gutter;
    const double height = viewport->height() - 2 * gutter;
    if (m_region->top() < top)
        scrollBy(top - m_region->top(), true);
    else if (m_region->bottom() > top + height)
        scrollBy(m_region->bottom() - (top + height), false);
    // The delta is start minus current: begun at 100 and now at 140, it is -40.
    m_autoScrollDelta = m_offsetWhenAutoScrollBegan.value_or(0) - p->pixels();
}

// Each call covers a fifth of the distance, so scrolling speeds up with the overshoot: 50 pixels
// at scale 2 move the position by 20 * 50 / 100 / 2 = 5 units.
void AutoScrollController::scrollBy(double distance, bool up) {
    ScrollPosition *p = m_positionGetter();
    // The distance is in viewport pixels; the position moves in its own units.
    const double speed = 20 * distance / 100 / scale();
    if (up) {
        if (p->pixels() > 0 || std::isnan(p->pixels())) p->jumpTo(p->pixels() - speed);
    } else {
        if (p->pixels() < p->maxScrollExtent()) p->jumpTo(p->pixels() + speed);
    }
}

void AutoScrollController::ensureGlobalRectIsVisible(const QRectF &globalRect) {
    if (!isAttached()) return;
    QWidget *viewport = m_viewportGetter();
    ScrollPosition *p = m_positionGetter();
    if (!viewport || !p) return;
    // A reveal that follows its target owns the scroll until it ends there; the caret it placed
    // shows once it has, and a fixed offset taken now would miss the place as blocks on the way
    // take their real heights.
    if (p->isFollowingTarget()) return;
    const QPointF topLeft = viewport->mapFromGlobal(globalRect.topLeft());
    const QRectF r(topLeft, globalRect.size());
    // Both overshoots are in viewport pixels. In a viewport 600 high, a rectangle ending at 640 is
    // 40 beyond the bottom, which at scale 2 adds 20 units. If it sticks out at both ends, the top
    // wins.
    const double beyondTop = r.top() < 0 ? -r.top() : 0;
    const double beyondBottom = std::max(0.0, r.bottom() - viewport->height());
    double target;
    if (beyondTop > 0)
        target = p->pixels() - beyondTop / scale();
    else if (beyondBottom > 0)
        target = p->pixels() + beyondBottom / scale();
    else
        return;
    p->animateTo(std::clamp(target, 0.0, p->maxScrollExtent()), 100, QEasingCurve::OutCubic);
}

void AutoScrollController::dispose() {
    detachScrollable();
    disposeListeners();
}

} // namespace folivane
