#pragma once
// The page zoom's arithmetic: its range, the wheel's step and a pinch's zoom.
#include <Qt>

namespace zd {

inline constexpr double kPageZoomMin = 0.25;
inline constexpr double kPageZoomMax = 4.0;
inline constexpr double kPageZoomStep = 0.1;

double clampPageZoom(double zoom);
// A wheel turned with the zoom modifier: a vertical angle of zero or more (toward the user)
// zooms out by one step, a negative one zooms in.
double pageZoomWheelStep(double angleDeltaY);
// Control zooms with the wheel (Meta too, where Control and Meta are swapped).
bool isPageZoomWheel(Qt::KeyboardModifiers modifiers);
// The zoom a pinch shows for the gesture's total scale since it began: the starting zoom
// for scales within 0.005 of 1, else the starting zoom times the scale, clamped and brought
// to the nearest hundredth.
double pinchPageZoom(double startZoom, double scale);

} // namespace zd
