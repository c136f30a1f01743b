/*
 * Counts the hands of one tag service and drops the pointer at the last take-back; handing a
 * different service replaces it and restarts the count at one.
 */
#include "core/tags/handed_tags.h"

#include "core/tags/tag_service.h"
#include "utils/errors.h"

namespace zd {

void HandedTags::hand(TagService &tags) {
    if (m_tags.data() == &tags) {
        ++m_hands;
        return;
    }
    m_tags = &tags;
    m_hands = 1;
}

void HandedTags::takeBack(const TagService &tags) {
    // The pointer is compared first, so another service's take-back leaves the count alone.
    if (m_tags.data() != &tags || --m_hands > 0)
        return;
    m_tags.clear();
    m_hands = 0;
}

TagService *HandedTags::get() const { return m_tags.data(); }

TagService &HandedTags::require(const QString &what) const {
    if (m_tags.isNull())
        throw StateError(what + QStringLiteral(" needs the tags of the open vault, and no vault handed them"));
    return *m_tags;
}

} // namespace zd
