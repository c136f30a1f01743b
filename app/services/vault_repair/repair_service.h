#pragma once
// The repair operations of the Vault Center over one open vault: the note index put back
// from its snapshots, the derived index rebuilt from every note, a scan of every note for
// problems, and the notes found broken moved to the trash. Each answers a small report
// instead of raising (the scan and the quarantine raise only when the store is gone) and
// takes an optional progress callback (done, total).
//
// The service keeps no state; the caller builds it over the open vault's store and the
// derived service and may drop it after each call. Should the vault close while an
// operation runs, the operation ends with the store's state error (the two index repairs
// report it) instead of touching the closed store.
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

class EncryptedRepo;
class DerivedService;

using RepairProgress = std::function<void(int done, int total)>;

struct RepairIndexReport {
    int count = 0;
    std::optional<QString> error; // none: success

    bool ok() const { return !error.has_value(); }
    // The one fixed error text: no snapshot of the note index could be loaded.
    static constexpr const char *kNoValidSnapshot = "no_valid_snapshot";
};

enum class NoteCheckStatus { valid, invalid, unreadable, needsNewerApp, skippedNp, legacyOnly };

struct NoteCheckResult {
    QString noteId;
    QString title;
    NoteCheckStatus status = NoteCheckStatus::valid;
    QStringList issues;
    bool quarantined = false;

    bool operator==(const NoteCheckResult &) const = default;
};

struct RepairNoteReport {
    QList<NoteCheckResult> results; // in index order
    int quarantinedCount = 0;

    int countOf(NoteCheckStatus status) const;
    int validCount() const { return countOf(NoteCheckStatus::valid); }
    int invalidCount() const { return countOf(NoteCheckStatus::invalid); }
    int unreadableCount() const { return countOf(NoteCheckStatus::unreadable); }
    int needsNewerAppCount() const { return countOf(NoteCheckStatus::needsNewerApp); }
    int skippedNpCount() const { return countOf(NoteCheckStatus::skippedNp); }
    int legacyCount() const { return countOf(NoteCheckStatus::legacyOnly); }
    int problemCount() const { return invalidCount() + unreadableCount(); }
    // Invalid or unreadable notes that are still in the vault's list.
    int unhandledProblemCount() const;
};

class RepairService {
public:
    RepairService(EncryptedRepo &store, DerivedService &derived);

    // Puts back the newest loadable snapshot of the note index; `count` is the number of
    // notes listed afterwards. Error "no_valid_snapshot" when none loads. Never raises.
    QCoro::Task<RepairIndexReport> recoverRegistry(RepairProgress progress = {});
    // Deletes the stored derived index in `vaultRoot` and rebuilds it from every note;
    // `count` is the number of notes the rebuild went over. The note index is not touched.
    // Never raises.
    QCoro::Task<RepairIndexReport> repairIndex(QString vaultRoot, RepairProgress progress = {});
    // One result per listed note (trashed ones left out), whatever state its file is in.
    // Notes with their own password are never opened.
    QCoro::Task<RepairNoteReport> scanNotes(RepairProgress progress = {});
    // Moves the invalid and unreadable notes of `report` to the trash in one call; the
    // answer marks those that went. A report without such notes comes back unchanged
    // without touching the store.
    QCoro::Task<RepairNoteReport> quarantineInvalid(RepairNoteReport report);

    // The verdict of the scan on one stored document (exposed for the tests and for callers
    // that already hold a document).
    static NoteCheckResult checkDocument(const QString &noteId, const QString &title, const Json &document);

private:
    // The store; raises StateError once the vault was closed under a running operation.
    EncryptedRepo &store() const;

    QPointer<EncryptedRepo> m_store;
    DerivedService &m_derived;
};

} // namespace zd
