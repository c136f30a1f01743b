#pragma once
// The developer-mode extensions page of the settings dialog: the primary JSON storage
// notice, the migration of legacy notes with its status, progress and latest report, and
// the switch that leaves developer mode.
#include "services/legacy_migration/migration_report.h"
#include "services/legacy_migration/migration_service.h"
#include "views/settings/settings_dialog.h"

#include <QDialog>
#include <QObject>

class QVBoxLayout;

namespace zd {

// The migration runs started from the dialog, and the status they leave, kept with the
// dialog's state so that they survive a change of section. Answers of a run that ends after
// the dialog closed change nothing and show nothing.
class SettingsMigrationRunner : public QObject {
    Q_OBJECT
public:
    // The one of the dialog, made on first use; it loads the status at once.
    static SettingsMigrationRunner &of(SettingsDialogState &state);

    std::optional<MigrationStatus> migrationStatus;
    bool migrating = false;
    int migrationDone = 0;
    int migrationTotal = 0;
    QString migrationCurrentTitle;

    // Reads the open vault's status; a failure keeps the last one (and is logged).
    QCoro::Task<void> refreshMigrationStatus();
    // Nothing while a run is under way; else the whole vault, a dry run or for real, with
    // progress, then a toast with the counts or the failure.
    QCoro::Task<void> runMigration(bool dryRun);
    // The latest report in its dialog over `context`, or a toast when there is none.
    QCoro::Task<void> showMigrationReport(QWidget *context);

signals:
    void changed();

private:
    explicit SettingsMigrationRunner(SettingsDialogState &state);
    bool shown() const { return !m_state.disposed(); }
    std::optional<MigrationVault> vault() const;

    SettingsDialogState &m_state;
};

// One migration report: when it ran, its counts and a row per note.
class MigrationReportDialog : public QWidget {
public:
    explicit MigrationReportDialog(MigrationReport report, QWidget *parent = nullptr);
    // "n B" below 1024, "x.y KB" below 1048576, else "x.yy MB".
    static QString formatBytes(qint64 bytes);
    const MigrationReport &report() const { return m_report; }

private:
    MigrationReport m_report;
};

class SettingsExtensionsSection : public SettingsPage {
public:
    SettingsExtensionsSection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    void rebuildMigration();

    QWidget *m_migration;
};

} // namespace zd
