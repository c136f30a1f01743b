#pragma once
// The update check: asks the feed whether a newer build exists and publishes the answer as
// a state that views observe. Nothing is downloaded; a newer build is offered as a link.
//
// One service runs in the application (`instance`, over the channel's feed and the
// application's settings file); tests make their own over a feed and a settings file of
// their own.
#include "core/update/update_feed.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class SettingsService;

enum class UpdateState { idle, checking, available, upToDate, error };

class UpdateService : public QObject {
    Q_OBJECT
public:
    static constexpr int kFeedTimeoutMs = 5000;
    static constexpr qint64 kAutoCheckIntervalMs = 86'400'000;

    struct Inputs {
        QUrl feedUrl;
        SettingsService *settings = nullptr;
        // The installed build number as the package states it.
        std::function<QString()> installedBuild;
        // True inside the macOS sandbox, where no check is made; none while unknown.
        std::function<std::optional<bool>()> sandboxed;
        int timeoutMs = kFeedTimeoutMs;
    };

    explicit UpdateService(Inputs inputs, QObject *parent = nullptr);
    ~UpdateService() override;

    // The application's service: the channel's feed, the application's settings file.
    static UpdateService &instance();
    // The feed the application's service asks.
    static QUrl latestJsonUrl();

    UpdateState state() const { return m_state; }
    const std::optional<UpdateInfo> &latest() const { return m_latest; }
    bool checking() const { return m_checking; }
    bool firstCheckPending() const { return m_firstCheckPending; }

    // Completes when the check has ended (at once when one is running already); the result
    // is in state() and latest(). A forced check ignores the automatic-check setting and the
    // daily limit.
    QCoro::Task<void> checkForUpdate(bool force = false);
    // Back to idle, forgetting the newer build.
    void reset();

signals:
    void stateChanged(zd::UpdateState state);
    // A good read stored its time as "lastCheckMs"; holders of a settings record take it over
    // so that their next save keeps it.
    void lastCheckStored(qint64 msSinceEpoch);

private:
    void setState(UpdateState state);
    // A check that could not read the feed: logged, and `error` when forced, else idle.
    void endQuietly(bool force, const QString &why);

    Inputs m_inputs;
    UpdateState m_state = UpdateState::idle;
    std::optional<UpdateInfo> m_latest;
    bool m_checking = false;
    bool m_firstCheckPending = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The state's name ("idle", "checking", "available", "upToDate", "error").
QString updateStateName(UpdateState state);

} // namespace zd
