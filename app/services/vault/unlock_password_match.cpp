/*
 * Checks a typed password in up to two forms through a caller-supplied test and returns the form
 * that passed, so the caller goes on with exactly that text.
 */
#include "services/vault/unlock_password_match.h"

#include <QDebug>

namespace zd {

QCoro::Task<std::optional<QString>> matchVaultUnlockPassword(QString input,
                                                             std::function<QCoro::Task<bool>(QString)> verify) {
    const QString trimmed = input.trimmed();
    if (!trimmed.isEmpty()) {
        const bool ok = co_await verify(trimmed);
        if (ok)
            co_return trimmed;
    }
    // Input of white space alone skips the first trial and is tested only here.
    if (input != trimmed && !input.isEmpty()) {
        const bool ok = co_await verify(input);
        if (ok) {
            qDebug().noquote() << QStringLiteral("[Unlock] vault opened with the untrimmed legacy password form");
            co_return input;
        }
    }
    co_return std::nullopt;
}

} // namespace zd
