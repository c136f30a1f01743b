#pragma once
// While a pointer is down in the editor, the scroll position must not leap: a drag that
// scrolls by jumps (the block drag's auto-scroll) would otherwise race through a long note
// as fast as its ticks come. Every jump made while the pointer is down is held to 600
// logical px per second, measured from the previous such jump. Jumps with no pointer down,
// and jumps asked for as immediate, go through unchanged.
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

class QWidget;

namespace zd {

class Clock;

// The offset a jump from `current` towards `target` may reach `elapsed` after the previous
// limited jump: the time counts as at least 4167 µs and at most 33 ms, at 600 px per second.
double limitScrollJumpTarget(std::chrono::microseconds elapsed, double current, double target);

// The scroll position the jumps are applied to.
class ScrollJumpTarget {
public:
    virtual ~ScrollJumpTarget() = default;
    virtual double scrollOffset() const = 0;
    virtual void applyScrollOffset(double offset) = 0;
};

// The one way the editor's scroll jumps go: the drag's layout provider jumps through jumpTo.
// The editor sets the pointer flag on every pointer down in its body and clears it on up and
// cancel.
class DragAutoScrollLimitedPosition {
public:
    static constexpr double kPixelsPerSecond = 600;
    static constexpr std::chrono::microseconds kMinInterval{4167};
    static constexpr std::chrono::microseconds kMaxInterval{33000};

    // Without a clock the system clock measures the time between jumps.
    explicit DragAutoScrollLimitedPosition(ScrollJumpTarget &scroll, Clock *clock = nullptr);

    void setPointerDown(bool down) { m_pointerDown = down; }
    bool pointerDown() const { return m_pointerDown; }
    // The limited jump; answers the offset jumped to.
    double jumpTo(double target);
    // A jump that the limit never holds back.
    void jumpToImmediately(double target);
    // Whether the time since the last limited jump is being measured.
    bool measuring() const { return m_lastLimitedJumpMs.has_value(); }

private:
    ScrollJumpTarget &m_scroll;
    Clock &m_clock;
    bool m_pointerDown = false;
    std::optional<long long> m_lastLimitedJumpMs;
};

// Keeps a position's pointer flag for the editor's body: set by every press in it or in
// anything inside it, cleared when the last button is released.
class PointerDownTracker final : public QObject {
public:
    // The tracker belongs to `body`; the position must outlive it.
    PointerDownTracker(QWidget *body, DragAutoScrollLimitedPosition &position);
    ~PointerDownTracker() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_body;
    DragAutoScrollLimitedPosition &m_position;
};

} // namespace zd
