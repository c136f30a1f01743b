/*
 * Turns the pointer events of one pointer into drag callbacks, and tells long-press code when
 * another finger comes down. A recognizer adds up the path travelled since the press, accepts the
 * drag once that exceeds a slop, then reports updates and finally an end, with a fling velocity
 * where the motion was fast enough, or a cancel. The eager variant accepts after half that path
 * and ends flings vertically. The second-pointer watchers share one process-wide registry, which
 * an application event filter feeds with touch points while a watcher is attached.
 */
#include "folivane/input/pan_gesture_recognizer.h"

#include <QCoreApplication>
#include <QLineF>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace folivane {

namespace {
constexpr double kTouchSlop = 18;
constexpr double kPrecisePointerHitSlop = 1;
constexpr double kMinFlingVelocity = 50;
constexpr double kMaxFlingVelocity = 8000;
constexpr qint64 kVelocityWindowMs = 100;
} // namespace

PanGestureRecognizer::PanGestureRecognizer(InputClock &clock) : m_clock(clock) {
    supportedDevices = {PointerDeviceKind::mouse, PointerDeviceKind::touch, PointerDeviceKind::stylus,
                        PointerDeviceKind::invertedStylus, PointerDeviceKind::trackpad,
                        PointerDeviceKind::unknown};
}

// A mouse ignores gestureSettings. For other devices a negative touchSlop there counts as unset
// and falls back to 18, so their default pan slop is 36, against 2 for a mouse.
double PanGestureRecognizer::hitSlop(PointerDeviceKind kind) const {
    if (kind == PointerDeviceKind::mouse)
        return kPrecisePointerHitSlop;
    if (gestureSettings && gestureSettings->touchSlop >= 0)
        return gestureSettings->touchSlop;
    return kTouchSlop;
}

double PanGestureRecognizer::panSlop(PointerDeviceKind kind) const { return 2 * hitSlop(kind); }

bool PanGestureRecognizer::isPointerAllowed(const PointerEvent &down) const {
    // The button mask must match exactly: a press with an additional button held is refused, not
    // just one lacking the allowed button.
    return supportedDevices.count(down.kind) && down.buttons == allowedButtons;
}

void PanGestureRecognizer::addAllowedPointer(const PointerEvent &down) {
    // A second pointer during a drag is ignored; the first keeps the recognizer until its up,
    // cancel or rejection.
    if (m_tracking)
        return;
    m_pointer = down.pointer;
    m_tracking = true;
    m_accepted = false;
    m_kind = down.kind;
    m_downGlobal = m_lastGlobal = down.globalPosition;
    m_downLocal = m_lastLocal = down.localPosition;
    m_distance = 0;
    m_samples.clear();
    // The press itself is the first sample, so a single move is enough for a velocity estimate.
    m_samples.emplace_back(m_clock.nowMs(), down.globalPosition);
}

bool PanGestureRecognizer::hasSufficientGlobalDistanceToAccept(PointerDeviceKind kind) const {
    // Compares path length, not displacement. A mouse moved 1.5 right and 1.5 back has travelled
    // 3, which is over 2, and is accepted although it is back where it began.
    return m_distance > panSlop(kind);
}

// Reached from handleEvent once the slop is passed, or from outside for the tracked pointer.
// Repeated calls, and calls after the release, do nothing. The start is reported at the press
// position and the distance covered so far follows as one update, so the deltas still add up to
// the full movement.
void PanGestureRecognizer::acceptGesture(int pointer) {
    if (pointer != m_pointer || m_accepted || !m_tracking)
        return;
    m_accepted = true;
    if (onStart)
        onStart({m_downGlobal, m_downLocal, m_kind});
    if (m_lastGlobal != m_downGlobal && onUpdate)
        onUpdate({m_lastGlobal, m_lastLocal, m_lastGlobal - m_downGlobal});
}

void PanGestureRecognizer::handleEvent(const PointerEvent &event) {
    if (!m_tracking || event.pointer != m_pointer)
        return;
    switch (event.type) {
    case PointerEvent::Type::move: {
        const QPointF delta = event.globalPosition - m_lastGlobal;
        m_distance += QLineF(QPointF(), delta).length();
        m_lastGlobal = event.globalPosition;
        m_lastLocal = event.localPosition;
        const qint64 now = m_clock.nowMs();
        m_samples.emplace_back(now, event.globalPosition);
        // Drops samples older than the window, so an early slow stretch does not dilute the final
        // speed. Two samples are kept whatever their age, because an estimate needs a pair.
        while (m_samples.size() > 2 && now - m_samples.front().first > kVelocityWindowMs)
            m_samples.pop_front();
        if (m_accepted) {
            if (onUpdate)
                onUpdate({event.globalPosition, event.localPosition, delta});
        } else if (hasSufficientGlobalDistanceToAccept(m_kind)) {
            // This move's delta is already part of the catch-up update sent on acceptance; calling
            // onUpdate here as well would count it twice.
            acceptGesture(m_pointer);
        }
        break;
    }
    case PointerEvent::Type::up: {
        // State is reset before onEnd runs. A release before acceptance ends the tracking without
        // any callback.
        m_tracking = false;
        if (m_accepted) {
            m_accepted = false;
            auto end = considerFling(estimate(), m_kind);
            if (onEnd)
                onEnd(end ? *end : DragEndDetails{{}, 0, event.globalPosition, event.localPosition});
        }
        break;
    }
    case PointerEvent::Type::cancel:
        rejectGesture(m_pointer);
        break;
    default:
        break;
    }
}

// onCancel is sent only if onStart was, so a listener never sees a cancel for a drag it was not
// told about.
void PanGestureRecognizer::rejectGesture(int pointer) {
    if (pointer != m_pointer || !m_tracking)
        return;
    m_tracking = false;
    if (m_accepted) {
        m_accepted = false;
        if (onCancel)
            onCancel();
    }
}

VelocityEstimate PanGestureRecognizer::estimate() const {
    if (m_samples.size() < 2)
        return {};
    const auto &first = m_samples.front();
    const auto &last = m_samples.back();
    // The floor of 1 ms avoids dividing by zero when both samples carry the same time. For
    // example, 100 pixels in 50 ms give 2000 pixels per second.
    const double seconds = std::max<qint64>(1, last.first - first.first) / 1000.0;
    const QPointF offset = last.second - first.second;
    return {offset / seconds, offset};
}

bool PanGestureRecognizer::isFlingGesture(const VelocityEstimate &estimate, PointerDeviceKind kind) const {
    const auto sq = [](QPointF p) { return p.x() * p.x() + p.y() * p.y(); };
    // Squares are compared, which spares the roots. Both speed and travel within the sample window
    // must pass, so a quick jitter over a tiny distance is no fling.
    return sq(estimate.pixelsPerSecond) > kMinFlingVelocity * kMinFlingVelocity &&
           sq(estimate.offset) > panSlop(kind) * panSlop(kind);
}

std::optional<DragEndDetails> PanGestureRecognizer::considerFling(const VelocityEstimate &estimate,
                                                                 PointerDeviceKind kind) const {
    if (!isFlingGesture(estimate, kind))
        return std::nullopt;
    QPointF v = estimate.pixelsPerSecond;
    // Each axis is clamped by itself, so a diagonal fling can exceed 8000 in total and its
    // direction can shift: (16000, 4000) becomes (8000, 4000).
    v.setX(std::clamp(v.x(), -kMaxFlingVelocity, kMaxFlingVelocity));
    v.setY(std::clamp(v.y(), -kMaxFlingVelocity, kMaxFlingVelocity));
    return DragEndDetails{v, 0, m_lastGlobal, m_lastLocal};
}

bool EagerPanGestureRecognizer::hasSufficientGlobalDistanceToAccept(PointerDeviceKind kind) const {
    // Uses the single hit slop, 18 rather than 36 for default touch. canAccept is asked only once
    // the distance suffices; if it refuses, the next move asks again, since the distance is kept.
    // An unset canAccept permits.
    return std::abs(m_distance) > hitSlop(kind) && (!canAccept || canAccept());
}

// Repeats the canAccept test because acceptance can also come from outside, without passing the
// distance check.
void EagerPanGestureRecognizer::acceptGesture(int pointer) {
    if (!canAccept || canAccept())
        PanGestureRecognizer::acceptGesture(pointer);
}

bool EagerPanGestureRecognizer::isFlingGesture(const VelocityEstimate &estimate, PointerDeviceKind kind) const {
    const auto sq = [](QPointF p) { return p.x() * p.x() + p.y() * p.y(); };
    return sq(estimate.pixelsPerSecond) > 2500 && sq(estimate.offset) > hitSlop(kind) * hitSlop(kind);
}

std::optional<DragEndDetails> EagerPanGestureRecognizer::considerFling(const VelocityEstimate &estimate,
                                                                      PointerDeviceKind kind) const {
    // Speed and travel are judged over both axes, but only the vertical part is reported: (3000,
    // -9000) yields (0, -8000) with a primary velocity of -8000.
    if (!isFlingGesture(estimate, kind))
        return std::nullopt;
    double vy = estimate.pixelsPerSecond.y();
    vy = std::isnan(vy) ? kMaxFlingVelocity : std::clamp(vy, -kMaxFlingVelocity, kMaxFlingVelocity);
    return DragEndDetails{QPointF(0, vy), vy, m_lastGlobal, m_lastLocal};
}

// --- second-pointer watcher --------------------------------------------------------------

namespace {

struct WatcherRegistry {
    std::map<int, qint64> downPointers; // pointer -> down time, microseconds
    int attachedWatcherCount = 0;
    std::vector<LongPressSecondPointerWatcher *> listening;
    InputClock *clock = nullptr;
};

WatcherRegistry &registry() {
    static WatcherRegistry r;
    return r;
}

// Feeds touch events of the whole application into the global pointer route.
class TouchRoute final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            // An application filter also sees events sent to objects that are not widgets, such as
            // windows; skipping those avoids dispatching the same touch for them too.
            if (!watched->isWidgetType())
                break;
            auto *touch = static_cast<QTouchEvent *>(event);
            for (const auto &point : touch->points()) {
                PointerEvent e;
                e.pointer = point.id();
                e.kind = PointerDeviceKind::touch;
                e.globalPosition = point.globalPosition();
                e.localPosition = point.position();
                // A cancel event overrides the state of the single points, so each of its points
                // leaves the registry.
                if (event->type() == QEvent::TouchCancel)
                    e.type = PointerEvent::Type::cancel;
                else if (point.state() == QEventPoint::Pressed)
                    e.type = PointerEvent::Type::down;
                else if (point.state() == QEventPoint::Released)
                    e.type = PointerEvent::Type::up;
                else
                    e.type = PointerEvent::Type::move;
                LongPressSecondPointerWatcher::dispatch(e);
            }
            break;
        }
        default:
            break;
        }
        // Only observes: returning false lets the event go on to its receiver.
        return false;
    }
};

TouchRoute *g_route = nullptr;

} // namespace

LongPressSecondPointerWatcher::LongPressSecondPointerWatcher(std::function<void()> onSecondPointerDown,
                                                             InputClock &clock)
    : m_onSecondPointerDown(std::move(onSecondPointerDown)), m_clock(clock) {}

LongPressSecondPointerWatcher::~LongPressSecondPointerWatcher() { detach(); }

int LongPressSecondPointerWatcher::attachedWatcherCount() { return registry().attachedWatcherCount; }

void LongPressSecondPointerWatcher::attach() {
    if (m_attached)
        return;
    m_attached = true;
    // The clock of the watcher attached last stamps the pointer-down times.
    registry().clock = &m_clock;
    if (registry().attachedWatcherCount++ == 0 && QCoreApplication::instance() && !g_route) {
        g_route = new TouchRoute;
        QCoreApplication::instance()->installEventFilter(g_route);
    }
}

void LongPressSecondPointerWatcher::detach() {
    // Comes before the attached check because start() does not require attach(); the destructor
    // relies on this to take the watcher off the listening list.
    stop();
    if (!m_attached)
        return;
    m_attached = false;
    if (--registry().attachedWatcherCount == 0) {
        if (g_route) {
            if (QCoreApplication::instance())
                QCoreApplication::instance()->removeEventFilter(g_route);
            delete g_route;
            g_route = nullptr;
        }
        // With no watcher attached, releases are no longer tracked, so remembered pointers would
        // look held down at the next attach.
        registry().downPointers.clear();
    }
}

void LongPressSecondPointerWatcher::start(const QPointF &globalPosition) {
    m_longPressGlobalPosition = globalPosition;
    // The touch that caused the long press may still be dispatched after this call, so one down at
    // exactly this position is let through unreported.
    m_skipOwnPointerDown = true;
    if (!m_listening) {
        m_listening = true;
        registry().listening.push_back(this);
    }
}

void LongPressSecondPointerWatcher::stop() {
    if (!m_listening)
        return;
    m_listening = false;
    auto &l = registry().listening;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void LongPressSecondPointerWatcher::dispatch(const PointerEvent &event) {
    // Recorded before the watchers are told, so otherPointerDown() called from a callback already
    // knows this pointer.
    if (registry().attachedWatcherCount > 0)
        trackPointer(event);
    // Iterates over a copy, since a callback may stop, start or destroy watchers. Each one is
    // looked up in the live list before use, so a watcher removed by an earlier callback is not
    // called.
    const auto listening = registry().listening;
    for (auto *watcher : listening) {
        const auto &now = registry().listening;
        if (std::find(now.begin(), now.end(), watcher) != now.end())
            watcher->onPointerEvent(event);
    }
}

void LongPressSecondPointerWatcher::trackPointer(const PointerEvent &event) {
    if (event.kind != PointerDeviceKind::touch)
        return;
    if (event.type == PointerEvent::Type::down)
        registry().downPointers[event.pointer] =
            (registry().clock ? registry().clock : &InputClock::system())->nowMs() * 1000;
    else if (event.type == PointerEvent::Type::up || event.type == PointerEvent::Type::cancel)
        registry().downPointers.erase(event.pointer);
}

void LongPressSecondPointerWatcher::onPointerEvent(const PointerEvent &event) {
    if (event.kind != PointerDeviceKind::touch || event.type != PointerEvent::Type::down)
        return;
    if (m_skipOwnPointerDown && event.globalPosition == m_longPressGlobalPosition) {
        m_skipOwnPointerDown = false;
        return;
    }
    // The exemption lasts for one touch down only, whether or not the position matched.
    m_skipOwnPointerDown = false;
    // Stopping first makes this one report per start(), and lets the callback call start() again
    // without having it undone.
    stop();
    if (m_onSecondPointerDown)
        m_onSecondPointerDown();
}

bool LongPressSecondPointerWatcher::otherPointerDown() const {
    auto &down = registry().downPointers;
    const qint64 nowUs = m_clock.nowMs() * 1000;
    for (auto it = down.begin(); it != down.end();) {
        // Entries older than ten seconds are dropped, so a pointer whose release never arrived
        // does not count forever. One aged exactly 10,000 ms stays; at 10,001 ms it goes.
        if (nowUs - it->second > 10'000'000)
            it = down.erase(it);
        else
            ++it;
    }
    return !down.empty();
}

} // namespace folivane
