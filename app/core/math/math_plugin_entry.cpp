// The entry point of libzodozad_math.so: the shared typesetter behind the App's interface.
#include "core/math/math_typesetter.h"

namespace {

// Holds no state of its own; each call reaches the one shared typesetter.
class SharedTypesetter final : public zd::MathTypesetService {
public:
    QFuture<zd::MathTypesetResult> typeset(const zd::MathTypesetRequest &request) override {
        return zd::MathTypesetter::shared().typeset(request);
    }
    std::optional<zd::MathTypesetResult> cached(const zd::MathTypesetRequest &request) const override {
        return zd::MathTypesetter::shared().cached(request);
    }
};

} // namespace

// C linkage keeps the name unmangled, so it can be found by its plain symbol name.
extern "C" __attribute__((visibility("default"))) zd::MathTypesetService *
zd_math_plugin_create(int interfaceVersion, const zd::MathPluginHost *host) {
    // Refused before the caller can make a virtual call through a different class layout.
    if (interfaceVersion != ZD_MATH_INTERFACE_VERSION)
        return nullptr;
    if (host && host->log)
        zd::MathTypesetter::setLogSink(host->log);
    // The library owns this object; callers must not delete it.
    static SharedTypesetter service;
    return &service;
}
