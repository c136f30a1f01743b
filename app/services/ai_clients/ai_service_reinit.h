#pragma once
// Re-initialises the AI service after a settings change without making the caller wait.
// Re-initialisations never overlap: one runs at a time, and a request made while one runs
// waits; of several waiting requests only the newest runs. So the service always ends up
// with the configuration of the last request, whatever order the runs would finish in.
#include "core/ai/ai_types.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AiServiceReinit : public QObject {
    Q_OBJECT
public:
    using Switcher = std::function<QCoro::Task<void>(AiConfig, std::optional<AiConfig>)>;

    // The process's one instance, working on AiService::instance().
    static AiServiceReinit &instance();
    explicit AiServiceReinit(Switcher switcher);
    ~AiServiceReinit() override;

    // Starts (or queues) a re-initialisation with these configurations; not awaited.
    void request(AiConfig config, std::optional<AiConfig> backupConfig);
    bool busy() const;
    // Requests made so far and runs finished so far.
    int requested() const;
    int applied() const;

    // Tests replace the instance's switcher; an empty one restores the AI service's.
    void setSwitcherForTesting(Switcher switcher);

signals:
    // Nothing runs or waits any more.
    void settled();

private:
    struct State;
    static QCoro::Task<void> drain(std::shared_ptr<State> state, QPointer<AiServiceReinit> self);
    std::shared_ptr<State> m_state;
};

} // namespace zd
