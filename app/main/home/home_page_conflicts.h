#pragma once
// The home page's side of sync conflicts: the set of notes with open conflicts, the compare
// dialog of one note, and the conflict manager, opened from the sync status dot, the Vault
// Center and the notice of a note whose local version went into a copy. The page owns this
// part and hands it out (`state.conflicts()`).
#include "core/sync/sync_conflicts.h"
#include "views/conflicts/conflict_vault_access.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class HomePageState;
class NoteEntry;

class HomePageConflicts : public QObject {
    Q_OBJECT
public:
    explicit HomePageConflicts(HomePageState &state, QObject *parent = nullptr);
    ~HomePageConflicts() override;

    // Whether the note's file has an open conflict; false before sync ran for the vault.
    bool hasConflict(const NoteEntry &entry) const;
    // Whether an open conflict's path is the end or a part of `file`.
    bool hasConflictForFile(const QString &file) const;
    // The note's open conflict; none without a sync service or conflict.
    std::optional<sync::ConflictRecord> findConflictForNote(const NoteEntry &entry) const;
    // The compare dialog of the note's conflict, or "No conflicts to resolve".
    QCoro::Task<void> showConflictForNote(std::shared_ptr<NoteEntry> entry);
    // Reads the open conflicts' paths again; `pathsChanged` follows.
    QCoro::Task<void> refreshConflictPaths();
    // The conflict manager, revealing the conflict of `focusCopyPath` when given; without a
    // sync service, the toast "No conflicts to resolve".
    QCoro::Task<void> openConflictManager(std::optional<QString> focusCopyPath = std::nullopt);
    void runOpenConflictManager(std::optional<QString> focusCopyPath = std::nullopt);
    // What the dialogs reach of the open vault; none without a sync service or vault.
    std::optional<ConflictVaultAccess> vaultAccess() const;
    // How the page writes what its editors hold (handed on to the dialogs).
    void setSettleEdits(std::function<QCoro::Task<QStringList>()> settle) { m_settleEdits = std::move(settle); }

signals:
    // The set of notes with open conflicts was read again.
    void pathsChanged();

private:
    HomePageState &m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    sync::ConflictPathSet m_paths;
    QSet<QString> m_noteIds; // the notes among the open conflicts' paths
    int m_statusListener = -1;
    int m_lastCount = -1;
    std::function<QCoro::Task<QStringList>()> m_settleEdits;
};

} // namespace zd
