#pragma once
// The Vault Center's repair actions that run as flows of the home page: rebuilding the open
// vault's sync tracking state, and finding and removing note-index entries this vault's key
// cannot open. Every step that waits checks afterwards that the page is still shown and
// the same vault still open; when not, the flow stops quietly. The page owns this part
// (`state.repairFlows()`).
#include "core/sync/sync_binding.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

class HomePageState;

class HomePageRepairFlows {
public:
    explicit HomePageRepairFlows(HomePageState &state);
    ~HomePageRepairFlows();

    // "Rebuild Sync State": confirms, waits for a running round, stops sync, removes the
    // tracking state under the vault's sync lock, configures sync again and says what went.
    // Refused (and said so, nothing removed) while the vault lists unresolved conflicts.
    // Raises what the removal itself raised (the lock released).
    QCoro::Task<void> resetSyncStateForCurrentVault();
    // "Check Unopenable Entries": the store's diagnosis shown in a dialog, from which the
    // entries can be removed after a second confirmation.
    QCoro::Task<void> diagnoseForeignIndexEntries();
    QCoro::Task<void> confirmAndPurgeForeignIndexEntries(int diagnosedCount);

    // What the flows ask the user; each answers as its dialog did. Tests replace them.
    struct Prompts {
        std::function<QCoro::Task<bool>()> confirmSyncReset;
        // Index of the button pressed (none: closed without one).
        std::function<QCoro::Task<std::optional<int>>(QString title, QString text, QStringList lines, QStringList buttons)>
            notice;
        std::function<QCoro::Task<bool>(int count)> confirmPurge;
        // A snack; `persistent` keeps it until dismissed; `action` names a button and its deed.
        std::function<void(QString text, bool persistent, std::optional<QString> action, std::function<void()> onAction)> snack;
    };
    Prompts prompts;

private:
    QWidget *dialogContext() const;
    QCoro::Task<void> showResetErrors(QStringList lines);
    // The text that refuses the sync-state reset: while the vault lists unresolved conflicts,
    // or its list cannot be read, removing it would drop them from the conflict manager while
    // their copies stay. None lets the reset go on.
    std::optional<QString> resetRefusal(const QString &target) const;
    bool stillTarget(const QString &target) const;
    void snack(const QString &text, bool persistent = false, std::optional<QString> action = std::nullopt,
               std::function<void()> onAction = {});

    HomePageState &m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The text of a finished sync-state reset (the first snack).
QString syncResetResultText(const sync::SyncStateResetResult &result);

} // namespace zd
