#pragma once
// Bringing every vault of a vault bundle into this installation: the user picks the bundle,
// a progress dialog that cannot be dismissed covers the import, and a result dialog tells how
// many vaults arrived, which ones were saved under a new folder name, and offers to open the
// first one. The flow does no file work of its own: the picker, the registration of the new
// vaults, the vault switch and the messages are the caller's callbacks, and the import is
// importVaultBundle (services/vault_bundle).
#include "services/vault_bundle/vault_bundle.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace zd {

class DialogRoute;

struct ImportAllVaultsCallbacks {
    // Switches the application to the vault folder.
    std::function<QCoro::Task<void>(QString folder)> openVault;
    // The chosen bundle's path, none when cancelled; raises when the picker cannot be shown.
    std::function<QCoro::Task<std::optional<QString>>()> pickBundleFile;
    // Runs once the vaults exist on disk, also when the view went away meanwhile.
    std::function<QCoro::Task<void>(std::vector<ImportedVault>)> onImported;
    std::function<void(QString text)> showMessage;
    // The import itself; importVaultBundleInBackground when empty.
    std::function<QCoro::Task<std::vector<ImportedVault>>(QString bundle, QString vaultsRoot)> importBundle;
};

// One run; every failure ends in one message, and it raises nothing.
QCoro::Task<void> runImportAllVaultsFlow(QWidget *context, ImportAllVaultsCallbacks callbacks, QString vaultsRoot);

// The message for a bundle the import refused.
QString importAllVaultsRefusalText(const VaultBundleException &e);
// The result dialog's text: the count, and the renamed folders when there are any.
QString importAllVaultsResultText(const std::vector<ImportedVault> &imported);

namespace import_all_vaults {
// The progress dialog (object name "importVaultsProgress") over `context`, already shown;
// null without a window to show it in.
DialogRoute *openBlockingProgress(QWidget *context, const QString &message);
// Closes exactly that dialog when it is still shown.
void closeBlockingProgress(const QPointer<DialogRoute> &route);
} // namespace import_all_vaults

// Shows the blocking progress dialog while the task runs, closes it when the task ends
// (with a result or an error) and answers the task's result or raises its error.
template <typename T>
QCoro::Task<T> runWithBlockingProgress(QWidget *context, QString message, QCoro::Task<T> task) {
    const QPointer<DialogRoute> route = import_all_vaults::openBlockingProgress(context, message);
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    import_all_vaults::closeBlockingProgress(route);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

} // namespace zd
