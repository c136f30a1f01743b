/*
 * Exercises how a note's tag assignments are parsed, written back as JSON and kept in step with
 * plain lists of tag names. Cases that use the process-wide TagService either leave it unloaded,
 * so that a name doubles as its own id, or load a small graph and unload it through a scope guard,
 * because other cases rely on finding it empty. Results are compared as flat strings or exact JSON
 * text, so element order and key order are part of what is checked.
 */
#include "core/tags/tag_service.h"
#include "models/note/note_meta.h"
#include "models/note/note_tag_resolver.h"
#include "models/note/note_tags.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {
// Unloads the singleton when a test ends, also when an ASSERT returns early; otherwise its tags
// would leak into tests that expect names to pass through as ids.
struct TagServiceGuard {
    ~TagServiceGuard() { TagService::instance().unload(); }
};

// Flattens each assignment to id:kind:source, so that one list comparison checks membership, order
// and replacement together.
QStringList ids(const QList<TagAssignment> &list) {
    QStringList out;
    for (const auto &a : list)
        out << a.tagId + ":" + tagKindName(a.kind) + ":" + tagSourceName(a.source);
    return out;
}

// Lives at file scope because a Qt message handler is a plain function pointer and can't carry
// state of its own.
QStringList messages;
void capture(QtMsgType, const QMessageLogContext &, const QString &msg) {
    messages << msg;
}
} // namespace

TEST(TagPolicy, AutoSuggestFallsBackToDynamicEnabled) {
    // Only dynamic_enabled is given, and autoSuggest takes its false; the other fields keep their
    // own defaults.
    const TagPolicy p = TagPolicy::fromJson(Json::parse(R"({"dynamic_enabled": false})"));
    EXPECT_FALSE(p.autoSuggest);
    EXPECT_FALSE(p.dynamicEnabled);
    EXPECT_EQ(p.maxTags, 20);
    EXPECT_FALSE(p.inheritParentTags);
    EXPECT_FALSE(p.allowMultiParent);
    // A number stored as text is refused, not converted.
    EXPECT_THROW(TagPolicy::fromJson(Json::parse(R"({"max_tags": "5"})")), FormatError);
}

TEST(NoteTags, EmptyWritesAssignmentsAndPolicyOnly) {
    EXPECT_EQ(dumpJsonString(NoteTags::empty().toJson()),
              R"({"assignments":[],"policy":{"auto_suggest":true,"max_tags":20,"inherit_parent_tags":false,"dynamic_enabled":true,"allow_multi_parent":false}})");
}

TEST(NoteTags, ReadsAssignmentsWithDefaultsAndRejectsWrongTypes) {
    // Three elements go in and two come out: the bare 7 is not an object and is passed over
    // without failing the read.
    const auto t = NoteTags::fromJson(Json::parse(
        R"({"assignments":[{"tag_id":"a","kind":"weird","source":"ai","visibility":"private","confidence":0.3,"confirmed":false,"created_at":9,"evidence":"e"}, 7, {"tag_id":"b"}],"styles":{"a":{"c":1}}})"));
    ASSERT_EQ(t.assignments.size(), 2);
    // The unknown kind "weird" reads as static and is written back that way, so the stored
    // spelling is lost.
    EXPECT_EQ(dumpJsonString(t.assignments[0].toJson()),
              R"({"tag_id":"a","kind":"static","source":"ai","visibility":"private","confidence":0.3,"confirmed":false,"created_at":9,"evidence":"e"})");
    // Only tag_id was given. The rest are defaults, and confidence and evidence have no value, so
    // they leave no key.
    EXPECT_EQ(dumpJsonString(t.assignments[1].toJson()),
              R"({"tag_id":"b","kind":"static","source":"user","visibility":"public","confirmed":true,"created_at":0})");
    EXPECT_TRUE(dumpJsonString(t.toJson()).endsWith(R"("styles":{"a":{"c":1}}})"));
    // A wrong container type or a non-boolean confirmed fails the whole read, unlike the stray 7
    // above.
    EXPECT_THROW(NoteTags::fromJson(Json::parse(R"({"assignments": {}})")), FormatError);
    EXPECT_THROW(NoteTags::fromJson(Json::parse(R"({"policy": []})")), FormatError);
    EXPECT_THROW(NoteTags::fromJson(Json::parse(R"({"assignments": [{"confirmed": "yes"}]})")), FormatError);
}

TEST(NoteTags, SyncWithBlankListKeepsOnlyUnsharedDynamicAssignments) {
    NoteMeta meta("n");
    NoteTags t;
    TagAssignment a = TagAssignment::userStatic("s1");
    TagAssignment d1;
    d1.tagId = "s1";
    d1.kind = TagKind::Dynamic;
    TagAssignment d2;
    d2.tagId = "d2";
    d2.kind = TagKind::Dynamic;
    TagAssignment priv = TagAssignment::userStatic("p");
    priv.visibility = TagVisibility::Private;
    // The id s1 is held twice, once static and once dynamic. The static assignments go with the
    // blank list, private or not, and the dynamic s1 goes with its static twin, which leaves d2.
    t.assignments = {a, d1, d2, priv};
    meta.tagsV2 = t;
    meta.syncV2FromLegacy({"  ", ""}, TagService::instance());
    EXPECT_EQ(ids(meta.tagsV2->assignments), QStringList{"d2:dynamic:user"});
}

TEST(NoteTags, SyncAddsReplacesDynamicAndKeepsLastPositionOfRepeats) {
    NoteMeta meta("n");
    NoteTags t;
    TagAssignment d;
    d.tagId = "x";
    d.kind = TagKind::Dynamic;
    t.assignments = {TagAssignment::userStatic("keep"), d};
    meta.tagsV2 = t;
    // x turns from dynamic to static instead of being held twice. keep stays ahead of x although
    // the names put x first, and new, which the note did not have, comes last.
    meta.setTags({"x", "keep", "new"}, TagService::instance());
    EXPECT_EQ(ids(meta.tagsV2->assignments), (QStringList{"keep:static:user", "x:static:user", "new:static:user"}));
}

// With no vault open, ids and names pass through as they stand: names set on a note become
// its ids, and the note shows them as they are.
TEST(NoteTags, WithoutAVaultIdsAndNamesPassThrough) {
    NoteTagResolver &none = unloadedTagResolver();
    EXPECT_FALSE(none.isLoaded());
    EXPECT_EQ(none.tagName(QStringLiteral("t-1")), std::nullopt);
    EXPECT_FALSE(none.isPurgedTagId(QStringLiteral("t-1")));
    // Compared by address: a null pointer maps to the very object that unloadedTagResolver()
    // returns.
    EXPECT_EQ(&tagsOrUnloaded(nullptr), &none);
    NoteMeta meta("n");
    meta.tagsV2 = NoteTags::empty();
    meta.setTags({"Travel", "work"}, none);
    QStringList shown = ids(meta.tagsV2->assignments);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Travel:static:user", "work:static:user"}));
    QStringList names = meta.displayTags(none);
    names.sort();
    EXPECT_EQ(names, (QStringList{"Travel", "work"}));
}

TEST(NoteTags, SyncResolvesNamesThroughALoadedTagService) {
    TagServiceGuard guard;
    // A value in the last field marks a tag as deleted, so Travel is live and Gone is not.
    TagService::instance().load({{"id-1", "Travel", {}, std::nullopt}, {"id-old", "Gone", {}, 5}}, {});
    NoteMeta meta("n");
    meta.tagsV2 = NoteTags::empty();
    meta.syncV2FromLegacy({"Travel", "Gone", "Fresh"}, TagService::instance());
    // A deleted tag is not revived for a note that never had it; a new name becomes a tag.
    EXPECT_EQ(ids(meta.tagsV2->assignments), (QStringList{"id-1:static:user", "Gone:static:user", "Fresh:static:user"}));
    EXPECT_EQ(meta.displayTags(TagService::instance()), (QStringList{"Travel", "Gone", "Fresh"}));
}

TEST(NoteTags, MigrateFromV1SkipsNamesResolvingToOneIdAndLogs) {
    TagServiceGuard guard;
    TagService::instance().load({{"t-1", "Work", {}, std::nullopt}}, {});
    messages.clear();
    // The old handler is put back right after the call and before any assertion, so an early
    // return can't leave capture installed.
    auto old = qInstallMessageHandler(capture);
    // work and WORK both resolve to t-1, so matching ignores case here. The first is kept and the
    // second logged and dropped; home matches nothing and becomes its own id.
    const NoteTags t = migrateFromV1Tags({"work", "WORK", "home"}, 42, TagService::instance());
    qInstallMessageHandler(old);
    ASSERT_EQ(t.assignments.size(), 2);
    EXPECT_EQ(dumpJsonString(t.assignments[0].toJson()),
              R"({"tag_id":"t-1","kind":"static","source":"import","visibility":"public","confidence":1.0,"confirmed":true,"created_at":42,"evidence":"Migrated from v1 tags"})");
    EXPECT_EQ(t.assignments[1].tagId, "home");
    EXPECT_EQ(messages, QStringList{"[migrateFromV1Tags] Skip duplicate tag: WORK"});
}

TEST(NoteTags, TagIdsForNewNoteTrimDropEmptyAndRepeats) {
    TagServiceGuard guard;
    TagService &tags = TagService::instance();
    const QStringList names{"  work ", "", "   ", "work", "Home", "travel"};
    // Without a loaded graph the names are the tags.
    EXPECT_EQ(tags.tagIdsForNewNote(names), (QStringList{"work", "Home", "travel"}));
    // With one, each name is the id of the live tag of exactly that name (a missing one is
    // created), in order.
    tags.load({{"t-work", "work", {}, std::nullopt}, {"t-old", "travel", {}, 5}}, {});
    // The existing work tag is found, while Home and travel each get a new tag.
    const QStringList ids = tags.tagIdsForNewNote(names);
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids.at(0), "t-work");
    EXPECT_EQ(tags.getTag(ids.at(1))->name, "Home");
    EXPECT_NE(ids.at(2), "t-old"); // a deleted tag is not revived
    EXPECT_EQ(tags.getTag(ids.at(2))->name, "travel");
    // The Home made above is found again, and after trimming both spellings give its one id.
    EXPECT_EQ(tags.tagIdsForNewNote({"Home", " Home"}), QStringList{ids.at(1)});
    // Names match with their case: "WORK" is not the tag named "work".
    EXPECT_EQ(tags.tagIdsForNewNote({"WORK"}), QStringList{"WORK"});
    EXPECT_EQ(tags.getTag("WORK")->name, "WORK");
}
