#include "core/math/math_typeset_service.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/plugin_library.h"

#include <QPromise>

namespace zd {

namespace {

void recordMathLine(const QString &line) { DiagnosticLog::instance().record(line); }

const QXMathPluginHost &mathPluginHost() {
    static const QXMathPluginHost host{&recordMathLine};
    return host;
}

QXMathTypesetService *loadMathPlugin(const QStringList &candidates, QString *error) {
    QStringList failures;
    void *service = loadPluginObject(candidates, ZD_MATH_ENTRY_SYMBOL, [](void *entry) -> void * {
        return reinterpret_cast<ZdMathPluginCreateFn>(entry)(ZD_MATH_INTERFACE_VERSION, &mathPluginHost());
    }, failures);
    if (!service)
        *error = QStringLiteral("cannot load %1 (%2)").arg(QLatin1String(kMathLibraryName), failures.join(QStringLiteral("; ")));
    return static_cast<QXMathTypesetService *>(service);
}

// Without the library every formula is an error that says so.
class UnavailableTypesetter final : public QXMathTypesetService {
public:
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
};

} // namespace

QStringList mathPluginCandidatePaths() { return pluginCandidatePaths("ZD_MATH_LIBRARY", kMathLibraryName); }

QXMathTypesetService &mathTypesetService() {
    // Left alive to the end: formulas may still be asked for while windows close.
    static QXMathTypesetService *const service = [] {
        QString error;
        if (QXMathTypesetService *loaded = loadMathPlugin(mathPluginCandidatePaths(), &error))
            return loaded;
        DiagnosticLog::instance().record(QStringLiteral("Math typesetter: ") + error);
        return static_cast<QXMathTypesetService *>(new UnavailableTypesetter);
    }();
    return *service;
}

} // namespace zd
