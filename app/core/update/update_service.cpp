/*
 * Decides whether a newer build is on offer and publishes the result as a state. checkForUpdate
 * does the work as a coroutine: it passes the gates (sandbox, running check, user setting, daily
 * limit), fetches and parses the feed, stores the time of the check and compares build numbers.
 * The service may be destroyed while the coroutine is suspended, so after each wait the code tests
 * the m_alive flag before it touches a member again. State changes go through setState, which
 * signals real changes and nothing else.
 */
#include "core/update/update_service.h"

#include "config/app_config.h"
#include "core/channel/distribution_channel.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/http/platform_paths.h"
#include "core/settings/settings_service.h"
#include "utils/errors.h"
#include "utils/lifetime.h"

#include <QDateTime>

namespace zd {

namespace {

void logUpdateLine(const QString &text) { DiagnosticLog::instance().record(QStringLiteral("[UpdateService] ") + text); }

// Blanks around the number are dropped, so " 120 " gives 120. Text that is not a whole number,
// such as "1.2.0", or a missing source gives 0, and then a feed build above 0 counts as newer.
qint64 installedBuildNumber(const std::function<QString()> &source) {
    bool ok = false;
    const qint64 build = source ? source().trimmed().toLongLong(&ok) : 0;
    return ok ? build : 0;
}

} // namespace

UpdateService::UpdateService(Inputs inputs, QObject *parent) : QObject(parent), m_inputs(std::move(inputs)) {}

// A suspended checkForUpdate holds this flag weakly and learns from it, on resuming, that the
// service has gone.
UpdateService::~UpdateService() { *m_alive = false; }

QUrl UpdateService::latestJsonUrl() {
#ifdef ZD_UPDATE_FEED_ENV_OVERRIDE
    if (const QString url = qEnvironmentVariable("ZD_UPDATE_FEED_URL"); !url.isEmpty())
        return QUrl(url);
#endif
    return QUrl(kUpdateFeedUrl());
}

UpdateService &UpdateService::instance() {
    // Allocated once and not deleted, so the service is not torn down among the other statics at
    // exit.
    static UpdateService *const service = [] {
        Inputs inputs;
        inputs.feedUrl = latestJsonUrl();
        inputs.settings = &SettingsService::instance();
        inputs.installedBuild = [] { return AppConfig::buildNumber(); };
        inputs.sandboxed = [] { return cachedIsMacSandbox(); };
        return new UpdateService(std::move(inputs));
    }();
    return *service;
}

void UpdateService::setState(UpdateState state) {
    if (m_state == state)
        return;
    // Stored before the signal, so a slot that calls state() already sees the new value.
    m_state = state;
    emit stateChanged(state);
}

void UpdateService::reset() {
    m_latest.reset();
    setState(UpdateState::idle);
}

void UpdateService::endQuietly(bool force, const QString &why) {
    logUpdateLine(why);
    setState(force ? UpdateState::error : UpdateState::idle);
}

QCoro::Task<void> UpdateService::checkForUpdate(bool force) {
    // An answer that is still unknown counts as not sandboxed, and the check goes ahead.
    if (m_inputs.sandboxed && m_inputs.sandboxed().value_or(false))
        co_return;
    if (m_checking)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    m_checking = true;
    // Every way out clears the flag; the service may be gone by then.
    struct ClearChecking {
        UpdateService *service;
        std::weak_ptr<bool> alive;
        ~ClearChecking() {
            if (stillAlive(alive))
                service->m_checking = false;
        }
    } clear{this, alive};

    // These defaults stay in force when there is no settings service or when loading fails.
    AppSettings settings;
    if (m_inputs.settings) {
        try {
            QCoro::Task<AppSettings> load = m_inputs.settings->loadApp();
            settings = co_await std::move(load);
        } catch (const std::exception &e) {
            logUpdateLine(QStringLiteral("settings unreadable, checking with the defaults: ") + errorMessage(e));
        }
        if (!stillAlive(alive))
            co_return;
    }
    if (!settings.autoCheckUpdates && !force)
        co_return;
    // The first check that gets this far skips the daily limit. The flag is cleared after the test
    // of the automatic-check setting, so a check stopped there leaves it pending.
    const bool firstCheck = m_firstCheckPending;
    m_firstCheckPending = false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With the last check one hour ago, 3,600,000 ms is below 86,400,000 and nothing is asked;
    // after 25 hours, 90,000,000 ms lets the check run. A stored time of 0 means there is none to
    // compare with.
    if (!force && !firstCheck && settings.lastUpdateCheckMs > 0 &&
        now - settings.lastUpdateCheckMs < kAutoCheckIntervalMs)
        co_return;

    setState(UpdateState::checking);
    const qint64 installed = installedBuildNumber(m_inputs.installedBuild);
    QCoro::Task<FeedResponse> fetch = fetchUpdateFeed(m_inputs.feedUrl, m_inputs.timeoutMs);
    const FeedResponse response = co_await std::move(fetch);
    if (!stillAlive(alive))
        co_return;

    switch (response.outcome) {
    case FeedResponse::Outcome::noConnection:
        // No network is no news: back to idle, forced or not.
        logUpdateLine(QStringLiteral("no connection to the feed: ") + response.error);
        setState(UpdateState::idle);
        co_return;
    case FeedResponse::Outcome::timedOut:
    case FeedResponse::Outcome::tooLarge:
    case FeedResponse::Outcome::failed:
        endQuietly(force, QStringLiteral("feed not read: ") + response.error);
        co_return;
    case FeedResponse::Outcome::answered:
        break;
    }
    if (response.status != 200) {
        logUpdateLine(QStringLiteral("feed answered with status %1").arg(response.status));
        setState(UpdateState::error);
        co_return;
    }
    UpdateInfo info;
    try {
        info = UpdateInfo::fromJson(response.body);
    } catch (const std::exception &e) {
        endQuietly(force, errorMessage(e));
        co_return;
    }

    // The time is stored once the feed has been read and parsed, so a failed check does not use up
    // the day. If saving fails, that is logged and the result is still published.
    if (m_inputs.settings) {
        try {
            QCoro::Task<> save = m_inputs.settings->updateApp([now](AppSettings &s) {
                s.lastUpdateCheckMs = now;
                return true;
            });
            co_await std::move(save);
            if (stillAlive(alive))
                emit lastCheckStored(now);
        } catch (const std::exception &e) {
            logUpdateLine(QStringLiteral("time of the check not saved: ") + errorMessage(e));
        }
        if (!stillAlive(alive))
            co_return;
    }
    // A feed without a build number has 0 here and so ends as up to date. With 120 installed, a
    // feed build of 120 is up to date and 121 is available.
    if (installed >= info.build) {
        setState(UpdateState::upToDate);
        co_return;
    }
    // Filled in before the state changes, so slots of stateChanged can read latest() at once.
    m_latest = std::move(info);
    setState(UpdateState::available);
}

QString updateStateName(UpdateState state) {
    switch (state) {
    case UpdateState::idle:
        return QStringLiteral("idle");
    case UpdateState::checking:
        return QStringLiteral("checking");
    case UpdateState::available:
        return QStringLiteral("available");
    case UpdateState::upToDate:
        return QStringLiteral("upToDate");
    case UpdateState::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("idle");
}

} // namespace zd
