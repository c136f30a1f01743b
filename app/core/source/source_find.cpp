/*
 * Searches source text for a literal query and replaces what it finds. The model holds the query,
 * the replacement, the match offsets and the current index, but not the text, which the caller
 * passes in. Setting a query does not scan: rebuild() has to run before stepping, selecting or
 * replaceOne(), and again after the text changes. replaceAll() scans for itself.
 */
#include "core/source/source_find.h"

#include <algorithm>

namespace zd {

QList<int> findSourceMatches(const QString &text, const QString &query) {
    QList<int> out;
    // indexOf() finds an empty string at any position and the step below would be 0, so the loop
    // would never end.
    if (query.isEmpty())
        return out;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        out.append(int(at));
        // Query "aa" in "aaaa" gives 0 and 2, not 1.
        from = at + query.size();
    }
    return out;
}

void SourceFindModel::rebuild(const QString &text, bool keepIndex) {
    const int previous = m_index;
    m_matches = findSourceMatches(text, m_query);
    // With index 4 and three matches left, the clamp gives 2.
    m_index = keepIndex && !m_matches.isEmpty() ? std::clamp(previous, 0, int(m_matches.size()) - 1) : 0;
}

void SourceFindModel::clear() {
    m_query.clear();
    m_replacement.clear();
    m_matches.clear();
    m_index = 0;
}

std::optional<SourceTextValue> SourceFindModel::selectCurrent(const QString &text) const {
    if (m_query.isEmpty() || m_matches.isEmpty())
        return std::nullopt;
    const int at = m_matches.at(std::clamp(m_index, 0, int(m_matches.size()) - 1));
    SourceTextValue v;
    v.text = text;
    v.base = at;
    v.extent = at + int(m_query.size());
    return v;
}

bool SourceFindModel::next() {
    if (m_matches.isEmpty())
        return false;
    m_index = (m_index + 1) % int(m_matches.size());
    return true;
}

bool SourceFindModel::previous() {
    if (m_matches.isEmpty())
        return false;
    m_index = m_index - 1 < 0 ? int(m_matches.size()) - 1 : m_index - 1;
    return true;
}

std::optional<SourceTextValue> SourceFindModel::replaceOne(const QString &text) {
    if (m_query.isEmpty() || m_matches.isEmpty() || m_index < 0 || m_index >= m_matches.size())
        return std::nullopt;
    const int start = m_matches.at(m_index);
    const int end = start + int(m_query.size());
    // A match the text no longer holds where it was found is not replaced: whatever sits
    // there now is not what the user looked for.
    if (start < 0 || end > text.size() || QStringView(text).mid(start, m_query.size()) != m_query) {
        rebuild(text);
        return std::nullopt;
    }
    SourceTextValue v;
    v.text = text.left(start) + m_replacement + text.mid(end);
    // The replaced match normally drops out, so the kept index names the one after it: of matches
    // 0, 4 and 8 at index 1, the former third becomes current. After the last match it is clamped
    // to the one before.
    rebuild(v.text, true);
    if (const std::optional<SourceTextValue> current = selectCurrent(v.text))
        return current;
    m_index = 0;
    v.base = v.extent = std::min(start + int(m_replacement.size()), int(v.text.size()));
    return v;
}

std::optional<SourceTextValue> SourceFindModel::replaceAll(const QString &text) {
    if (m_query.isEmpty() || !text.contains(m_query))
        return std::nullopt;
    SourceTextValue v;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // The offsets belong to the old text and the result is built apart, so inserted text is never
    // searched: "a" replaced by "aa" turns "a-a" into "aa-aa".
    for (const int at : findSourceMatches(text, m_query)) {
        out += QStringView(text).mid(from, at - from);
        out += m_replacement;
        from = at + m_query.size();
    }
    out += QStringView(text).mid(from);
    v.text = std::move(out);
    v.base = v.extent = 0;
    m_matches.clear();
    m_index = 0;
    rebuild(v.text);
    return v;
}

} // namespace zd
