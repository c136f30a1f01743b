/*
 * Connects the host to the application, takes the main window from it and launches the start-up
 * coroutine. The host must be attached first, because the window pointer comes through its
 * channels; without a window nothing starts and 1 is returned.
 */
#include "main/app_main.h"

#include "core/platform/host_channels.h"
#include "main/app_startup.h"
#include "main/error_handlers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <QWidget>

namespace zd {

namespace {

// ZD_QUIT_AFTER_FIRST_FRAME=1 ends the process once the main window has painted its
// first frame (start-up time measurement).
class FirstFrameQuit : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
            // The filter runs before the window handles the paint, so the exit is queued to let
            // this paint be delivered first.
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

} // namespace

int appMain(const ZdHostApi *host, const QStringList &args) {
    HostChannels::instance().attach(host);
    auto *window = static_cast<QWidget *>(HostChannels::instance().mainWindow());
    if (!window)
        return 1;
    installMessageHandler();
    if (qEnvironmentVariableIntValue("ZD_QUIT_AFTER_FIRST_FRAME") == 1)
        window->installEventFilter(new FirstFrameQuit(window));
    // The arguments are passed as parameters, not captured: parameters are copied into the
    // coroutine frame, while captures would die with the temporary lambda once appMain returns.
    // Nobody awaits the task, so exceptions are reported inside it.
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
