#pragma once
// Pointer input as the recognizers see it, independent of the Qt event that carried it.
#include <QPointF>
#include <Qt>

namespace folivane {

enum class PointerDeviceKind { mouse, touch, stylus, invertedStylus, trackpad, unknown };

struct PointerEvent {
    enum class Type { down, move, up, cancel, hover };
    Type type = Type::down;
    int pointer = 0;
    QPointF globalPosition;
    QPointF localPosition;
    Qt::MouseButtons buttons = Qt::LeftButton;
    PointerDeviceKind kind = PointerDeviceKind::mouse;
};

struct TapDetails {
    QPointF globalPosition;
    QPointF localPosition;
    PointerDeviceKind kind = PointerDeviceKind::mouse;
};

struct DragStartDetails {
    QPointF globalPosition;
    QPointF localPosition;
    PointerDeviceKind kind = PointerDeviceKind::mouse;
};

struct DragUpdateDetails {
    QPointF globalPosition;
    QPointF localPosition;
    QPointF delta;
};

struct DragEndDetails {
    QPointF velocity;
    double primaryVelocity = 0;
    QPointF globalPosition;
    QPointF localPosition;
};

// The touch slop and other settings of the device; absent values take the defaults.
struct DeviceGestureSettings {
    double touchSlop = -1;
};

// A pointer's standing in the competition between recognizers for it.
struct ArenaEntry {
    enum class State { pending, accepted, rejected };
    State state = State::pending;
    bool held = false;
};

} // namespace folivane
