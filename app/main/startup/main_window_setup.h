#pragma once
// The main window's start options: size, centring, minimum size and title. The window
// is configured here and shown later by the home page.
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

class QWidget;

namespace zd {

inline constexpr int kMainWindowMinWidth = 680;
inline constexpr int kMainWindowMinHeight = 480;
inline constexpr int kMainWindowMaxStartWidth = 1200;
inline constexpr int kMainWindowMaxStartHeight = 800;
inline const QString kMainWindowTitle = QStringLiteral("Zodozad Erire");

// 85 % of the first view's logical size, at most 1200 x 800; 1200 x 800 when that is
// below 680 x 480, not a number, or there is no view yet.
QSize mainWindowStartSize(std::optional<QSizeF> firstViewLogicalSize);

// Leaves full-screen, maximised and minimised states, applies the start size, centres
// the window on its screen, sets the minimum size and the title. Does not show it.
void configureMainWindow(QWidget &window);

} // namespace zd
