/*
 * Finds attachments whose names are not opaque ids, picks a new name for each and moves a note's
 * files and references over to it. plan() changes nothing: it sorts notes into counters or
 * per-note rename lists, preferring names that an interrupted run left behind. run() hands those
 * lists to migrateNote() one after another and collects failures by note id. The plan can be out
 * of date by then, so migrateNote() reads the document again and looks at the files anew.
 */
#include "main/vault/attachment_name_migration.h"

#include "export/renderers/notes_package_renderer.h"
#include "services/vault/attachment_ids.h"
#include "services/vault/attachment_renames.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_io.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QFileInfo>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The limit is inclusive and applies to the stored size: a file of 8192 bytes is still looked into
// as a possible alias, one of 8193 is not.
constexpr qint64 kAliasFileMaxBytes = 8192;

// Two files with the same bytes (a copy made by an earlier run); sizes are compared first.
bool sameFile(const QString &a, const QString &b) {
    const QFileInfo fa(a), fb(b);
    // A missing file equals nothing, not even another missing file, so a true result means that
    // both paths exist.
    if (!fa.exists() || !fb.exists() || fa.size() != fb.size())
        return false;
    return vaultio::readAll(a) == vaultio::readAll(b);
}

} // namespace

// Notes that were merely counted (locked, trashed, missing, unreadable) add nothing here, as they
// have no rename list.
int LegacyAttachmentNamePlan::fileCount() const {
    int n = 0;
    for (const LegacyAttachmentNotePlan &p : notes)
        n += int(p.renames.size());
    return n;
}

qint64 LegacyAttachmentNamePlan::byteCount() const {
    qint64 n = 0;
    for (const LegacyAttachmentNotePlan &p : notes)
        n += p.bytes;
    return n;
}

LegacyAttachmentNameMigration::LegacyAttachmentNameMigration(EncryptedRepo &repo, PrimaryWriter writePrimary)
    : m_repo(repo), m_writePrimary(std::move(writePrimary)) {}

QCoro::Task<QStringList> LegacyAttachmentNameMigration::legacyNamesOf(QString noteId) {
    QStringList names = co_await m_repo.notes().listAttachmentNames(noteId);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return isOpaqueAttachmentResourceId(n); }),
                names.end());
    // The order matters to plan(): when two legacy files have the same bytes, the one sorted first
    // claims a leftover copy.
    std::sort(names.begin(), names.end());
    co_return names;
}

QCoro::Task<LegacyAttachmentNamePlan> LegacyAttachmentNameMigration::plan() {
    LegacyAttachmentNamePlan plan;
    const QList<IndexRecord> trashed = co_await m_repo.listTrash();
    for (const IndexRecord &r : trashed) {
        const QStringList legacy = co_await legacyNamesOf(r.id);
        if (!legacy.isEmpty())
            ++plan.trashedNotes;
    }
    const QList<IndexRecord> records = co_await m_repo.list();
    for (const IndexRecord &r : records) {
        const QStringList legacy = co_await legacyNamesOf(r.id);
        if (legacy.isEmpty())
            continue;
        // Tested after the legacy names, so the counter holds just the locked notes that have
        // something to rename. The unreadable and missing counters below work the same way.
        if (r.np) {
            ++plan.lockedNotes;
            continue;
        }
        std::optional<Json> document;
        bool unreadable = false;
        // A document that raises costs this one note. Errors from listing the index or the
        // attachment names are not caught and end the whole plan.
        try {
            document = co_await m_repo.notes().readPrimaryJson(r.id);
        } catch (const std::exception &) {
            unreadable = true;
        }
        if (unreadable) {
            ++plan.unreadableNotes;
            continue;
        }
        if (!document) {
            ++plan.missingNotes;
            continue;
        }
        const AttachmentRenameMap recorded = attachmentRenamesOf(*document);
        const QStringList names = co_await m_repo.notes().listAttachmentNames(r.id);
        QSet<QString> recordedTargets;
        for (const auto &[from, to] : recorded)
            recordedTargets.insert(to);
        const QSet<QString> referenced = collectReferencedAttachmentIds(*document);
        LegacyAttachmentNotePlan note;
        note.noteId = r.id;
        QSet<QString> chosen;
        // The new name comes from the first source that yields one: a recorded rename, an
        // unrecorded identical copy, a fresh id. With a.png and b.png of equal bytes and one
        // leftover copy X, a.png takes X; b.png then finds X in `chosen` and gets a fresh id.
        for (const QString &name : legacy) {
            QString next;
            for (const auto &[from, to] : recorded) {
                if (from != name || legacy.contains(to) || chosen.contains(to))
                    continue;
                // An earlier run interrupted after its copy: the copy is the same file.
                const QString copy = m_repo.notes().attPath(r.id, to);
                // A recorded name whose copy does not exist is accepted too, and migrateNote()
                // makes the copy. If other bytes sit under that name it is refused.
                if (!QFileInfo::exists(copy) || sameFile(copy, m_repo.notes().attPath(r.id, name)))
                    next = to;
            }
            // An earlier run interrupted before its document was written: its copy is there
            // under an opaque name that nothing records yet, with the very same bytes.
            if (next.isEmpty()) {
                for (const QString &other : names) {
                    // A name the document refers to is an attachment in its own right, even with
                    // equal bytes; reusing it would fold two attachments into one.
                    if (legacy.contains(other) || chosen.contains(other) || recordedTargets.contains(other) ||
                        referenced.contains(other))
                        continue;
                    if (sameFile(m_repo.notes().attPath(r.id, other), m_repo.notes().attPath(r.id, name))) {
                        next = other;
                        break;
                    }
                }
            }
            const auto taken = [&](const QString &candidate) {
                const QString path = m_repo.notes().attPath(r.id, candidate);
                return QFileInfo::exists(path) && !sameFile(path, m_repo.notes().attPath(r.id, name));
            };
            while (next.isEmpty() || chosen.contains(next) || taken(next))
                next = newAttachmentResourceId(name);
            chosen.insert(next);
            note.renames.append({name, next});
            if (const auto stamp = m_repo.notes().attachmentStamp(r.id, name))
                note.bytes += stamp->size;
        }
        // Has at least one rename, because notes without legacy names were skipped above. An empty
        // `notes` list therefore means there is nothing to migrate.
        plan.notes.append(std::move(note));
    }
    co_return plan;
}

QCoro::Task<QPair<int, bool>> LegacyAttachmentNameMigration::migrateNote(LegacyAttachmentNotePlan plan) {
    const QString id = plan.noteId;
    const std::optional<Json> document = co_await m_repo.notes().readPrimaryJson(id);
    if (!document)
        throw StateError(QStringLiteral("primary json missing: ") + id);
    QHash<QString, QString> newOf;
    for (const auto &[from, to] : plan.renames)
        newOf.insert(from, to);
    // 1. Every legacy file also under its new name (an alias then names the new target).
    QList<QPair<QString, QString>> present;
    // A file gone since planning is neither copied nor removed, but its rename still takes part in
    // the rewrite of the document below.
    for (const auto &[from, to] : plan.renames) {
        const std::optional<AttachmentStamp> stamp = m_repo.notes().attachmentStamp(id, from);
        if (!stamp)
            continue;
        present.append({from, to});
        // Only a small file can be an alias; a large one is copied without being decrypted.
        std::optional<QString> target;
        if (stamp->size <= kAliasFileMaxBytes)
            target = co_await m_repo.notes().attachmentAliasTarget(id, from);
        const bool copied = QFileInfo::exists(m_repo.notes().attPath(id, to));
        // A plain copy would go on naming the old target, which is about to be removed. With
        // a.png→X, b.png→Y and b.png an alias of a.png, Y is written as an alias of X.
        if (target && newOf.contains(*target)) {
            if (copied)
                m_repo.notes().removeAttachmentFile(id, to);
            co_await m_repo.saveAttachment(NoteFiles::buildAttachmentAliasPayload(newOf.value(*target)), id, to, false);
        } else if (!copied) {
            co_await m_repo.notes().copyAttachmentFile(id, from, to);
        }
    }
    // 2. The document refers to the new names and records the renames.
    const AttachmentReferenceRewrite rewrite = rewriteAttachmentReferences(*document, plan.renames);
    bool written = false;
    if (rewrite.changed()) {
        Json next = std::move(*rewrite.json);
        if (next.contains("meta") && next["meta"].is_object())
            next["meta"]["updated_at"] = QDateTime::currentMSecsSinceEpoch();
        // Must complete before the loop below. If it raises, the old files are all still there and
        // the unchanged document still finds them.
        co_await m_writePrimary(id, std::move(next));
        written = true;
    }
    // 3. Only now do the old names go.
    int renamed = 0;
    for (const auto &[from, to] : present) {
        m_repo.notes().removeAttachmentFile(id, from);
        ++renamed;
    }
    co_return QPair<int, bool>(renamed, written);
}

QCoro::Task<LegacyAttachmentNameResult> LegacyAttachmentNameMigration::run(LegacyAttachmentNamePlan plan) {
    LegacyAttachmentNameResult result;
    for (const LegacyAttachmentNotePlan &note : plan.notes) {
        bool failed = false;
        QPair<int, bool> done{0, false};
        try {
            done = co_await migrateNote(note);
        } catch (const std::exception &e) {
            failed = true;
            qWarning().noquote() << QStringLiteral("[AttachmentNames] note %1 not finished: %2").arg(note.noteId, errorMessage(e));
        }
        if (failed) {
            // A failed note counts as touched as well, since files may have been copied or its
            // document written before the error.
            result.failedNoteIds.insert(note.noteId);
            result.touchedNoteIds.insert(note.noteId);
            continue;
        }
        result.renamedFiles += done.first;
        if (done.second)
            ++result.rewrittenNotes;
        if (done.first > 0 || done.second)
            result.touchedNoteIds.insert(note.noteId);
    }
    co_return result;
}

} // namespace zd
