#pragma once
// Binds the note thumbnails to the open vault: its tags name and colour the tag chips, and
// each open removes the encrypted copies of notes the vault no longer has or that got a note
// password.
#include "main/vault/vault_reinit.h"

#include <QString>

namespace zd {

class HomePageState;

PerVaultService thumbnailVaultService(HomePageState &page);
// A note was deleted for good: its picture goes from memory and from the vault.
void forgetNoteThumbnail(const QString &noteId);
// Notes were deleted for good in bulk: every copy without a note goes.
void sweepNoteThumbnails();

} // namespace zd
