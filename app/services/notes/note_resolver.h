#pragma once
// Turns the title or alias a wiki link, reference or embed names into a note id, and an id
// into the note's entry. Rebuilt from the library's note list after each vault scan and
// updated one note at a time when a note is created or renamed; a rename keeps the old
// title as an alias, so links that still use it keep resolving.
#include "models/note/note_entry.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteResolver : public QObject {
    Q_OBJECT
public:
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

signals:
    // After every rebuild and every update.
    void changed();

private:
    void addKeys(const NoteEntry &entry, const QString &noteId);

    QHash<QString, std::shared_ptr<NoteEntry>> m_entries;
    QHash<QString, QString> m_titles;
    QHash<QString, QString> m_aliases;
};

} // namespace zd
