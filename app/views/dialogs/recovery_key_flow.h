#pragma once
// Creating or replacing the recovery key of the open vault from the home page: a vault that
// has a key first asks to confirm the replacement and for the current password; the new
// key is shown in the set-up dialog, and whether the user confirmed saving it is
// remembered, so the vault can keep reminding until the key is safe.
#include "views/dialogs/recovery_key_input_dialog.h"
#include "views/vault/password_form_parts.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

// A check of a typed password: none accepts it, a text is the refusal to show.
using CurrentPasswordCheck = PasswordCheck;

// What the flow needs of the home page.
struct RecoveryKeyFlowHost {
    QWidget *context = nullptr;
    // Whether the home page is still shown.
    std::function<bool()> pageShown;
    // "Create a new recovery key?"; true only for "Create new key". The dialog of
    // `confirmReplaceRecoveryKey` when none.
    std::function<QCoro::Task<bool>()> confirmReplace;
    // Asks for the current vault password, kept open until `check` accepts; none or empty
    // when cancelled. The master password dialog for the current password when none.
    std::function<QCoro::Task<std::optional<QString>>(CurrentPasswordCheck check)> askCurrentPassword;
    // Shows the key; the set-up dialog when none.
    std::function<QCoro::Task<bool>(QString key, std::optional<QString> vaultName)> showKey;
    // Records the key's mark; the settings' later marks when none.
    std::function<QCoro::Task<void>(std::optional<QString> markerId, bool confirmed)> markRecoveryKey;
    // The open vault's folder, none when unknown.
    std::function<std::optional<QString>()> vaultFolder;
    std::function<void(QString message)> showSnack;
};

// Raises StateError "FileService not initialized" when no vault store is open; every later
// failure ends in a message through `showSnack`.
QCoro::Task<void> setupRecoveryKeyFlow(RecoveryKeyFlowHost host);

// The confirmation before a vault's key is replaced; true for "Create new key".
QCoro::Task<bool> confirmReplaceRecoveryKey(QWidget *context);

} // namespace zd
