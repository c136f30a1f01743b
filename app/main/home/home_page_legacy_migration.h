#pragma once
// The home page's side of converting legacy Markdown notes: after a scan of an unlocked
// vault the conversion starts quietly, once per opened vault, 3 s later; it leaves alone
// every note open in the editor, a tab or another window, and stops when the vault closes,
// switches or locks. The page owns this part (`state.legacyMigration()`).
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class HomePageState;
struct MigrationVault;
struct LegacyMdAutoMigrationResult;

class HomePageLegacyMigration {
public:
    static constexpr qint64 kStartDelayMs = 3000;

    HomePageLegacyMigration(HomePageState &state, Clock &clock);
    ~HomePageLegacyMigration();

    // Called by every scan: starts the run for the open vault unless it already ran for
    // this path, or the vault is locked (then a later scan tries again).
    void scheduleLegacyMdAutoMigration();
    // The run for `vaultPath`: waits 3 s, then converts unless the abort test holds. An
    // aborted run clears the mark when it still names this path. Never raises.
    QCoro::Task<void> runLegacyMdAutoMigration(QString vaultPath);
    // The file layer has a store and it holds its master key.
    bool vaultUnlockedForAutoMigration() const;
    // The note is current, in a tab, or open in any other window (false when the window
    // registry cannot tell).
    QCoro::Task<bool> noteIsOpen(QString noteId);

    // The vault path the conversion last started for.
    const std::optional<QString> &mark() const { return m_mark; }

    // What the run calls; the migration service's silent run unless a test sets another.
    using SilentRun = std::function<QCoro::Task<void>(MigrationVault vault, std::function<bool()> abort,
                                                      std::function<QCoro::Task<bool>(QString)> isOpen)>;
    SilentRun silentRun;

private:
    bool aborted(const QString &vaultPath) const;

    HomePageState &m_state;
    Clock &m_clock;
    std::optional<QString> m_mark;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
