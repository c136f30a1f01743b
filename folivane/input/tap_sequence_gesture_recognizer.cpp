/*
 * Turns pointer downs, moves and ups into a running count of taps. A down is compared with the
 * last completed tap and then tracked; its up is registered as the first, second or third tap,
 * depending on whether m_firstTap and m_secondTap are set. The first and second up start a timer
 * that the next tracked down stops; if it expires, the sequence is reset, as it is after the third
 * tap. Pointers that move too far or are cancelled leave through reject(), which can also end the
 * sequence.
 */
#include "folivane/input/tap_sequence_gesture_recognizer.h"

#include <QLineF>

#include <vector>

namespace folivane {

bool TapTracker::hasElapsedMinTime(qint64 nowMs) const {
    // Measured from down to down, not from the previous up. After a down at 1000 ms, one at 1030
    // ms is too early and one at 1040 ms counts.
    return nowMs - downTimeMs >= TapSequenceGestureRecognizer::kDoubleTapMinTimeMs;
}

bool TapTracker::isWithinGlobalTolerance(const PointerEvent &event, double tolerance) const {
    return QLineF(event.globalPosition, initialGlobalPosition).length() <= tolerance;
}

TapSequenceGestureRecognizer::TapSequenceGestureRecognizer(InputClock &clock) : m_clock(clock) {}

// The timer's callback captures this, so it must not outlive the recognizer.
TapSequenceGestureRecognizer::~TapSequenceGestureRecognizer() { stopTimer(); }

bool TapSequenceGestureRecognizer::isPointerAllowed(const PointerEvent &down) const {
    // An exact match: left and right pressed together are refused. addAllowedPointer() does not
    // repeat this test, so callers ask first.
    return down.buttons == Qt::LeftButton;
}

TapDetails TapSequenceGestureRecognizer::detailsOf(const PointerEvent &event) {
    return {event.globalPosition, event.localPosition, event.kind};
}

void TapSequenceGestureRecognizer::addAllowedPointer(const PointerEvent &down) {
    const qint64 now = m_clock.nowMs();
    if (m_secondTap) {
        // Distance is taken from the previous tap, not the first, so a sequence may drift: taps at
        // x = 0, 90 and 180 all qualify. A down further away is ignored and leaves the sequence as
        // it was.
        if (!m_secondTap->isWithinGlobalTolerance(down, kDoubleTapSlop))
            return;
        if (!m_secondTap->hasElapsedMinTime(now) || !m_secondTap->hasSameButton(down)) {
            reset();
            trackTap(down);
            return;
        }
        if (onTripleTapDown)
            onTripleTapDown(detailsOf(down));
    } else if (m_firstTap) {
        if (!m_firstTap->isWithinGlobalTolerance(down, kDoubleTapSlop))
            return;
        // A down that comes too early or with other buttons ends the old sequence and is tracked
        // as the possible first tap of a new one.
        if (!m_firstTap->hasElapsedMinTime(now) || !m_firstTap->hasSameButton(down)) {
            reset();
            trackTap(down);
            return;
        }
        m_secondTapDownDetails = detailsOf(down);
        if (onDoubleTapDown)
            onDoubleTapDown(*m_secondTapDownDetails);
    } else if (onTapDown) {
        // Recorded only when onTapDown is set; reject() relies on this to report a cancel only
        // after a reported down.
        m_firstTapDownDetails = detailsOf(down);
        onTapDown(*m_firstTapDownDetails);
    }
    trackTap(down);
}

void TapSequenceGestureRecognizer::trackTap(const PointerEvent &down) {
    // The timeout covers the pause between taps, so a button held down for long does not expire
    // the sequence.
    stopTimer();
    TapTracker tracker;
    tracker.pointer = down.pointer;
    tracker.initialGlobalPosition = down.globalPosition;
    tracker.initialButtons = down.buttons;
    tracker.downTimeMs = m_clock.nowMs();
    tracker.kind = down.kind;
    m_trackers[down.pointer] = tracker;
}

void TapSequenceGestureRecognizer::handleEvent(const PointerEvent &event) {
    auto it = m_trackers.find(event.pointer);
    if (it == m_trackers.end())
        return;
    switch (event.type) {
    case PointerEvent::Type::up: {
        // Copied because the register methods erase the map entry that it points to.
        TapTracker tracker = it->second;
        if (!m_firstTap)
            registerFirstTap(event, tracker);
        else if (!m_secondTap)
            registerSecondTap(event, tracker);
        else
            registerThirdTap(event, tracker);
        break;
    }
    case PointerEvent::Type::move:
        if (!it->second.isWithinGlobalTolerance(event, kTouchSlop))
            reject(event.pointer);
        break;
    case PointerEvent::Type::cancel:
        reject(event.pointer);
        break;
    default:
        break;
    }
}

void TapSequenceGestureRecognizer::registerFirstTap(const PointerEvent &up, TapTracker tracker) {
    if (!m_tapTimer)
        startTimer();
    checkUp(up, 0);
    tracker.entry.held = true;
    m_trackers.erase(tracker.pointer);
    // The ids are collected first because reject() erases from m_trackers, which would invalidate
    // the loop's iterator.
    std::vector<int> others;
    for (const auto &[pointer, t] : m_trackers)
        others.push_back(pointer);
    for (int pointer : others)
        reject(pointer);
    m_firstTap = tracker;
}

void TapSequenceGestureRecognizer::registerSecondTap(const PointerEvent &up, TapTracker tracker) {
    if (!m_tapTimer)
        startTimer();
    checkUp(up, 1);
    tracker.entry.held = true;
    m_trackers.erase(tracker.pointer);
    std::vector<int> others;
    for (const auto &[pointer, t] : m_trackers)
        others.push_back(pointer);
    for (int pointer : others)
        reject(pointer);
    m_secondTap = tracker;
}

void TapSequenceGestureRecognizer::registerThirdTap(const PointerEvent &up, TapTracker tracker) {
    m_secondTap->entry.state = ArenaEntry::State::accepted;
    tracker.entry.state = ArenaEntry::State::accepted;
    // Removed before reset(), which rejects whatever is still tracked.
    m_trackers.erase(tracker.pointer);
    checkUp(up, 2);
    reset();
}

// completedTaps counts the taps finished before this up, so 0 reports the first tap and 1 the
// second. The up callback runs before the one for the completed gesture.
void TapSequenceGestureRecognizer::checkUp(const PointerEvent &up, int completedTaps) {
    switch (completedTaps) {
    case 0:
        m_firstTapUpDetails = detailsOf(up);
        if (onTapUp)
            onTapUp(*m_firstTapUpDetails);
        break;
    case 1:
        m_secondTapUpDetails = detailsOf(up);
        if (onDoubleTapUp)
            onDoubleTapUp(*m_secondTapUpDetails);
        if (onDoubleTap)
            onDoubleTap();
        break;
    default:
        if (onTripleTapUp)
            onTripleTapUp(detailsOf(up));
        if (onTripleTap)
            onTripleTap();
        break;
    }
}

void TapSequenceGestureRecognizer::reject(int pointer) {
    auto it = m_trackers.find(pointer);
    if (it == m_trackers.end())
        return;
    m_trackers.erase(it);
    // During reset() the pointer is only dropped. Without this return, the down details that are
    // still set would trigger onTapCancel and a nested reset().
    if (m_resetting)
        return;
    if (!m_firstTap) {
        if (m_firstTapDownDetails) {
            if (onTapCancel)
                onTapCancel();
            if (m_trackers.empty())
                reset();
        }
    } else if (m_trackers.empty()) {
        reset();
    }
}

void TapSequenceGestureRecognizer::rejectGesture(int pointer) { reject(pointer); }

void TapSequenceGestureRecognizer::reset() {
    stopTimer();
    m_secondTap.reset();
    m_firstTap.reset();
    m_resetting = true;
    std::vector<int> pointers;
    for (const auto &[pointer, t] : m_trackers)
        pointers.push_back(pointer);
    for (int pointer : pointers)
        reject(pointer);
    m_resetting = false;
    m_firstTapDownDetails.reset();
    m_firstTapUpDetails.reset();
    m_secondTapDownDetails.reset();
    m_secondTapUpDetails.reset();
}

void TapSequenceGestureRecognizer::dispose() { reset(); }

void TapSequenceGestureRecognizer::startTimer() {
    m_tapTimer = m_clock.startTimer(kDoubleTapTimeoutMs, [this] {
        // The timer has already fired, so its id is cleared first to keep reset() from cancelling
        // it.
        m_tapTimer.reset();
        reset();
    });
}

void TapSequenceGestureRecognizer::stopTimer() {
    if (m_tapTimer) {
        m_clock.cancelTimer(*m_tapTimer);
        m_tapTimer.reset();
    }
}

} // namespace folivane
