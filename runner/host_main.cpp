// The host runtime's entry, called by the zodozad-erire launcher: opens the main window,
// loads App, starts it and serves its channels.
#include "abi/zd_host_launch.h"
#include "host/app_loader.h"
#include "host/caps_lock_state_plugin.h"
#include "host/channel_hub.h"
#include "host/font_preload.h"
#include "host/inbound_file_plugin.h"
#include "host/inbound_forwarder.h"
#include "host/ink_canvas_plugin.h"
#ifdef ZD_HAVE_TESSERACT
#include "host/ink_text_plugin.h"
#endif
#include "host/main_host_window.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <cstdio>

using namespace zd::host;

namespace {

// ZD_SCREENSHOT=path: once the window has been shown and painted, save a picture of it
// and quit. Used to look at the window on machines without a display.
void scheduleScreenshot(MainHostWindow &window) {
    const QString path = qEnvironmentVariable("ZD_SCREENSHOT");
    if (path.isEmpty())
        return;
    const int delayMs = qEnvironmentVariableIntValue("ZD_SCREENSHOT_DELAY_MS");
    QTimer::singleShot(delayMs > 0 ? delayMs : 1500, &window, [&window, path] {
        const bool ok = window.grab().save(path, "PNG");
        std::fprintf(stdout, "screenshot %s %dx%d \"%s\": %s\n", qPrintable(path), window.width(),
                     window.height(), qPrintable(window.windowTitle()), ok ? "saved" : "failed");
        std::fflush(stdout);
        QCoreApplication::exit(ok ? 0 : 3);
    });
}

int runHost(FontPreload &fonts, const std::function<QString(const QString &)> &familyResolvedAhead) {
    QApplication::setQuitOnLastWindowClosed(true);

    ChannelHub hub;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    // Notes packages opened while the application runs start it again: a running host takes
    // them, and this start ends.
    const QString inboundSocket = InboundForwarder::defaultSocketPath();
    const QStringList packages = InboundForwarder::packagePaths(arguments);
    if (!packages.isEmpty() && InboundForwarder::forwardToRunning(packages, inboundSocket)) {
        std::fprintf(stdout, "zodozad-erire: handed %d file(s) to the running window\n", int(packages.size()));
        return 0;
    }

    MainHostWindow window(hub);
    // Notes packages the system opens with the application go to App; the rest is left to
    // the standard handling.
    InboundFilePlugin inbound(hub);
    inbound.attachInboundChannel();
    inbound.watchFileOpenEvents();
    InboundForwarder forwarder([&inbound](const QString &path) { inbound.openFile(path); });
    forwarder.listen(inboundSocket);
    CapsLockStatePlugin::registerPlugin(hub);
    InkCanvasPlugin::registerPlugin();
#ifdef ZD_HAVE_TESSERACT
    InkTextPlugin::registerPlugin(hub, std::make_shared<TesseractLineReader>());
#endif

    AppLoader loader;
    if (!loader.load(AppLoader::candidatePaths(QCoreApplication::applicationDirPath()))) {
        std::fprintf(stderr, "zodozad-erire: %s\n", qPrintable(loader.errorString()));
        return 2;
    }
    fonts.waitForConfiguration();
    nameResolvedApplicationFontFamily(familyResolvedAhead);
    const int started = loader.start(hub.api(&window), arguments);
    if (started != 0) {
        std::fprintf(stderr, "zodozad-erire: App failed to start (%d)\n", started);
        return started;
    }
    scheduleScreenshot(window);
    return QApplication::exec();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int zd_host_main(int argc, char **argv, const ZdHostLaunch *launch) {
    // The font reading the launcher started goes on beside everything up to the first frame.
    std::function<void()> readFonts;
    if (launch && launch->waitForFontConfiguration)
        readFonts = [launch] { launch->waitForFontConfiguration(launch->ctx); };
    FontPreload fonts(std::move(readFonts));
    std::function<QString(const QString &)> familyResolvedAhead;
    if (launch && launch->resolvedFontFamily)
        familyResolvedAhead = [launch](const QString &family) {
            const char *resolved = launch->resolvedFontFamily(launch->ctx, family.toUtf8().constData());
            return resolved ? QString::fromUtf8(resolved) : QString();
        };
    // No shared OpenGL context at start-up: the diagrams' web view, loaded by App with the
    // first diagram, makes the one it needs then (making it loads the whole OpenGL stack).
    QApplication app(argc, argv);
    fonts.applicationReady();
    const int exitCode = runHost(fonts, familyResolvedAhead);
    fonts.join();
    return exitCode;
}
