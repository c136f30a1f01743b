#include "utils/first_call/gumbo_defaults.h"

#include "utils/errors.h"
#include "utils/first_call/first_call_library.h"

ZD_DECLARE_FIRST_CALL_LIBRARY(gumbo);

namespace zd {

const GumboOptions &gumboDefaultOptions() {
    static const GumboOptions *defaults = nullptr;
    if (const GumboOptions *known = __atomic_load_n(&defaults, __ATOMIC_ACQUIRE))
        return *known;
    char error[512] = "";
    const auto *found = static_cast<const GumboOptions *>(
        zd_first_call_data(&ZD_FIRST_CALL_LIBRARY(gumbo), "kGumboDefaultOptions", error, sizeof(error)));
    if (!found)
        throw StateError(QStringLiteral("The HTML reader cannot be loaded (%1)").arg(QString::fromUtf8(error)));
    __atomic_store_n(&defaults, found, __ATOMIC_RELEASE);
    return *found;
}

} // namespace zd
