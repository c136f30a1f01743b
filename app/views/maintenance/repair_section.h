#pragma once
// The Vault Center's repair section: rebuilding the derived index, recovering the note
// index from a snapshot, a scan of every note with its report and the move of the broken
// ones to the trash, the sync state reset, the check for entries this vault cannot open,
// and the way to a backup restore. The section holds no repair logic: every operation is
// an input; it owns the confirmations, the progress dialog, the report and the result line.
#include "services/vault_repair/repair_service.h"
#include "views/maintenance/maintenance_center.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace zd {

struct ColorScheme;

struct RepairSectionInputs {
    std::function<QCoro::Task<RepairNoteReport>(RepairProgress)> onScanNotes;
    std::function<QCoro::Task<RepairIndexReport>(RepairProgress)> onRepairIndex;
    std::function<QCoro::Task<RepairIndexReport>(RepairProgress)> onRecoverRegistry;
    std::function<QCoro::Task<RepairNoteReport>(RepairNoteReport)> onQuarantineNotes;
    std::function<QCoro::Task<void>()> onRebuildSyncState;
    std::function<QCoro::Task<void>()> onCheckUnopenableEntries;
    // "Select Backup File": the restore of a backup, opened over `context`.
    std::function<QCoro::Task<void>(QWidget *context)> onRestoreBackup;
};

namespace repair_section {
// The result lines of the operations.
InlineFeedback indexRepairFeedback(const RepairIndexReport &report);
InlineFeedback registryRecoveryFeedback(const RepairIndexReport &report);
InlineFeedback quarantineFeedback(const RepairNoteReport &report);
// "Checking 3/10...".
QString progressText(int done, int total);
} // namespace repair_section

class RepairSection : public QObject {
    Q_OBJECT
public:
    RepairSection(MaintenanceCenterPanelState &state, RepairSectionInputs inputs);

    // Registers the section's builder on the panel; the section becomes a child of its state.
    static RepairSection *install(MaintenanceCenterPanel &panel, RepairSectionInputs inputs);

    QWidget *buildRepairContent(const ColorScheme &scheme, QWidget *parent);
    // True only for "Continue"; a tap outside does not close it.
    QCoro::Task<bool> confirmRepairAction(QWidget *context, QString body, QString title);
    QCoro::Task<void> doRepairIndex(QWidget *context);
    QCoro::Task<void> doRecoverRegistry(QWidget *context);
    QCoro::Task<void> doScanNotes(QWidget *context);
    QCoro::Task<void> showScanReport(QWidget *context, RepairNoteReport report);
    QCoro::Task<void> doQuarantine(QWidget *context, RepairNoteReport report);
    static QWidget *scanStatRow(char32_t icon, const QColor &color, const QString &text, QWidget *parent);

private:
    // The operation under the progress dialog: its report, or none after a failure, which
    // then goes to the result line.
    template <typename Report>
    QCoro::Task<std::optional<Report>> runWithProgress(QWidget *context, std::function<QCoro::Task<Report>(RepairProgress)> operation);
    void setFeedback(InlineFeedback feedback);
    bool panelShown() const;

    MaintenanceCenterPanelState &m_state;
    RepairSectionInputs m_inputs;
};

} // namespace zd
