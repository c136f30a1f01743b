#pragma once
// Placement of a movable dialog's panel inside the window: keeping it within bounds while
// dragged or when the window changes, placing it beside a rectangle it should not cover,
// and the frame's state from one measurement to the next. Rectangles are in window
// coordinates, logical pixels.
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace zd {

inline constexpr double kDialogDragMinWindowWidth = 600;
inline constexpr double kDialogMouseDragSlop = 18;
inline constexpr double kDialogGripWidth = 160;
inline constexpr double kDialogGripHeight = 44;
inline constexpr double kDialogAvoidGap = 12;

// The offset, clamped so that the panel whose untranslated rectangle is `rect` stays
// wholly inside `bounds` (contain), or keeps a grip of it inside them (otherwise).
QPointF clampDialogOffset(bool contain, const QRectF &rect, const QPointF &offset, const QRectF &bounds);

// The top-left of a panel of `size` inside `bounds` beside `avoid` (right, left, below,
// above: the one with most room; with no room anywhere, the least overlapping).
QPointF placeAvoiding(const QRectF &avoid, const QSizeF &size, const QRectF &bounds);

// What the frame reads of its window on each build.
struct DialogEnvironment {
    QSizeF windowSize;
    QMarginsF safeArea;
    QMarginsF systemBars;
    double keyboardInset = 0;
    double textScale = 1;
};

// Where a panel of the given size first goes in a window of the given size: its top-left.
using DialogFirstPlacement = std::function<QPointF(const QSizeF &window, const QSizeF &panel)>;

// The state of one movable dialog frame between builds and measurements.
class MovableDialogPlacement {
public:
    // `firstPlacement`, when given, puts the panel where it says at the first measurement
    // instead of at the centre (`avoidRect` then plays no part).
    explicit MovableDialogPlacement(std::optional<QRectF> avoidRect = std::nullopt,
                                    DialogFirstPlacement firstPlacement = {});

    // Takes the environment of this build: the bounds and the keyboard.
    void build(const DialogEnvironment &env);
    // After a frame: the panel's rectangle as drawn (translated by `offset`), or none when
    // no panel was found. True when the frame must redraw.
    bool measure(const std::optional<QRectF> &drawnPanel);
    // A drag moved by `delta`. True when the offset changed.
    bool onDragUpdate(const QPointF &delta);
    // Drags keep the whole panel inside the bounds, as while the keyboard is up, instead of
    // letting all but a grip of it leave them.
    void setKeepInside(bool keep) { m_keepInside = keep; }
    // Back to the centre. True when the offset changed.
    bool recenter();

    QPointF offset() const { return m_offset; }
    QPointF desiredOffset() const { return m_desiredOffset; }
    bool placed() const { return m_placed; }
    bool measured() const { return m_measured; }
    bool keyboardVisible() const { return m_keyboardVisible; }
    QRectF bounds() const { return m_bounds; }
    std::optional<QRectF> naturalRect() const { return m_naturalRect; }
    // Dragging needs a found panel and a window at least 600 wide.
    bool dragEnabled() const { return m_measured && m_windowWidth >= kDialogDragMinWindowWidth; }

private:
    std::optional<QRectF> m_avoidRect;
    DialogFirstPlacement m_firstPlacement;
    QPointF m_offset;
    QPointF m_desiredOffset;
    bool m_placed;
    std::optional<QRectF> m_naturalRect;
    QRectF m_bounds;
    bool m_keyboardVisible = false;
    bool m_measured = false;
    bool m_keepInside = false;
    double m_windowWidth = 0;
    double m_textScale = 1;
    std::optional<double> m_lastTextScale;
    struct ViewMetrics {
        QSizeF size;
        QMarginsF systemBars;
        bool operator==(const ViewMetrics &o) const { return size == o.size && systemBars == o.systemBars; }
    };
    ViewMetrics m_viewMetrics;
    std::optional<ViewMetrics> m_lastViewMetrics;
};

} // namespace zd
