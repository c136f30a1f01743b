#pragma once
// Binds the derived index service to the home page: each opened vault initialises it with
// callbacks over that vault's store, note saves feed its debounced updates, the library's
// keyword search asks it, and its changes refresh the library.
#include "core/derived/derived_service.h"
#include "main/vault/vault_reinit.h"

namespace zd {

class EncryptedRepo;
class HomePageState;
class VaultSession;

// The callbacks over one open vault's store: note documents as index documents (without the
// vault's purged tags), note ids and the vault blob. A store that is gone answers nothing and
// refuses writes.
DerivedServiceCallbacks derivedCallbacksFor(VaultSession &session);

// Note-save hook, library seams and event listener for `page`.
void connectDerivedIndex(HomePageState &page, DerivedService &service = DerivedService::instance());

// Stops with the open vault (its record and timers dropped) and starts with the one the
// page opened: its stored record, or a rebuild when that holds no backlinks.
PerVaultService derivedIndexVaultService(HomePageState &page, DerivedService &service = DerivedService::instance());

} // namespace zd
