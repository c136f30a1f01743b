#pragma once
// Joins password prompts for one vault: while a prompt for a vault is open, every further
// request for the same vault (any spelling of its path) gets that prompt's answer instead of
// a second dialog. The key is released when the prompt answers or fails.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

namespace detail {
// One prompt in progress; joiners wait for `finished`.
class PendingUnlockAsk : public QObject {
    Q_OBJECT
public:
    std::optional<QString> result;
    std::exception_ptr error;
signals:
    void finished();
};
} // namespace detail

class UnlockAskGate {
public:
    using Ask = std::function<QCoro::Task<std::optional<QString>>()>;

    static UnlockAskGate &instance();

    // Runs `ask` for `vaultPath` unless a run for the same vault is in progress, whose
    // answer (or error) is then given. A blank path always runs `ask`.
    QCoro::Task<std::optional<QString>> run(QString vaultPath, Ask ask);

    bool inProgress(const QString &vaultPath) const;

private:
    QHash<QString, std::shared_ptr<detail::PendingUnlockAsk>> m_pending;
};

} // namespace zd
