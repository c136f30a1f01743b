#include "main/startup/app_main.h"

#include "core/platform/host_channels.h"
#include "main/startup/app_startup.h"
#include "main/startup/error_handlers.h"
#include "main/startup/memory_report.h"
#include "services/templates/template_manager.h"
#include "views/templates/template_picker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <QWidget>

namespace zd {

namespace {

// ZD_QUIT_AFTER_FIRST_FRAME=1 ends the process once the main window's first frame is done:
// painted whole, children included, and handed to the window system. It prints
// "first-frame <width>x<height> <platform>" first (start-up time measurement; the baseline
// program of the start-up benchmark prints the same line the same way).
class FirstFrameQuit : public QObject {
public:
    explicit FirstFrameQuit(QWidget &window) : QObject(&window), m_window(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Expose || !m_window.windowHandle() || watched != m_window.windowHandle() ||
            !m_window.windowHandle()->isExposed())
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        // The window paints and flushes its frame while it handles this expose: handle it
        // here and report once it is done.
        static_cast<QObject *>(watched)->event(event);
        std::printf("first-frame %dx%d %s\n", m_window.width(), m_window.height(),
                    qPrintable(QGuiApplication::platformName()));
        std::fflush(stdout);
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        return true;
    }

private:
    QWidget &m_window;
};

} // namespace

int appMain(const ZdHostApi *host, const QStringList &args) {
    HostChannels::instance().attach(host);
    auto *window = static_cast<QWidget *>(HostChannels::instance().mainWindow());
    if (!window)
        return 1;
    // The host serves its channels while its main window lives: App lets go of them as the
    // window goes, once the calls its worker threads have in flight there are answered (a
    // handwriting recognition may still be running when the application quits).
    QObject::connect(window, &QObject::destroyed, [] { HostChannels::instance().attach(nullptr); });
    installMessageHandler();
    templates::TemplateManager::instance().setScreens(std::make_unique<templates::TemplatePickerScreens>());
    if (qEnvironmentVariableIntValue("ZD_QUIT_AFTER_FIRST_FRAME") == 1)
        new FirstFrameQuit(*window);
    startMemoryReport(*window);
    [](QStringList launch, QWidget *mainWindow) -> QCoro::Task<void> {
        try {
            co_await mainImpl(std::move(launch), mainWindow, defaultStartupHooks(mainWindow));
        } catch (const std::exception &e) {
            reportPlatformError(QString::fromUtf8(e.what()), currentStackTrace());
        } catch (...) {
            reportPlatformError(QStringLiteral("unknown error"), currentStackTrace());
        }
    }(args, window);
    return 0;
}

} // namespace zd
