#include "core/http/net_plugin.h"

#include "core/http/platform_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <dlfcn.h>

namespace zd {

namespace {

bool hostIsMacSandbox() { return cachedIsMacSandbox().value_or(false); }

const NetPluginHost &pluginHost() {
    static const NetPluginHost host{&hostIsMacSandbox};
    return host;
}

// The folder of the module this code was linked into.
QString ownModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&ownModuleFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

struct LoadedPlugin {
    NetPlugin *plugin = nullptr;
    QString error;
};

} // namespace

QStringList netPluginCandidatePaths() {
    const QString fromEnv = qEnvironmentVariable("ZD_NET_LIBRARY");
    if (!fromEnv.isEmpty())
        return {fromEnv};
    const QString name = QString::fromLatin1(kNetLibraryName);
    QStringList paths;
    auto add = [&](const QString &folder) {
        if (folder.isEmpty())
            return;
        const QString path = QDir::cleanPath(QDir(folder).filePath(name));
        if (!paths.contains(path))
            paths << path;
    };
    add(ownModuleFolder());
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        add(programFolder);
        add(programFolder + QStringLiteral("/../lib"));
    }
    paths << name;
    return paths;
}

NetPlugin *loadNetPlugin(const QStringList &candidates, QString *error) {
    QStringList failures;
    for (const QString &path : candidates) {
        const bool byName = !path.contains(QLatin1Char('/'));
        if (!byName && !QFileInfo::exists(path)) {
            failures << QStringLiteral("%1: no such file").arg(path);
            continue;
        }
        // dlopen from here, so a bare name is searched with this module's runpath.
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = ::dlerror();
            failures << QString::fromLocal8Bit(why ? why : "cannot be loaded");
            continue;
        }
        auto create = reinterpret_cast<ZdNetPluginCreateFn>(::dlsym(handle, ZD_NET_ENTRY_SYMBOL));
        if (!create) {
            failures << QStringLiteral("%1: no entry point %2").arg(path, QLatin1String(ZD_NET_ENTRY_SYMBOL));
            ::dlclose(handle);
            continue;
        }
        if (NetPlugin *plugin = create(ZD_NET_INTERFACE_VERSION, &pluginHost())) {
            // Kept loaded: objects and callbacks of the library live until the process ends.
            return plugin;
        }
        failures << QStringLiteral("%1: interface version %2 not supported").arg(path).arg(ZD_NET_INTERFACE_VERSION);
        ::dlclose(handle);
    }
    if (error)
        *error = QStringLiteral("Network access is unavailable: cannot load %1 (%2)")
                     .arg(QLatin1String(kNetLibraryName), failures.join(QStringLiteral("; ")));
    return nullptr;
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
