#pragma once
// The command that opens the example vault: it installs the build's bundle into the default
// vaults folder (asking first before it replaces an installed copy) and switches to it. The
// installed example opens with its built-in password.
#include <QCoro/QCoroTask>
#include <QString>

namespace zd {

class HomePageState;

// The folder name of the installed example vault inside the default vaults folder.
QString exampleVaultFolderName();
// Whether the build ships an example vault.
bool exampleVaultAvailable();

// Never raises: failures are logged and told.
QCoro::Task<void> openExampleVault(HomePageState &state);
void runOpenExampleVault(HomePageState &state);

// Once per vault (remembered in the settings) after a note was added to the installed
// example vault: asks whether to set an own password, whose change then runs. Nothing for
// any other vault. Never raises: failures are logged and told.
QCoro::Task<void> offerExampleVaultPassword(HomePageState &state);

} // namespace zd
