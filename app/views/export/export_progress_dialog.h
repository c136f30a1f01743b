#pragma once
// The modal dialog that follows an export run: which stage it is in, a Cancel while it
// runs, and on completion the written result (one file, a folder, a ZIP archive, a document
// with its "assets"), the counts, the failed notes and the place it went. From opening until
// the run has ended (or the dialog goes) it holds the vault's auto-lock, tagged "export".
#include "export/export_service.h"
#include "export/save/export_result_writer.h"
#include "services/vault/auto_lock_activity.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zd {

// Produces the progress events of a run, handing each to the listener (which answers false
// once nobody listens any more).
using ExportProgressSource = std::function<QCoro::Task<void>(ExportProgressListener listener)>;

class ExportProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 400;
    static constexpr int kNarrowWindow = 600;

    // Export mode: `context` set, the events from the shared export service, the result saved
    // to `outputPath`. Follow mode: `source` set, the caller writes its file itself.
    ExportProgressView(std::optional<ExportContext> context, ExportProgressSource source, QString outputPath,
                       QWidget *parent = nullptr);
    ~ExportProgressView() override;

    // Subscribes to the events (the dialog calls it once it is shown).
    void startExport();
    void cancel();
    void openFolder();

    const ExportProgress &progress() const { return m_progress; }
    bool isCancelling() const { return m_cancelling; }
    bool followMode() const { return !m_context.has_value(); }
    const std::optional<QString> &actualSavedPath() const { return m_actualSavedPath; }
    bool holdsAutoLock() const { return m_hold != nullptr; }
    bool saving() const { return m_saving; }
    QString statusTitle() const;
    QColor statusColor() const;
    // What "Done" closes with: the result of the completed state, else none.
    std::optional<ExportResult> closingResult() const;

    // Opens a folder in the system's file manager (QDesktopServices when not replaced).
    using FolderOpener = std::function<bool(const QUrl &url)>;
    static void setFolderOpenerForTesting(FolderOpener opener);

signals:
    void doneClicked();
    // The save of a completed run has ended (written or failed).
    void saveFinished();

private:
    void onEvent(const ExportProgress &event);
    void onStreamError(const QString &message);
    void releaseAutoLockHold(bool feed);
    QCoro::Task<void> saveResult(ExportResult result);
    void redraw();
    void rebuildCompleted(const ExportResult &result);
    QString shownPath() const;

    std::optional<ExportContext> m_context;
    ExportProgressSource m_source;
    QString m_outputPath;
    ExportProgress m_progress = ExportProgressPreparing{};
    bool m_cancelling = false;
    bool m_saving = false;
    bool m_started = false;
    bool m_completedDirty = true;
    std::optional<QString> m_actualSavedPath;
    AutoLockActivity::HoldToken m_hold;
    // Shared with the running event source: false once this view has gone.
    std::shared_ptr<bool> m_alive;

    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_percent = nullptr;
    QLabel *m_noteTitle = nullptr;
    QLabel *m_step = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_processing = nullptr;
    QWidget *m_errorBox = nullptr;
    QWidget *m_completed = nullptr;
    QVBoxLayout *m_completedLayout = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_openFolder = nullptr;
    QPushButton *m_done = nullptr;
};

class ExportProgressDialog {
public:
    // Export mode: runs `exportContext` through the shared export service and saves it.
    static QCoro::Task<std::optional<ExportResult>> show(QWidget *context, ExportContext exportContext, QString outputPath);
    // Follow mode: shows the events of `progressStream`; the caller writes the file.
    static QCoro::Task<std::optional<ExportResult>> showCustom(QWidget *context, ExportProgressSource progressStream,
                                                               QString outputPath);
};

} // namespace zd

Q_DECLARE_METATYPE(zd::ExportResult)
