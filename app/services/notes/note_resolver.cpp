/*
 * Maps note titles and aliases to note ids, and ids to entries. A rebuild only takes a snapshot
 * and, for a long list, starts a worker on it; the maps are put in place by the first call that
 * needs them. Lookups and updates therefore go through ensureBuilt before touching the maps. The
 * worker reads the snapshot alone, never the live entries or the maps.
 */
#include "services/notes/note_resolver.h"

#include <QtConcurrent/QtConcurrentRun>

namespace zd {

// Bundles the replaced state so that it can be released in one go. It sits in a shared_ptr because
// its unique_ptr could not be captured in a copyable lambda.
struct NoteResolver::Previous {
    std::unique_ptr<PendingRebuild> pending;
    QHash<QString, std::shared_ptr<NoteEntry>> entries;
};

NoteResolver &NoteResolver::instance() {
    static NoteResolver resolver;
    return resolver;
}

// " Road Map " and "road map" give the same key; spaces inside the name still count.
QString NoteResolver::nameKey(const QString &name) {
    return name.toLower().trimmed();
}

// A later insert replaces an earlier one, so of two notes with the same title the last added wins.
// A note titled "Plan" with aliases "plan " and "Road" adds just "road" as an alias, and blank
// names add nothing.
void NoteResolver::addKeys(QHash<QString, QString> &titles, QHash<QString, QString> &aliases, const QString &title,
                           const QStringList &noteAliases, const QString &noteId) {
    const QString titleKey = nameKey(title);
    if (!titleKey.isEmpty())
        titles.insert(titleKey, noteId);
    for (const QString &alias : noteAliases) {
        const QString key = nameKey(alias);
        if (!key.isEmpty() && key != titleKey)
            aliases.insert(key, noteId);
    }
}

void NoteResolver::rebuild(const QList<std::shared_ptr<NoteEntry>> &notes, const IdOf &idOf) {
    auto pending = std::make_unique<PendingRebuild>();
    pending->notes = notes;
    auto snapshot = std::make_shared<Snapshot>();
    // One slot per list position, null entries included, so that index i means the same note in
    // the snapshot, the ids and the list.
    snapshot->names.resize(size_t(notes.size()));
    for (qsizetype i = 0; i < notes.size(); ++i)
        if (const NoteEntry *entry = notes[i].get()) {
            // Names are copied out on the calling thread, because a title can be edited while the
            // worker is still building.
            const NoteMeta &meta = entry->meta();
            snapshot->names[size_t(i)] = {true, entry->file(), meta.title, meta.aliases};
        }
    // For a long list this callback runs on the worker thread, so it must not depend on the
    // caller's thread.
    snapshot->idOf = idOf;
    pending->snapshot = snapshot;
    if (notes.size() >= kWorkerBuildNotes)
        pending->building = QtConcurrent::run([snapshot = std::shared_ptr<const Snapshot>(snapshot)] {
            return buildNameMaps(*snapshot);
        });
    // The previous maps may hold the last references to a whole library (the vault before a
    // switch): they are let go after the current event, not before the new library shows.
    auto previous = std::make_shared<Previous>(Previous{std::move(m_pending), std::move(m_entries)});
    m_entries = {};
    m_titles.clear();
    m_aliases.clear();
    m_pending = std::move(pending);
    if (!previous->entries.isEmpty() || previous->pending)
        QMetaObject::invokeMethod(this, [previous]() mutable { previous.reset(); }, Qt::QueuedConnection);
    // Sent before the new maps exist; a listener that looks up a name simply triggers their
    // completion.
    emit changed();
}

NoteResolver::NameMaps NoteResolver::buildNameMaps(const Snapshot &snapshot) {
    NameMaps maps;
    const std::size_t n = snapshot.names.size();
    maps.ids.resize(n);
    maps.titles.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) {
        const PendingNote &names = snapshot.names[i];
        if (!names.listed)
            continue;
        maps.ids[i] = snapshot.idOf(names.file);
        addKeys(maps.titles, maps.aliases, names.title, names.aliases, maps.ids[i]);
    }
    return maps;
}

void NoteResolver::ensureBuilt() const {
    if (!m_pending)
        return;
    // Moving the pending state out first marks the build as taken, so later calls return at once.
    const std::unique_ptr<PendingRebuild> pending = std::move(m_pending);
    // The worker's maps, or (for a short list) maps built here; a worker not yet started
    // runs its build on this thread while it is waited for.
    NameMaps maps = pending->building.isValid() ? pending->building.takeResult() : buildNameMaps(*pending->snapshot);
    const qsizetype n = pending->notes.size();
    m_entries.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        if (const std::shared_ptr<NoteEntry> &entry = pending->notes[i])
            m_entries.insert(maps.ids[size_t(i)], entry);
    m_titles = std::move(maps.titles);
    m_aliases = std::move(maps.aliases);
}

// Drops every key of the note before adding the current ones, so a former title or alias stops
// resolving. The maps are keyed by name, hence the full scan by value. A null entry removes the
// note.
void NoteResolver::updateNote(const std::shared_ptr<NoteEntry> &entry, const QString &noteId) {
    ensureBuilt();
    m_titles.removeIf([&](const auto &it) { return it.value() == noteId; });
    m_aliases.removeIf([&](const auto &it) { return it.value() == noteId; });
    if (entry) {
        m_entries.insert(noteId, entry);
        addKeys(m_titles, m_aliases, entry->meta().title, entry->meta().aliases, noteId);
    } else {
        m_entries.remove(noteId);
    }
    emit changed();
}

// Keeps the old title as an alias, so links written with it still resolve. A change of case alone,
// "plan" to "Plan", passes the first check, but addKeys then skips the alias because its key
// equals the title's.
bool NoteResolver::handleTitleChange(const QString &noteId, const QString &oldTitle, const QString &newTitle) {
    if (oldTitle.trimmed() == newTitle.trimmed())
        return false;
    ensureBuilt();
    const auto it = m_entries.constFind(noteId);
    if (it == m_entries.constEnd() || !it.value())
        return false;
    // A copy rather than a reference into the map, since updateNote inserts into that same map.
    const std::shared_ptr<NoteEntry> entry = it.value();
    if (!oldTitle.trimmed().isEmpty())
        entry->meta().addAlias(oldTitle);
    entry->meta().title = newTitle;
    updateNote(entry, noteId);
    return true;
}

// Titles are tried first, so one note's title beats the same name used as another note's alias.
std::optional<QString> NoteResolver::resolveToId(const QString &name) const {
    const QString key = nameKey(name);
    if (key.isEmpty())
        return std::nullopt;
    ensureBuilt();
    if (const auto it = m_titles.constFind(key); it != m_titles.constEnd())
        return it.value();
    if (const auto it = m_aliases.constFind(key); it != m_aliases.constEnd())
        return it.value();
    return std::nullopt;
}

std::shared_ptr<NoteEntry> NoteResolver::entryById(const QString &noteId) const {
    ensureBuilt();
    return m_entries.value(noteId);
}

void NoteResolver::clearForTesting() {
    // Dropped along with the maps, or the next lookup would fill them again from the pending list.
    m_pending.reset();
    m_entries.clear();
    m_titles.clear();
    m_aliases.clear();
}

} // namespace zd
