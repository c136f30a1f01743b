/*
 * Connects the general whole-vault restore flow to the home page. homePageRestoreUi supplies the
 * pickers, questions, toasts and vault switch as callbacks, and the flow decides when to call
 * them. The two entry points run the same flow and differ in the ending: one ignores the result,
 * the other turns it into exceptions for a caller that reports the outcome.
 */
#include "main/home/home_page_restore.h"

#include "main/home/home_page_state.h"
#include "l10n/localization_scope.h"
#include "views/maintenance/data_section.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace zd {

WholeVaultRestoreUi homePageRestoreUi(HomePageState &state, QWidget *view) {
    QPointer<QWidget> owner(view);
    HomePageState *page = &state;
    WholeVaultRestoreUi ui;
    ui.pickFile = [owner, page](QStringList extensions) -> QCoro::Task<std::optional<QString>> {
        return page->host().pickOpenFile(owner, QStringLiteral("Vault Package (.nbk)"), QStringLiteral("Vault Package"),
                                         std::move(extensions));
    };
    // The folder step is a dialog of the page: it can name a new folder and keeps a refusal
    // in view until the user chooses again; the system picker is one button away.
    auto lastChoice = std::make_shared<QString>();
    // `lastChoice` is shared between calls, so when a folder is refused and the flow asks again,
    // the dialog starts from the previous choice. It is empty the first time, and a cancelled
    // dialog leaves it unchanged.
    ui.pickFolder = [owner, lastChoice](std::optional<QString> refusal) -> QCoro::Task<std::optional<QString>> {
        if (!owner)
            co_return std::nullopt;
        const auto choose = [](QWidget *parent, QString start) {
            return QFileDialog::getExistingDirectory(parent, S::current().home_restore_into_folder(), start);
        };
        const std::optional<QString> folder = co_await askRestoreFolder(owner, *lastChoice, std::move(refusal), choose);
        if (folder)
            *lastChoice = *folder;
        co_return folder;
    };
    // Only a click on "Yes" answers true. Escape or closing the box activates the button with the
    // reject role, which gives the same false as "No".
    ui.ask = [owner](QString title, QString text) -> QCoro::Task<bool> {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, owner);
        box.addButton(QStringLiteral("No"), QMessageBox::RejectRole);
        QPushButton *yes = box.addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
        box.exec();
        co_return box.clickedButton() == yes;
    };
    ui.toast = [page](QString text) { page->showToast(text); };
    ui.refuse = [owner](QString text) -> QCoro::Task<void> {
        if (owner)
            co_await showRestoreRefusal(owner, std::move(text));
    };
    // Opening the vault adds it to the recent vaults and bookmarks it.
    ui.openVault = [page](QString folder) -> QCoro::Task<bool> { co_return co_await page->reinitForVault(folder); };
    ui.openVaultFolder = [page]() { return page->vaultFolder(); };
    return ui;
}

QCoro::Task<void> importWholeVaultPackage(HomePageState &state, QWidget *view) {
    WholeVaultRestoreFlow flow(homePageRestoreUi(state, view));
    co_await flow.run();
}

QCoro::Task<void> restoreBackupReportingOutcome(HomePageState &state, QWidget *view) {
    WholeVaultRestoreFlow flow(homePageRestoreUi(state, view));
    const std::optional<RestoredVault> restored = co_await flow.run();
    // The failure is tested before the missing result, because a failed run may also return no
    // vault and would otherwise be reported as cancelled.
    if (flow.failure())
        throw StateError(*flow.failure());
    if (!restored)
        throw OperationCancelled(QStringLiteral("Restore cancelled"));
}

} // namespace zd
