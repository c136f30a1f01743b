#pragma once
// What the vault's fuzz entry points share: quiet logs, a stop that says what broke, the
// application object the store's tasks resume on and a runner for those tasks.
#include "support/fuzz/fuzz_support.h"
#include "support/task_run.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include <cstdio>
#include <cstdlib>

namespace zd::fuzz {

[[noreturn]] inline void broken(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The application object the store's tasks resume on; the replay program makes its own.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "vault_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}


// Runs a task of the store to its end and hands back its result or raises its error; a task
// still running after 20 s ends the run (a hang is a finding).
template <typename T> T run(QCoro::Task<T> &&task) {
    auto state = std::make_shared<test::detail::WaitState<T>>();
    auto runner = test::detail::capture(std::move(task), state);
    if (!test::detail::spinUntilDone(*state, std::chrono::seconds(20)))
        broken("a task of the store did not finish within 20 s");
    return test::detail::resultOf(*state);
}

} // namespace zd::fuzz
