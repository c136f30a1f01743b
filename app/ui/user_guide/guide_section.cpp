/*
 * Matches guide sections against a search text, using the lower-cased copies from prepareSearch
 * when they exist and lower-casing the live fields otherwise.
 */
#include "ui/user_guide/guide_section.h"

namespace zd {

bool GuideSection::matchesQuery(const QString &query) const {
    if (query.isEmpty())
        return true;
    const QString q = query.toLower();
    // prepareSearch stores at least title and subtitle, so a non-empty list means prepared.
    if (!m_lowered.isEmpty()) {
        for (const QString &text : m_lowered)
            if (text.contains(q))
                return true;
        return false;
    }
    if (title.toLower().contains(q) || subtitle.toLower().contains(q))
        return true;
    for (const QString &keyword : keywords)
        if (keyword.toLower().contains(q))
            return true;
    return false;
}

void GuideSection::prepareSearch() {
    m_lowered.clear();
    m_lowered.append(title.toLower());
    m_lowered.append(subtitle.toLower());
    for (const QString &keyword : keywords)
        m_lowered.append(keyword.toLower());
}

// The results point into the given list, so they become invalid when it is changed or destroyed.
QList<const GuideSection *> filterGuideSections(const QList<GuideSection> &all, const QString &query) {
    QList<const GuideSection *> out;
    for (const GuideSection &section : all)
        if (section.matchesQuery(query))
            out.append(&section);
    return out;
}

} // namespace zd
