/*
 * Callers pass a down to isPointerAllowed(), then to addAllowedPointer(), and feed later events of
 * that pointer to handleEvent(). Pressed pointers live in m_trackers, while finished taps move to
 * m_firstTap and m_secondTap, against which the next down is judged. Results arrive through the
 * callbacks, and those left empty are skipped.
 */
#pragma once
// Recognizes one, two and three clicks or taps on the same spot as one sequence and reports
// each step: downs, ups and the completion of double and triple taps.
#include "folivane/input/input_clock.h"
#include "folivane/input/pointer_event.h"

#include <functional>
#include <map>
#include <optional>

namespace folivane {

// Snapshot taken at a pointer's down. It serves both for a pointer still pressed and, after the
// up, as the reference for the next tap.
struct TapTracker {
    int pointer = 0;
    ArenaEntry entry;
    QPointF initialGlobalPosition;
    Qt::MouseButtons initialButtons;
    qint64 downTimeMs = 0;
    PointerDeviceKind kind = PointerDeviceKind::mouse;

    bool hasElapsedMinTime(qint64 nowMs) const;
    bool isWithinGlobalTolerance(const PointerEvent &event, double tolerance) const;
    bool hasSameButton(const PointerEvent &event) const { return event.buttons == initialButtons; }
};

class TapSequenceGestureRecognizer {
public:
    // Longest pause from an up to the next down: after an up at 1080 ms the timer is due at 1380
    // ms.
    static constexpr qint64 kDoubleTapTimeoutMs = 300;
    static constexpr qint64 kDoubleTapMinTimeMs = 40;
    // Greatest distance between successive taps; the limit itself still counts.
    static constexpr double kDoubleTapSlop = 100;
    // Greatest distance a pressed pointer may move from its down before it is rejected.
    static constexpr double kTouchSlop = 18;

    explicit TapSequenceGestureRecognizer(InputClock &clock = InputClock::system());
    ~TapSequenceGestureRecognizer();

    std::function<void(const TapDetails &)> onTapDown, onTapUp;
    std::function<void()> onTapCancel;
    std::function<void(const TapDetails &)> onDoubleTapDown, onDoubleTapUp;
    std::function<void()> onDoubleTap;
    std::function<void(const TapDetails &)> onTripleTapDown, onTripleTapUp;
    std::function<void()> onTripleTap;
    std::optional<DeviceGestureSettings> gestureSettings;

    bool isPointerAllowed(const PointerEvent &down) const;
    void addAllowedPointer(const PointerEvent &down);
    // Events of followed pointers; others are ignored.
    void handleEvent(const PointerEvent &event);
    void rejectGesture(int pointer);
    // Drops the current sequence and its timer without calling back.
    void dispose();

    bool isTracking(int pointer) const { return m_trackers.count(pointer) > 0; }
    bool hasFirstTap() const { return m_firstTap.has_value(); }
    bool hasSecondTap() const { return m_secondTap.has_value(); }

private:
    void trackTap(const PointerEvent &down);
    void registerFirstTap(const PointerEvent &up, TapTracker tracker);
    void registerSecondTap(const PointerEvent &up, TapTracker tracker);
    void registerThirdTap(const PointerEvent &up, TapTracker tracker);
    void checkUp(const PointerEvent &up, int completedTaps);
    void reject(int pointer);
    void reset();
    void startTimer();
    void stopTimer();
    static TapDetails detailsOf(const PointerEvent &event);

    // Held by reference and used by the destructor, so the clock must outlive the recognizer.
    InputClock &m_clock;
    // Keyed by pointer id; an entry leaves on up, rejection or reset.
    std::map<int, TapTracker> m_trackers;
    std::optional<TapTracker> m_firstTap;
    std::optional<TapTracker> m_secondTap;
    std::optional<InputClock::TimerId> m_tapTimer;
    std::optional<TapDetails> m_firstTapDownDetails, m_firstTapUpDetails;
    std::optional<TapDetails> m_secondTapDownDetails, m_secondTapUpDetails;
    // True while reset() empties m_trackers, which keeps reject() from reporting cancels or
    // starting another reset.
    bool m_resetting = false;
};

} // namespace folivane
