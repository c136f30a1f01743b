#pragma once
// Completion for a typed tag name over the vault's tags: each live tag scored against the
// text (exact, prefix, contained, or its letters in order), the best eight kept, each with
// its place in the hierarchy.
#include <QSet>
#include <QString>
#include <QStringList>

namespace zd {

class TagGraph;

struct TagMatch {
    QString tagId;
    QString displayText;
    // From the top of the hierarchy down to the tag itself.
    QStringList path;
    double score = 0;
    bool exact = false;
    // The path above the tag joined with " > "; empty for a top-level tag.
    QString pathDisplay() const;
};

namespace SmartTagMatching {
inline constexpr int kMaxMatches = 8;
inline constexpr double kMinScore = 0.3;
// `q` and `s` lower-cased: 0 unless every character of q appears in s in order; then a
// share for q's length against s's and a little for each adjacent pair, at most 0.6.
double fuzzyMatch(const QString &q, const QString &s);
// Slash-separated ids are their own path; otherwise the first parent's path and the id.
// A tag already on the path ends it there, so a cycle of first parents gives a short path.
QStringList getTagPath(const TagGraph &graph, const QString &tagId);
// The matches of `text` (not trimmed) best first; none for an empty text.
QList<TagMatch> matches(const TagGraph &graph, const QString &text, const QSet<QString> &excluded);
} // namespace SmartTagMatching

} // namespace zd
