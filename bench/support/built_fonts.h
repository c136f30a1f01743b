#pragma once

// Benchmarks of screens draw with the faces the build makes for the App (icons and body text),
// as the application does, unless the caller names other folders.
#include <QtGlobal>

namespace zd::bench {

inline void useBuiltFonts() {
#ifdef ZD_BENCH_FONTS_DIR
    if (qEnvironmentVariableIsEmpty("ZD_ICON_FONTS_DIR"))
        qputenv("ZD_ICON_FONTS_DIR", ZD_BENCH_FONTS_DIR);
    if (qEnvironmentVariableIsEmpty("ZD_BODY_FONTS_DIR"))
        qputenv("ZD_BODY_FONTS_DIR", ZD_BENCH_FONTS_DIR);
#endif
}

} // namespace zd::bench
