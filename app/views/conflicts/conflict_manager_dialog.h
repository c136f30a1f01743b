#pragma once
// The sync conflicts of the open vault: one item per open conflict with its two versions,
// the resolved ones below, and the ways to settle them one by one or in bulk.
#include "core/sync/sync_conflicts.h"
#include "views/conflicts/conflict_compare_dialog.h"
#include "views/conflicts/conflict_vault_access.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace zd {

struct ColorScheme;

struct StatPair {
    std::optional<ConflictFileStat> copyStat;
    std::optional<ConflictFileStat> currentStat;
};

struct ConflictManagerDialogState {
    QList<sync::ConflictRecord> unresolvedRecords;
    QList<sync::ConflictRecord> resolvedRecords; // newest first
    bool showResolved = false;
    bool focusRevealed = false;
    QSet<QString> selectedPaths;
    QHash<QString, StatPair> stats;
    bool loading = true;
    std::optional<QString> loadError;
    std::optional<QString> notice;
    bool noticeIsError = false;
};

namespace conflict_manager {
inline constexpr int kResolvedShown = 20;
QString formatTimestamp(qint64 ms);
QString formatSize(qint64 bytes);
// The source label of a record: its backend label, else the start of its endpoint's
// fingerprint, else "Unknown source".
QString sourceLabel(const sync::ConflictRecord &record);
} // namespace conflict_manager

class ConflictManagerDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 600;

    ConflictManagerDialog(ConflictVaultAccess access, std::function<void()> onChanged,
                          std::optional<QString> focusConflictPath = std::nullopt, QWidget *parent = nullptr);
    ~ConflictManagerDialog() override;

    const ConflictManagerDialogState &state() const { return m_state; }
    // The view of the focused conflict, while it is shown.
    QWidget *focusedView() const { return m_focused; }

    QCoro::Task<void> loadConflicts();
    void revealFocusedConflict();
    void showNotice(const QString &text, bool isError = false);
    bool isFocused(const sync::ConflictRecord &record) const;
    QString conflictLabel(const sync::ConflictRecord &record) const;
    QCoro::Task<void> keepCurrent(sync::ConflictRecord record);
    QCoro::Task<void> switchToThisDevice(sync::ConflictRecord record);
    QCoro::Task<void> bulkDiscardCopies();
    QCoro::Task<void> openCompare(sync::ConflictRecord record);
    QCoro::Task<void> snapshotBeforeResolve(sync::ConflictRecord record);
    QCoro::Task<bool> confirm(QString message, QString title, bool destructive = false);
    QCoro::Task<bool> ensureNpUnlocked(QString noteId);

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    bool narrow() const;
    QWidget *buildContent(const ColorScheme &scheme);
    QWidget *buildNotice(const ColorScheme &scheme, QWidget *parent);
    QWidget *buildAllClearRow(const ColorScheme &scheme, QWidget *parent);
    QWidget *buildConflictItem(const ColorScheme &scheme, const sync::ConflictRecord &record, bool sources, QWidget *parent);
    QWidget *buildVersionCard(const ColorScheme &scheme, const sync::ConflictRecord &record, bool current, bool sources,
                              QWidget *parent);
    QWidget *buildResolvedSection(const ColorScheme &scheme, QWidget *parent);
    QWidget *buildResolvedRow(const ColorScheme &scheme, const sync::ConflictRecord &record, QWidget *parent);
    QList<QWidget *> buildBulkActions(const ColorScheme &scheme, QWidget *parent);
    // Runs a change of the conflicts, then loads them again and tells the page.
    QCoro::Task<void> reloadAfterChange();

    ConflictVaultAccess m_access;
    std::function<void()> m_onChanged;
    std::optional<QString> m_focusConflictPath;
    ConflictManagerDialogState m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_started = false;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_focused;
    int m_scrollValue = 0;
};

// Shows the dialog over `context` in workbench mode and completes when it closes.
QCoro::Task<void> showConflictManagerDialog(QWidget *context, std::function<void()> onChanged, ConflictVaultAccess access,
                                            std::optional<QString> focusConflictPath = std::nullopt);

} // namespace zd
