#pragma once
// What fuzz entry points share: quiet logs, and a check that stops the run with what broke.
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace zd::fuzz {

// The readers under fuzzing log every damaged input they meet; in a fuzz run that would flood
// the output (the tests check those lines). Each entry point calls this once per input.
inline void silenceLogs() {
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)quiet;
}

// A finding: the invariant `what` names does not hold.
inline void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

} // namespace zd::fuzz
