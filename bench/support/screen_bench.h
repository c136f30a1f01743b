#pragma once

// Benchmarks of screens run offscreen unless a platform is named, draw with the faces the build
// makes for the App (icons and body text) and typeset formulas with its typesetter library, as
// the application does, unless the caller names others. Call before the application object.
#include <QtGlobal>

namespace zd::bench {

inline void prepareScreenBench() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef ZD_BENCH_FONTS_DIR
    if (qEnvironmentVariableIsEmpty("ZD_ICON_FONTS_DIR"))
        qputenv("ZD_ICON_FONTS_DIR", ZD_BENCH_FONTS_DIR);
    if (qEnvironmentVariableIsEmpty("ZD_BODY_FONTS_DIR"))
        qputenv("ZD_BODY_FONTS_DIR", ZD_BENCH_FONTS_DIR);
    if (qEnvironmentVariableIsEmpty("ZD_MATH_LIBRARY"))
        qputenv("ZD_MATH_LIBRARY", ZD_BENCH_FONTS_DIR "/../libzodozad_math.so");
#endif
}

} // namespace zd::bench
