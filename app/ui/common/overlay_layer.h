#pragma once
// The layer of a window in which menus and dialogs are placed: the nearest ancestor marked
// as an overlay (the toast host provides one inside the native surface host), else the
// window itself. Widgets placed there float over the content with manual geometry.
class QWidget;

namespace zd {

QWidget *overlayFor(QWidget *context);
void markAsOverlay(QWidget *layer);

} // namespace zd
