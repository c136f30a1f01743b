#pragma once
// The home page's side of the vault's security: changing the vault password, upgrading its
// protection to Argon2id, the recovery key and the unlock mode, as the Vault Center's
// security section offers them, and removing a note's own password.
#include "views/maintenance/security_section.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace zd {

class HomePageState;
class NoteEntry;

// Asks for the current and a new password, re-keys the vault, stores the new hint and
// hands the new key file to sync; the outcome is shown in a dialog. Raises StateError
// "FileService not initialized" when no vault is open.
QCoro::Task<void> changeMasterPasswordFlow(HomePageState &state);
// Nothing for a vault already on Argon2id; otherwise the upgrade dialog, the current
// password, optionally a new one, the upgrade and the notice after it. Failures of the
// upgrade end in a toast.
QCoro::Task<void> upgradeVaultKdfFlow(HomePageState &state);
// Applies an unlock mode for the open vault: true when it stands (stored in the settings).
QCoro::Task<bool> changeVaultUnlockMode(HomePageState &state, QString mode);
// Where a note's lock was asked for: the note menu and the editor word their outcome apart.
enum class NoteLockOrigin { noteMenu, editor };
// The note becomes the current one and gets a note password of its own, asked for twice with
// an optional hint; the password stays known for this run, so the note opens without it
// until the vault locks. Cancelling changes nothing and tells nothing.
QCoro::Task<void> setNotePasswordFlow(HomePageState &state, std::shared_ptr<NoteEntry> note,
                                      NoteLockOrigin origin = NoteLockOrigin::noteMenu);
// The note's own password goes once the user proved it and confirmed; "Note unlocked".
QCoro::Task<void> clearNotePasswordFlow(HomePageState &state, std::shared_ptr<NoteEntry> note,
                                        NoteLockOrigin origin = NoteLockOrigin::noteMenu);

SecuritySectionInputs homePageSecuritySectionInputs(HomePageState &state);
// Makes every opening of the centre carry the security section.
void installHomePageSecuritySection(HomePageState &state);

} // namespace zd
