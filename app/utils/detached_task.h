#pragma once
// Starts a task that nobody waits for. Its failure cannot reach a caller, so it is logged
// (the diagnostics log takes every warning) as "`label` failed: message".
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QString>

#include <optional>

namespace zd {

inline void runDetachedTask(QCoro::Task<void> task, QString label) {
    [](QCoro::Task<void> t, QString what) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qWarning().noquote() << what + QStringLiteral(" failed: ") + errorMessage(e);
        }
    }(std::move(task), std::move(label));
}

// Awaits the task: the message of what it raised, none when it finished.
inline QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<void> task) {
    std::optional<QString> failure;
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    co_return failure;
}

} // namespace zd
