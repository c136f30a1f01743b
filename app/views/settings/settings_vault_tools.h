#pragma once
// What the history and extensions pages need of the open vault and of the platform: the
// diagnostic package and the note migration's vault, handed in by the vault's host, and
// the save-file dialog the export asks for a place with.
#include "services/legacy_migration/migration_service.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace zd {

class SettingsVaultTools {
public:
    virtual ~SettingsVaultTools() = default;
    // The diagnostic package of the open vault; raises the store's state error without one.
    virtual QCoro::Task<QByteArray> buildDiagnosticPackage() const = 0;
    // The open vault as the migration service works on it; none without one.
    virtual std::optional<MigrationVault> migrationVault() const = 0;
};

// The save-file dialog: title, suggested file name and the one extension allowed ("zip");
// answers the chosen path (with the extension) or none when cancelled.
class SaveFilePicker {
public:
    virtual ~SaveFilePicker() = default;
    virtual QCoro::Task<std::optional<QString>> pickSaveFile(QWidget *context, QString title, QString suggestedName,
                                                             QString extension) const = 0;
};

// The platform's own save dialog.
class WindowSaveFilePicker final : public SaveFilePicker {
public:
    static const WindowSaveFilePicker &instance();
    QCoro::Task<std::optional<QString>> pickSaveFile(QWidget *context, QString title, QString suggestedName,
                                                     QString extension) const override;
};

} // namespace zd
