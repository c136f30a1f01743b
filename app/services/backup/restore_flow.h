#pragma once
// The home page's whole-vault restore: pick a ".nbk" or ".zip" archive, pick a new or empty
// target folder, restore it there (checked whole, see restore_archive.h) and offer to switch to
// it. The pickers, the question and the toasts are seams, so the flow runs without a screen.
#include "services/backup/restore_archive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

struct WholeVaultRestoreUi {
    // One file with one of `extensions` (without dots); none when nothing is picked. Throws
    // when the picker cannot be shown.
    std::function<QCoro::Task<std::optional<QString>>(QStringList extensions)> pickFile;
    // The folder to restore into (an existing empty one, or a new one the restore makes);
    // none or empty when nothing is picked. `refusal` is why the last choice was refused: it
    // is shown with the question until the user chooses again or cancels. Throws when it
    // cannot be shown.
    std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> refusal)> pickFolder;
    // "Import Complete" with the question; true for "Yes".
    std::function<QCoro::Task<bool>(QString title, QString text)> ask;
    std::function<void(QString text)> toast;
    // A refusal of the picked file (or a picker that could not be shown), shown until the user
    // dismisses it; without it, a toast tells it.
    std::function<QCoro::Task<void>(QString text)> refuse;
    // Opens the folder as the current vault; true when it opened.
    std::function<QCoro::Task<bool>(QString folder)> openVault;
    // Adds the folder to the recent vaults and bookmarks it; failures are the callee's to log.
    std::function<void(QString folder)> remember;
    // The open vault's folder, if any.
    std::function<std::optional<QString>()> openVaultFolder;
};

class WholeVaultRestoreFlow {
public:
    explicit WholeVaultRestoreFlow(WholeVaultRestoreUi ui, VaultArchiveLimits limits = {})
        : m_ui(std::move(ui)), m_limits(limits) {}

    // One run; tells every outcome through the seams and raises nothing. Answers the restored
    // vault, or nothing when the run stopped or failed.
    QCoro::Task<std::optional<RestoredVault>> run();

    // Why the last run failed (the text after "Import failed: " or the toast it showed);
    // none after a restore or a run the user stopped.
    const std::optional<QString> &failure() const { return m_failure; }

    static QString dialogLaunchFailedText();
    static QString notABackupText();

private:
    QCoro::Task<void> tellRefusal(QString text);

    WholeVaultRestoreUi m_ui;
    VaultArchiveLimits m_limits;
    std::optional<QString> m_failure;
};

// Whether the file starts with "PK"; false when it cannot be read.
bool looksLikeBackupArchive(const QString &path);

} // namespace zd
