#pragma once
// Starts a task that nobody waits for. Its failure cannot reach a caller, so it is logged
// (the diagnostics log takes every warning) as "`label` failed: message".
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QString>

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

} // namespace zd
