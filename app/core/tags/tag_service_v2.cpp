/*
 * Keeps one in-memory list of tag nodes and answers look-ups by scanning it, adding a node when a
 * wanted name has none. Deleted nodes stay in the list, so each look-up chooses whether to see
 * them. Additions go through one helper that then calls the change hook, while loading replaces
 * the whole list without calling it.
 */
#include "core/tags/tag_service_v2.h"

#include <QDateTime>

namespace zd {

TagServiceV2 &TagServiceV2::instance() {
    static TagServiceV2 service;
    return service;
}

void TagServiceV2::load(QList<TagNode> nodes, QSet<QString> purgedIds) {
    m_nodes = std::move(nodes);
    m_purged = std::move(purgedIds);
    m_loaded = true;
}

void TagServiceV2::unload() {
    m_nodes.clear();
    m_purged.clear();
    m_loaded = false;
}

// Finds deleted tags too, unlike the look-ups by name.
std::optional<TagNode> TagServiceV2::getTag(const QString &tagId) const {
    for (const TagNode &n : m_nodes)
        if (n.tagId == tagId)
            return n;
    return std::nullopt;
}

QList<TagNode> TagServiceV2::allTags() const {
    QList<TagNode> live;
    for (const TagNode &n : m_nodes)
        if (!n.deletedAt)
            live.append(n);
    return live;
}

std::optional<QString> TagServiceV2::findActiveTagIdByName(const QString &name) const {
    for (const TagNode &n : m_nodes)
        if (!n.deletedAt && n.name == name)
            return n.tagId;
    return std::nullopt;
}

// The name doubles as the id. The hook runs after the append, so it sees the new node.
QString TagServiceV2::addTag(const QString &idAndName) {
    TagNode n;
    n.tagId = idAndName;
    n.name = idAndName;
    m_nodes.append(n);
    if (m_onGraphChanged)
        m_onGraphChanged();
    return idAndName;
}

QString TagServiceV2::ensureTagSync(const QString &text) {
    if (auto id = findActiveTagIdByName(text))
        return *id;
    return addTag(text);
}

QString TagServiceV2::resolveOrCreateTagId(const QString &name) {
    for (const TagNode &n : m_nodes)
        if (!n.deletedAt && n.name.compare(name, Qt::CaseInsensitive) == 0)
            return n.tagId;
    return addTag(name);
}

QStringList TagServiceV2::tagIdsForNewNote(const QStringList &names) {
    QStringList ids;
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Without a loaded graph the name itself serves as id, the same id addTag would give it.
        // When loaded, "Work" and "work" resolve to one tag and the repeat is dropped.
        const QString id = m_loaded ? resolveOrCreateTagId(trimmed) : trimmed;
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

std::optional<QString> TagServiceV2::resolveLegacyTagNameSafe(const QString &name,
                                                              const QSet<QString> &noteStaticIds) {
    if (auto id = findActiveTagIdByName(name))
        return id;
    // A deleted tag is accepted only if the note already holds its id.
    for (const TagNode &n : m_nodes)
        if (n.deletedAt && n.name == name && noteStaticIds.contains(n.tagId))
            return n.tagId;
    // The name is already some tag's id, so creating a tag here would duplicate that id.
    if (getTag(name)) {
        if (noteStaticIds.contains(name))
            return name;
        return std::nullopt;
    }
    return ensureTagSync(name);
}

bool TagServiceV2::isPurgedTagId(const QString &tagId) const {
    return m_loaded && m_purged.contains(tagId);
}

} // namespace zd
