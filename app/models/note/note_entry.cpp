/*
 * Changes a note's shared metadata and body and keeps the flags that tell what is unsaved. Title,
 * pin and tag setters mark the entry dirty and then notify through one process-wide signal object,
 * where each listener's connection filters for its own entry. Body and time changes send no
 * signal.
 */
#include "models/note/note_entry.h"

namespace zd {

// Without metadata a fresh object is made. A given time is written into the shared metadata, so
// other holders of it see the change.
NoteEntry::NoteEntry(QString file, std::shared_ptr<NoteMeta> meta, QString body,
                     const std::optional<QDateTime> &updated, bool masked)
    : m_file(std::move(file)), m_meta(meta ? std::move(meta) : std::make_shared<NoteMeta>()),
      m_body(std::move(body)), m_masked(masked) {
    if (updated)
        m_meta->updatedMs = updated->toMSecsSinceEpoch();
}

// The sender outlives every entry, so a connection left behind could call its listener for a new
// entry placed at the same address.
NoteEntry::~NoteEntry() {
    for (const QMetaObject::Connection &c : m_listeners)
        QObject::disconnect(c);
}

QString NoteEntry::idFromFile(const QString &file) {
    QString seg = file;
    const qsizetype slash = std::max(seg.lastIndexOf(QLatin1Char('/')), seg.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        seg = seg.mid(slash + 1);
    // The longest ending is tried first, and only one is removed: with ".enc" first, "a.md.enc"
    // would end as "a.md".
    for (const char *ending : {".md.enc", ".enc", ".md"}) {
        const QLatin1String e(ending);
        if (seg.endsWith(e))
            return seg.left(seg.size() - e.size());
    }
    return seg;
}

NoteEntryChanges &NoteEntryChanges::instance() {
    static NoteEntryChanges changes;
    return changes;
}

void NoteEntry::notifyChanged() {
    emit NoteEntryChanges::instance().entryChanged(this);
}

QMetaObject::Connection NoteEntry::onChanged(const QObject *context, std::function<void()> listener) const {
    // Connections already broken (their context gone) make room first.
    std::erase_if(m_listeners, [](const QMetaObject::Connection &c) { return !c; });
    QMetaObject::Connection c = QObject::connect(&NoteEntryChanges::instance(), &NoteEntryChanges::entryChanged, context,
                                                 [this, listener = std::move(listener)](const NoteEntry *entry) {
                                                     if (entry == this)
                                                         listener();
                                                 });
    m_listeners.push_back(c);
    return c;
}

QString NoteEntry::id() const {
    return idFromFile(m_file);
}

QDateTime NoteEntry::updated() const {
    return QDateTime::fromMSecsSinceEpoch(m_meta->updatedMs.value_or(0));
}

void NoteEntry::setTitle(const QString &title) {
    if (title == m_meta->title)
        return;
    m_meta->title = title;
    m_dirty = true;
    notifyChanged();
}

void NoteEntry::setPinned(bool pinned) {
    if (pinned == m_meta->pinned)
        return;
    m_meta->pinned = pinned;
    m_dirty = true;
    notifyChanged();
}

void NoteEntry::setTags(const QStringList &list, NoteTagResolver &tags) {
    // Without v2 tags the getter hands out the flat list itself; being handed that very
    // list back is the only no-op.
    if (!m_meta->tagsV2 && list.isSharedWith(m_meta->tags))
        return;
    m_meta->setTags(list, tags);
    m_dirty = true;
    notifyChanged();
}

// An edit also moves the updated time, which setBodyFromLoad leaves alone.
void NoteEntry::setBody(const QString &text) {
    if (text == m_body)
        return;
    m_body = text;
    m_dirty = true;
    m_bodyEdited = true;
    m_meta->updatedMs = QDateTime::currentMSecsSinceEpoch();
}

void NoteEntry::setBodyFromLoad(const QString &text) {
    // What was loaded is what the file holds: no edit waits to be written.
    m_bodyEdited = false;
    if (text == m_body)
        return;
    m_body = text;
    m_dirty = true;
}

// Neither marks the entry dirty nor notifies; a caller that needs either does it separately.
void NoteEntry::setUpdated(const QDateTime &time) {
    m_meta->updatedMs = time.toMSecsSinceEpoch();
}

} // namespace zd
