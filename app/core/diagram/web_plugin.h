#pragma once
// The web view back end lives in a library of its own, libzodozad_web.so, beside the App
// library: the web engine and all it pulls in (the script engine, the browser's codecs and
// network stack) load with the first diagram, not with the program. App reaches it through
// the back end interface; when the library cannot be loaded, the web view is unavailable,
// the reason is logged once, and the next back ends of the chain render.
#include "core/diagram/diagram_render_types.h"

#include <QStringList>

#include <memory>

// The library's one entry point: a new back end for this interface version (null for another).
#define ZD_WEB_ENTRY_SYMBOL "zd_web_plugin_create"
#define ZD_WEB_INTERFACE_VERSION 1
using ZdWebPluginCreateFn = zd::DiagramRenderBackend *(*)(int interfaceVersion);

namespace zd {

// The file name of the library, and where it is looked for: $ZD_WEB_LIBRARY alone when set,
// else as the other libraries of the App are (utils/plugin_library.h).
inline constexpr const char *kWebLibraryName = "libzodozad_web.so";
QStringList webPluginCandidatePaths();

// Makes the context the web engine shares its drawing contexts with, on the application's
// thread, unless there is one: called before the web view library loads.
void prepareWebEngineGraphics();

// The web view back end, its library loaded when it is first asked whether it is available
// or to render.
std::unique_ptr<DiagramRenderBackend> makeLazyWebViewBackend();

// Makes the process-wide render service start its chain with the web view; called at start-up.
void registerWebViewDiagramBackend();

} // namespace zd
