#pragma once
// Shows a freshly made recovery key and asks the user to confirm having saved it. The key
// can be copied (the clipboard empties itself 30 s after the last copy), saved as a small
// text document or printed as a one-page PDF of the same text. In the mandatory form (a
// replacement key after a password reset) the dialog closes only through "OK".
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPainter;
class QPushButton;
class QRectF;

namespace zd {

// The recovery key document: title, the vault line (when a name is given), creation time,
// the key and the two warnings, one per line; it ends with a line break.
QString recoveryKeyDocumentText(const QDateTime &createdAt, const QString &key, const std::optional<QString> &vaultName);

// Lays the document text out on one page: `page` is the page in points (the painter's
// device at 72 units per inch). Raises when a font it needs is not installed.
void paintRecoveryKeyDocument(QPainter &painter, const QRectF &page, const QString &documentText, const QString &key);
// The document as a one-page A4 PDF.
QByteArray buildRecoveryKeyPdf(const QString &documentText, const QString &key);

class RecoveryKeySetupDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCompactBelowWidth = 600;

    RecoveryKeySetupDialog(QString recoveryKey, bool mandatory, std::optional<QString> vaultName,
                           QWidget *parent = nullptr);
    ~RecoveryKeySetupDialog() override;

    const QString &recoveryKey() const { return m_key; }
    bool mandatory() const { return m_mandatory; }
    bool confirmed() const { return m_confirmed; }
    bool copied() const { return m_copied; }
    bool busy() const { return m_busy; }
    const QDateTime &createdAt() const { return m_createdAt; }
    QString documentText() const;
    // The full-window form of a narrow window.
    bool compactForm() const { return m_compact; }

    void copyToClipboard();
    QCoro::Task<void> saveAsFile();
    QCoro::Task<void> print();
    void setConfirmed(bool confirmed);

public slots:
    // Closes with false ("Later"); ignored in the mandatory form.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void place();

    QString m_key;
    bool m_mandatory;
    std::optional<QString> m_vaultName;
    QDateTime m_createdAt;
    bool m_confirmed = false;
    bool m_copied = false;
    bool m_busy = false;
    bool m_compact = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QPushButton *m_copy = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_print = nullptr;
    QCheckBox *m_check = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_ok = nullptr;
};

// Shows the dialog (modal, not closed from outside) and answers true when the user
// confirmed with "OK", false otherwise.
QCoro::Task<bool> showRecoveryKeySetupDialog(QWidget *parent, QString recoveryKey, bool mandatory = false,
                                             std::optional<QString> vaultName = std::nullopt);

} // namespace zd
