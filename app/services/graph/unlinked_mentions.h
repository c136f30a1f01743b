#pragma once
// Places in a note's plain text that spell another note's title without linking it yet:
// the candidates are every other note of the list (titles of two or more characters, not
// locked with a note password); notes the text already links to, and every note sharing a
// title with one of them, are left out. Pure functions; safe on any thread.
#include <QList>
#include <QSet>
#include <QString>

namespace zd::kg {

// One note of the library as the search needs it.
struct MentionCandidate {
    QString id;
    QString title;
    bool locked = false; // has a note password
};

struct SuggestedLink {
    QString mention;    // as the plain text spells it
    QString title;      // the note it names: the wiki link's target
    int occurrence = 0; // earlier mentions with the same folded text
    QString before;     // up to 24 characters before it, within its line
    QString after;      // up to 24 characters after it, within its line
    bool operator==(const SuggestedLink &) const = default;
};

// "mention in lower case:occurrence:title": what a dismissal remembers.
QString suggestionKey(const SuggestedLink &link);

// The unlinked mentions in text order. `openTitle` is the open note's own title (notes of
// exactly that title are skipped); `linkedIds` the notes the open note links to.
QList<SuggestedLink> findUnlinkedMentions(const QString &plainText, const QList<MentionCandidate> &notes,
                                          const QString &openTitle, const QSet<QString> &linkedIds);

} // namespace zd::kg
