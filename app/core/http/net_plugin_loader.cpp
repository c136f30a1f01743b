#include "core/http/net_plugin.h"

#include "core/http/platform_paths.h"
#include "utils/plugin_library.h"

#include <QCoreApplication>
#include <QTimer>


namespace zd {

namespace {

bool hostIsMacSandbox() { return cachedIsMacSandbox().value_or(false); }

const NetPluginHost &pluginHost() {
    static const NetPluginHost host{&hostIsMacSandbox};
    return host;
}

struct LoadedPlugin {
    NetPlugin *plugin = nullptr;
    QString error;
};

} // namespace

QStringList netPluginCandidatePaths() { return pluginCandidatePaths("ZD_NET_LIBRARY", kNetLibraryName); }

NetPlugin *loadNetPlugin(const QStringList &candidates, QString *error) {
    QStringList failures;
    void *plugin = loadPluginObject(candidates, ZD_NET_ENTRY_SYMBOL, [](void *entry) -> void * {
        return reinterpret_cast<ZdNetPluginCreateFn>(entry)(ZD_NET_INTERFACE_VERSION, &pluginHost());
    }, failures);
    if (!plugin && error)
        *error = QStringLiteral("Network access is unavailable: cannot load %1 (%2)")
                     .arg(QLatin1String(kNetLibraryName), failures.join(QStringLiteral("; ")));
    return static_cast<NetPlugin *>(plugin);
}

NetPlugin *netPlugin(QString *error) {
    // Left alive to the end: requests may still come from static destructors.
    static const LoadedPlugin *const loaded = [] {
        auto *result = new LoadedPlugin;
        result->plugin = loadNetPlugin(netPluginCandidatePaths(), &result->error);
        if (!result->plugin)
            qWarning("[Network] %s", qPrintable(result->error));
        return result;
    }();
    if (!loaded->plugin && error)
        *error = loaded->error;
    return loaded->plugin;
}

void httpGet(const QUrl &url, const HttpGetOptions &options, std::function<void(std::optional<QByteArray>)> done) {
    if (NetPlugin *plugin = netPlugin()) {
        plugin->get(url, options, std::move(done));
        return;
    }
    qWarning("[Network] GET not sent, no network access: %s", qPrintable(url.toDisplayString(QUrl::RemoveQuery)));
    QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
}

} // namespace zd
