#pragma once
// The two versions of one conflicted note side by side: the one saved on this device (the
// conflict copy) and the other device's version (the note's own file, in use now), a
// recommendation of one of them, the line differences, and the three ways to settle it.
#include "core/diff_utils/diff_utils.h"
#include "core/sync/sync_conflicts.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>
#include "views/conflicts/conflict_vault_access.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace zd {

struct ColorScheme;

enum class RecommendSide { local, cloud, none };

struct Recommendation {
    RecommendSide side = RecommendSide::none;
    QString reason;
    bool operator==(const Recommendation &) const = default;
};

struct ConflictFileStat {
    QDateTime modified;
    qint64 size = 0;
};

struct ConflictCompareDialogState {
    std::optional<QString> localText;
    std::optional<QString> cloudText;
    std::optional<Json> localDoc;
    std::optional<Json> cloudDoc;
    std::optional<QString> extractedTitle;
    std::optional<QString> entityId;
    std::optional<ConflictFileStat> localStat;
    std::optional<ConflictFileStat> cloudStat;
    bool decryptFailed = false;
    bool needsNotePassword = false;
    std::optional<Recommendation> recommendation;
    bool loading = true;
    std::optional<QString> error;
};

namespace conflict_compare {
inline constexpr int kMaxTextChars = 10000;
// The stat of a file; none when it does not exist or cannot be read.
std::optional<ConflictFileStat> getFileStat(const QString &file);
// The file's text, cut after 10000 characters with a note; none when it cannot be read.
std::optional<QString> readFileText(const QString &file);
// From a stored note document: the first block's text, the update time, the block count.
std::optional<QString> extractTitle(const std::optional<Json> &document);
std::optional<qint64> extractUpdatedMs(const std::optional<Json> &document);
int countBlocks(const std::optional<Json> &document);
// "1m", "1h 1m", "1d 1h" in the interface language.
QString humanDuration(qint64 ms);
// Newer by more than a minute, then clearly more blocks, then few changed lines with a
// newer side; otherwise none.
Recommendation computeRecommendation(const ConflictCompareDialogState &state);
} // namespace conflict_compare

class ConflictCompareDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 600;

    ConflictCompareDialog(sync::ConflictRecord record, ConflictVaultAccess access, QWidget *parent = nullptr);
    ~ConflictCompareDialog() override;

    const ConflictCompareDialogState &state() const { return m_state; }
    const sync::ConflictRecord &record() const { return m_record; }
    bool isEncrypted() const;
    QString displayTitle() const;
    // The diff shown now (recomputed at every build).
    const QList<DiffLineData> &shownDiff() const { return m_diff; }

    QCoro::Task<void> loadContents();
    QCoro::Task<void> useCloud();
    QCoro::Task<void> keepLocal();
    QCoro::Task<void> applyRecommendation();

signals:
    // The dialog is to close: true after a resolution, false on Cancel.
    void closeRequested(bool resolved);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    bool narrow() const;
    QWidget *buildContent(const ColorScheme &scheme);
    QWidget *buildMetaRow(const ColorScheme &scheme);
    QWidget *buildMetaCard(const ColorScheme &scheme, bool local, bool recommended,
                           const std::optional<ConflictFileStat> &stat);
    QWidget *buildRecommendationReason(const ColorScheme &scheme);
    QWidget *buildDiffView(const ColorScheme &scheme);
    QWidget *buildActionButtons(const ColorScheme &scheme);
    QCoro::Task<void> loadPlaintextContents(QString localFile, QString cloudFile);
    QCoro::Task<void> loadEncryptedContents(QString localFile, QString cloudFile);
    // The version that leaves the note goes into its history first; failures are dropped.
    QCoro::Task<void> saveHistorySnapshot(std::optional<Json> document);
    void showFailure(const QString &text);

    sync::ConflictRecord m_record;
    ConflictVaultAccess m_access;
    ConflictCompareDialogState m_state;
    QList<DiffLineData> m_diff;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_started = false;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
};

// Shows the dialog over `context`: true when it resolved the conflict, false on Cancel,
// none when dismissed.
QCoro::Task<std::optional<bool>> showConflictCompareDialog(QWidget *context, sync::ConflictRecord record,
                                                           ConflictVaultAccess access);

} // namespace zd
