// Unlinked mentions of other notes' titles in a note's plain text: which notes may be
// suggested, longer titles winning, occurrences counted per folded text, and the context.
#include "services/graph/unlinked_mentions.h"

#include <gtest/gtest.h>

using namespace zd::kg;

namespace {

MentionCandidate note(const char *id, const char *title, bool locked = false) {
    return MentionCandidate{QString::fromLatin1(id), QString::fromUtf8(title), locked};
}

QStringList titlesOf(const QList<SuggestedLink> &links) {
    QStringList out;
    for (const SuggestedLink &l : links)
        out << l.title;
    return out;
}

TEST(UnlinkedMentions, TheLongerTitleWinsAndKeepsTheTextsSpelling) {
    const auto found = findUnlinkedMentions("deep work pays", {note("w", "Work"), note("d", "Deep Work")}, "Open", {});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], (SuggestedLink{"deep work", "Deep Work", 0, "", " pays"}));
    EXPECT_EQ(suggestionKey(found[0]), "deep work:0:Deep Work");
}

TEST(UnlinkedMentions, WhichNotesMayBeSuggested) {
    const QString text = QStringLiteral("Go and AI meet Open, Secret plans and Linked ideas; also X.");
    const QList<MentionCandidate> notes = {
        note("x", "X"),                    // one character: never
        note("ai", "AI"),                  // two characters: yes
        note("open", "Open"),              // the open note's own title
        note("s", "Secret plans", true),   // locked with a note password
        note("l1", "Linked ideas"),        // already linked
        note("l2", "linked IDEAS"),        // same title as a linked note, not linked itself
        note("go", "Go"),
    };
    EXPECT_EQ(titlesOf(findUnlinkedMentions(text, notes, "Open", {"l1"})), (QStringList{"Go", "AI"}));
}

TEST(UnlinkedMentions, OccurrencesCountPerFoldedTextAndContextStaysInItsLine) {
    const QString text = QStringLiteral("Plan first.\nThen the PLAN, and a plan again");
    const auto found = findUnlinkedMentions(text, {note("p", "Plan")}, "Open", {});
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0], (SuggestedLink{"Plan", "Plan", 0, "", " first."}));
    EXPECT_EQ(found[1], (SuggestedLink{"PLAN", "Plan", 1, "Then the ", ", and a plan again"}));
    EXPECT_EQ(found[2].occurrence, 2);
    EXPECT_EQ(found[2].before, "Then the PLAN, and a ");
    EXPECT_EQ(suggestionKey(found[1]), "plan:1:Plan");
}

TEST(UnlinkedMentions, ContextIsCutTo24CharactersEachSide) {
    const QString text = QString(40, 'x') + QStringLiteral(" Plan ") + QString(40, 'y');
    const auto found = findUnlinkedMentions(text, {note("p", "Plan")}, "Open", {});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].before, QString(23, 'x') + " ");
    EXPECT_EQ(found[0].after, " " + QString(23, 'y'));
}

TEST(UnlinkedMentions, NothingInAnEmptyText) {
    EXPECT_TRUE(findUnlinkedMentions("", {note("p", "Plan")}, "Open", {}).isEmpty());
}

} // namespace
