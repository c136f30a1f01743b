#pragma once
// The Vault Center's data section: the open vault's backup state with Backup Now, the backups
// folder and the automatic-backup summary, the decorations block, the vault migration tiles
// (bundle import, whole-vault package export and import, notes package import) and two
// clean-ups. It also holds the restore-backup flow with its confirmation. Like the rest of
// the centre it calls no service: every action and value comes from its inputs.
#include "utils/errors.h"
#include "views/maintenance/maintenance_center.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

// An action the user left without doing anything (nothing picked): its result line stays.
class OperationCancelled : public StateError {
public:
    using StateError::StateError;
};

struct DataSectionInputs {
    // Backs up the open vault; answers the archive's path.
    std::function<QCoro::Task<QString>()> onBackupNow;
    std::function<QCoro::Task<void>()> onOpenBackupsFolder;
    std::function<QCoro::Task<std::optional<QDateTime>>()> loadLastBackupAt;
    std::function<void()> onChangeAutoBackup;
    bool autoBackupOn = false;
    QString autoBackupTime = QStringLiteral("03:00");
    int keepDays = 14;
    QString backupsFolderLabel;
    // Present only when this installation imports vaults moved from the old app.
    std::function<QCoro::Task<void>()> onImportAllVaults;
    std::function<QCoro::Task<void>()> onExportVaultPackage;
    std::function<QCoro::Task<void>()> onImportVaultPackage;
    std::function<QCoro::Task<void>()> onImportNotesPackage;
    std::function<QCoro::Task<void>()> onCleanAttachments;
    std::function<QCoro::Task<void>()> onHideLegacyAttachmentNames;
    std::function<QCoro::Task<void>()> onRestoreBackup;
};

namespace data_section {
// "03:00" for 3 and 0.
QString autoBackupTimeText(int hour, int minute);
// The last two components of the path when it has three or more, else the whole path.
QString backupsFolderLabel(const QString &path);
QString autoBackupSummaryText(const DataSectionInputs &inputs);
} // namespace data_section

// The section's own state beside the panel's: it lives as long as the panel state.
class DataSection : public QObject {
    Q_OBJECT
public:
    DataSection(MaintenanceCenterPanelState &state, DataSectionInputs inputs);

    // Registers the section's builder on the panel; the section becomes a child of its state.
    static DataSection *install(MaintenanceCenterPanel &panel, DataSectionInputs inputs);

    const DataSectionInputs &inputs() const { return m_inputs; }
    void setInputs(DataSectionInputs inputs);
    int lastBackupReloads() const { return m_lastBackupReloads; }

    QWidget *buildDataContent(const ColorScheme &scheme, QWidget *parent);
    QWidget *buildLastBackupLine(const ColorScheme &scheme, QWidget *parent);
    QWidget *buildAutoBackupSummary(const ColorScheme &scheme, QWidget *parent);

    QCoro::Task<void> backUpNow();
    // The confirmation, then `onRestoreBackup`; the result goes to the repair feedback line
    // (unchanged when the action raises OperationCancelled). Raises nothing.
    QCoro::Task<void> doRestoreBackup(QWidget *context);

private:
    MaintenanceCenterPanelState &m_state;
    DataSectionInputs m_inputs;
    int m_lastBackupReloads = 0;
};

// The confirmation's content: the warning, the acknowledgement check box and the actions.
// "Restore" is enabled only while the box is ticked; it closes the dialog with true, "Cancel"
// with false.
QWidget *buildRestoreConfirmation(QWidget *parent);

// The restore's folder step: a dialog with the folder to restore into, which may name a new
// folder (the restore makes it), a "Choose…" button for the system's folder picker
// (`chooseFolder`: start folder in, chosen folder out, empty when cancelled) and, under the
// field, why the last choice was refused, shown until the user restores again or cancels.
// Answers the folder, or none when cancelled.
// A refusal of the restore (a file that is no backup, a picker that could not be shown) in a
// dialog that stays until the user presses OK.
QCoro::Task<void> showRestoreRefusal(QWidget *context, QString text);
QCoro::Task<std::optional<QString>> askRestoreFolder(QWidget *context, QString proposed, std::optional<QString> refusal,
                                                     std::function<QString(QWidget *, QString)> chooseFolder);

} // namespace zd
