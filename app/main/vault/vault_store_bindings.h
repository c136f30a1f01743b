#pragma once
// The open vault's store handed to each process-wide service that reads or writes it. The
// vault's session hands it when it is made; the next vault's session hands its own in its
// place, and a store deleted reads as no vault in every service.
//
// The store is not taken back when a session goes: the page's last edits, handed over while
// the page closes, are written to the store after its session is gone, and the store stays
// the file service's until another vault replaces it.
namespace zd {

class EncryptedRepo;

void handStoreToServices(EncryptedRepo &store);

} // namespace zd
