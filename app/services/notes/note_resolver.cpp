#include "services/notes/note_resolver.h"

namespace zd {

NoteResolver &NoteResolver::instance() {
    static NoteResolver resolver;
    return resolver;
}

QString NoteResolver::nameKey(const QString &name) {
    return name.toLower().trimmed();
}

void NoteResolver::addKeys(const NoteEntry &entry, const QString &noteId) {
    const QString titleKey = nameKey(entry.meta().title);
    if (!titleKey.isEmpty())
        m_titles.insert(titleKey, noteId);
    for (const QString &alias : std::as_const(entry.meta().aliases)) {
        const QString key = nameKey(alias);
        if (!key.isEmpty() && key != titleKey)
            m_aliases.insert(key, noteId);
    }
}

void NoteResolver::rebuild(const QList<std::shared_ptr<NoteEntry>> &notes, const IdOf &idOf) {
    m_entries.clear();
    m_titles.clear();
    m_aliases.clear();
    for (const auto &entry : notes) {
        if (!entry)
            continue;
        const QString id = idOf(entry->file());
        m_entries.insert(id, entry);
        addKeys(*entry, id);
    }
    emit changed();
}

void NoteResolver::updateNote(const std::shared_ptr<NoteEntry> &entry, const QString &noteId) {
    m_titles.removeIf([&](const auto &it) { return it.value() == noteId; });
    m_aliases.removeIf([&](const auto &it) { return it.value() == noteId; });
    if (entry) {
        m_entries.insert(noteId, entry);
        addKeys(*entry, noteId);
    } else {
        m_entries.remove(noteId);
    }
    emit changed();
}

bool NoteResolver::handleTitleChange(const QString &noteId, const QString &oldTitle, const QString &newTitle) {
    if (oldTitle.trimmed() == newTitle.trimmed())
        return false;
    const auto it = m_entries.constFind(noteId);
    if (it == m_entries.constEnd() || !it.value())
        return false;
    const std::shared_ptr<NoteEntry> entry = it.value();
    if (!oldTitle.trimmed().isEmpty())
        entry->meta().addAlias(oldTitle);
    entry->meta().title = newTitle;
    updateNote(entry, noteId);
    return true;
}

std::optional<QString> NoteResolver::resolveToId(const QString &name) const {
    const QString key = nameKey(name);
    if (key.isEmpty())
        return std::nullopt;
    if (const auto it = m_titles.constFind(key); it != m_titles.constEnd())
        return it.value();
    if (const auto it = m_aliases.constFind(key); it != m_aliases.constEnd())
        return it.value();
    return std::nullopt;
}

std::shared_ptr<NoteEntry> NoteResolver::entryById(const QString &noteId) const {
    return m_entries.value(noteId);
}

void NoteResolver::clearForTesting() {
    m_entries.clear();
    m_titles.clear();
    m_aliases.clear();
}

} // namespace zd
