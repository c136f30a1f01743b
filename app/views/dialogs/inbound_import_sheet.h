#pragma once
// The small sheets of a notes package opened with the application: the import sheet names
// the file and the vault it goes into, asks, runs the import and reports how many notes
// arrived with a way to open the first; the notice tells why a file was refused.
#include "core/inbound/inbound_file_handle.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zd {

// Raised by an import action with the text the sheet shows, and nothing else.
class InboundImportFailure : public std::runtime_error {
public:
    explicit InboundImportFailure(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

struct InboundImportSheetResult {
    QStringList noteIds;        // empty unless the import succeeded
    bool openRequested = false; // the user chose Open
};

// 1023 B, 1.0 KB, 512.0 MB, 1.00 GB (1024-based).
QString formatBytes(qint64 bytes);

// Imports the file: the ids of the new notes, or raises.
using InboundImportAction = std::function<QCoro::Task<QStringList>()>;

class InboundImportSheet : public QWidget {
    Q_OBJECT
public:
    enum class Phase { confirm, importing, done, failed };
    static constexpr int kMaxWidth = 480;

    InboundImportSheet(QString fileName, qint64 sizeBytes, QString vaultName, InboundImportAction onImport,
                       QWidget *parent = nullptr);
    ~InboundImportSheet() override;

    Phase phase() const { return m_phase; }
    const QStringList &noteIds() const { return m_noteIds; }
    const std::optional<QString> &error() const { return m_error; }

    // A fixed modal sheet that a tap outside does not close; its result, or none when it
    // was dismissed otherwise.
    static QCoro::Task<std::optional<InboundImportSheetResult>> show(QWidget *context, QString fileName,
                                                                     InboundImportAction onImport, qint64 sizeBytes,
                                                                     QString vaultName);
    // The notice for a refused file; closes with OK or a tap outside.
    static QCoro::Task<void> showRejection(QWidget *context, InboundReject reason);
    static QString rejectionText(InboundReject reason);

signals:
    void phaseChanged(InboundImportSheet::Phase phase);

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildConfirm();
    QWidget *buildImporting();
    QWidget *buildDone();
    QWidget *buildFailed();
    QWidget *callout(const QColor &accent, char32_t icon, const QString &text, const char *name);
    QCoro::Task<void> runImport();
    void close(bool openRequested);
    void setPhase(Phase phase);

    QString m_fileName;
    qint64 m_sizeBytes;
    QString m_vaultName;
    InboundImportAction m_onImport;
    Phase m_phase = Phase::confirm;
    QStringList m_noteIds;
    std::optional<QString> m_error;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The notice of a refused file: an information icon beside the message and an OK button.
class InboundNoticeDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;
    explicit InboundNoticeDialog(QString message, QWidget *parent = nullptr);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace zd
