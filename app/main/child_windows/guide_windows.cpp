/*
 * Works out a guide window's frame from the main window's place and size, then creates, places,
 * titles and shows the window through the platform.
 */
#include "main/child_windows/guide_windows.h"

#include "core/diagnostics/diagnostic_log.h"
#include "main/child_windows/child_window_args.h"
#include "utils/errors.h"

#include <algorithm>

namespace zd {

QRect guideWindowFrame(std::optional<QPoint> mainWindowPos, QSize mainWindowSize) {
    // A main window 1600 wide gives 1200, while one 1280 wide gives 960, which is raised to 1100.
    const int width = std::clamp(int(mainWindowSize.width() * 0.75), 1100, 1600);
    const int height = std::clamp(int(mainWindowSize.height() * 0.8), 700, 1000);
    const QPoint at = mainWindowPos ? *mainWindowPos + QPoint(60, 40) : QPoint(150, 100);
    return QRect(at, QSize(width, height));
}

QCoro::Task<void> popoutGuideWindow(ChildWindowPlatform &platform, QString localeSetting, QString title,
                                    QSize mainWindowSize) {
    // The show is awaited inside the try, so its failure is logged here like one from creating the
    // window.
    try {
        const qint64 id = platform.createWindow(userGuideWindowArgs(localeSetting));
        platform.setWindowFrame(id, guideWindowFrame(platform.mainWindowPosition(), mainWindowSize));
        platform.setWindowTitle(id, title);
        co_await platform.showWindow(id);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Main] Failed to popout guide window: ") + errorMessage(e));
    }
}

} // namespace zd
