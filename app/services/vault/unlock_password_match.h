#pragma once
// Which form of a typed vault password a check accepts: passwords were once stored with
// the white space the user typed around them, so both forms are tried.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

// The trimmed input when not empty and accepted; else the input as typed when it differs,
// is not empty and is accepted; else none. A check that raises ends the trial with its error.
QCoro::Task<std::optional<QString>> matchVaultUnlockPassword(QString input,
                                                             std::function<QCoro::Task<bool>(QString)> verify);

} // namespace zd
