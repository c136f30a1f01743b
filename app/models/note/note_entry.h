#pragma once
// One note as the library, the editor pane and the services hold it in memory: its file,
// its metadata (shared) and its body text. Listeners hear title, pin and tag changes, each
// through `onChanged` or all entries' through `NoteEntryChanges`. An entry is plain data, not
// an object tied to a thread: a large vault's entries are made by several threads at its open.
#include "models/note/note_meta.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

class NoteEntry {
public:
    NoteEntry(QString file, std::shared_ptr<NoteMeta> meta, QString body,
              const std::optional<QDateTime> &updated = std::nullopt, bool masked = false);
    NoteEntry(const NoteEntry &) = delete;
    NoteEntry &operator=(const NoteEntry &) = delete;
    // Its listeners go with it.
    ~NoteEntry();

    const QString &file() const { return m_file; }
    NoteMeta &meta() const { return *m_meta; }
    const std::shared_ptr<NoteMeta> &metaPtr() const { return m_meta; }
    const QString &body() const { return m_body; }
    const QString &text() const { return m_body; }
    bool dirty() const { return m_dirty; }
    // The body was changed by an edit (`setBody`) since it was loaded or last written to the
    // note's file; a body set from a load, or a list's placeholder, is no edit.
    bool bodyEdited() const { return m_bodyEdited; }
    // `text` reached the note's file: the body is no longer edited unless it changed since.
    void bodyWritten(const QString &text) {
        if (text == m_body)
            m_bodyEdited = false;
    }
    void setDirty(bool dirty) { m_dirty = dirty; }
    bool masked() const { return m_masked; }
    void setMasked(bool masked) { m_masked = masked; }

    // The file name without ".md.enc", ".enc" or ".md".
    QString id() const;
    static QString idFromFile(const QString &file);
    QString title() const { return m_meta->title; }
    QStringList tags(const NoteTagResolver &resolver) const { return m_meta->displayTags(resolver); }
    // The epoch when the meta has no updated time.
    QDateTime updated() const;

    void setTitle(const QString &title);
    void setPinned(bool pinned);
    void setTags(const QStringList &list, NoteTagResolver &tags);
    void setBody(const QString &text);
    void setBodyFromLoad(const QString &text);
    void setUpdated(const QDateTime &time);

    // Calls `listener` in the thread of `context` after each title, pin or tag change of this
    // entry, until the entry or `context` is destroyed or the connection is broken.
    QMetaObject::Connection onChanged(const QObject *context, std::function<void()> listener) const;

    // Tells the listeners of a change made to the metadata directly.
    void notifyChanged();

private:
    QString m_file;
    std::shared_ptr<NoteMeta> m_meta;
    QString m_body;
    bool m_dirty = false;
    bool m_bodyEdited = false;
    bool m_masked = false;
    // Of `onChanged`, broken when the entry goes (empty for almost every entry).
    mutable std::vector<QMetaObject::Connection> m_listeners;
};

// Asks the processor early for what a pass over `notes` reads at place `i` a few steps on:
// the entry further ahead, the metadata of the nearer one (its entry asked for before). A
// pass over a large library then waits little on memory for each note.
template <class List>
inline void prefetchNotesAhead(const List &notes, qsizetype i) {
    constexpr qsizetype entryAhead = 16;
    constexpr qsizetype metaAhead = 8;
#if defined(__GNUC__)
    if (i + entryAhead < notes.size())
        __builtin_prefetch(notes[i + entryAhead].get());
    if (i + metaAhead < notes.size())
        __builtin_prefetch(notes[i + metaAhead]->metaPtr().get());
#else
    (void)notes;
    (void)i;
#endif
}

// Tells of every entry's change in one place, after the entry's own `changed`: a list of
// many entries listens with one connection instead of one per entry.
class NoteEntryChanges : public QObject {
    Q_OBJECT
public:
    static NoteEntryChanges &instance();

signals:
    void entryChanged(const zd::NoteEntry *entry);
};

} // namespace zd
