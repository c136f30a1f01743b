#pragma once
// Opening the user guide in a window of its own: each call opens one more guide window,
// beside the main window, with the interface language setting the main window has.
#include "main/child_windows/child_windows.h"

#include <QRect>
#include <QSize>

#include <optional>

namespace zd {

// 0.75 of the main window's width within 1100..1600 and 0.8 of its height within 700..1000,
// 60 right of and 40 below it; at (150, 100) when its place is not known.
QRect guideWindowFrame(std::optional<QPoint> mainWindowPos, QSize mainWindowSize);

// Creates, places, titles and shows the window. A failure is logged; the user sees nothing.
QCoro::Task<void> popoutGuideWindow(ChildWindowPlatform &platform, QString localeSetting, QString title,
                                    QSize mainWindowSize);

} // namespace zd
