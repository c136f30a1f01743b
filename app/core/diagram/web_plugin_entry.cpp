// The entry point of libzodozad_web.so: the web view back end behind the App's interface.
#include "core/diagram/web_plugin.h"
#include "core/diagram/webview_backend.h"

extern "C" __attribute__((visibility("default"))) zd::DiagramRenderBackend *zd_web_plugin_create(int interfaceVersion) {
    if (interfaceVersion != ZD_WEB_INTERFACE_VERSION)
        return nullptr;
    return new zd::WebViewBackend();
}
