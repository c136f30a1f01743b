#pragma once
// When to ask the user, rarely and at good moments, for a rating: after a sync that went
// well, after a quiet spell following real editing, or once in the application's life right
// after the first handwriting was turned into text. It refuses whenever the moment is poor
// (too soon after installation, already asked in this run or for this version, recently
// asked, sync trouble in this run, the vault locked or nearly empty, the user typing, the
// application in the background). Its memory across launches is the "review_prompt" object
// of the settings file. Every decision is only logged; nothing of it reaches the user but
// the request itself.
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zd {

namespace sync {
class SyncStatusService;
enum class SyncState;
} // namespace sync

enum class ReviewPromptDecision {
    requested,
    requestFailed,
    alreadyRequestedThisSession,
    sessionHadTrouble,
    sessionTooShort,
    editorFocused,
    tooEarlyAfterInstall,
    sameVersionAlreadyRequested,
    recentlyRequested,
    vaultLocked,
    tooFewNotes,
    notStoreInstall,
    notInForeground,
    inkToTextMomentUsed,
};

QString reviewPromptDecisionName(ReviewPromptDecision decision);

// What the service asks of the application.
class ReviewPromptEnvironment {
public:
    virtual ~ReviewPromptEnvironment() = default;
    virtual bool inForeground() const = 0;
    // Whether the rating request can be made here.
    virtual QCoro::Task<bool> canRequest() = 0;
    // Makes the request; may raise.
    virtual QCoro::Task<void> requestReview() = 0;
    // The open vault's note count; none while it is locked.
    virtual QCoro::Task<std::optional<int>> noteCount() = 0;
    // The keyboard focus is inside an editor pane.
    virtual bool editorFocused() const = 0;
    // The persisted object (empty when there is none), and writing it.
    virtual QCoro::Task<Json> loadState() = 0;
    virtual QCoro::Task<void> saveState(Json state) = 0;
};

struct ReviewPromptTimings {
    qint64 syncSettleMs = 180'000;
    qint64 editQuietMs = 180'000;
    qint64 handwritingMs = 2'000;
    qint64 resumeRetryMs = 1'000;
};

class ReviewPromptService {
public:
    static constexpr qint64 kMinSessionMs = 300'000;
    static constexpr qint64 kMinInstallAgeMs = 259'200'000;
    static constexpr qint64 kRepromptIntervalMs = 10'368'000'000;
    static constexpr int kMinNotes = 3;

    ReviewPromptService(std::shared_ptr<ReviewPromptEnvironment> environment, QString currentVersion,
                        Clock *clock = nullptr, ReviewPromptTimings timings = {});
    ~ReviewPromptService();
    ReviewPromptService(const ReviewPromptService &) = delete;
    ReviewPromptService &operator=(const ReviewPromptService &) = delete;

    // Follows `stream` (none: no stream) in place of the one before, makes this the service
    // the static notifications reach, and records the first start on this installation.
    QCoro::Task<void> start(sync::SyncStatusService *stream);
    // One status of the sync stream.
    void onSyncStatus(sync::SyncState state);
    // The application returned to the foreground.
    void onAppResumed();

    // A user edit was written (not a silent write); the note service calls it.
    static void notifyUserEdit();
    // Handwriting was turned into text; the editor calls it.
    static void notifyInkToTextConverted();

    // The three triggers' decision paths (their timers run them).
    QCoro::Task<ReviewPromptDecision> maybeRequest();
    QCoro::Task<ReviewPromptDecision> maybeRequestAfterEdits();
    QCoro::Task<ReviewPromptDecision> maybeRequestAfterInkToText();

    bool requestedThisSession() const { return m_requested; }
    bool hadSyncTrouble() const { return m_syncTrouble; }

private:
    enum class Trigger { sync, edits, ink };

    QCoro::Task<ReviewPromptDecision> runTrigger(Trigger trigger);
    QCoro::Task<ReviewPromptDecision> commonGate(bool editorCheck, Trigger retry);
    std::optional<ReviewPromptDecision> repromptGate(const Json &state, qint64 now) const;
    QCoro::Task<ReviewPromptDecision> requestNow(Json base, qint64 now, Json earlier, Trigger retry, QStringList extraKeys);
    QCoro::Task<void> rollback(Json earlier, QStringList keys);
    // Starts `trigger` on a timer's end and logs its decision after `label`.
    void fireLater(std::optional<Clock::TimerId> &timer, qint64 delayMs, Trigger trigger, QString label, QString errorLabel);
    void userEdit();
    void inkToTextConverted();
    void detachStream();

    std::shared_ptr<ReviewPromptEnvironment> m_env;
    QString m_version;
    Clock &m_clock;
    ReviewPromptTimings m_timings;
    std::optional<qint64> m_runStartMs;
    bool m_requested = false;
    bool m_syncTrouble = false;
    bool m_inkSeen = false;
    std::optional<sync::SyncState> m_lastStatus;
    std::optional<Trigger> m_pendingRetry;
    std::optional<Clock::TimerId> m_syncTimer;
    std::optional<Clock::TimerId> m_editTimer;
    std::optional<Clock::TimerId> m_inkTimer;
    std::optional<Clock::TimerId> m_resumeTimer;
    sync::SyncStatusService *m_stream = nullptr;
    int m_listenerId = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The time text of the persisted state: ISO 8601 in UTC with milliseconds and "Z".
QString reviewPromptTimeText(qint64 msSinceEpoch);
// A stored time; none for a value that is not a string or not an ISO 8601 date-time.
std::optional<qint64> reviewPromptStoredTime(const Json &state, const char *key);

} // namespace zd
