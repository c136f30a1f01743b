#include "main/library_scan.h"

#include "core/tags/tag_service_v2.h"
#include "main/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/notes/note_meta_from_index.h"
#include "services/notes/note_resolver.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QFileInfo>
#include <algorithm>
#include <array>

namespace zd {

namespace {

// Date-filter labels that older versions stored as tags.
bool isDateFilterLabel(const QString &trimmed) {
    static const std::array<QString, 10> labels = {
        QStringLiteral("全部日期"), QStringLiteral("某日"),       QStringLiteral("选择区间"),
        QStringLiteral("今天"),     QStringLiteral("本月"),       QStringLiteral("All Dates"),
        QStringLiteral("Select Day"), QStringLiteral("Select Range"), QStringLiteral("Today"),
        QStringLiteral("This Month")};
    return std::find(labels.begin(), labels.end(), trimmed) != labels.end();
}

// Whether some record has none of the files a note is stored in (".json.enc", ".md.enc",
// ".md" in the notes folder), judged from one listing of the folder.
bool anyRecordWithoutFile(const QList<IndexRecord> &records, const QString &notesDir) {
    QSet<QString> names;
    names.reserve(records.size() + 16);
    QDirIterator it(notesDir, QDir::Files | QDir::Hidden);
    while (it.hasNext())
        names.insert(it.nextFileInfo().fileName());
    return std::any_of(records.begin(), records.end(), [&](const IndexRecord &r) {
        return !names.contains(r.id + QStringLiteral(".json.enc")) && !names.contains(r.id + QStringLiteral(".md.enc")) &&
               !names.contains(r.id + QStringLiteral(".md"));
    });
}

QString sameFolderForm(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

QString libraryNotePath(const QString &vaultDir, const QString &noteId) {
    return QDir::cleanPath(vaultDir) + QStringLiteral("/notes/") + noteId + QStringLiteral(".md.enc");
}

void cleanLibraryTags(QStringList &tags, const std::function<bool(const QString &)> &isPurgedTagId) {
    tags.removeIf([&](const QString &tag) {
        const QString t = tag.trimmed();
        return t.isEmpty() || isDateFilterLabel(t) || (isPurgedTagId && isPurgedTagId(t));
    });
}

bool usableLibraryNoteId(const QString &id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    return std::none_of(id.begin(), id.end(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
    });
}

QList<std::shared_ptr<NoteEntry>> libraryEntriesFromRecords(const QList<IndexRecord> &records, const QString &vaultDir,
                                                            const std::function<bool(const QString &)> &isPurgedTagId) {
    QList<std::shared_ptr<NoteEntry>> out;
    out.reserve(records.size());
    const QString encrypted = QStringLiteral("(Encrypted)");
    const QString notesPrefix = QDir::cleanPath(vaultDir) + QStringLiteral("/notes/");
    const QString suffix = QStringLiteral(".md.enc");
    for (qsizetype i = 0; i < records.size(); ++i) {
        const IndexRecord &record = records[i];
        if (!usableLibraryNoteId(record.id)) {
            QString shown = record.id.left(40);
            for (QChar &c : shown)
                if (c.category() == QChar::Other_Control)
                    c = QLatin1Char('?');
            qWarning().noquote() << QStringLiteral("[Scan] skipping damaged index record %1 of %2 (id \"%3\")")
                                        .arg(i + 1)
                                        .arg(records.size())
                                        .arg(shown);
            continue;
        }
        std::shared_ptr<NoteMeta> meta = noteMetaFromIndexRecord(record);
        cleanLibraryTags(meta->tags, isPurgedTagId);
        // The entry's updated time is the record's, already in the metadata.
        out.append(std::make_shared<NoteEntry>(notesPrefix + record.id + suffix, std::move(meta), encrypted,
                                               std::nullopt, true));
    }
    return out;
}

QCoro::Task<bool> HomePageState::ensureNoteContentLoaded(std::shared_ptr<NoteEntry> note) {
    if (!note)
        co_return false;
    if (!note->masked())
        co_return true;
    // Notes with a password of their own are opened by the note-lock flow.
    if (note->meta().hasNp)
        co_return false;
    const QString id = note->id();
    try {
        const std::optional<SharedJson> document = co_await NoteService::instance().tryReadPrimaryJson(id);
        if (!document) {
            warn(QStringLiteral("[Scan] the document of note %1 could not be read").arg(id));
            co_return false;
        }
    } catch (const std::exception &e) {
        warn(QStringLiteral("[Scan] the document of note %1 could not be read: %2").arg(id, errorMessage(e)));
        co_return false;
    }
    // The editor reads the stored document itself; the placeholder text goes.
    note->setBodyFromLoad(QString());
    note->setDirty(false);
    note->setMasked(false);
    co_return true;
}

QCoro::Task<void> HomePageState::scan() {
    if (!m_vaultFolder)
        co_return;
    const QString folder = *m_vaultFolder;
    const auto alive = m_alive;
    EncryptedRepo *repo = EncryptedRepo::currentOrNull();
    if (!repo) {
        warn(QStringLiteral("[Scan] no vault store is open; the library stays as it is"));
        co_return;
    }
    // Never list another vault's notes under this one (a switch in progress).
    if (sameFolderForm(repo->rootPath()) != sameFolderForm(folder)) {
        warn(QStringLiteral("[Scan] the open store is not the page's vault; the library stays as it is"));
        co_return;
    }
    NoteService::instance().clearAllPrimaryJsonCache();
    // What the open editor holds goes to its save road; the scan does not wait for it.
    if (m_hooks.flushCurrentEditor)
        m_hooks.flushCurrentEditor();

    QList<IndexRecord> records = co_await repo->list();
    if (!repo->isUnlocked())
        throw StateError(tr("Vault not unlocked"));
    // No sync here: a record whose note file is gone is pruned by the store. One listing of
    // the notes folder tells whether any record may lack its file; only then does the store
    // look record by record.
    if (anyRecordWithoutFile(records, repo->notesDir())) {
        const qint64 removed = co_await repo->pruneOrphanedRecords();
        if (removed > 0)
            records = co_await repo->list();
    }
    if (!*alive || !m_vaultFolder || *m_vaultFolder != folder || EncryptedRepo::currentOrNull() != repo)
        co_return;

    const TagServiceV2 &tagService = TagServiceV2::instance();
    NoteList entries = libraryEntriesFromRecords(records, folder, [&](const QString &tagId) {
        return tagService.isPurgedTagId(tagId);
    });
    const QMap<QString, qint64> &order = pinOrder();
    std::sort(entries.begin(), entries.end(),
              [&](const auto &a, const auto &b) { return compareLibraryOrder(*a, *b, order) < 0; });
    setNotes(std::move(entries));

    NoteResolver::instance().rebuild(notes(), &HomePageLibrary::noteIdFromPath);

    // A note already shown stays shown, also when it is no longer listed (deleted elsewhere).
    if (m_currentNote)
        co_return;
    if (notes().isEmpty() || m_tabClosedByUser)
        co_return;
    std::shared_ptr<NoteEntry> toOpen;
    if (m_lastOpenedNoteId) {
        for (const auto &n : notes())
            if (noteIdFromPath(n->file()) == *m_lastOpenedNoteId) {
                if (!n->meta().hasNp && !n->meta().hidden)
                    toOpen = n;
                break;
            }
    }
    if (!toOpen)
        toOpen = notes().first();
    const bool loaded = co_await ensureNoteContentLoaded(toOpen);
    if (!*alive || m_currentNote)
        co_return;
    if (!loaded) {
        warn(QStringLiteral("[Scan] note %1 stays closed: its content is not available").arg(toOpen->id()));
        co_return;
    }
    co_await switchToNote(toOpen);
}

QCoro::Task<void> HomePageState::openVaultLibrary() {
    const auto alive = m_alive;
    try {
        co_await loadPinOrder();
        co_await loadLastOpenedNote();
        if (!*alive)
            co_return;
        co_await scan();
    } catch (const std::exception &e) {
        if (*alive)
            warn(QStringLiteral("[Scan] the library of the opened vault could not be listed: ") + errorMessage(e));
    }
}

} // namespace zd
