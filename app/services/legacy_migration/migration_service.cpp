/*
 * Turns the legacy Markdown text of notes into stored block documents, either with a result per
 * note for a report or as a quiet background pass. Both runs list the index records, pass over
 * notes that already have a stored document, then read the legacy text, convert it with the
 * vault's Markdown reader and write it. They share the m_running flag: the reporting run waits for
 * it to clear, the quiet one gives up at once. The vault can close during a co_await, so the store
 * is checked again before it is used after one.
 */
#include "services/legacy_migration/migration_service.h"

#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "models/note/note_meta.h"
#include "services/notes/note_meta_from_index.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/windows/note_text_documents.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <nlohmann/json.hpp>

namespace zd {

namespace migration_service_detail {

// Either sign is enough, so a record with only the flag or only the stored value still counts as
// protected.
bool hasNotePassword(const IndexRecord &r) { return r.hasNp || r.np.has_value(); }

// Never another vault's store: a vault closed under the caller is the store's state error.
EncryptedRepo &storeOf(const MigrationVault &vault) {
    // The QPointer turns null when the store is destroyed, which can happen while a caller is
    // suspended. The returned reference is therefore only good until the caller's next co_await.
    if (!vault.store)
        throw StateError(
            QStringLiteral("EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
    return *vault.store;
}

const NoteTextDocuments &documentsOf(const MigrationVault &vault) {
    if (!vault.documents)
        throw StateError(QStringLiteral("No Markdown reader was given to the migration"));
    return *vault.documents;
}

// An unset callback counts as no password; calling an empty std::function would throw.
std::optional<QString> cachedPassword(const MigrationVault &vault, const QString &noteId) {
    return vault.cachedNotePassword ? vault.cachedNotePassword(noteId) : std::nullopt;
}

// Suspends between notes so the event loop can serve the rest of the program. At 10 ms each, 500
// notes add at least 5 seconds to a run.
QCoro::Task<void> pause() { co_await QCoro::sleepFor(std::chrono::milliseconds(MigrationService::kPauseMs)); }

// The stored note document of a migrated note, keys in their written order.
Json buildStoredDocument(const IndexRecord &record, const Json &doc, qint64 nowMs) {
    Json d = Json::object();
    d["format"] = "qxnote.primary";
    d["schema_version"] = 2;
    d["note_id"] = toStd(record.id);
    Json meta = Json::object();
    meta["title"] = toStd(record.title);
    // The creation time is carried over from the index, while updated_at becomes the moment of
    // migration.
    meta["created_at"] = record.created;
    meta["updated_at"] = nowMs;
    meta["status"] = record.hidden ? "hidden" : "active";
    meta["pinned"] = record.pinned;
    meta["kind"] = toStd(record.kind);
    meta["sort_hints"] = Json::object();
    meta["flags"] = Json::object();
    d["meta"] = std::move(meta);
    Json body = Json::object();
    body["payload_kind"] = "blocks_v2_primary";
    // The converter's keys go beside payload_kind, not under a key of their own, so a converter
    // key of that same name would replace the value set above.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        body[it.key()] = *it;
    d["doc"] = std::move(body);
    Json security = Json::object();
    // Only the fact that a password is required goes into the document, not the password itself.
    security["secondary_lock"] = Json{{"required", hasNotePassword(record)}, {"title_visible", true}, {"cache_policy", "session"}};
    security["access"] = Json::object();
    security["rules_version"] = 1;
    d["security"] = std::move(security);
    d["resources"] = Json{{"registry_version", 1}, {"items", Json::object()}, {"inline_refs", Json::array()},
                          {"attachments", Json::array()}};
    d["refs"] = Json{{"declared", Json::object()}};
    Json assignments = Json::array();
    // A tag in the index is a bare string without a time, so each assignment is stamped with the
    // migration time.
    for (const QString &t : record.tags)
        assignments.push_back(Json{{"tag_id", toStd(t)}, {"kind", "static"}, {"source", "user"}, {"confirmed", true},
                                   {"created_at", nowMs}});
    d["tags"] = Json{{"assignments", std::move(assignments)},
                     {"policy", Json{{"dynamic_enabled", true}, {"allow_multi_parent", false}}},
                     {"styles", Json::object()}};
    return d;
}

// success, skipped and requiresNp all start out false, so a result returned with none of them set
// is counted as failed by migrateAll.
NoteMigrationResult resultFor(const IndexRecord &record) {
    NoteMigrationResult r;
    r.noteId = record.id;
    r.title = record.title;
    return r;
}

} // namespace migration_service_detail

using namespace migration_service_detail;

bool MigrationVault::unlocked() const { return store && store->isUnlocked(); }

// Created on first use. The running flag belongs to the object, so runs exclude each other only
// when they go through the same instance.
MigrationService &MigrationService::instance() {
    static MigrationService service;
    return service;
}

MigrationService::MigrationService(QObject *parent) : QObject(parent) {}

// The flag is cleared before the signal goes out, because a waiter resumed by the signal tests
// m_running again.
void MigrationService::setRunning(bool running) {
    m_running = running;
    if (!running)
        emit runFinished();
}

QCoro::Task<void> MigrationService::waitUntilIdle() {
    // One runFinished can wake several waiters, and the first to resume may start a new run. The
    // loop sends the others back to waiting instead of letting them run alongside it.
    while (m_running) {
        auto finished = qCoro(this, &MigrationService::runFinished);
        co_await std::move(finished);
    }
}

QByteArray MigrationService::compactJson(const Json &json) { return QByteArray::fromStdString(json.dump()); }

// Hashes the serialized text, so key order matters. migrateNote passes only the block document,
// without the wrapper's timestamps, so a dry run and a real run over the same blocks give the same
// hash.
QString MigrationService::docHashOf(const Json &doc) {
    return QString::fromLatin1(QCryptographicHash::hash(compactJson(doc), QCryptographicHash::Sha256).toHex());
}

// Tests only that a file of either name exists; nothing is opened, so an unreadable file still
// counts.
bool MigrationService::legacyBodyExists(const QString &vaultRoot, const QString &noteId) {
    const QDir notes(QDir(vaultRoot).filePath(QStringLiteral("notes")));
    return QFileInfo::exists(notes.filePath(noteId + QStringLiteral(".md.enc"))) ||
           QFileInfo::exists(notes.filePath(noteId + QStringLiteral(".md")));
}

void MigrationService::overlayPresentationMeta(NoteMeta &target, const NoteMeta &source) {
    if (!source.aliases.isEmpty() && target.aliases.isEmpty())
        target.aliases = source.aliases;
    // Copies only into an empty field: a value the index already has survives, and an empty source
    // clears nothing.
    auto fill = [](auto &into, const auto &from) {
        if (!into && from)
            into = from;
    };
    fill(target.headerPresetId, source.headerPresetId);
    fill(target.subtitle, source.subtitle);
    fill(target.authorLine, source.authorLine);
    fill(target.abstractText, source.abstractText);
    fill(target.coverImageId, source.coverImageId);
    fill(target.customPresetId, source.customPresetId);
    fill(target.titleAlign, source.titleAlign);
    fill(target.styleOverride, source.styleOverride);
    // A plain bool has no unset state, so the header can switch the drop cap on but not off.
    if (source.dropCapEnabled)
        target.dropCapEnabled = true;
    // 1.0 counts as not set on both sides: a source of 1.25 replaces a target of 1.0 but leaves a
    // target of 0.9 alone.
    if (source.pageZoom != 1.0 && target.pageZoom == 1.0)
        target.pageZoom = source.pageZoom;
}

// The running flag is neither read nor set here, so a direct call is not kept apart from a run;
// migrateAll holds the flag around its calls. Failures derived from std::exception come back as
// results, which lets migrateAll go on to the next note.
QCoro::Task<NoteMigrationResult> MigrationService::migrateNote(MigrationVault vault, QString noteId, bool dryRun,
                                                               std::optional<QString> notePassword) {
    try {
        EncryptedRepo &store = storeOf(vault);
        QCoro::Task<QList<IndexRecord>> listing = store.list();
        const QList<IndexRecord> records = co_await std::move(listing);
        const IndexRecord *found = nullptr;
        // There is no break, so the last record wins if an id is listed twice. The pointer stays
        // valid because the list lives in the coroutine frame.
        for (const IndexRecord &r : records)
            if (r.id == noteId)
                found = &r;
        if (!found)
            throw StateError(QStringLiteral("Index missing record for id=") + noteId);
        const IndexRecord record = *found;
        NoteMigrationResult result = resultFor(record);
        // The store may have gone while the listing was suspended, so the reference taken above
        // must not be used from here on.
        if (!vault.store)
            throw StateError(QStringLiteral("The vault was closed"));
        // Comes before the password check, so a protected note that is already migrated counts as
        // skipped and not as needing a password. It also keeps a repeated run from overwriting the
        // stored document.
        if (vault.store->notes().primaryJsonExists(noteId)) {
            result.success = true;
            result.skipped = true;
            co_return result;
        }
        if (hasNotePassword(record) && !notePassword) {
            result.requiresNp = true;
            result.errorReason = QStringLiteral("Requires secondary password");
            co_return result;
        }
        QString legacy;
        // Caught here and not by the outer handler, so the result keeps the note's real title.
        try {
            QCoro::Task<QString> reading = vault.store->notes().readPlain(noteId, notePassword);
            legacy = co_await std::move(reading);
        } catch (const std::exception &e) {
            result.errorReason = QStringLiteral("Read failed: ") + errorMessage(e);
            co_return result;
        }
        // This is the UTF-8 length of the text as read, not the size of the file on disk.
        result.oldSizeBytes = legacy.toUtf8().size();
        const Json doc = documentsOf(vault).markdownToBlocks(legacy);
        result.docHash = docHashOf(doc);
        // A dry run reads and converts for real but stops before the write. Its new size covers
        // the block document alone, while a real run reports the whole stored document, so the two
        // sizes differ for the same note.
        if (dryRun) {
            result.success = true;
            result.newSizeBytes = compactJson(doc).size();
            co_return result;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const Json stored = buildStoredDocument(record, doc, now);
        const QByteArray storedText = compactJson(stored);
        PrimaryJsonWriteOptions options;
        // Uses the same instant as updated_at in the document, so both carry one time if the
        // mutator is applied.
        options.mutateMeta = [now](IndexRecord &r) { r.updated = now; };
        // Reading the legacy text was another suspension, so the store has to be checked once more
        // before the write.
        if (!vault.store)
            throw StateError(QStringLiteral("The vault was closed"));
        QCoro::Task<void> writing = vault.store->notes().writePrimaryJson(noteId, SharedJson(stored), std::move(options));
        co_await std::move(writing);
        qInfo().noquote() << QStringLiteral("[G] Migrated note: ") + noteId + QStringLiteral(" (") + record.title +
                                 QLatin1Char(')');
        result.success = true;
        result.newSizeBytes = storedText.size();
        // The default timestamp dates from when the result was created; this moves it to the end
        // of the write.
        result.timestamp = QDateTime::currentDateTime();
        co_return result;
    } catch (const std::exception &e) {
        // The failure may have come before the record was found, so the result carries a
        // placeholder title.
        qWarning().noquote() << QStringLiteral("[G] migration of %1 failed: %2").arg(noteId, errorMessage(e));
        NoteMigrationResult failed;
        failed.noteId = noteId;
        failed.title = S::current().repair_migration_unknown_title();
        failed.errorReason = S::current().repair_migration_failed(errorMessage(e));
        co_return failed;
    }
}

QCoro::Task<MigrationReport> MigrationService::migrateAll(MigrationVault vault, bool dryRun, MigrationProgress progress) {
    QCoro::Task<void> waiting = waitUntilIdle();
    co_await std::move(waiting);
    // Nothing suspends between the end of the wait and this line, so no other run on the same
    // thread can slip in.
    setRunning(true);
    // Holds an exception until the running flag is reset; without that, later runs would wait
    // forever.
    std::exception_ptr failure;
    MigrationReport report;
    try {
        report.dryRun = dryRun;
        report.startedAt = QDateTime::currentDateTime();
        EncryptedRepo &store = storeOf(vault);
        // Copied before the first suspension, so the report can still be saved if the store has
        // gone by the end.
        const QString root = store.rootPath();
        QCoro::Task<QList<IndexRecord>> listing = store.list();
        const QList<IndexRecord> records = co_await std::move(listing);
        const int n = int(records.size());
        for (int i = 0; i < n; ++i) {
            const IndexRecord &record = records[i];
            if (progress)
                progress(i + 1, n, record.id, record.title);
            // Looked up just before each note. A protected note without a cached password still
            // goes to migrateNote, which records it as requiring one.
            const std::optional<QString> password = hasNotePassword(record) ? cachedPassword(vault, record.id) : std::nullopt;
            QCoro::Task<NoteMigrationResult> one = migrateNote(vault, record.id, dryRun, password);
            report.results.append(co_await std::move(one));
            QCoro::Task<void> resting = pause();
            co_await std::move(resting);
        }
        report.completedAt = QDateTime::currentDateTime();
        report.total = int(report.results.size());
        // Each result lands in exactly one counter, because skipped notes have success set and
        // notes requiring a password do not. With 10 notes, 4 skipped, 1 locked and 1 failed leave
        // 4 for success, and the four counters add up to total.
        for (const NoteMigrationResult &r : report.results) {
            if (r.success && !r.skipped)
                ++report.success;
            if (!r.success && !r.requiresNp)
                ++report.failed;
            if (r.skipped)
                ++report.skipped;
            if (r.requiresNp)
                ++report.requiresNp;
        }
        // If saving fails, the caller gets the exception and no report, although notes already
        // written stay migrated.
        QCoro::Task<QString> saving = report.save(root);
        co_await std::move(saving);
        qInfo().noquote() << QStringLiteral("[G] Migration report saved");
    } catch (...) {
        failure = std::current_exception();
    }
    setRunning(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return report;
}

QCoro::Task<MigrationStatus> MigrationService::getStatus(MigrationVault vault) {
    EncryptedRepo &store = storeOf(vault);
    QPointer<EncryptedRepo> guard(&store);
    QCoro::Task<QList<IndexRecord>> listing = store.list();
    const QList<IndexRecord> records = co_await std::move(listing);
    if (!guard)
        throw StateError(QStringLiteral("The vault was closed"));
    MigrationStatus status;
    // No suspension happens in this loop, so the one guard check covers it. With 10 notes, 4
    // migrated and 2 locked, needsMigration is 6, canMigrate gives 4 and progress is 40 percent.
    // Trashed notes are counted too, unlike in the silent run.
    for (const IndexRecord &r : records) {
        ++status.total;
        if (guard->notes().primaryJsonExists(r.id)) {
            ++status.alreadyMigrated;
            continue;
        }
        ++status.needsMigration;
        if (hasNotePassword(r)) {
            if (cachedPassword(vault, r.id))
                ++status.npUnlocked;
            else
                ++status.requiresNp;
        }
    }
    co_return status;
}

QCoro::Task<std::optional<MigrationReport>> MigrationService::getLatestReport(MigrationVault vault) {
    const QString root = storeOf(vault).rootPath();
    QCoro::Task<std::optional<MigrationReport>> loading = MigrationReport::loadLatest(root);
    co_return co_await std::move(loading);
}

// Does not check for an existing stored document; migratePendingSilently does that before calling.
QCoro::Task<bool> MigrationService::migrateRecordSilently(MigrationVault vault, IndexRecord record,
                                                          std::optional<QString> notePassword) {
    try {
        if (!vault.unlocked())
            co_return false;
        if (!vault.notes)
            throw StateError(QStringLiteral("No note service was given to the migration"));
        QCoro::Task<QString> reading = vault.store->notes().readPlain(record.id, notePassword);
        const QString legacy = co_await std::move(reading);
        // The vault may have locked during the read; the store is used again just below.
        if (!vault.unlocked())
            co_return false;
        const QString file = QDir(QDir(vault.store->rootPath()).filePath(QStringLiteral("notes")))
                                 .filePath(record.id + QStringLiteral(".md.enc"));
        const std::unique_ptr<NoteEntry> parsed = vault.notes->parseNote(file, legacy);
        std::shared_ptr<NoteMeta> meta = noteMetaFromIndexRecord(record);
        QString body = legacy;
        // Without a parsed entry the whole legacy text becomes the body and the metadata comes
        // from the index alone. With one, the body excludes the header, whose fields only fill
        // gaps.
        if (parsed) {
            overlayPresentationMeta(*meta, parsed->meta());
            body = parsed->body();
        }
        const Json doc = documentsOf(vault).markdownToBlocks(body);
        // The entry carries the index's updated time and not the present one.
        auto entry = std::make_shared<NoteEntry>(file, meta, body, QDateTime::fromMSecsSinceEpoch(record.updated));
        QCoro::Task<bool> writing = vault.notes->writePrimaryJsonSilent(SharedJson(doc), entry, record.id, true);
        co_return co_await std::move(writing);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[G] auto-migrate failed: ") + record.id + QLatin1Char(' ') + errorMessage(e);
    }
    co_return false;
}

QCoro::Task<LegacyMdAutoMigrationResult> MigrationService::migratePendingSilently(
    MigrationVault vault, std::function<bool()> shouldStop, std::function<QCoro::Task<bool>(QString noteId)> isOpen) {
    // Returns instead of waiting, and no suspension lies between this test and setting the flag,
    // so two silent runs cannot both get past it.
    if (m_running)
        co_return LegacyMdAutoMigrationResult{};
    EncryptedRepo &store = storeOf(vault);
    if (!store.isUnlocked())
        co_return LegacyMdAutoMigrationResult{};
    setRunning(true);
    int migrated = 0, failed = 0, npSkipped = 0, openSkipped = 0, unsaved = 0;
    std::exception_ptr failure;
    try {
        const QString root = store.rootPath();
        QCoro::Task<QList<IndexRecord>> listing = store.list();
        const QList<IndexRecord> records = co_await std::move(listing);
        for (const IndexRecord &record : records) {
            // The lock test must stay ahead of the next check, which dereferences the store. A
            // break still reaches the index save and flag reset below.
            if ((shouldStop && shouldStop()) || !vault.unlocked())
                break;
            // These notes are passed over without a pause or a count, so a fully migrated vault is
            // walked through quickly.
            if (record.trashed || vault.store->notes().primaryJsonExists(record.id) || !legacyBodyExists(root, record.id))
                continue;
            std::optional<QString> password;
            if (hasNotePassword(record)) {
                password = cachedPassword(vault, record.id);
                if (!password) {
                    ++npSkipped;
                    continue;
                }
            }
            bool open = false;
            if (isOpen) {
                QCoro::Task<bool> asking = isOpen(record.id);
                open = co_await std::move(asking);
            }
            if (open) {
                ++openSkipped;
                continue;
            }
            QCoro::Task<bool> one = migrateRecordSilently(vault, record, password);
            if (co_await std::move(one)) {
                ++migrated;
                // With 120 notes migrated, the index is saved after 50 and 100, and the last 20
                // are left to the save after the loop. The counter is reset only after a
                // successful save, so a failed one is tried again there.
                if (++unsaved >= kIndexSaveEvery && vault.unlocked()) {
                    QCoro::Task<void> saving = vault.store->index().saveIndex();
                    co_await std::move(saving);
                    unsaved = 0;
                }
            } else {
                ++failed;
            }
            QCoro::Task<void> resting = pause();
            co_await std::move(resting);
        }
        if (migrated > 0)
            qInfo().noquote() << QStringLiteral("[G] auto-migrated %1 legacy .md.enc note(s) (failed=%2, npSkipped=%3, openSkipped=%4)")
                                     .arg(migrated)
                                     .arg(failed)
                                     .arg(npSkipped)
                                     .arg(openSkipped);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stands outside the try block so that notes written before an exception also get their index
    // saved. The running flag is still set, which keeps other runs out meanwhile.
    if (unsaved > 0 && vault.unlocked()) {
        try {
            QCoro::Task<void> saving = vault.store->index().saveIndex();
            co_await std::move(saving);
        } catch (const std::exception &e) {
            // Only logged, so that a failed save does not hide an earlier exception held in
            // failure.
            qWarning().noquote() << QStringLiteral("[G] auto-migrate index save failed: ") + errorMessage(e);
        }
    }
    setRunning(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return LegacyMdAutoMigrationResult{};
}

} // namespace zd
