/*
 * Finds a shared library and obtains an object from its entry point. The path list is built first,
 * in order of preference, and the loader then walks it, stopping at the first candidate whose
 * create callback returns non-null. A rejected candidate adds one reason to the failure list and
 * the walk goes on.
 */
#include "utils/plugin_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace zd {

namespace {

// The folder of the module this code was linked into.
QString pluginLoaderModuleFolder() {
    Dl_info info{};
    // Looks up this function's own address, which yields the file containing this code even when
    // that is a shared library and not the program.
    if (dladdr(reinterpret_cast<const void *>(&pluginLoaderModuleFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace

QStringList pluginCandidatePaths(const char *overrideVariable, const char *fileName) {
    const QString fromEnv = qEnvironmentVariable(overrideVariable);
    if (!fromEnv.isEmpty())
        return {fromEnv};
    const QString name = QString::fromLatin1(fileName);
    QStringList paths;
    auto add = [&](const QString &folder) {
        if (folder.isEmpty())
            return;
        // Cleaning makes equal folders compare equal: /opt/app/bin/../lib becomes /opt/app/lib,
        // which is dropped if the module's folder already gave it.
        const QString path = QDir::cleanPath(QDir(folder).filePath(name));
        if (!paths.contains(path))
            paths << path;
    };
    add(pluginLoaderModuleFolder());
    // applicationDirPath needs an application object, so without one these two folders are left
    // out.
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        add(programFolder);
        add(programFolder + QStringLiteral("/../lib"));
    }
    paths << name;
    return paths;
}

void *loadPluginObject(const QStringList &candidates, const char *entrySymbol, const std::function<void *(void *entry)> &create,
                       QStringList &failures) {
    for (const QString &path : candidates) {
        // A bare name is resolved by the loader's own search, so testing it against the current
        // directory would wrongly reject it.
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
        void *entry = ::dlsym(handle, entrySymbol);
        if (!entry) {
            failures << QStringLiteral("%1: no entry point %2").arg(path, QLatin1String(entrySymbol));
            ::dlclose(handle);
            continue;
        }
        // The object's code lives in the library, so the handle is closed only when create returns
        // null.
        if (void *object = create(entry))
            return object; // kept loaded: objects and callbacks of the library live until the process ends
        failures << QStringLiteral("%1: interface version not supported").arg(path);
        ::dlclose(handle);
    }
    return nullptr;
}

} // namespace zd
