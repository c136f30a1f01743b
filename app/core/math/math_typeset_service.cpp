#include "core/math/math_typeset_service.h"

#include "core/diagnostics/diagnostic_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <dlfcn.h>

namespace zd {

namespace {

void recordMathLine(const QString &line) { DiagnosticLog::instance().record(line); }

const QXMathPluginHost &mathPluginHost() {
    static const QXMathPluginHost host{&recordMathLine};
    return host;
}

// The folder of the module this code was linked into.
QString mathLoaderModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&mathLoaderModuleFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QXMathTypesetService *loadMathPlugin(const QStringList &candidates, QString *error) {
    QStringList failures;
    for (const QString &path : candidates) {
        const bool byName = !path.contains(QLatin1Char('/'));
        if (!byName && !QFileInfo::exists(path)) {
            failures << QStringLiteral("%1: no such file").arg(path);
            continue;
        }
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = ::dlerror();
            failures << QString::fromLocal8Bit(why ? why : "cannot be loaded");
            continue;
        }
        auto create = reinterpret_cast<ZdMathPluginCreateFn>(::dlsym(handle, ZD_MATH_ENTRY_SYMBOL));
        if (!create) {
            failures << QStringLiteral("%1: no entry point %2").arg(path, QLatin1String(ZD_MATH_ENTRY_SYMBOL));
            ::dlclose(handle);
            continue;
        }
        if (QXMathTypesetService *service = create(ZD_MATH_INTERFACE_VERSION, &mathPluginHost()))
            return service; // kept loaded: its worker and results live until the process ends
        failures << QStringLiteral("%1: interface version %2 not supported").arg(path).arg(ZD_MATH_INTERFACE_VERSION);
        ::dlclose(handle);
    }
    *error = QStringLiteral("cannot load %1 (%2)").arg(QLatin1String(kMathLibraryName), failures.join(QStringLiteral("; ")));
    return nullptr;
}

// Without the library every formula is an error that says so.
class UnavailableTypesetter final : public QXMathTypesetService {
public:
    explicit UnavailableTypesetter(QString reason) : m_reason(std::move(reason)) {}
    QFuture<QXMathTypesetResult> typeset(const QXMathTypesetRequest &) override {
        QXMathTypesetResult result;
        result.error = QXMathTypesetError{QStringLiteral("the formula typesetter is unavailable"), false, std::nullopt};
        QPromise<QXMathTypesetResult> promise;
        QFuture<QXMathTypesetResult> future = promise.future();
        promise.start();
        promise.addResult(std::move(result));
        promise.finish();
        return future;
    }
    std::optional<QXMathTypesetResult> cached(const QXMathTypesetRequest &) const override { return std::nullopt; }
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

} // namespace

QStringList mathPluginCandidatePaths() {
    const QString fromEnv = qEnvironmentVariable("ZD_MATH_LIBRARY");
    if (!fromEnv.isEmpty())
        return {fromEnv};
    const QString name = QString::fromLatin1(kMathLibraryName);
    QStringList paths;
    auto add = [&](const QString &folder) {
        if (folder.isEmpty())
            return;
        const QString path = QDir::cleanPath(QDir(folder).filePath(name));
        if (!paths.contains(path))
            paths << path;
    };
    add(mathLoaderModuleFolder());
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        add(programFolder);
        add(programFolder + QStringLiteral("/../lib"));
    }
    paths << name;
    return paths;
}

QXMathTypesetService &mathTypesetService() {
    // Left alive to the end: formulas may still be asked for while windows close.
    static QXMathTypesetService *const service = [] {
        QString error;
        if (QXMathTypesetService *loaded = loadMathPlugin(mathPluginCandidatePaths(), &error))
            return loaded;
        DiagnosticLog::instance().record(QStringLiteral("Math typesetter: ") + error);
        return static_cast<QXMathTypesetService *>(new UnavailableTypesetter(error));
    }();
    return *service;
}

} // namespace zd
