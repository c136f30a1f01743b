#pragma once
// Turns the title or alias a wiki link, reference or embed names into a note id, and an id
// into the note's entry. Rebuilt from the library's note list after each vault scan and
// updated one note at a time when a note is created or renamed; a rename keeps the old
// title as an alias, so links that still use it keep resolving.
//
// A rebuild only takes a snapshot of each note's file, title and aliases (shared strings,
// no copies); the lookup maps are built from that snapshot by the first question asked
// after it, so opening a vault does not pay for them before the library is shown. For a
// long list the name maps are built on a worker from the snapshot meanwhile (the note that
// opens after the scan is shown while they are built), and the first question waits for
// them. The answers are those of maps built at the rebuild itself, also when an entry's
// title changes in between.
#include "models/note/note_entry.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

class NoteResolver : public QObject {
    Q_OBJECT
public:
    // The id of a note's file; called on a worker thread for long lists, so it reads
    // nothing but its argument.
    using IdOf = std::function<QString(const QString &file)>;

    static NoteResolver &instance();

    // The key of a title or alias: lower-cased, then trimmed.
    static QString nameKey(const QString &name);

    void rebuild(const QList<std::shared_ptr<NoteEntry>> &notes, const IdOf &idOf);
    void updateNote(const std::shared_ptr<NoteEntry> &entry, const QString &noteId);
    // True when the resolver was updated: the old title became an alias of the note.
    bool handleTitleChange(const QString &noteId, const QString &oldTitle, const QString &newTitle);
    std::optional<QString> resolveToId(const QString &name) const;
    std::shared_ptr<NoteEntry> entryById(const QString &noteId) const;

    void clearForTesting();
    // Whether the maps of the last rebuild are still to be built (for tests and benchmarks).
    bool hasPendingRebuild() const { return m_pending != nullptr; }

signals:
    // After every rebuild and every update.
    void changed();

private:
    // The names of one note as they stood when the rebuild was asked for (its entry's
    // metadata may change before the maps are built).
    struct PendingNote {
        bool listed = false; // false for an empty slot of the list
        QString file;
        QString title;
        QStringList aliases;
    };
    // What the maps are built from, read by the worker and by this thread alike.
    struct Snapshot {
        std::vector<PendingNote> names; // one per entry of the list; an empty file for none
        IdOf idOf;
    };
    // The id of each listed note (empty for none) and the name maps.
    struct NameMaps {
        std::vector<QString> ids;
        QHash<QString, QString> titles;
        QHash<QString, QString> aliases;
    };
    struct PendingRebuild {
        // The library's list itself (shared, not copied): it keeps the entries.
        QList<std::shared_ptr<NoteEntry>> notes;
        std::shared_ptr<const Snapshot> snapshot;
        // The name maps being built on a worker; not valid when they are built here.
        QFuture<NameMaps> building;
    };
    // Lists of this many notes or more have their name maps built on a worker.
    static constexpr qsizetype kWorkerBuildNotes = 1'000;
    static NameMaps buildNameMaps(const Snapshot &snapshot);

    struct Previous;
    static void addKeys(QHash<QString, QString> &titles, QHash<QString, QString> &aliases, const QString &title,
                        const QStringList &noteAliases, const QString &noteId);
    // Builds the maps of a pending rebuild; nothing when none is pending.
    void ensureBuilt() const;

    // Built on demand by the const lookups, hence mutable.
    mutable std::unique_ptr<PendingRebuild> m_pending;
    mutable QHash<QString, std::shared_ptr<NoteEntry>> m_entries;
    mutable QHash<QString, QString> m_titles;
    mutable QHash<QString, QString> m_aliases;
};

} // namespace zd
