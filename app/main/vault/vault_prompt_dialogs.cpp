/*
 * Connects the password prompts to the real unlock dialog and to the shared failure throttle.
 * Requests and throttle counts are translated between the prompts' own structs and those of the
 * dialog and throttle, so the prompt code depends on neither. Only callbacks that are still empty
 * get filled, so a service the caller set beforehand stays in place.
 */
#include "main/vault/vault_prompt_dialogs.h"

#include "services/vault/unlock_throttle.h"
#include "views/dialogs/master_password_dialog.h"

#include <QPointer>
#include <QWidget>

namespace zd {

namespace {

QCoro::Task<std::optional<QString>> showUnlock(QPointer<QWidget> parent, UnlockDialogRequest request) {
    MasterPasswordOptions options;
    options.vaultName = request.vaultName;
    options.sourceLabel = request.sourceLabel;
    options.onValidate = request.onValidate;
    if (request.initialThrottleState)
        options.initialThrottleState =
            ThrottleState{request.initialThrottleState->failures, request.initialThrottleState->remainingMs};
    options.passwordHint = request.passwordHint;
    // The option needs both a recovery key and an action to run: with hasRecoveryKey true but
    // onUseRecoveryKey empty, the dialog is told there is none.
    options.hasRecoveryKey = request.hasRecoveryKey && static_cast<bool>(request.onUseRecoveryKey);
    options.onUseRecoveryKey = request.onUseRecoveryKey;
    options.skipAnimation = request.skipAnimation;
    const MasterPasswordResult result =
        co_await showMasterPasswordDialog(parent.data(), MasterPasswordMode::unlock, std::move(options));
    if (!result.isSuccess())
        co_return std::nullopt;
    co_return result.password;
}

} // namespace

VaultPromptServices withVaultPromptDialogs(VaultPromptServices services, QWidget *parent) {
    // The pointer turns null when the widget is destroyed, so a dialog requested later gets no
    // parent instead of a dangling one.
    QPointer<QWidget> view(parent);
    if (!services.showUnlockDialog)
        services.showUnlockDialog = [view](UnlockDialogRequest request) { return showUnlock(view, std::move(request)); };
    if (!services.throttleState)
        services.throttleState = [](QString path) -> QCoro::Task<PromptThrottleState> {
            const ThrottleState state = co_await UnlockThrottle::instance().getState(path);
            co_return PromptThrottleState{state.failures, state.remainingMs};
        };
    if (!services.throttleFail)
        services.throttleFail = [](QString path) -> QCoro::Task<void> {
            (void)co_await UnlockThrottle::instance().recordFail(path);
        };
    if (!services.throttleSuccess)
        services.throttleSuccess = [](QString path) -> QCoro::Task<void> {
            co_await UnlockThrottle::instance().recordSuccess(path);
        };
    return services;
}

} // namespace zd
