// The entry point of libzodozad_math.so: the shared typesetter behind the App's interface.
#include "core/math/math_typesetter.h"

namespace {

class SharedTypesetter final : public zd::QXMathTypesetService {
public:
    QFuture<zd::QXMathTypesetResult> typeset(const zd::QXMathTypesetRequest &request) override {
        return zd::QXMathTypesetter::shared().typeset(request);
    }
    std::optional<zd::QXMathTypesetResult> cached(const zd::QXMathTypesetRequest &request) const override {
        return zd::QXMathTypesetter::shared().cached(request);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) zd::QXMathTypesetService *
zd_math_plugin_create(int interfaceVersion, const zd::QXMathPluginHost *host) {
    if (interfaceVersion != ZD_MATH_INTERFACE_VERSION)
        return nullptr;
    if (host && host->log)
        zd::QXMathTypesetter::setLogSink(host->log);
    static SharedTypesetter service;
    return &service;
}
