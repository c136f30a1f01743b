#pragma once
// The version history of one note: its snapshots grouped by day, a line comparison of the
// selected snapshot with the note as stored now, and three actions on the selected snapshot:
// restore it, mark it important (or not), delete it. The restore itself is the caller's: it
// gets the snapshot's document and saves the current content as a snapshot first.
#include "core/diff_utils/diff_utils.h"
#include "core/history/history_meta.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QVBoxLayout;

namespace zd {

class NoteHistoryService;
struct ColorScheme;

struct HistoryViewerInputs {
    QString vaultFolder;
    QString noteId;
    QString noteTitle;
    std::shared_ptr<NoteHistoryService> history;
    // The note's stored document as it is now; none when it cannot be read. Never raises.
    std::function<QCoro::Task<std::optional<Json>>()> readCurrentDocument;
    // Restores the snapshot's document into the note; raises what went wrong.
    std::function<QCoro::Task<void>(Json snapshot)> restore;
};

namespace history_viewer {
// The group heading of a snapshot taken at `time`: "Today", "Yesterday" (the calendar day
// before), the weekday name within a week, else the short date.
QString formatDateKey(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
// The label of a stored trigger; an unknown one as stored.
QString triggerLabel(const QString &trigger);
// "512 B", "1.5 KB", "2.0 MB".
QString sizeText(qint64 bytes);
} // namespace history_viewer

// The comparison of two flattened texts: a header with the two versions and the counts of
// added and removed lines, then every line of the diff coloured by kind.
class DiffView : public QWidget {
    Q_OBJECT
public:
    DiffView(const QString &older, const QString &newer, const QString &olderLabel, QWidget *parent = nullptr);
    const QList<DiffLineData> &lines() const { return m_lines; }
    // Null when nothing changed.
    QListWidget *list() const { return m_list; }

private:
    QList<DiffLineData> m_lines;
    QListWidget *m_list = nullptr;
};

// The removed-line and added-line tints over the scheme's surface, as opaque colours.
QColor delTintBg(const ColorScheme &scheme);
QColor addTintBg(const ColorScheme &scheme);

class HistoryViewerDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 600;

    explicit HistoryViewerDialog(HistoryViewerInputs inputs, QWidget *parent = nullptr);
    ~HistoryViewerDialog() override;

    // ---- state
    const std::optional<HistoryMeta> &history() const { return m_history; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<SnapshotMeta> &selected() const { return m_selected; }
    const std::optional<Json> &selectedDocument() const { return m_selectedDocument; }
    bool loadingSnapshot() const { return m_loadingSnapshot; }
    const std::optional<Json> &currentDocument() const { return m_currentDocument; }
    bool narrow() const;

    QCoro::Task<void> loadHistory();
    QCoro::Task<void> selectSnapshot(SnapshotMeta snapshot);
    QCoro::Task<void> restoreSnapshot();
    QCoro::Task<void> toggleImportant();
    QCoro::Task<void> deleteSnapshot();
    void clearSelection();

signals:
    // After a successful restore and on the close button.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildHeader(const ColorScheme &scheme);
    QWidget *buildMainContent(const ColorScheme &scheme);
    QWidget *buildSnapshotList(const ColorScheme &scheme);
    QWidget *buildSnapshotItem(const SnapshotMeta &snapshot, const ColorScheme &scheme, QWidget *parent);
    QWidget *buildDiffPreview(const ColorScheme &scheme);
    QWidget *buildBottomBar(const ColorScheme &scheme);
    QWidget *buildEmptyState(const ColorScheme &scheme);
    QWidget *buildErrorState(const ColorScheme &scheme);
    void showFailure(const QString &message);

    HistoryViewerInputs m_inputs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<HistoryMeta> m_history;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<SnapshotMeta> m_selected;
    std::optional<Json> m_selectedDocument;
    bool m_loadingSnapshot = false;
    std::optional<Json> m_currentDocument;
    bool m_started = false;
    bool m_lastNarrow = false;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
};

} // namespace zd
