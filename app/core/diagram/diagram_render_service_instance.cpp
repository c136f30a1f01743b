// Puts the web view back end at the head of the process-wide render chain.
#include "core/diagram/diagram_render_service.h"
#include "core/diagram/webview_backend.h"

#include <QCoreApplication>

#include <unistd.h>

namespace zd {

void registerWebViewDiagramBackend() {
    // The web engine shares its contexts with the application's: set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The browser sandbox cannot start for the superuser.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    DiagramRenderService::setWebBackendFactory([] { return std::make_unique<WebViewBackend>(); });
}

} // namespace zd
