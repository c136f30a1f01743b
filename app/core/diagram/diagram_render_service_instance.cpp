// The process-wide render service and its chain: web view, outside renderer, placeholder.
#include "core/diagram/diagram_backend_support.h"
#include "core/diagram/diagram_render_service.h"
#include "core/diagram/mmdr_backend.h"
#include "core/diagram/webview_backend.h"

#include <QCoreApplication>

namespace zd {

DiagramRenderService &DiagramRenderService::instance() {
    static DiagramRenderService *service = [] {
        std::vector<std::unique_ptr<DiagramRenderBackend>> chain;
        // The web view can be turned off for a run (ZD_DIAGRAM_WEBVIEW=0), leaving the outside renderer.
        if (qEnvironmentVariable("ZD_DIAGRAM_WEBVIEW") != QLatin1String("0"))
            chain.push_back(std::make_unique<WebViewBackend>());
        chain.push_back(std::make_unique<MmdrBackend>());
        chain.push_back(std::make_unique<PlaceholderBackend>());
        // Owned by the application, so its web page goes before the web engine does.
        return new DiagramRenderService(std::move(chain), QCoreApplication::instance());
    }();
    return *service;
}

} // namespace zd
