#pragma once
// The readers under fuzzing log every damaged input they meet; in a fuzz run that would flood
// the output (the tests check those lines). Each entry point calls this once per input.
#include <QtGlobal>

namespace zd::fuzz {

inline void silenceLogs() {
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)quiet;
}

} // namespace zd::fuzz
