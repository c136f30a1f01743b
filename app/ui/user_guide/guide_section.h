#pragma once
// One section of the user guide as the page lists it: the catalogue entry in the guide
// language and its body, built when the list is built.
#include "ui/user_guide/guide_content.h"

#include <QPointer>
#include <QWidget>

namespace zd {

struct GuideSection {
    QString id;
    char32_t icon = 0;
    QString title;
    QString subtitle;
    QPointer<QWidget> content;
    QStringList keywords;

    // True for an empty query; else whether the lower-cased title, subtitle or any keyword
    // contains the lower-cased query (plain substrings, no trimming here).
    bool matchesQuery(const QString &query) const;

    // Keeps the lower-cased texts, so that each query lower-cases only itself; call it again
    // after changing the texts.
    void prepareSearch();

private:
    QStringList m_lowered; // title, subtitle, keywords; empty until prepared
};

// The sections of `all` that match the query, in list order (all of them for an empty one).
QList<const GuideSection *> filterGuideSections(const QList<GuideSection> &all, const QString &query);

} // namespace zd
