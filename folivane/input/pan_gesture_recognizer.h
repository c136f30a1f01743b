#pragma once
// Pans in any direction: the pointer is claimed once it has moved beyond the slop, then
// start, update and end (with a fling velocity) are reported. The eager variant claims the
// pointer after the smaller hit slop and lets its owner veto the claim.
#include "folivane/input/input_clock.h"
#include "folivane/input/pointer_event.h"

#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace folivane {

struct VelocityEstimate {
    QPointF pixelsPerSecond;
    QPointF offset;
};

class PanGestureRecognizer {
public:
    explicit PanGestureRecognizer(InputClock &clock = InputClock::system());
    virtual ~PanGestureRecognizer() = default;

    std::function<void(const DragStartDetails &)> onStart;
    std::function<void(const DragUpdateDetails &)> onUpdate;
    std::function<void(const DragEndDetails &)> onEnd;
    std::function<void()> onCancel;
    std::optional<DeviceGestureSettings> gestureSettings;
    std::set<PointerDeviceKind> supportedDevices;
    Qt::MouseButtons allowedButtons = Qt::LeftButton;

    bool isPointerAllowed(const PointerEvent &down) const;
    void addAllowedPointer(const PointerEvent &down);
    void handleEvent(const PointerEvent &event);
    void rejectGesture(int pointer);

    bool isActive() const { return m_accepted; }
    int activePointer() const { return m_pointer; }
    double globalDistanceMoved() const { return m_distance; }

    virtual bool hasSufficientGlobalDistanceToAccept(PointerDeviceKind kind) const;
    virtual void acceptGesture(int pointer);
    virtual bool isFlingGesture(const VelocityEstimate &estimate, PointerDeviceKind kind) const;
    virtual std::optional<DragEndDetails> considerFling(const VelocityEstimate &estimate,
                                                        PointerDeviceKind kind) const;

protected:
    double hitSlop(PointerDeviceKind kind) const;
    double panSlop(PointerDeviceKind kind) const;

    InputClock &m_clock;
    int m_pointer = -1;
    bool m_tracking = false;
    bool m_accepted = false;
    PointerDeviceKind m_kind = PointerDeviceKind::mouse;
    QPointF m_downGlobal, m_downLocal, m_lastGlobal, m_lastLocal;
    double m_distance = 0;
    std::deque<std::pair<qint64, QPointF>> m_samples;

private:
    VelocityEstimate estimate() const;
};

class EagerPanGestureRecognizer final : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;
    std::function<bool()> canAccept;

    bool hasSufficientGlobalDistanceToAccept(PointerDeviceKind kind) const override;
    void acceptGesture(int pointer) override;
    bool isFlingGesture(const VelocityEstimate &estimate, PointerDeviceKind kind) const override;
    std::optional<DragEndDetails> considerFling(const VelocityEstimate &estimate,
                                                PointerDeviceKind kind) const override;
};

// Tells a touch interactor whether another finger is down, or goes down, while a long
// press is pending.
class LongPressSecondPointerWatcher {
public:
    explicit LongPressSecondPointerWatcher(std::function<void()> onSecondPointerDown,
                                           InputClock &clock = InputClock::system());
    ~LongPressSecondPointerWatcher();

    void attach();
    void detach();
    void start(const QPointF &globalPosition);
    void stop();
    bool otherPointerDown() const;

    bool isAttached() const { return m_attached; }
    bool isListening() const { return m_listening; }

    // The global pointer route every touch event passes through.
    static void dispatch(const PointerEvent &event);
    static int attachedWatcherCount();

private:
    static void trackPointer(const PointerEvent &event);
    void onPointerEvent(const PointerEvent &event);

    std::function<void()> m_onSecondPointerDown;
    InputClock &m_clock;
    bool m_attached = false;
    bool m_listening = false;
    bool m_skipOwnPointerDown = false;
    QPointF m_longPressGlobalPosition;
};

} // namespace folivane
