#pragma once
// The note history of an open vault belongs to that vault's store: it is made on first use,
// seals its files through that store and goes when the store goes (lock, close, switch), so
// nothing of one vault's history is read or written while another is open.
#include "core/history/note_history_service.h"

#include <memory>

namespace zd {

class EncryptedRepo;

// The history of `store`'s vault.
std::shared_ptr<NoteHistoryService> historyForStore(EncryptedRepo &store);
// The history of `store`'s vault; none while no vault is open (a null store).
std::shared_ptr<NoteHistoryService> openVaultHistory(EncryptedRepo *store);

} // namespace zd
