#include "core/tags/tag_service_v2.h"

#include <QDateTime>

namespace zd {

TagServiceV2 &TagServiceV2::instance() {
    static TagServiceV2 service;
    return service;
}

void TagServiceV2::load(QList<TagNode> nodes, QSet<QString> purgedIds) {
    nodes_ = std::move(nodes);
    purged_ = std::move(purgedIds);
    loaded_ = true;
}

void TagServiceV2::unload() {
    nodes_.clear();
    purged_.clear();
    loaded_ = false;
}

std::optional<TagNode> TagServiceV2::getTag(const QString &tagId) const {
    for (const TagNode &n : nodes_)
        if (n.tagId == tagId)
            return n;
    return std::nullopt;
}

QList<TagNode> TagServiceV2::allTags() const {
    QList<TagNode> live;
    for (const TagNode &n : nodes_)
        if (!n.deletedAt)
            live.append(n);
    return live;
}

std::optional<QString> TagServiceV2::findActiveTagIdByName(const QString &name) const {
    for (const TagNode &n : nodes_)
        if (!n.deletedAt && n.name == name)
            return n.tagId;
    return std::nullopt;
}

QString TagServiceV2::addTag(const QString &idAndName) {
    TagNode n;
    n.tagId = idAndName;
    n.name = idAndName;
    nodes_.append(n);
    if (onGraphChanged_)
        onGraphChanged_();
    return idAndName;
}

QString TagServiceV2::ensureTagSync(const QString &text) {
    if (auto id = findActiveTagIdByName(text))
        return *id;
    return addTag(text);
}

QString TagServiceV2::resolveOrCreateTagId(const QString &name) {
    for (const TagNode &n : nodes_)
        if (!n.deletedAt && n.name.compare(name, Qt::CaseInsensitive) == 0)
            return n.tagId;
    return addTag(name);
}

std::optional<QString> TagServiceV2::resolveLegacyTagNameSafe(const QString &name,
                                                              const QSet<QString> &noteStaticIds) {
    if (auto id = findActiveTagIdByName(name))
        return id;
    for (const TagNode &n : nodes_)
        if (n.deletedAt && n.name == name && noteStaticIds.contains(n.tagId))
            return n.tagId;
    if (getTag(name)) {
        if (noteStaticIds.contains(name))
            return name;
        return std::nullopt;
    }
    return ensureTagSync(name);
}

bool TagServiceV2::isPurgedTagId(const QString &tagId) const {
    return loaded_ && purged_.contains(tagId);
}

} // namespace zd
