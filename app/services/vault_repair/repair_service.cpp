/*
 * Mends a vault whose indexes or notes are damaged. The two index repairs do their work inside a
 * try block and turn a failure into the error text of their report. Notes take two steps:
 * scanNotes() gives each listed note a result, mostly through checkDocument(), and
 * quarantineInvalid() takes that report and returns a marked copy. Nothing is remembered between
 * the two, so the caller has to hand the report on. The coroutines that use the repo ask store()
 * for it again after an await, because the vault can close while they are suspended.
 */
#include "services/vault_repair/repair_service.h"

#include "core/derived/derived_service.h"
#include "core/derived/v2_schema_validator.h"
#include "models/note/writer_version_gate.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/note_files.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSet>
#include <memory>

#include <nlohmann/json.hpp>

namespace zd {

namespace repair_service_detail {

// Calling an empty std::function throws, so this test is what lets callers leave the progress
// callback out.
void report(const RepairProgress &progress, int done, int total) {
    if (progress)
        progress(done, total);
}

// Either sign is enough: a record with hasNp false but np filled still counts as protected, and
// scanNotes() then skips it without reading its document.
bool hasNotePassword(const IndexRecord &r) { return r.hasNp || r.np.has_value(); }

// "format" or "schema": a string or absent; anything else makes the note unreadable.
std::optional<QString> optionalText(const Json &document, const char *key) {
    // find() on an array or a number would just give end(), so without this test such a document
    // would pass for one that merely lacks the key.
    if (!document.is_object())
        throw FormatError(QStringLiteral("the stored document is not an object"));
    const auto it = document.find(key);
    // An explicit null counts as absent: {"format": null} gives none, while {"format": 2} goes on
    // to the throw below, which scanNotes() records as unreadable and not as invalid.
    if (it == document.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(QStringLiteral("\"%1\" is not a string").arg(QString::fromLatin1(key)));
    return fromStd(it->get<std::string>());
}

} // namespace repair_service_detail

using namespace repair_service_detail;

int RepairNoteReport::countOf(NoteCheckStatus status) const {
    int n = 0;
    for (const NoteCheckResult &r : results)
        if (r.status == status)
            ++n;
    return n;
}

// Differs from problemCount() once a quarantine has run: with two invalid notes and one
// unreadable, of which one was moved to the trash, problemCount() stays 3 and this gives 2.
int RepairNoteReport::unhandledProblemCount() const {
    int n = 0;
    for (const NoteCheckResult &r : results)
        if ((r.status == NoteCheckStatus::invalid || r.status == NoteCheckStatus::unreadable) && !r.quarantined)
            ++n;
    return n;
}

RepairService::RepairService(EncryptedRepo &store, DerivedService &derived) : m_store(&store), m_derived(derived) {}

// m_store is a QPointer, so it turns null by itself when the repo is destroyed. The reference
// returned here is only good until the next suspension; ask again after each co_await instead of
// keeping it.
EncryptedRepo &RepairService::store() const {
    if (!m_store)
        throw StateError(QStringLiteral("The vault was closed"));
    return *m_store;
}

QCoro::Task<RepairIndexReport> RepairService::recoverRegistry(RepairProgress progress) {
    report(progress, 0, 1);
    RepairIndexReport out;
    try {
        QCoro::Task<bool> restoring = store().index().recoverIndexFromSnapshot();
        const bool restored = co_await std::move(restoring);
        // A missing snapshot is an expected outcome, so it is answered with the fixed text and not
        // logged. The progress then stays at 0 of 1.
        if (!restored) {
            out.error = QString::fromLatin1(RepairIndexReport::kNoValidSnapshot);
            co_return out;
        }
        // The restored index has to be loaded before list() is asked, since the count is taken
        // from the records listed afterwards.
        QCoro::Task<void> loading = store().index().loadIndex();
        co_await std::move(loading);
        QCoro::Task<QList<IndexRecord>> listing = store().list();
        const QList<IndexRecord> records = co_await std::move(listing);
        report(progress, 1, 1);
        out.count = int(records.size());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Repair] index recovery failed: ") + errorMessage(e);
        // Assigning a whole new report drops a count that was already set, so an error always
        // comes with count 0.
        out = RepairIndexReport{0, errorMessage(e)};
    }
    co_return out;
}

// vaultRoot and progress are taken by value because the coroutine frame must own them: a reference
// could dangle once the caller goes on while the rebuild is suspended.
QCoro::Task<RepairIndexReport> RepairService::repairIndex(QString vaultRoot, RepairProgress progress) {
    RepairIndexReport out;
    try {
        for (const char *name : {"derived_index.json", "derived_index.enc.json"}) {
            const QString file = QDir(vaultRoot).filePath(QString::fromLatin1(name));
            // A file that is not there is fine, but one that cannot be deleted stops the repair
            // before the rebuild starts.
            if (QFile::exists(file) && !QFile::remove(file))
                throw IoError(QStringLiteral("cannot delete %1").arg(file));
        }
        // The rebuild returns no count, so the total is picked up from its progress calls. Calls
        // of (1, 3), (2, 3) and (3, 3) leave 3 here; if none comes, the count is 0. The shared
        // pointer keeps the number alive for as long as a copy of the callback exists.
        auto lastTotal = std::make_shared<int>(0);
        std::function<void(int, int)> onProgress = [lastTotal, progress](int done, int total) {
            *lastTotal = total;
            report(progress, done, total);
        };
        QCoro::Task<void> rebuilding = m_derived.rebuildAll(std::move(onProgress));
        co_await std::move(rebuilding);
        out.count = *lastTotal;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Repair] derived index rebuild failed: ") + errorMessage(e);
        out = RepairIndexReport{0, errorMessage(e)};
    }
    co_return out;
}

NoteCheckResult RepairService::checkDocument(const QString &noteId, const QString &title, const Json &document) {
    NoteCheckResult result{noteId, title, NoteCheckStatus::valid, {}, false};
    const WriterGateVerdict verdict = inspectPrimaryJson(document, NoteFiles::appVersion());
    // This has to come before the structure checks: a document that needs a newer app may look
    // broken to this one, and an invalid verdict would let quarantineInvalid() move it to the
    // trash.
    if (verdict.needsNewerApp()) {
        result.status = NoteCheckStatus::needsNewerApp;
        if (verdict.minWriterVersion())
            result.issues.append(QStringLiteral("min_writer_version: ") + *verdict.minWriterVersion());
        if (!verdict.unknownTypes().isEmpty())
            result.issues.append(QStringLiteral("unknown block types: ") + verdict.unknownTypes().join(QStringLiteral(", ")));
        return result;
    }
    const std::optional<QString> format = optionalText(document, "format");
    const std::optional<QString> schema = optionalText(document, "schema");
    // "format" is looked at first, so a document carrying both known values is checked by the
    // validator alone. Comparing an empty optional with a string gives false, so absent keys fall
    // through to the last branch.
    if (format == QStringLiteral("qxnote.primary")) {
        const ValidationResult validation = V2SchemaValidator::instance().validate(document);
        for (const ValidationError &e : validation.errorsOnly())
            result.issues.append(e.message);
    } else if (schema == QStringLiteral("blocks_v1_primary")) {
        const auto doc = document.find("doc");
        // Without a "doc" object there is one issue and no look inside; with one, root and blocks
        // are checked separately and can add an issue each.
        if (doc == document.end() || !doc->is_object()) {
            result.issues.append(QStringLiteral("missing or invalid \"doc\" section"));
        } else {
            const auto root = doc->find("root");
            const auto blocks = doc->find("blocks");
            if (root == doc->end() || !root->is_array())
                result.issues.append(QStringLiteral("doc.root missing or not a list"));
            if (blocks == doc->end() || !blocks->is_object())
                result.issues.append(QStringLiteral("doc.blocks missing or not a map"));
        }
    } else {
        // The schema is named before the format: schema "a" with format "b" reports "a", format
        // "b" alone reports "b", and neither reports "null".
        result.issues.append(QStringLiteral("unknown schema: ") + schema.value_or(format.value_or(QStringLiteral("null"))));
    }
    // The verdict follows from the issue list alone, so a new check above only has to append its
    // message.
    if (!result.issues.isEmpty())
        result.status = NoteCheckStatus::invalid;
    return result;
}

QCoro::Task<RepairNoteReport> RepairService::scanNotes(RepairProgress progress) {
    QCoro::Task<QList<IndexRecord>> listing = store().list();
    const QList<IndexRecord> records = co_await std::move(listing);
    const int n = int(records.size());
    RepairNoteReport out;
    for (int i = 0; i < n; ++i) {
        const IndexRecord &record = records[i];
        // Reported before the note is read, so with four notes the first call is (1, 4) while
        // nothing is checked yet. An empty vault gives no call.
        report(progress, i + 1, n);
        NoteCheckResult result{record.id, record.title, NoteCheckStatus::valid, {}, false};
        if (hasNotePassword(record)) {
            result.status = NoteCheckStatus::skippedNp;
            out.results.append(result);
            continue;
        }
        // Asked outside the try block on purpose of control flow: inside it, the StateError would
        // be caught and the remaining notes would be listed as unreadable.
        EncryptedRepo &open = store(); // a vault closed meanwhile ends the scan
        try {
            QCoro::Task<std::optional<Json>> reading = open.notes().readPrimaryJson(record.id);
            const std::optional<Json> document = co_await std::move(reading);
            // No primary document is not a problem here: the note gets legacyOnly, which
            // quarantineInvalid() leaves alone.
            if (!document)
                result.status = NoteCheckStatus::legacyOnly;
            else
                result = checkDocument(record.id, record.title, *document);
        } catch (const std::exception &e) {
            // Whatever reading or checkDocument() throws costs this one note its verdict and the
            // scan goes on. `result` still holds the id and title from above, because a throw
            // leaves the assignment undone.
            result.status = NoteCheckStatus::unreadable;
            result.issues = QStringList{errorMessage(e)};
        }
        out.results.append(result);
    }
    co_return out;
}

// The parameter hides the report() helper inside this function. It is taken by value so that the
// frame still owns the results after the await below.
QCoro::Task<RepairNoteReport> RepairService::quarantineInvalid(RepairNoteReport report) {
    QStringList ids;
    for (const NoteCheckResult &r : report.results)
        if (r.status == NoteCheckStatus::invalid || r.status == NoteCheckStatus::unreadable)
            ids.append(r.noteId);
    if (ids.isEmpty())
        co_return report;
    QCoro::Task<TrashBatchResult> moving = store().batchMoveToTrash(ids);
    const TrashBatchResult moved = co_await std::move(moving);
    const QSet<QString> failed(moved.failedIds.cbegin(), moved.failedIds.cend());
    // Both sets are needed: a note absent from the failed ids was moved only if it was among those
    // sent, so valid notes must not be marked.
    const QSet<QString> collected(ids.cbegin(), ids.cend());
    RepairNoteReport out;
    for (NoteCheckResult r : report.results) {
        if (collected.contains(r.noteId) && !failed.contains(r.noteId))
            r.quarantined = true;
        out.results.append(r);
    }
    // With five ids sent and two failed, the count is 3. The failed ones stay unmarked in the
    // results, so unhandledProblemCount() still includes them.
    out.quarantinedCount = int(ids.size()) - int(failed.size());
    if (!failed.isEmpty())
        qWarning().noquote() << QStringLiteral("[Repair] %1 notes could not be moved to the trash").arg(failed.size());
    co_return out;
}

} // namespace zd
