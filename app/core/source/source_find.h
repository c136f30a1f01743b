#pragma once
// Find and replace over the Markdown source text: the list of matches of a query (plain,
// case-sensitive, as typed, never overlapping), the current match, and replacing the current
// match or all of them as new source values.
#include "core/source/source_text_value.h"

#include <QList>
#include <QString>

#include <optional>

namespace zd {

// Start offsets of the occurrences of `query` in `text`, left to right; after a match the scan
// resumes behind its end. An empty query has none.
QList<int> findSourceMatches(const QString &text, const QString &query);

class SourceFindModel {
public:
    const QString &query() const { return m_query; }
    void setQuery(const QString &query) { m_query = query; }
    const QString &replacement() const { return m_replacement; }
    void setReplacement(const QString &replacement) { m_replacement = replacement; }
    const QList<int> &matches() const { return m_matches; }
    int index() const { return m_index; }
    int count() const { return int(m_matches.size()); }

    // Scans `text` for the query anew. Without `keepIndex` the first match becomes current;
    // with it the current index is kept, clamped to the new list (0 when it is empty).
    void rebuild(const QString &text, bool keepIndex = false);
    // Forgets the query, the replacement and the matches.
    void clear();
    // The current match as a selection of `text` (base at its start, extent at its end), or none
    // without a query or matches.
    std::optional<SourceTextValue> selectCurrent(const QString &text) const;
    // Steps to the next match (after the last: the first) or the previous one (before the
    // first: the last); false without matches.
    bool next();
    bool previous();
    // Replaces the current match by the replacement. None when there is nothing to replace: no
    // query, no matches, the index outside the list, or a match the text no longer holds (the
    // text changed under it), in which case the matches are scanned anew. Otherwise the new
    // value: the matches are scanned keeping the index; the match at that index is selected, or
    // without matches left a collapsed caret sits after the inserted replacement.
    std::optional<SourceTextValue> replaceOne(const QString &text);
    // Replaces every occurrence of the query by the replacement, the caret at the start, and
    // scans the new text for the query (the replacement may contain it). None when the text
    // does not contain the query.
    std::optional<SourceTextValue> replaceAll(const QString &text);

private:
    QString m_query;
    QString m_replacement;
    QList<int> m_matches;
    int m_index = 0;
};

} // namespace zd
