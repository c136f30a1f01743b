// The tag service's edits (create, rename, delete, restore, purge, memberships, inferred
// parents), its usage statistics and its suggestion history.
#include "tag_vault_fixture.h"

#include "utils/errors.h"

#include <QObject>

using namespace zd;
using test::enc;
using test::TagVault;

namespace {

// Turns an event type into the short word that the expected event texts use, so that "updated:a"
// stands for a tagUpdated event about the tag a.
QString typeName(TagUpdateType t) {
    switch (t) {
    case TagUpdateType::tagCreated: return QStringLiteral("created");
    case TagUpdateType::tagUpdated: return QStringLiteral("updated");
    case TagUpdateType::tagDeleted: return QStringLiteral("deleted");
    case TagUpdateType::styleUpdated: return QStringLiteral("style");
    case TagUpdateType::suggestionDismissed: return QStringLiteral("dismissed");
    }
    // Reached only by a value outside the cases above. The empty word then gives an entry such as
    // ":a", which matches none of the texts the tests expect.
    return QString();
}

// The service's update events as "type:id" texts, in order.
class TagOps : public TagVault {
protected:
    // The base fixture is set up first, then each update event is appended to seen as text. guard
    // is the context object of the connection, so the connection ends when guard is destroyed.
    void SetUp() override {
        TagVault::SetUp();
        QObject::connect(&service(), &TagService::updated, &guard,
                         [this](const TagUpdateEvent &e) { seen << typeName(e.type) + ':' + e.tagId; });
    }
    // Loads a vault whose graph holds `tags` (the document's "tags" members as text).
    void loadTags(const char *tags) {
        // The text is pasted between the braces of "tags", so it has to be a comma-separated run
        // of JSON members with no comma after the last one.
        putSealed("tag_graph_v2", QByteArray(R"({"version":3,"tags":{)") + tags + "}}");
        load();
        // Going through delivered() flushes what the load may have queued before the list is
        // cleared. Clearing seen directly would leave such events waiting, and they would turn up
        // in a test's later comparison.
        delivered().clear();
        writes.clear();
    }
    // Dereferences the optional without a check, so the tag must exist; a deleted tag that has not
    // been purged still counts as existing.
    QStringList parentsOf(const char *id) const { return service().getTag(id)->parents; }

    QObject guard;
    // The events delivered so far, once the event loop has handed over the queued ones.
    QStringList &delivered() {
        // Hands over only the queued calls addressed to the service, without running a full event
        // loop. The result is a reference to seen itself, so callers can clear it, and must copy
        // it if they want a snapshot.
        QCoreApplication::sendPostedEvents(&service(), QEvent::MetaCall);
        return seen;
    }
    QStringList seen;
};

// Builds a suggestion with a fixed proposal time of 1, so that tests differ only in tag,
// confidence and state.
TagSuggestion suggestionOf(const char *tag, double confidence, TagSuggestionState state = TagSuggestionState::proposed) {
    TagSuggestion s;
    s.tagId = QString::fromUtf8(tag);
    s.confidence = confidence;
    s.state = state;
    s.proposedAt = 1;
    return s;
}

// The graph is a chain, kid under old under p, with live standing alone and binned already
// deleted. Only old has aliases, a description and a last-use time, which lets the rename tests
// see what is carried over.
constexpr const char *kFamily = R"("p":{"tag_id":"p","name":"P"},
    "old":{"tag_id":"old","name":"Old","parents":["p"],"aliases":["o"],"description":"d","last_used_at":9},
    "kid":{"tag_id":"kid","name":"Kid","parents":["old"]},
    "live":{"tag_id":"live","name":"Live"},
    "binned":{"tag_id":"binned","name":"Binned","deleted_at":5})";

} // namespace

TEST_F(TagOps, RenameInPlaceKeepsTheIdAndRefusesUnknownTags) {
    loadTags(R"("a":{"tag_id":"a","name":"A"},"gone":{"tag_id":"gone","name":"G","deleted_at":1})");
    test::wait(service().renameTag("a", "Alpha"));
    // A tag in the recycle bin can be renamed too; the rename does not depend on the tag being
    // live.
    test::wait(service().renameTag("gone", "Ghost"));
    EXPECT_EQ(service().getTag("a")->name, QStringLiteral("Alpha"));
    EXPECT_EQ(service().getTag("gone")->name, QStringLiteral("Ghost"));
    EXPECT_EQ(opened("tag_graph_v2")["tags"]["a"]["name"], "Alpha");
    EXPECT_EQ(delivered(), (QStringList{"updated:a", "updated:gone"}));
    try {
        // The wait rethrows what the awaited task threw, so the failure line below is reached only
        // when the rename of an unknown id went through.
        test::wait(service().renameTag("nope", "X"));
        ADD_FAILURE() << "an unknown tag was renamed";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Tag not found: nope"));
    }
}

// One row of the rename table: the target id and options, what the two note hooks report, and the
// state expected afterwards.
struct RenameIdCase {
    const char *name;
    const char *target;
    bool merge;
    // The notes' rename hook: -1 fails, otherwise the number of notes it moved.
    int notesMoved;
    // Failed notes reported by the remover when the old tag is deleted.
    int removerFailures;
    TagIdRenameOutcome outcome;
    bool oldLive;     // the old tag after the rename
    bool kidUnderNew; // its child moved under the new tag
};
class TagRenameId : public TagOps, public ::testing::WithParamInterface<RenameIdCase> {};

TEST_P(TagRenameId, MovesParentsChildrenStyleAndNotesOrStopsSafely) {
    const RenameIdCase &c = GetParam();
    loadTags(kFamily);
    TagStyle style;
    style.colorHex = QStringLiteral("#123456");
    test::wait(service().setStyle("old", style));
    // Setting the style queues an event of its own. It is flushed and dropped here because the
    // refused cases below require that the rename sends no event at all.
    delivered().clear();
    QStringList hookCalls;
    // Stands in for moving the tag in the notes. An empty optional means failure, which differs
    // from 0, a success that moved no notes. The captured locals outlive the coroutine because the
    // rename is awaited to its end inside this test.
    service().renameTagInNotesHook = [&](QString from, QString to) -> QCoro::Task<std::optional<int>> {
        hookCalls << from + "->" + to;
        co_return c.notesMoved < 0 ? std::nullopt : std::optional<int>(c.notesMoved);
    };
    // Runs when the rename deletes the old tag. A failure count above 0 makes that unforced
    // deletion refuse, which leaves the old tag live and gives oldTagKept.
    service().removeTagFromNotesHook = [&](QString) -> QCoro::Task<TagRemovalResult> {
        co_return TagRemovalResult{0, c.removerFailures};
    };
    TagIdRenameOptions options;
    options.mergeIntoLive = c.merge;
    options.carryDetails = true;
    const QString target = QString::fromUtf8(c.target);
    EXPECT_EQ(test::wait(service().renameTagId("old", target, options)), c.outcome);
    EXPECT_EQ(service().getTag("old")->isLive(), c.oldLive);
    // A refused target has to be detected before anything changes: no hook call, no event, and kid
    // still under old. The target must not have picked up old's parent p either.
    if (c.outcome == TagIdRenameOutcome::nameTaken) {
        EXPECT_TRUE(hookCalls.isEmpty());
        EXPECT_TRUE(delivered().isEmpty());
        EXPECT_EQ(parentsOf("kid"), QStringList{"old"});
        if (service().getTag(target)) {
            EXPECT_FALSE(service().getTag(target)->parents.contains("p"));
        }
        return;
    }
    // The other outcomes all get as far as the notes, and the hook runs exactly once, with the old
    // id first.
    EXPECT_EQ(hookCalls, QStringList{"old->" + target});
    // The new tag exists even when the notes hook failed or the old tag was kept. In those two
    // cases both tags are live afterwards, so no note is left pointing at a missing tag.
    const TagNode renamed = *service().getTag(target);
    EXPECT_TRUE(renamed.isLive());
    // A live tag taken over keeps its own parents; a new one takes the old tag's.
    EXPECT_EQ(renamed.parents, target == QLatin1String("live") ? QStringList() : QStringList{"p"});
    EXPECT_EQ(service().getStyle(target).colorHex, QStringLiteral("#123456"));
    EXPECT_EQ(parentsOf("kid").contains(target), c.kidUnderNew);
    EXPECT_TRUE(opened("tag_graph_v2")["tags"].contains(target.toStdString()));
}

// Trace of delete_refused: the notes hook reports 3 moved notes, then the remover reports 1 failed
// note, so deleting old is refused. The result is oldTagKept with old still live, while kid has
// already been put under fresh. A target in the recycle bin is refused even with merging allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, TagRenameId,
    ::testing::Values(
        RenameIdCase{"to_free_id", "fresh", true, 2, 0, TagIdRenameOutcome::renamed, false, true},
        RenameIdCase{"into_live_tag", "live", true, 1, 0, TagIdRenameOutcome::renamed, false, true},
        RenameIdCase{"live_tag_refused", "live", false, 0, 0, TagIdRenameOutcome::nameTaken, true, false},
        RenameIdCase{"onto_recycle_bin", "binned", true, 0, 0, TagIdRenameOutcome::nameTaken, true, false},
        RenameIdCase{"notes_failed", "fresh", true, -1, 0, TagIdRenameOutcome::notesFailed, true, true},
        RenameIdCase{"delete_refused", "fresh", true, 3, 1, TagIdRenameOutcome::oldTagKept, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TagOps, RenameToAFreeIdCarriesDetailsOnlyWhenAsked) {
    loadTags(kFamily);
    // With default options the new tag gets neither the aliases nor the description of the old
    // one.
    test::wait(service().renameTagId("old", "plain"));
    EXPECT_TRUE(service().getTag("plain")->aliases.isEmpty());
    EXPECT_FALSE(service().getTag("plain")->description.has_value());
    // The first rename left old in the recycle bin. Restoring it makes it a live source again,
    // with its aliases, description and last-use time still in place for the second rename.
    test::wait(service().restoreTag("old"));
    TagIdRenameOptions carry;
    carry.carryDetails = true;
    test::wait(service().renameTagId("old", "full", carry));
    EXPECT_EQ(service().getTag("full")->aliases, QStringList{"o"});
    EXPECT_EQ(service().getTag("full")->description, QStringLiteral("d"));
    EXPECT_EQ(service().getTag("full")->lastUsedAt, 9);
    // An unknown source is reported as an outcome, not thrown as renameTag does, and the target is
    // not created on the way.
    EXPECT_EQ(test::wait(service().renameTagId("nowhere", "x")), TagIdRenameOutcome::missing);
    EXPECT_FALSE(service().getTag("x").has_value());
}

TEST_F(TagOps, RecycleBinRoundTripWithNotes) {
    loadTags(kFamily);
    TagStyle style;
    style.colorHex = QStringLiteral("#ABCDEF");
    // Both tags get a style so that the purge further down has style entries to remove, in memory
    // and in the stored file.
    test::wait(service().setStyle("live", style));
    test::wait(service().setStyle("binned", style));
    delivered().clear();
    QStringList removedFrom;
    service().removeTagFromNotesHook = [&](QString id) -> QCoro::Task<TagRemovalResult> {
        removedFrom << id;
        co_return TagRemovalResult{4, 0};
    };
    // Deleting twice keeps the first deletion time, and still runs the remover.
    service().nowMs = [] { return qint64(1000); };
    EXPECT_TRUE(test::wait(service().deleteTag("live")));
    const qint64 deletedAt = *service().getTag("live")->deletedAt;
    EXPECT_TRUE(test::wait(service().deleteTag("live")));
    EXPECT_EQ(service().getTag("live")->deletedAt, deletedAt);
    EXPECT_EQ(removedFrom, (QStringList{"live", "live"}));
    // The two are live, deleted just now, and binned, which the graph text already marks as
    // deleted.
    EXPECT_EQ(service().getDeletedTags().size(), 2);
    // Restoring a live tag still announces it.
    test::wait(service().restoreTag("p"));
    // Purging a live tag keeps it but drops its style.
    TagStyle other;
    other.colorHex = QStringLiteral("#010203");
    test::wait(service().setStyle("p", other));
    test::wait(service().permanentlyDeleteTag("p"));
    EXPECT_TRUE(service().getTag("p")->isLive());
    EXPECT_FALSE(service().tagStyles().contains("p"));
    // Drops the events of the deletions, the restore and the style changes, so that the next
    // comparison sees only those of the purge.
    delivered().clear();
    test::wait(service().emptyRecycleBin());
    // Each purged tag is announced on its own. live comes first, as in the graph text, although
    // binned was in the bin before it.
    EXPECT_EQ(delivered(), (QStringList{"deleted:live", "deleted:binned"}));
    EXPECT_FALSE(service().getTag("live").has_value());
    EXPECT_FALSE(service().tagStyles().contains("binned"));
    // A purged id is remembered after its tag is gone, and the list is stored with the graph, so
    // the knowledge outlasts the session.
    EXPECT_TRUE(service().isPurgedTagId("live"));
    const Json stored = opened("tag_graph_v2");
    EXPECT_FALSE(stored["tags"].contains("binned"));
    EXPECT_TRUE(stored["purged_tag_ids"].contains("live"));
    EXPECT_FALSE(opened("tag_styles_v2").contains("binned"));
}

TEST_F(TagOps, ForcedDeleteGoesThroughFailedNotes) {
    loadTags(kFamily);
    // Reports one note changed and two failed on each call, so only the force argument decides
    // whether the deletion goes through.
    service().removeTagFromNotesHook = [](QString) -> QCoro::Task<TagRemovalResult> {
        co_return TagRemovalResult{1, 2};
    };
    EXPECT_FALSE(test::wait(service().deleteTag("live")));
    // A refused deletion is silent: no event may tell listeners that the tag went away.
    EXPECT_TRUE(delivered().isEmpty());
    EXPECT_TRUE(test::wait(service().deleteTag("live", true)));
    EXPECT_FALSE(service().getTag("live")->isLive());
    EXPECT_EQ(delivered(), QStringList{"deleted:live"});
}

TEST_F(TagOps, DescriptionAliasesAndLastUse) {
    loadTags(kFamily);
    // Describing an unknown id creates the tag, with the id serving as its name.
    test::wait(service().updateTagDescription("brand-new", QStringLiteral("made by an edit")));
    EXPECT_EQ(service().getTag("brand-new")->name, QStringLiteral("brand-new"));
    EXPECT_EQ(service().getTag("brand-new")->description, QStringLiteral("made by an edit"));
    // An empty optional removes the description that the graph text gave to old.
    test::wait(service().updateTagDescription("old", std::nullopt));
    EXPECT_FALSE(service().getTag("old")->description.has_value());
    test::wait(service().updateTagAliases("old", {"x", "y"}));
    EXPECT_EQ(service().getTag("old")->aliases, (QStringList{"x", "y"}));
    service().nowMs = [] { return qint64(42); };
    // Marking works on a tag in the recycle bin as well, and takes its time from the clock set
    // above.
    test::wait(service().markTagUsed("binned"));
    EXPECT_EQ(service().getTag("binned")->lastUsedAt, 42);
    // The copy is needed because delivered() returns a reference to the live list; comparing that
    // list with itself could not show a new event.
    const QStringList before = delivered();
    test::wait(service().markTagUsed("nowhere"));
    EXPECT_FALSE(service().getTag("nowhere").has_value());
    EXPECT_EQ(delivered(), before);
    EXPECT_EQ(opened("tag_graph_v2")["tags"]["old"]["aliases"], Json::array({"x", "y"}));
}

TEST_F(TagOps, InferredParentsConfirmedOrBlockedThroughTheService) {
    loadTags(R"("a":{"tag_id":"a","name":"a"},"b":{"tag_id":"b","name":"b","parents":["a"]},
                "c":{"tag_id":"c","name":"c"})");
    // Edges are listed under the child, so this one proposes b as a parent of a. As b already has
    // the parent a, confirming it would close a loop. Writing straight into the graph saves
    // nothing and sends no event, which the checks after the refusal rely on.
    service().graph().inferredParents.insert("a", {InferredEdge{"b", 5, 5, 9, 0, 0, 0, 0, 1, InferredEdgeState::Active}});
    service().graph().inferredParents.insert("c", {InferredEdge{"a", 5, 5, 9, 0, 0, 0, 0, 1, InferredEdgeState::Active},
                                                   InferredEdge{"b", 5, 5, 9, 0, 0, 0, 0, 1, InferredEdgeState::Pending}});
    // Active and pending edges both count: one for a and two for c.
    EXPECT_EQ(service().pendingInferredCount(), 3);
    try {
        test::wait(service().confirmInferredEdge("a", "b"));
        ADD_FAILURE() << "a cycle was confirmed";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cycle detected: a → b → a"));
    }
    // The refused confirmation must leave no trace, neither a file write nor an event.
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_TRUE(delivered().isEmpty());
    test::wait(service().confirmInferredEdge("c", "a"));
    EXPECT_EQ(parentsOf("c"), QStringList{"a"});
    test::wait(service().blockInferredEdge("c", "b"));
    // A block is keyed as child, two colons, parent, so the direction matters: "c::b" bars b as a
    // parent of c.
    EXPECT_TRUE(service().graph().blockedEdges.contains("c::b"));
    EXPECT_EQ(delivered(), (QStringList{"updated:c", "updated:c"}));
    EXPECT_EQ(opened("tag_graph_v2")["blocked_edges"], Json::array({"c::b"}));
    EXPECT_TRUE(exists(enc("tag_inference_cache")));
    EXPECT_EQ(service().getParents("c"), QStringList{"a"});
    EXPECT_EQ(service().getChildren("a"), (QStringList{"b", "c"}));
    EXPECT_EQ(service().getAncestors("b").values(), QStringList{"a"});
}

TEST_F(TagOps, UsageCountsRecentListAndHotTags) {
    loadTags(R"("a":{"tag_id":"a","name":"a"})");
    test::wait(service().recordTagUsage("x"));
    test::wait(service().recordTagUsage("y"));
    test::wait(service().recordTagUsage("x"));
    // An empty id is ignored; it shows up neither in the recent list below nor in the stored one.
    test::wait(service().recordTagUsage(""));
    // The newest comes first and a repeated id moves to the front instead of appearing twice: x,
    // y, x gives x, y.
    EXPECT_EQ(service().getRecentTags(5), (QStringList{"x", "y"}));
    EXPECT_EQ(service().getTagUsageCount("x"), 2);
    EXPECT_EQ(service().getTagUsageCount("never"), 0);
    // Fifty new ids fill the recent list to its limit and push out x and y. The counts have no
    // such limit, so y keeps its 1 and x, with 2 uses against 1 for the rest, stays the hottest
    // tag.
    for (int i = 0; i < 50; ++i)
        test::wait(service().recordTagUsage(QStringLiteral("t%1").arg(i)));
    EXPECT_EQ(service().recentTags().size(), 50);
    EXPECT_FALSE(service().recentTags().contains("y"));
    EXPECT_EQ(service().getTagUsageCount("y"), 1);
    EXPECT_EQ(service().getHotTags(1), QStringList{"x"});
    EXPECT_EQ(opened("tag_usage")["counts"]["x"], 2);
    EXPECT_EQ(opened("tag_usage")["recent"][0], "t49");
}

TEST_F(TagOps, RecentlyUsedTagsAreLiveMarkedAndAtMostTen) {
    QByteArray tags;
    for (int i = 0; i < 12; ++i)
        tags += QStringLiteral(R"("u%1":{"tag_id":"u%1","name":"u%1","last_used_at":%2},)").arg(i).arg(100 + i).toUtf8();
    // The two tags that must not be listed: never has no last-use time, and gone has the latest
    // one, 999, but is deleted. The members built in the loop end with a comma, which this text
    // continues.
    tags += R"("never":{"tag_id":"never","name":"never"},"gone":{"tag_id":"gone","name":"g","last_used_at":999,"deleted_at":1})";
    loadTags(tags.constData());
    QStringList ids;
    for (const TagNode &n : service().getRecentlyUsedTags())
        ids << n.tagId;
    // The times run from 100 to 111, newest first, so the ten places go to u11 (111) down to u2
    // (102), and u1 and u0 fall off.
    EXPECT_EQ(ids, (QStringList{"u11", "u10", "u9", "u8", "u7", "u6", "u5", "u4", "u3", "u2"}));
}

TEST(TagServiceQueries, NoteCountsPerTag) {
    // Three notes, one without tags: a is on the first and third, b on the first, and the empty
    // list adds nothing.
    const OrderedMap<int> counts = TagService::getTagNoteCounts({{"a", "b"}, {}, {"a"}});
    EXPECT_EQ(counts.keys(), (QStringList{"a", "b"}));
    EXPECT_EQ(counts.value("a"), 2);
    EXPECT_EQ(counts.value("b"), 1);
}

struct HexCase {
    const char *text;
    quint32 argb;
};
class TagParseHex : public ::testing::TestWithParam<HexCase> {};

// Six digits get the alpha FF in front, and eight are read with alpha first, so "80FF0000" is a
// half-transparent red. Leading # signs are dropped even when doubled. Other lengths and non-hex
// digits give the opaque grey 9E9E9E.
TEST_P(TagParseHex, ReadsSixOrEightDigitsElseGrey) {
    EXPECT_EQ(TagService::parseHex(QString::fromUtf8(GetParam().text)), GetParam().argb);
}

INSTANTIATE_TEST_SUITE_P(Table, TagParseHex,
                         ::testing::Values(HexCase{"#1a2B3c", 0xFF1A2B3Cu}, HexCase{"80FF0000", 0x80FF0000u},
                                           HexCase{"##00ff00", 0xFF00FF00u}, HexCase{"#zzzzzz", 0xFF9E9E9Eu},
                                           HexCase{"", 0xFF9E9E9Eu}, HexCase{"#123456789", 0xFF9E9E9Eu}));

TEST_F(TagOps, SuggestionHistoryUpdatesSupersedesAndRejects) {
    load();
    int changes = 0;
    QObject::connect(&service(), &TagService::suggestionsChanged, &guard, [&changes] { ++changes; });
    // The first suggestion for the note is stored and announced once, which is the 1 that changes
    // still holds after the next call.
    test::wait(service().processSuggestion("n", suggestionOf("t", 0.6)));
    writes.clear();
    // Still proposed: only the confidence changes, nothing is written or announced.
    test::wait(service().processSuggestion("n", suggestionOf("t", 0.9, TagSuggestionState::rejected)));
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(service().suggestions().find("n")->size(), 1);
    EXPECT_EQ(service().suggestions().find("n")->first().confidence, 0.9);
    // Decided: the earlier entry is superseded and the new one appended.
    (*const_cast<OrderedMap<QList<TagSuggestion>> &>(service().suggestions()).find("n"))[0].state =
        TagSuggestionState::accepted;
    test::wait(service().processSuggestion("n", suggestionOf("t", 0.7)));
    test::wait(service().processSuggestion("n", suggestionOf("u", 0.8)));
    const QList<TagSuggestion> &list = *service().suggestions().find("n");
    // The three entries are the superseded t, the new t at 0.7 and u at 0.8.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].state, TagSuggestionState::superseded);
    EXPECT_EQ(list[0].supersededBy, QStringLiteral("t"));
    // The lookup returns the first entry of the tag, here the superseded one, and not the newer
    // proposal behind it.
    EXPECT_EQ(service().findSuggestion("n", "t")->state, TagSuggestionState::superseded);
    QStringList pending;
    for (const TagSuggestion &s : service().getPendingSuggestions("n"))
        pending << s.tagId;
    // Only proposed entries are listed, highest confidence first, so u (0.8) precedes t (0.7)
    // although t was added earlier.
    EXPECT_EQ(pending, (QStringList{"u", "t"}));
    EXPECT_TRUE(service().getPendingSuggestions("other").isEmpty());
    // A note without suggestions gives an empty result, while a known note without that tag
    // throws; the Safe variant returns empty for the latter too.
    EXPECT_EQ(service().findSuggestion("other", "t"), std::nullopt);
    EXPECT_THROW(service().findSuggestion("n", "zzz"), StateError);
    EXPECT_EQ(service().findSuggestionSafe("n", "zzz"), std::nullopt);
    // Rejecting marks the first entry of the tag and starts the cool-down for that note only.
    delivered().clear();
    test::wait(service().rejectSuggestion("n", "never-suggested"));
    EXPECT_TRUE(delivered().isEmpty());
    test::wait(service().rejectSuggestion("n", "u"));
    EXPECT_EQ(delivered(), QStringList{"dismissed:u"});
    // The same suggestion goes to two notes. Note n rejected u a moment ago, so its list stays at
    // 3; note m has no rejection and takes it.
    test::wait(service().processSuggestion("n", suggestionOf("u", 0.9)));
    test::wait(service().processSuggestion("m", suggestionOf("u", 0.9)));
    EXPECT_EQ(service().suggestions().find("n")->size(), 3);
    EXPECT_EQ(service().suggestions().find("m")->size(), 1);
    EXPECT_EQ(opened("tag_suggestions")["rejections"]["n"].size(), 1u);
}

TEST_F(TagOps, TagsChangedReachesBothStreams) {
    load();
    QList<TagsChangedEvent> changes;
    QObject::connect(&service(), &TagService::onTagsChanged, &guard,
                     [&changes](const TagsChangedEvent &e) { changes.append(e); });
    service().notifyTagsChanged(TagsChangedEvent{"note-1", "h0", "h1", 5});
    // Listeners hear of it only after the caller has gone on.
    EXPECT_TRUE(changes.isEmpty());
    // Reads seen directly, because delivered() would itself hand over the queued events and hide
    // whether they had waited.
    EXPECT_TRUE(seen.isEmpty());
    // The general update stream carries the note's id in its tagId field.
    ASSERT_EQ(delivered(), QStringList{"updated:note-1"});
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].newHash, QStringLiteral("h1"));
}

TEST_F(TagOps, QueuedEventsKeepTheirOrderAndDieWithTheVault) {
    load();
    // An operation a listener starts queues its events behind the ones being delivered.
    QObject::connect(&service(), &TagService::updated, &guard, [this](const TagUpdateEvent &e) {
        // Only "first" triggers a new notification, so "third" cannot start an endless chain.
        if (e.tagId == QStringLiteral("first"))
            service().notifyTagsChanged(TagsChangedEvent{"third", "", "", 0});
    });
    service().notifyTagsChanged(TagsChangedEvent{"first", "", "", 0});
    service().notifyTagsChanged(TagsChangedEvent{"second", "", "", 0});
    EXPECT_TRUE(seen.isEmpty());
    // The second call, in the comparison below, picks up an event that a listener queued while
    // this one was delivering, should it still be waiting.
    delivered();
    EXPECT_EQ(delivered(), (QStringList{"updated:first", "updated:second", "updated:third"}));

    // What the closed vault still had queued reaches nobody.
    delivered().clear();
    service().notifyTagsChanged(TagsChangedEvent{"stale", "", "", 0});
    // Unloading discards the queued notification, so a listener never hears of a vault that is
    // already closed.
    service().unload();
    EXPECT_TRUE(delivered().isEmpty());
}

TEST_F(TagOps, TenThousandTagsWithAStoredCycleStayEditable) {
    constexpr int n = 10'000;
    QByteArray tags;
    // Each tag has the one before it as parent and t0 has t9999, which makes a single loop through
    // all ten thousand. Walking it goes as deep as the graph is large and ends only if visited
    // tags are tracked.
    for (int i = 0; i < n; ++i) {
        const QByteArray id = "t" + QByteArray::number(i);
        const QByteArray parent = "t" + QByteArray::number(i == 0 ? n - 1 : i - 1);
        tags += '"' + id + R"(":{"tag_id":")" + id + R"(","name":")" + id + R"(","parents":[")" + parent + R"("]},)";
    }
    tags += R"("free":{"tag_id":"free","name":"free"})";
    loadTags(tags.constData());
    EXPECT_TRUE(service().graph().validateNoCycles().hasCycle);
    // t5 lies on the stored loop, but the new tag does not, so creating it under t5 is allowed.
    EXPECT_EQ(test::wait(service().createTag("New", "new", {"t5"})).tagId, QStringLiteral("new"));
    EXPECT_THROW(test::wait(service().confirmInferredEdge("free", "free")), StateError);
    // The child of t9999 is t0. Moving it under last would give t0, last, t9998 and so on down to
    // t0 again, so that one edge is left out and the rename still succeeds.
    EXPECT_EQ(test::wait(service().renameTagId("t9999", "last")), TagIdRenameOutcome::renamed);
    // t0 under "last" would close the stored cycle again: refused, and the cycle is gone.
    EXPECT_TRUE(parentsOf("t0").isEmpty());
    EXPECT_FALSE(service().graph().validateNoCycles().hasCycle);
    EXPECT_TRUE(test::wait(service().deleteTag("t17")));
    test::wait(service().emptyRecycleBin());
    // The count: 10000 loaded tags plus free, new and last make 10003; purging t9999, which the
    // rename deleted, and t17 leaves 10001.
    EXPECT_EQ(opened("tag_graph_v2")["tags"].size(), size_t(n + 1));
}

struct AddCase {
    const char *name;
    const char *text;
    TagAddOutcome outcome;
};
class TagAddTyped : public TagOps, public ::testing::WithParamInterface<AddCase> {};

TEST_P(TagAddTyped, RefusesLiveNamesAndTakenIds) {
    // "live" is named Live; "old" is named Old; "binned" sits in the recycle bin.
    loadTags(kFamily);
    const QString text = QString::fromUtf8(GetParam().text);
    // Looked up by id. "Live" is a tag's name but not an id, so there it is empty, and the refusal
    // must not create such an id.
    const std::optional<TagNode> before = service().getTag(text);
    EXPECT_EQ(test::wait(service().addTagFromText(text, QStringLiteral("p"))), GetParam().outcome);
    if (GetParam().outcome == TagAddOutcome::alreadyExists) {
        EXPECT_TRUE(delivered().isEmpty());
        EXPECT_TRUE(writes.isEmpty());
        EXPECT_EQ(service().getTag(text).has_value(), before.has_value());
        // For a taken id the existing tag must not be changed by the refusal, in particular not be
        // put under p.
        if (before) {
            EXPECT_EQ(service().getTag(text)->parents, before->parents);
        }
        return;
    }
    // The typed text becomes the id of the new tag as it stands, and the tag is placed under the
    // given parent.
    EXPECT_EQ(service().getTag(text)->parents, QStringList{"p"});
    EXPECT_EQ(delivered(), QStringList{"created:" + text});
    EXPECT_TRUE(opened("tag_graph_v2")["tags"].contains(text.toStdString()));
}

// Names are compared with case, so "LIVE" is new beside Live. An id blocks the text even when its
// tag has another name or sits in the recycle bin.
INSTANTIATE_TEST_SUITE_P(Table, TagAddTyped,
                         ::testing::Values(AddCase{"new_text", "Fresh", TagAddOutcome::added},
                                           AddCase{"live_name", "Live", TagAddOutcome::alreadyExists},
                                           AddCase{"id_of_other_name", "live", TagAddOutcome::alreadyExists},
                                           AddCase{"id_in_recycle_bin", "binned", TagAddOutcome::alreadyExists},
                                           AddCase{"name_differs_in_case", "LIVE", TagAddOutcome::added}),
                         [](const auto &info) { return std::string(info.param.name); });
