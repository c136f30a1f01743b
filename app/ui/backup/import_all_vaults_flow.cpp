/*
 * Runs the import of a vault bundle as one coroutine: pick a file, import it under a progress
 * dialog, hand the new vaults to the caller, show the result, and open the first vault if the user
 * asks. Cancelling the picker ends the run silently, and a failed pick or import ends it with a
 * message. The widget may be destroyed during any wait, so it is held through a QPointer and
 * checked again before a dialog is put over it. The two text functions turn a refusal or a list of
 * vaults into what the user reads.
 */
#include "ui/backup/import_all_vaults_flow.h"

#include "l10n/localization_scope.h"
#include "ui/common/movable_dialog.h"
#include "utils/errors.h"
#include "views/vault/password_form_parts.h"

#include <QDebug>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr int kProgressMinWidth = 280;
constexpr int kProgressMaxWidth = 560;
constexpr int kResultMaxWidth = 420;

QWidget *buildProgress(QWidget *parent, const QString &message) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("importVaultsProgress"));
    // A plain child widget paints no background of its own, so the fill is switched on explicitly.
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Window);
    box->setMinimumWidth(kProgressMinWidth);
    box->setMaximumWidth(kProgressMaxWidth);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    auto *ring = new ProgressRing(22, box);
    ring->setObjectName(QStringLiteral("importVaultsProgressRing"));
    row->addWidget(ring, 0, Qt::AlignVCenter);
    auto *text = new QLabel(message, box);
    text->setObjectName(QStringLiteral("importVaultsProgressText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return box;
}

// The buttons answer through DialogRoute::pop: false for OK, true for opening now.
// runImportAllVaultsFlow reads that value, so the two must stay in step.
QWidget *buildResult(QWidget *parent, const std::vector<ImportedVault> &imported) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("importVaultsResult"));
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Window);
    // The text's limit of 420 plus the left and right margins of 20 each, 460 in all.
    box->setMaximumWidth(kResultMaxWidth + 40);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto *title = new QLabel(S::current().bundles_vaults_imported(), box);
    title->setObjectName(QStringLiteral("importVaultsResultTitle"));
    QFont f = title->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    auto *text = new QLabel(importAllVaultsResultText(imported), box);
    text->setObjectName(QStringLiteral("importVaultsResultText"));
    text->setWordWrap(true);
    text->setMaximumWidth(kResultMaxWidth);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *ok = new QPushButton(S::current().bundles_ok(), box);
    ok->setObjectName(QStringLiteral("importVaultsResultOk"));
    // With the box as context object, the connection ends when the box is destroyed.
    QObject::connect(ok, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
    row->addWidget(ok);
    auto *open = new QPushButton(S::current().bundles_open_now(), box);
    open->setObjectName(QStringLiteral("importVaultsResultOpen"));
    open->setDefault(true);
    QObject::connect(open, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
    row->addWidget(open);
    column->addLayout(row);
    return box;
}

} // namespace

namespace import_all_vaults {

DialogRoute *openBlockingProgress(QWidget *context, const QString &message) {
    if (!context)
        return nullptr;
    FixedDialogOptions options;
    // Keeps a click beside the dialog from dismissing it while the import is still running.
    options.barrierDismissible = false;
    // The message is captured by value because the builder must not depend on the caller's string
    // still being there.
    const DialogBuilder builder = [message](QWidget *parent) { return buildProgress(parent, message); };
    DialogRoute *route = openFixedDialog(context, builder, options);
    if (!route)
        qWarning("[ImportAllVaults] no window to show the progress in");
    return route;
}

void closeBlockingProgress(const QPointer<DialogRoute> &route) {
    // The pointer is null if the route has been destroyed in the meantime, and the closed() check
    // avoids closing it a second time.
    if (route && !route->closed())
        route->close(std::nullopt);
}

} // namespace import_all_vaults

QString importAllVaultsRefusalText(const VaultBundleException &e) {
    if (e.code() == VaultBundleError::versionTooNew)
        return S::current().bundles_made_by_newer_version();
    return S::current().bundles_not_a_vault_export();
}

QString importAllVaultsResultText(const std::vector<ImportedVault> &imported) {
    // The count covers all vaults, the list only those whose folder differs from the source name:
    // two vaults with "Notes" saved as "Notes 2" give a count of 2 and one listed name.
    QString text = S::current().bundles_imported_count(int(imported.size()));
    QStringList renamed;
    for (const ImportedVault &vault : imported)
        if (vault.folderName != vault.sourceName)
            renamed << vault.folderName;
    if (!renamed.isEmpty())
        text += QStringLiteral("\n\n") + S::current().bundles_saved_under_new_names(
                                             renamed.join(S::current().bundles_name_separator()));
    return text;
}

// The callbacks and the root path are taken by value, so they live in the coroutine frame across
// every wait; references to the caller's objects could dangle after the first one.
QCoro::Task<void> runImportAllVaultsFlow(QWidget *context, ImportAllVaultsCallbacks callbacks, QString vaultsRoot) {
    const QPointer<QWidget> view(context);
    // Holds a reference to the callbacks in this same frame, so it must not outlive the run.
    // Without a showMessage callback the text goes to the log.
    const auto tell = [&callbacks](const QString &text) {
        if (callbacks.showMessage)
            callbacks.showMessage(text);
        else
            qWarning().noquote() << QStringLiteral("[ImportAllVaults] ") + text;
    };

    std::optional<QString> bundle;
    bool pickerFailed = false;
    try {
        // An empty pickBundleFile throws std::bad_function_call, which the handler below treats
        // like a picker that failed.
        QCoro::Task<std::optional<QString>> pick = callbacks.pickBundleFile();
        bundle = co_await std::move(pick);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[ImportAllVaults] the file picker failed: ") + errorMessage(e);
        pickerFailed = true;
    }
    if (pickerFailed) {
        tell(S::current().bundles_dialog_launch_failed());
        co_return;
    }
    // Covers a cancelled picker, an empty path and a view destroyed while the picker was open;
    // none of them is reported.
    if (!bundle || bundle->isEmpty() || !view)
        co_return;

    std::vector<ImportedVault> imported;
    std::optional<QString> failure;
    try {
        QCoro::Task<std::vector<ImportedVault>> work = callbacks.importBundle
                                                           ? callbacks.importBundle(*bundle, vaultsRoot)
                                                           : importVaultBundleInBackground(*bundle, vaultsRoot);
        // The view was checked just above with no wait in between, so it still exists when the
        // dialog is opened.
        QCoro::Task<std::vector<ImportedVault>> covered =
            runWithBlockingProgress(view.data(), S::current().bundles_importing_vaults(), std::move(work));
        // If the import throws, runWithBlockingProgress closes its dialog before passing the error
        // on, so the failure message is not shown beneath it.
        imported = co_await std::move(covered);
    } catch (const VaultBundleException &e) {
        // For a refusal the exception's own message goes to the log only, and the user gets a text
        // chosen by its code. Other errors below put their text into the user's message.
        qWarning().noquote() << QStringLiteral("[ImportAllVaults] refused %1: %2").arg(*bundle, e.message());
        failure = importAllVaultsRefusalText(e);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[ImportAllVaults] import of %1 failed: %2").arg(*bundle, errorMessage(e));
        failure = S::current().bundles_import_failed(errorMessage(e));
    }
    if (failure) {
        tell(*failure);
        co_return;
    }

    // The vaults exist on disk now: they are registered even when the view has gone away.
    if (callbacks.onImported) {
        try {
            // The callback takes its vector by value and gets a copy; the list is needed again for
            // the result dialog and for the vault to open.
            QCoro::Task<void> registering = callbacks.onImported(imported);
            co_await std::move(registering);
        } catch (const std::exception &e) {
            // A registration error is logged and the run goes on to the result dialog, since the
            // vaults have been imported by then.
            qWarning().noquote() << QStringLiteral("[ImportAllVaults] registering the imported vaults failed: ") +
                                        errorMessage(e);
        }
    }
    // Registering may have taken a while, so the view is checked again before the dialog needs it.
    if (!view)
        co_return;

    const DialogBuilder builder = [imported](QWidget *parent) { return buildResult(parent, imported); };
    QCoro::Task<std::optional<QVariant>> asking = showFixedDialog(view.data(), builder);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // A dialog closed without either button gives no answer, which counts as not opening.
    const bool openNow = answer && answer->toBool();
    // The check for an empty list protects the front() call below, and openVault is optional.
    if (!openNow || imported.empty() || !callbacks.openVault)
        co_return;
    try {
        QCoro::Task<void> opening = callbacks.openVault(imported.front().path);
        co_await std::move(opening);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[ImportAllVaults] opening %1 failed: %2")
                                    .arg(imported.front().path, errorMessage(e));
        // The import stands when opening fails; the user is told the error and nothing is undone.
        tell(errorMessage(e));
    }
}

} // namespace zd
