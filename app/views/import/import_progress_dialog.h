#pragma once
// The modal dialog of an import run: its progress while files come in, then its results
// (how many notes came in, what failed and why, the run's result sentences and an offer
// with an action button). It shows the newest event of the run's stream and nothing else.
#include "import/other_apps/notes/note_import_flow.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace zd {

struct ColorScheme;

// The progress stream of one import run: events in the order they are sent, then closed.
class ImportProgressStream : public QObject {
    Q_OBJECT
public:
    void send(const ImportProgress &event);
    void close();
    bool isClosed() const { return m_closed; }
    const std::optional<ImportProgress> &last() const { return m_last; }

signals:
    void progressed(const zd::ImportProgress &event);
    void closed();

private:
    bool m_closed = false;
    std::optional<ImportProgress> m_last;
};

// The dialog's content; rebuilt on every event.
class ImportProgressDialogState : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 600;
    static constexpr int kMaxWidth = 440;
    // Status icon code points of the icon font.
    static constexpr char32_t kSyncIcon = 58919;
    static constexpr char32_t kSuccessIcon = 61630;
    static constexpr char32_t kInfoIcon = 59534;
    static constexpr char32_t kErrorIcon = 63670;
    static constexpr char32_t kDownloadIcon = 61584;

    ImportProgressDialogState(std::shared_ptr<ImportProgressStream> stream, std::function<void()> onCancel,
                              QWidget *parent = nullptr);
    ~ImportProgressDialogState() override;

    const ImportProgress &current() const { return m_event; }
    bool cancelRequested() const { return m_cancelRequested; }
    const std::optional<QString> &tipAnswer() const { return m_tipAnswer; }
    bool tipRunning() const { return m_tipRunning; }
    char32_t statusIcon() const;
    QColor statusColor() const;
    QString titleText() const;

    void apply(const ImportProgress &event);

signals:
    void doneClicked();

private:
    void build();
    void fitInRoute();
    QWidget *buildBody();
    QHBoxLayout *buildActions();
    QWidget *buildTip(const ImportResultTip &tip);
    QCoro::Task<void> runTip(ImportResultTip tip, std::optional<QRect> rect);
    ColorScheme scheme() const;

    std::shared_ptr<ImportProgressStream> m_stream;
    std::function<void()> m_onCancel;
    ImportProgress m_event;
    bool m_cancelRequested = false;
    std::optional<QString> m_tipAnswer;
    bool m_tipRunning = false;
    QVBoxLayout *m_column = nullptr;
    std::shared_ptr<bool> m_alive;
};

class ImportProgressDialog {
public:
    // Opens the dialog over `context` (tapping outside does not close it) and completes when it
    // was closed with Done.
    static QCoro::Task<void> show(QWidget *context, std::function<void()> onCancel,
                                  std::shared_ptr<ImportProgressStream> stream);
    static ImportProgressDialogState *createState(std::shared_ptr<ImportProgressStream> stream,
                                                  std::function<void()> onCancel, QWidget *parent = nullptr);
    // The content of the open dialog over `context`; null when none is open.
    static ImportProgressDialogState *openState(const QWidget *context);
};

} // namespace zd
