/*
 * Ranks the graph's live tags against typed text and places each result in the hierarchy.
 * matches() tries four tiers per tag, falling back to fuzzyMatch() when the text is not a
 * substring of the id, then cuts the list to the best few. Only those survivors go through
 * getTagPath(), whose path pathDisplay() later turns into a label.
 */
#include "core/tags/smart_tag_match.h"

#include "core/tags/tag_graph.h"

#include <algorithm>

namespace zd {

QString TagMatch::pathDisplay() const {
    if (path.size() <= 1)
        return QString();
    // The tag itself is left off: Tech, Mobile, Dart gives "Tech > Mobile".
    return path.mid(0, path.size() - 1).join(QStringLiteral(" > "));
}

namespace SmartTagMatching {

double fuzzyMatch(const QString &q, const QString &s) {
    if (q.isEmpty() || s.isEmpty())
        return 0;
    qsizetype j = 0;
    // Starting at -2 keeps a match at index 0 from counting as adjacent, since i - 1 is -1 there.
    qsizetype previous = -2;
    int adjacent = 0;
    // Each letter takes the earliest place it can. "fltr" in "flutter" lands on 0, 1, 3 and 6: one
    // adjacent pair, so 0.5 * 4/7 + 0.05, about 0.34.
    for (qsizetype i = 0; i < s.size() && j < q.size(); ++i) {
        if (s.at(i) != q.at(j))
            continue;
        if (previous == i - 1)
            ++adjacent;
        previous = i;
        ++j;
    }
    if (j < q.size())
        return 0;
    const double score = 0.5 * (double(q.size()) / double(s.size())) + 0.05 * adjacent;
    return std::clamp(score, 0.0, 0.6);
}

QStringList getTagPath(const TagGraph &graph, const QString &tagId) {
    const QStringList segments = tagId.split(QLatin1Char('/'));
    if (segments.size() >= 2)
        return segments;
    // Up the first parents; a tag met twice would loop for ever, so the path stops there.
    QStringList upward{tagId};
    QSet<QString> seen{tagId};
    QString current = tagId;
    for (;;) {
        const TagNode *node = graph.getNode(current);
        if (!node || node->parents.isEmpty())
            break;
        const QString parent = node->parents.front();
        if (seen.contains(parent))
            break;
        const QStringList parentSegments = parent.split(QLatin1Char('/'));
        if (parentSegments.size() >= 2) {
            // A slash-separated parent is its own path.
            QStringList path = parentSegments;
            // The climb collected ids from the tag upward, so they are added in reverse. Dart
            // under "Tech/Mobile" becomes Tech, Mobile, Dart.
            for (auto it = upward.crbegin(); it != upward.crend(); ++it)
                path.append(*it);
            return path;
        }
        seen.insert(parent);
        upward.append(parent);
        current = parent;
    }
    std::reverse(upward.begin(), upward.end());
    return upward;
}

QList<TagMatch> matches(const TagGraph &graph, const QString &text, const QSet<QString> &excluded) {
    QList<TagMatch> out;
    if (text.isEmpty())
        return out;
    const QString q = text.toLower();
    struct Scored {
        const TagNode *node;
        double score;
        bool exact;
    };
    std::vector<Scored> kept;
    for (const TagNode *node : graph.nodes()) {
        if (!node->isLive() || excluded.contains(node->tagId))
            continue;
        const QString s = node->tagId.toLower();
        double score = 0;
        bool exact = false;
        if (s == q) {
            score = 1.0;
            exact = true;
        } else if (s.startsWith(q)) {
            // Each extra character costs 0.01: "fl" scores 0.85 for "flutter". A hit further in
            // loses 0.01 per position instead, so "ter" at index 4 scores 0.66.
            score = 0.9 - 0.01 * double(node->tagId.size() - text.size());
        } else if (const qsizetype at = s.indexOf(q); at >= 0) {
            score = 0.7 - 0.01 * double(at);
        } else {
            score = fuzzyMatch(q, s);
        }
        if (score > kMinScore)
            kept.push_back({node, score, exact});
    }
    const size_t count = std::min<size_t>(kMaxMatches, kept.size());
    // Orders just the part that is returned. Equal scores come out in no particular order, as
    // partial_sort is not stable.
    std::partial_sort(kept.begin(), kept.begin() + qsizetype(count), kept.end(),
                      [](const Scored &a, const Scored &b) { return a.score > b.score; });
    for (size_t i = 0; i < count; ++i) {
        const Scored &k = kept[i];
        out.append(TagMatch{k.node->tagId, k.node->tagId, getTagPath(graph, k.node->tagId), k.score, k.exact});
    }
    return out;
}

} // namespace SmartTagMatching

} // namespace zd
