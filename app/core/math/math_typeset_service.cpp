#include "core/math/math_typeset_service.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/plugin_library.h"

#include <QPromise>

namespace zd {

namespace {

void recordMathLine(const QString &line) { DiagnosticLog::instance().record(line); }

// Static, so the pointer given to the library stays valid after loading.
const MathPluginHost &mathPluginHost() {
    static const MathPluginHost host{&recordMathLine};
    return host;
}

// Returns null and fills the error with the failures collected on the way. The pointer passes
// through void * and must be cast back to exactly the type the create function returned.
MathTypesetService *loadMathPlugin(const QStringList &candidates, QString *error) {
    QStringList failures;
    void *service = loadPluginObject(candidates, ZD_MATH_ENTRY_SYMBOL, [](void *entry) -> void * {
        return reinterpret_cast<ZdMathPluginCreateFn>(entry)(ZD_MATH_INTERFACE_VERSION, &mathPluginHost());
    }, failures);
    if (!service)
        *error = QStringLiteral("cannot load %1 (%2)").arg(QLatin1String(kMathLibraryName), failures.join(QStringLiteral("; ")));
    return static_cast<MathTypesetService *>(service);
}

// Without the library every formula is an error that says so.
class UnavailableTypesetter final : public MathTypesetService {
public:
    // The future is already finished, so a caller that waits on it does not block.
    QFuture<MathTypesetResult> typeset(const MathTypesetRequest &) override {
        MathTypesetResult result;
        result.error = MathTypesetError{QStringLiteral("the formula typesetter is unavailable"), false, std::nullopt};
        QPromise<MathTypesetResult> promise;
        QFuture<MathTypesetResult> future = promise.future();
        promise.start();
        promise.addResult(std::move(result));
        promise.finish();
        return future;
    }
    std::optional<MathTypesetResult> cached(const MathTypesetRequest &) const override { return std::nullopt; }
};

} // namespace

QStringList mathPluginCandidatePaths() { return pluginCandidatePaths("ZD_MATH_LIBRARY", kMathLibraryName); }

MathTypesetService &mathTypesetService() {
    // Left alive to the end: formulas may still be asked for while windows close.
    static MathTypesetService *const service = [] {
        QString error;
        if (MathTypesetService *loaded = loadMathPlugin(mathPluginCandidatePaths(), &error))
            return loaded;
        // The static is initialised once, so a failed load is neither retried nor logged again.
        DiagnosticLog::instance().record(QStringLiteral("Math typesetter: ") + error);
        return static_cast<MathTypesetService *>(new UnavailableTypesetter);
    }();
    return *service;
}

} // namespace zd
