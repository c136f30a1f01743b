#pragma once
// The dialog in which the user picks the vault that notes are moved or copied into: the other
// vaults this computer remembers, a folder browsed to, the target's password (proven by
// deriving that vault's master key) and, for a copy, whether the copies keep their creation
// dates. It writes nothing; the transfer and remembering a browsed folder are the caller's.
#include "import/cross_vault/cross_vault_transfer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zd {

struct VaultInfo {
    QString path;
    QString label;
    bool isEncrypted = false;
    bool isBrowsed = false;
};

struct VaultPickerResult {
    QString path;
    QString label;
    // The target's master key; none for a folder without "mk.json".
    std::optional<QByteArray> masterKey;
    bool preserveCreationDate = true;
    bool browsed = false;
};

class VaultPickerDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 400;
    static constexpr int kListMaxHeight = 260;
    static constexpr int kCompactBelowWidth = 600;

    // The system folder picker: the chosen folder, none when cancelled; raises when it fails.
    using FolderChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent)>;
    // The remembered vault folders (the registry's recent list when none is given).
    using RecentLister = std::function<QCoro::Task<QStringList>()>;
    // Starts access to a browsed folder (the registry's when none is given); raises when refused.
    using AccessStarter = std::function<QCoro::Task<bool>(QString folder)>;
    struct Seams {
        FolderChooser chooseFolder;
        RecentLister listRecent;
        AccessStarter beginAccess;
    };

    // `result` receives the answer when the user confirms.
    VaultPickerDialog(QString currentVaultPath, VaultTransferMode mode, int noteCount, Seams seams,
                      std::shared_ptr<std::optional<VaultPickerResult>> result, QWidget *parent = nullptr);
    ~VaultPickerDialog() override;

    // "/Users/ann/.../2024/Work Vault" for a path of more than 50 characters and 4 elements or more.
    static QString truncatePath(const QString &path);

    QCoro::Task<void> loadVaults();
    void onVaultSelected(int index);
    QCoro::Task<void> onBrowsePressed();
    QCoro::Task<void> onConfirm();

    bool loading() const { return m_loading; }
    const QList<VaultInfo> &rows() const { return m_rows; }
    std::optional<int> selectedRow() const { return m_selected; }
    bool passwordNeeded() const { return m_selected && m_rows.value(*m_selected).isEncrypted; }
    bool verifying() const { return m_verifying; }
    bool browsing() const { return m_browsing; }
    std::optional<QString> passwordError() const { return m_passwordError; }
    std::optional<QString> browseError() const { return m_browseError; }
    bool effectivePreserveCreationDate() const { return m_mode == VaultTransferMode::move || m_preserveCreationDate; }
    bool compactForm() const { return m_compact; }
    QSize sizeHint() const override;
    void setCompactForm(bool compact) { m_compact = compact; }

    QLabel *titleLabel() const { return m_title; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLineEdit *passwordField() const { return m_password; }
    QCheckBox *preserveCheckbox() const { return m_preserve; }

    // Tests stand in for the folder picker of every dialog opened after (empty: the real one).
    static void setFolderChooserForTesting(FolderChooser chooser);

private:
    void rebuild();
    QWidget *buildVaultTile(int index);
    QWidget *buildPreserveCheckbox();
    void finish(VaultPickerResult result);

    QString m_currentVaultPath;
    VaultTransferMode m_mode;
    int m_noteCount;
    Seams m_seams;
    std::shared_ptr<std::optional<VaultPickerResult>> m_result;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QList<VaultInfo> m_rows;
    bool m_loading = true;
    std::optional<int> m_selected;
    bool m_passwordHidden = true;
    bool m_verifying = false;
    bool m_browsing = false;
    bool m_preserveCreationDate = true;
    bool m_compact = false;
    std::optional<QString> m_passwordError;
    std::optional<QString> m_browseError;
    QString m_passwordText;

    QLabel *m_title = nullptr;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_content = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_preserve = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

// Opens the picker over `context` as a modal dialog that a click outside dismisses; the
// answer, or none when cancelled or dismissed.
QCoro::Task<std::optional<VaultPickerResult>> showVaultPickerDialog(QWidget *context, QString currentVaultPath,
                                                                    VaultTransferMode mode, int noteCount = 1,
                                                                    VaultPickerDialog::Seams seams = {});

} // namespace zd
