/*
 * Works out the main window's start size from its current size, then applies it, centred on the
 * screen.
 */
#include "main/startup/main_window_setup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace zd {

QSize mainWindowStartSize(std::optional<QSizeF> view) {
    const QSize fallback(kMainWindowMaxStartWidth, kMainWindowMaxStartHeight);
    if (!view)
        return fallback;
    const double w = 0.85 * view->width();
    const double h = 0.85 * view->height();
    // The comparisons are negated so that NaN fails them too. One short side discards both: 700 x
    // 900 scales to 595 x 765, and 595 is below 680, so the result is 1200 x 800. A view of 1600 x
    // 900 gives 1200 x 765.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w >= kMainWindowMinWidth) || !(h >= kMainWindowMinHeight))
        return fallback;
    return QSize(static_cast<int>(std::min<double>(kMainWindowMaxStartWidth, w)),
                 static_cast<int>(std::min<double>(kMainWindowMaxStartHeight, h)));
}

void configureMainWindow(QWidget &window) {
    // The widget's size is already in logical pixels.
    const QSize size = mainWindowStartSize(QSizeF(window.size()));
    window.setWindowState(Qt::WindowNoState);
    window.resize(size);
    QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), size);
        // availableGeometry leaves out space the desktop reserves, such as panels.
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.setMinimumSize(kMainWindowMinWidth, kMainWindowMinHeight);
    window.setWindowFlag(Qt::Tool, false); // stays in the task bar
    window.setWindowTitle(kMainWindowTitle);
}

} // namespace zd
