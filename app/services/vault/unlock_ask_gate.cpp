#include "services/vault/unlock_ask_gate.h"

#include "core/settings/vault_paths.h"

#include <QCoro/QCoroSignal>

namespace zd {

UnlockAskGate &UnlockAskGate::instance() {
    static UnlockAskGate gate;
    return gate;
}

bool UnlockAskGate::inProgress(const QString &vaultPath) const {
    const QString key = canonVaultPathForKey(vaultPath);
    return !key.isEmpty() && m_pending.contains(key);
}

QCoro::Task<std::optional<QString>> UnlockAskGate::run(QString vaultPath, Ask ask) {
    const QString key = canonVaultPathForKey(vaultPath);
    if (key.isEmpty()) {
        auto direct = ask();
        std::optional<QString> answer = co_await direct;
        co_return answer;
    }
    if (const auto found = m_pending.constFind(key); found != m_pending.cend()) {
        const std::shared_ptr<detail::PendingUnlockAsk> joined = found.value();
        auto finished = qCoro(joined.get(), &detail::PendingUnlockAsk::finished);
        co_await finished;
        if (joined->error)
            std::rethrow_exception(joined->error);
        co_return std::optional<QString>(joined->result);
    }

    const auto pending = std::make_shared<detail::PendingUnlockAsk>();
    m_pending.insert(key, pending);
    std::optional<QString> answer;
    try {
        auto asking = ask();
        answer = co_await asking;
    } catch (...) {
        pending->error = std::current_exception();
    }
    pending->result = answer;
    if (m_pending.value(key) == pending)
        m_pending.remove(key);
    emit pending->finished();
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return answer;
}

} // namespace zd
