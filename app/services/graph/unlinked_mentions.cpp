/*
 * Splits the notes into titles already linked and titles still open to linking, searches the text
 * for the open ones, and wraps each remaining hit with its context. Linked titles are kept folded,
 * so they can be compared whatever their case.
 */
#include "services/graph/unlinked_mentions.h"

#include "services/graph/title_mention_matcher.h"

#include <QStringList>

#include <algorithm>

namespace zd::kg {

QString suggestionKey(const SuggestedLink &link) {
    return link.mention.toLower() + QLatin1Char(':') + QString::number(link.occurrence) + QLatin1Char(':') + link.title;
}

QList<SuggestedLink> findUnlinkedMentions(const QString &plainText, const QList<MentionCandidate> &notes,
                                          const QString &openTitle, const QSet<QString> &linkedIds) {
    if (plainText.isEmpty())
        return {};
    QSet<QString> linkedTitles;
    QStringList candidates;
    for (const MentionCandidate &note : notes) {
        if (note.title == openTitle || note.title.size() < 2 || note.locked)
            continue;
        if (linkedIds.contains(note.id))
            linkedTitles.insert(foldString(note.title));
        else
            candidates << note.title;
    }
    // Stable, so titles of equal length keep the order of the note list.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QList<SuggestedLink> out;
    for (const TitleMention &m : findTitleMentions(plainText, candidates)) {
        // Linking is known by id, but titles can repeat: with one "Plan" linked, a second note
        // called "plan" is still a candidate and its hits are dropped here.
        if (linkedTitles.contains(foldString(m.title)))
            continue;
        const auto [before, after] = mentionContext(plainText, m.start, m.end);
        out.append(SuggestedLink{m.text, m.title, m.occurrence, before, after});
    }
    return out;
}

} // namespace zd::kg
