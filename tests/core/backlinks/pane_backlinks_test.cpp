// The pane's link lists from a link index held in memory, and converting a mention through
// a recording pane: the rich editor's refusal, source-mode occurrences, and a stale one.
#include "core/backlinks/pane_backlinks.h"

#include "support/english_texts.h"
#include "ui/graph/graph_test_support.h"

#include <gtest/gtest.h>

#include <QHash>

namespace zd {
namespace {

// Without a targetBlock the link points at the note as a whole.
struct Link {
    const char *source;
    const char *target;
    std::optional<QString> targetBlock;
};

// Keeps the order of the links, which the tests rely on when they expect the first one to win, and
// numbers the reference ids r0, r1 and so on to keep them distinct.
std::unique_ptr<DerivedService> indexWith(const std::vector<Link> &links) {
    QList<BacklinkIndexEntry> entries;
    int ref = 0;
    for (const Link &l : links) {
        BacklinkIndexEntry e;
        e.noteId = QString::fromLatin1(l.source);
        e.targetNoteId = QString::fromLatin1(l.target);
        e.targetBlockId = l.targetBlock;
        e.refId = QStringLiteral("r%1").arg(ref++);
        e.kind = QStringLiteral("wiki");
        entries.append(e);
    }
    return test::derivedWithEntries(entries);
}

const QHash<QString, QString> kTitles{{"open", "Open"}, {"a", "Alpha"}, {"b", "Beta"}};

// Gives nullopt for an id without a title, which is how the lists learn that a note is missing.
NoteTitleLookup lookup() {
    return [](const QString &id) -> std::optional<QString> {
        const auto it = kTitles.constFind(id);
        return it == kTitles.cend() ? std::nullopt : std::optional<QString>(*it);
    };
}

BacklinkEntry entry(const char *id, const char *title, std::optional<QString> block, bool exists) {
    return BacklinkEntry{QString::fromLatin1(id), QString::fromLatin1(title), std::move(block), exists};
}

TEST(PaneBacklinks, OutgoingListsEachTargetOncePerBlockAndMarksMissingNotes) {
    // The repeated blk1 link merges, while the link to the whole note stays a separate entry.
    // "gone" has no title, so its id is shown in place of one. The last link starts from another
    // note and does not belong here.
    const auto index = indexWith({{"open", "a", std::nullopt},
                                  {"open", "a", QStringLiteral("blk1")},
                                  {"open", "a", QStringLiteral("blk1")},
                                  {"open", "gone", std::nullopt},
                                  {"b", "a", std::nullopt}});
    EXPECT_EQ(outgoingBacklinks(index.get(), "open", lookup()),
              (std::vector<BacklinkEntry>{entry("a", "Alpha", std::nullopt, true), entry("a", "Alpha", "blk1", true),
                                          entry("gone", "gone", std::nullopt, false)}));
}

TEST(PaneBacklinks, IncomingKeepsTheFirstLinkOfEachSourceNote) {
    // Note a links three times, and the entry keeps the block of the first link, x1. The last link
    // points at a different note and is left out.
    const auto index = indexWith({{"a", "open", QStringLiteral("x1")},
                                  {"a", "open", QStringLiteral("x2")},
                                  {"a", "open", std::nullopt},
                                  {"b", "open", std::nullopt},
                                  {"b", "a", std::nullopt}});
    // Counts calls to the title search, which must stay unused while the index is loaded.
    int asked = 0;
    const auto byTitle = [&asked](const QString &) {
        ++asked;
        return QStringList{"b"};
    };
    EXPECT_EQ(incomingBacklinks(index.get(), "open", "Open", lookup(), byTitle),
              (std::vector<BacklinkEntry>{entry("a", "Alpha", "x1", true), entry("b", "Beta", std::nullopt, true)}));
    EXPECT_EQ(asked, 0) << "a loaded index is the only source";
}

TEST(PaneBacklinks, WithoutTheIndexIncomingComesFromTheTitleAndOutgoingIsEmpty) {
    // Never initialised, so there is no index to read and the title search takes over. It yields
    // note ids alone, so the entries carry no block; the repeated "a" merges and "gone" is marked
    // missing.
    DerivedService notLoaded;
    QString askedFor;
    const auto byTitle = [&askedFor](const QString &title) {
        askedFor = title;
        return QStringList{"a", "gone", "a"};
    };
    EXPECT_EQ(incomingBacklinks(&notLoaded, "open", "Open", lookup(), byTitle),
              (std::vector<BacklinkEntry>{entry("a", "Alpha", std::nullopt, true),
                                          entry("gone", "gone", std::nullopt, false)}));
    EXPECT_EQ(askedFor, "Open");
    // Outgoing links have no such fallback.
    EXPECT_TRUE(outgoingBacklinks(&notLoaded, "open", lookup()).empty());
}

TEST(PaneBacklinks, SourceModeReplacesTheCountedCaseInsensitiveMatch) {
    struct Case {
        const char *body;
        const char *mention;
        // Counted from zero; when the body holds no such match the result is nullopt, not the
        // unchanged body.
        int occurrence;
        std::optional<QString> expected;
    };
    // The link takes the note's own title, not the casing found in the text: match 1 of the first
    // case is "DEEP WORK" and becomes [[Deep Work]]. An empty mention matches nothing.
    const Case cases[] = {
        {"Deep work, DEEP WORK and deep work.", "deep work", 1, QStringLiteral("Deep work, [[Deep Work]] and deep work.")},
        {"Deep work, DEEP WORK and deep work.", "deep work", 0, QStringLiteral("[[Deep Work]], DEEP WORK and deep work.")},
        // Matches do not overlap: "aaaa" holds two matches of "aa", not three.
        {"aaaa", "aa", 1, QStringLiteral("aa[[Deep Work]]")},
        {"aaaa", "aa", 2, std::nullopt},
        {"Deep work once.", "deep work", 3, std::nullopt},
        {"Deep work once.", "", 0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(linkMentionInSource(c.body, c.mention, c.occurrence, "Deep Work"), c.expected)
            << c.body << " / " << c.mention << " #" << c.occurrence;
}

// Records what the conversion asks of the pane.
class RecordingPane : public PaneLinkEditor {
public:
    // By default the pane is visible and in source mode; the tests flip single flags from there.
    bool rich = false;
    bool richAccepts = true;
    bool shown = true;
    QString body;
    // One list for edits, refreshes and change signals, so their order can be checked as well.
    // Messages to the user are kept apart.
    QStringList calls;
    QStringList toasts;
    QList<std::pair<QString, int>> notices;

    bool isRichMode() const override { return rich; }
    // Packs the arguments into one string as mention>title|before|after, which lets a single
    // comparison cover them all.
    bool addWikiLinkToText(const QString &mention, const QString &title, const QString &before,
                           const QString &after) override {
        calls << QStringLiteral("rich:%1>%2|%3|%4").arg(mention, title, before, after);
        return richAccepts;
    }
    QString sourceBody() const override { return body; }
    // Really replaces the body, so a test can read the converted text back.
    void storeSourceBody(const QString &text) override {
        body = text;
        calls << QStringLiteral("store");
    }
    void refresh() override { calls << QStringLiteral("refresh"); }
    void notifyChanged() override { calls << QStringLiteral("changed"); }
    bool isShown() const override { return shown; }
    void showToast(const QString &text) override { toasts << text; }
    void showNotice(const QString &text, int ms) override { notices.append({text, ms}); }
};

class ApplySuggestedLinkTest : public ::testing::Test {
protected:
    // Held for the whole test, since the expected messages are in English.
    test::EnglishTexts texts;
    RecordingPane pane;
    // The same message serves a refusal by the rich editor and a source match that is no longer
    // there.
    const QString refused = QStringLiteral("Couldn't link it there. It may be inside a code block, formula, or table.");
};

TEST_F(ApplySuggestedLinkTest, RichModeLinksByContextAndAnnouncesIt) {
    pane.rich = true;
    EXPECT_TRUE(applySuggestedLink(pane, "deep work", 0, "Deep Work", "about ", " pays"));
    // In rich mode the editor makes the change itself, guided by the text around the mention, so
    // no "store" appears. The refresh comes before the change signal.
    EXPECT_EQ(pane.calls, (QStringList{"rich:deep work>Deep Work|about | pays", "refresh", "changed"}));
    ASSERT_EQ(pane.notices.size(), 1);
    EXPECT_EQ(pane.notices[0], std::make_pair(QStringLiteral("Converted to link: [[Deep Work]]"), 2000));
    EXPECT_TRUE(pane.toasts.isEmpty());
}

TEST_F(ApplySuggestedLinkTest, ARefusingRichEditorOnlyShowsTheToast) {
    pane.rich = true;
    pane.richAccepts = false;
    EXPECT_FALSE(applySuggestedLink(pane, "deep work", 0, "Deep Work", "", ""));
    // After a refusal there is neither a refresh nor a change signal, because nothing was edited.
    EXPECT_EQ(pane.calls, QStringList{"rich:deep work>Deep Work||"});
    EXPECT_EQ(pane.toasts, QStringList{refused});
    EXPECT_TRUE(pane.notices.isEmpty());
}

TEST_F(ApplySuggestedLinkTest, SourceModeStoresTheNewBodyAndIgnoresTheContext) {
    // Case is ignored when counting, so the lowercase mention is match 0 and "Deep Work" is match
    // 1. The context arguments have no effect in this mode.
    pane.body = QStringLiteral("deep work and Deep Work");
    EXPECT_TRUE(applySuggestedLink(pane, "Deep Work", 1, "Deep Work", "not used", "not used"));
    EXPECT_EQ(pane.body, "deep work and [[Deep Work]]");
    EXPECT_EQ(pane.calls, (QStringList{"store", "refresh", "changed"}));
    EXPECT_EQ(pane.notices.size(), 1);
}

TEST_F(ApplySuggestedLinkTest, AStaleSourceOccurrenceChangesNothingAndSaysSo) {
    pane.body = QStringLiteral("only one deep work here");
    // The body holds a single match, number 0, so asking for number 1 finds nothing. This is what
    // happens when the text changed after the suggestion was made.
    EXPECT_FALSE(applySuggestedLink(pane, "deep work", 1, "Deep Work", "", ""));
    EXPECT_EQ(pane.body, "only one deep work here");
    EXPECT_TRUE(pane.calls.isEmpty()) << pane.calls.join(", ").toStdString();
    EXPECT_EQ(pane.toasts, QStringList{refused});
    EXPECT_TRUE(pane.notices.isEmpty());
}

TEST_F(ApplySuggestedLinkTest, APaneNoLongerShownGetsNoNotice) {
    // A hidden pane still gets the conversion, with its store, refresh and change signal; just the
    // notice is held back.
    pane.shown = false;
    pane.body = QStringLiteral("deep work");
    EXPECT_TRUE(applySuggestedLink(pane, "deep work", 0, "Deep Work", "", ""));
    EXPECT_EQ(pane.calls, (QStringList{"store", "refresh", "changed"}));
    EXPECT_TRUE(pane.notices.isEmpty());
}

TEST(InferredLinkReadiness, EveryConditionIsNeeded) {
    // The two generation numbers have to be equal, here 4 and 4, and the three flags true.
    const InferredLinkReadiness ready{true, true, 4, 4, true};
    EXPECT_TRUE(ready.ready());
    InferredLinkReadiness r = ready;
    r.richMode = false;
    EXPECT_FALSE(r.ready());
    // Starts again from the ready state before each change, so every check fails for one condition
    // alone.
    r = ready;
    r.draftLoaded = false;
    EXPECT_FALSE(r.ready());
    r = ready;
    r.reloadGeneration = 5; // a reload started, the editor not built again yet
    EXPECT_FALSE(r.ready());
    r = ready;
    r.editorIsControllers = false;
    EXPECT_FALSE(r.ready());
}

} // namespace
} // namespace zd
