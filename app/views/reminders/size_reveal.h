#pragma once
// Shows or hides a widget by animating its height from the top, ease in and out; a reveal
// already running is turned around. Without a change of visibility nothing moves.
class QWidget;

namespace zd {

void revealBySize(QWidget *widget, bool shown, int durationMs);
// Whether a reveal of the widget is running.
bool revealRunning(const QWidget *widget);

} // namespace zd
