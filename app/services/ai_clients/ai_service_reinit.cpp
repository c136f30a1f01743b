#include "services/ai_clients/ai_service_reinit.h"

#include "core/ai/ai_service.h"
#include "utils/errors.h"

#include <QPointer>
#include <QtDebug>

namespace zd {

namespace {

AiServiceReinit::Switcher serviceSwitcher() {
    return [](AiConfig config, std::optional<AiConfig> backup) -> QCoro::Task<void> {
        QCoro::Task<void> task = AiService::instance().switchProvider(std::move(config), std::move(backup));
        co_await std::move(task);
    };
}

} // namespace

struct AiServiceReinit::State {
    Switcher switcher;
    std::optional<std::pair<AiConfig, std::optional<AiConfig>>> pending;
    bool running = false;
    int requested = 0;
    int applied = 0;
};

AiServiceReinit &AiServiceReinit::instance() {
    static AiServiceReinit reinit(serviceSwitcher());
    return reinit;
}

AiServiceReinit::AiServiceReinit(Switcher switcher) : m_state(std::make_shared<State>()) {
    m_state->switcher = std::move(switcher);
}

AiServiceReinit::~AiServiceReinit() = default;

void AiServiceReinit::setSwitcherForTesting(Switcher switcher) {
    m_state->switcher = switcher ? std::move(switcher) : serviceSwitcher();
}

bool AiServiceReinit::busy() const { return m_state->running || m_state->pending.has_value(); }
int AiServiceReinit::requested() const { return m_state->requested; }
int AiServiceReinit::applied() const { return m_state->applied; }

void AiServiceReinit::request(AiConfig config, std::optional<AiConfig> backupConfig) {
    ++m_state->requested;
    m_state->pending.emplace(std::move(config), std::move(backupConfig));
    if (!m_state->running)
        drain(m_state, QPointer<AiServiceReinit>(this));
}

QCoro::Task<void> AiServiceReinit::drain(std::shared_ptr<State> state, QPointer<AiServiceReinit> self) {
    state->running = true;
    while (state->pending) {
        auto next = std::move(*state->pending);
        state->pending.reset();
        try {
            QCoro::Task<void> task = state->switcher(std::move(next.first), std::move(next.second));
            co_await std::move(task);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[SettingsDialog] AI service re-initialisation failed:"
                                 << AiService::sanitizeError(errorMessage(e));
        } catch (...) {
            qWarning().noquote() << "[SettingsDialog] AI service re-initialisation failed: unknown error";
        }
        ++state->applied;
    }
    state->running = false;
    if (self)
        emit self->settled();
}

} // namespace zd
