#include "host/app_loader.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

namespace zd::host {

QStringList AppLoader::candidatePaths(const QString &programDir) {
    const QString fromEnv = qEnvironmentVariable("ZD_APP_LIBRARY");
    if (!fromEnv.isEmpty())
        return {fromEnv};
    const QString name = QStringLiteral("libzodozad_app.so");
    return {QDir(programDir).filePath(name), QDir(programDir).filePath(QStringLiteral("../lib/") + name)};
}

bool AppLoader::load(const QStringList &candidates) {
    QStringList failures;
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path)) {
            failures << QStringLiteral("%1: no such file").arg(path);
            continue;
        }
        auto lib = std::make_unique<QLibrary>(path);
        lib->setLoadHints(QLibrary::ExportExternalSymbolsHint);
        if (!lib->load()) {
            failures << lib->errorString();
            continue;
        }
        auto entry = reinterpret_cast<ZdAppMainFn>(lib->resolve(ZD_APP_ENTRY_SYMBOL));
        if (!entry) {
            failures << QStringLiteral("%1: no entry point %2").arg(path, QLatin1String(ZD_APP_ENTRY_SYMBOL));
            continue;
        }
        m_library = std::move(lib);
        m_entry = entry;
        m_loadedPath = path;
        return true;
    }
    m_error = QStringLiteral("Cannot load the App library (%1)").arg(failures.join(QStringLiteral("; ")));
    return false;
}

int AppLoader::start(const ZdHostApi *api, const QStringList &arguments) const {
    if (!m_entry)
        return -1;
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()));
    std::vector<const char *> argv;
    for (const QString &a : arguments) {
        storage.push_back(a.toUtf8());
        argv.push_back(storage.back().constData());
    }
    argv.push_back(nullptr);
    return m_entry(api, static_cast<int>(arguments.size()), argv.data());
}

} // namespace zd::host
