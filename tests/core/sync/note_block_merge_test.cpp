/*
 * Checks how two edited copies of a note are merged block by block, with or without the common
 * base they came from. Table rows use compact strings such as "a=A,b=B": note() turns them into
 * note JSON, the merge runs, and shape() turns the result back into the same notation for
 * comparison. Other tests build JSON by hand for captions, decorations, tags, versions and lost
 * attributes. The copy with the later meta.updated_at is the newer one and a tie goes to the
 * remote, so the times given to note() decide many expected values. When both copies change one
 * block, blockLevelMerge takes the newer text, while mergeNoteDocumentsForSync declines the whole
 * note.
 */
#include "core/sync/note_block_merge.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QStringList>

#include <algorithm>
#include <random>
#include <set>

namespace zd::sync::note_block_merge_test {
namespace {

// The merge time handed in by the tests. It differs from the small times given to the notes, so
// finding it in a merged note proves it was not copied from a side.
constexpr qint64 kNow = 1'700'000'000'000LL;

// Bad JSON records a failure but does not stop the test; the caller goes on with a null Json.
Json j(const char *text) {
    auto v = parseJson(QByteArray(text));
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Json());
}

// "a=A,b=B": paragraphs in that root order; "a=A,b=B|c=C" puts c in the block map only.
Json note(qint64 updatedAt, const char *blocks) {
    Json doc = {{"payload_kind", "rich"}, {"root", Json::array()}, {"blocks", Json::object()}};
    // An empty string splits into one empty part, which SkipEmptyParts then drops, so note(t, "")
    // has an empty root and an empty block map.
    const QStringList parts = QString::fromUtf8(blocks).split(QLatin1Char('|'));
    for (int part = 0; part < parts.size(); ++part)
        for (const QString &entry : parts[part].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString id = entry.section(QLatin1Char('='), 0, 0);
            // Takes everything after the first "=", so "p=" makes a block p with empty text and a
            // text may itself contain "=".
            const QString text = entry.section(QLatin1Char('='), 1);
            if (part == 0)
                doc["root"].push_back(toStd(id));
            // The map is written for both parts, the root only for the first. An id given twice in
            // the first part would be listed twice in the root but keep only its last text.
            doc["blocks"][toStd(id)] = {{"id", toStd(id)}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}}}};
        }
    return {{"format", "qxnote.primary"}, {"meta", {{"updated_at", updatedAt}}}, {"doc", doc}};
}

// The merged note as "a=A,b=B" in root order, then "|" and blocks outside the root.
QString shape(const Json &merged) {
    // The lookups below go through a const Json, where operator[] needs the key to exist. A note
    // passed here must therefore have a block with an object "content" for every root id.
    QStringList inRoot, outside;
    const Json &doc = merged["doc"];
    for (const Json &id : doc["root"])
        inRoot << QString::fromStdString(id.get<std::string>()) + "=" +
                      QString::fromStdString(doc["blocks"][id.get<std::string>()]["content"].value("text", ""));
    // A block counts as outside when its quoted id does not occur in the dumped root. The quotes
    // keep "a" from matching inside "ab".
    for (auto it = doc["blocks"].begin(); it != doc["blocks"].end(); ++it)
        if (!QString::fromUtf8(dumpJson(doc["root"])).contains("\"" + QString::fromStdString(it.key()) + "\""))
            outside << QString::fromStdString(it.key()) + "=" +
                           QString::fromStdString(it.value()["content"].value("text", ""));
    return inRoot.join(",") + (outside.isEmpty() ? QString() : "|" + outside.join(","));
}

// One row for blockLevelMerge. The three notes are in note() notation and expected is in shape()
// notation. Comparing localTime with remoteTime tells which side is newer.
struct MergeCase {
    const char *name;
    qint64 baseTime; // -1: no base
    const char *base;
    qint64 localTime;
    const char *local;
    qint64 remoteTime;
    const char *remote;
    const char *expected;
    // These count content edits. A deletion that is taken over, a new block and a changed order
    // add nothing, while an edit that survives the other side's deletion counts as one-sided.
    int oneSided, sameChange, bothChanged;
};

// In the anchor row the newer local root is c,b,a and the remote root is a,d,b,c. Looking back
// from d in the remote root finds a, so d lands right after a: c,b,a,d. In the last row the remote
// root a,b,r is the newer one and l has b as its anchor, which puts l before r.
const MergeCase kCases[] = {
    {"each side edited a different block", 1, "a=A,b=B,c=C", 10, "a=A1,b=B,c=C", 20, "a=A,b=B,c=C2",
     "a=A1,b=B,c=C2", 2, 0, 0},
    {"both edited the same block: the newer (remote) side's text", 1, "a=A,b=B", 10, "a=AL,b=B", 20, "a=AR,b=B",
     "a=AR,b=B", 0, 0, 1},
    {"both edited the same block: the newer (local) side's text", 1, "a=A,b=B", 30, "a=AL,b=B", 20, "a=AR,b=B",
     "a=AL,b=B", 0, 0, 1},
    {"equal times make the remote side the newer one", 1, "a=A", 20, "a=AL", 20, "a=AR", "a=AR", 0, 0, 1},
    {"the same edit on both sides", 1, "a=A,b=B", 10, "a=AX,b=B", 20, "a=AX,b=B", "a=AX,b=B", 0, 1, 0},
    {"deleted here, edited there: the edit survives", 1, "a=A,b=B,c=C", 30, "b=B,c=C", 20, "a=A2,b=B,c=C",
     "b=B,c=C,a=A2", 1, 0, 0},
    {"edited here, deleted there: the edit survives", 1, "a=A,b=B", 10, "a=A2,b=B", 20, "b=B", "b=B,a=A2", 1, 0, 0},
    {"deleted on one side, untouched on the other: gone", 1, "a=A,b=B,c=C", 10, "b=B,c=C", 20, "a=A,b=B,c=C",
     "b=B,c=C", 0, 0, 0},
    {"deleted on both sides", 1, "a=A,b=B", 10, "b=B", 20, "b=B", "b=B", 0, 0, 0},
    {"the newer side's order wins; the other side's new block follows its anchor", 1, "a=A,b=B,c=C", 30,
     "c=C,b=B,a=A", 20, "a=A,d=D,b=B,c=C", "c=C,b=B,a=A,d=D", 0, 0, 0},
    {"a block only the older root lists with no earlier anchor goes to the end", 1, "x=X,y=Y", 30, "x=X,y=Y", 20,
     "n=N,x=X,y=Y", "x=X,y=Y,n=N", 0, 0, 0},
    {"a merged block in neither root stays out of the root", -1, "", 10, "a=A|z=Z", 20, "a=A", "a=A|z=Z", 0, 0, 0},
    {"without a base one-sided blocks are added and differing ones go to the newer side", -1, "", 10,
     "a=A,b=BL,l=L", 20, "a=A,b=BR,r=R", "a=A,b=BR,l=L,r=R", 0, 0, 1},
};

// Runs each row through the merge and checks text, order, counters and the new time together.
TEST(BlockLevelMerge, DecidesEveryBlockThreeWay) {
    for (const MergeCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // The base is built even for rows without one; a baseTime of -1 only makes the call below
        // pass a null pointer.
        const Json base = note(c.baseTime, c.base);
        const Json local = note(c.localTime, c.local);
        const Json remote = note(c.remoteTime, c.remote);
        // Copies to prove that the merge leaves its inputs untouched.
        const Json localBefore = local, remoteBefore = remote;
        const BlockMergeResult r = blockLevelMerge(c.baseTime < 0 ? nullptr : &base, local, remote, kNow);
        // Stops the whole test, not just this row, because the lines below dereference the result.
        ASSERT_TRUE(r.mergedNote);
        EXPECT_EQ(shape(*r.mergedNote), QString::fromUtf8(c.expected));
        EXPECT_EQ(r.oneSidedCount, c.oneSided);
        EXPECT_EQ(r.sameChangeCount, c.sameChange);
        EXPECT_EQ(r.bothChangedCount, c.bothChanged);
        EXPECT_EQ((*r.mergedNote)["meta"]["updated_at"], kNow);
        EXPECT_EQ(local, localBefore);
        EXPECT_EQ(remote, remoteBefore);
    }
}

// Separates the two ways of not merging: a missing "doc" on either side gives an empty mergedNote,
// while a "doc" or "updated_at" of the wrong type throws ZdError.
TEST(BlockLevelMerge, DeclinesWithoutDocOrWhenBothSidesReparsedRawMarkdown) {
    const Json plain = note(10, "a=A");
    EXPECT_FALSE(blockLevelMerge(nullptr, j(R"({"meta":{}})"), plain, kNow).mergedNote);
    EXPECT_FALSE(blockLevelMerge(nullptr, plain, j(R"({"meta":{}})"), kNow).mergedNote);
    EXPECT_THROW(blockLevelMerge(nullptr, plain, j(R"({"doc":[1]})"), kNow), ZdError);
    EXPECT_THROW(blockLevelMerge(nullptr, plain, j(R"({"doc":{},"updated_at":"soon"})"), kNow), ZdError);

    // One base block map, and whether a merge against it is expected to decline.
    struct RawCase {
        const char *name;
        const char *baseBlocks;
        bool declines;
    };
    // Both sides dropped the raw block and hold its text under ids of their own. Merging would
    // keep n1 and n2 as two separate additions and so show the text twice, which is why such a
    // note is declined.
    const RawCase raws[] = {
        {"a markdown raw block re-parsed on both sides",
         R"({"r1":{"type":"raw","content":{"raw_kind":"markdown","raw":"# hi"}}})", true},
        {"an empty raw text is nothing to duplicate", R"({"r1":{"type":"raw","content":{"raw_kind":"markdown","raw":""}}})",
         false},
        {"the whole-note raw block while the base has structured blocks",
         R"({"_raw_md":{"type":"raw","content":{"raw_kind":"markdown","raw":"x"}},"p":{"type":"paragraph"}})", false},
        {"the whole-note raw block of a raw-only base",
         R"({"_raw_md":{"type":"raw","content":{"raw_kind":"markdown","raw":"x"}}})", true},
    };
    for (const RawCase &c : raws) {
        SCOPED_TRACE(c.name);
        Json base = note(1, "");
        // Replaces only the block map; the base root stays empty.
        base["doc"]["blocks"] = j(c.baseBlocks);
        // Both sides keep "p" when the base has it; the raw blocks are gone on both sides.
        const Json local = note(10, "n1=x,p=");
        const Json remote = note(20, "n2=x,p=");
        // An empty mergedNote means declined, so its negation is compared with the flag.
        EXPECT_EQ(!blockLevelMerge(&base, local, remote, kNow).mergedNote, c.declines);
    }
}

// Both sides turned the image's alt text into a caption block. If the base can be brought to the
// same form, neither side has changed anything and sameChangeCount stays 0.
TEST(BlockLevelMerge, CaptionMigrationAlignsTheBase) {
    struct CaptionCase {
        const char *name;
        const char *extraBaseBlock; // a block already named like the caption, or ""
        const char *captionId;
        // In the last row the base already uses img_cap, so its own caption would be img_cap2 and
        // the sides' img_cap does not fit. The plain comparison then sees img and img_cap each
        // changed alike on both sides, which gives 2.
        int sameChange;
    };
    const CaptionCase cases[] = {
        {"both sides moved the alt text into a caption", "", "img_cap", 0},
        {"a base block already holds the caption name, so the caption takes number 2",
         R"({"id":"img_cap","type":"paragraph"})", "img_cap2", 0},
        {"the sides' caption id does not match the base's numbering: plain three-way", R"({"id":"img_cap"})",
         "img_cap", 2},
    };
    for (const CaptionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Json base = note(1, "");
        base["doc"]["root"] = {"img"};
        base["doc"]["blocks"]["img"] = {{"id", "img"}, {"type", "image"}, {"content", {{"src", "a.png"}, {"alt", "Sea"}}}};
        // An empty string means no extra block. The extra block goes into the map only, not into
        // the base root.
        if (*c.extraBaseBlock)
            base["doc"]["blocks"]["img_cap"] = j(c.extraBaseBlock);
        Json side = note(10, "");
        side["doc"]["root"] = {"img", c.captionId};
        // The alt text is emptied here because it now lives in the caption block below.
        side["doc"]["blocks"]["img"] = {{"id", "img"}, {"type", "image"}, {"content", {{"src", "a.png"}, {"alt", ""}}}};
        side["doc"]["blocks"][c.captionId] = {{"id", c.captionId},
                                              {"type", "image_caption"},
                                              {"content", {{"text", "Sea"}, {"spans", Json::array()}}},
                                              {"attrs", {{"for_node_id", "img"}}}};
        // Only with img_cap2 do the sides keep the base's own img_cap. In the last row that id
        // holds the caption, and copying the base block would overwrite it.
        if (*c.extraBaseBlock && std::string(c.captionId) == "img_cap2")
            side["doc"]["blocks"]["img_cap"] = j(c.extraBaseBlock);
        // The remote has the same content and just a later time, so any counted change comes from
        // the comparison with the base.
        Json remote = side;
        remote["meta"]["updated_at"] = 20;
        const BlockMergeResult r = blockLevelMerge(&base, side, remote, kNow);
        ASSERT_TRUE(r.mergedNote);
        EXPECT_EQ(r.sameChangeCount, c.sameChange);
        EXPECT_TRUE((*r.mergedNote)["doc"]["blocks"].contains(c.captionId));
    }
}

// A block deleted on one side returns when a surviving decoration is anchored to it, so the merged
// decorations affect the final set of blocks.
TEST(BlockLevelMerge, DecorationsMergeAndBringBackTheirAnchorBlocks) {
    Json base = note(1, "a=A,b=B,c=C");
    base["meta"]["decorations"] = j(R"([{"id":"d1","kind":"hl","anchor":{"rel":"block","block_id":"b"}},
                                        {"id":"d2","kind":"hl","anchor":{"rel":"block","block_id":"c"}}])");
    // Local deleted a and c (and the decoration on c), remote anchored a new decoration to a.
    Json local = note(10, "b=B");
    local["meta"]["decorations"] = j(R"([{"id":"d1","kind":"hl","anchor":{"rel":"block","block_id":"b"}}])");
    Json remote = note(20, "a=A,b=B,c=C");
    // d1 has its anchor keys in another order to show that this is no change. d4 names a block
    // that does not exist, but its rel is "free", so it stays without needing that block.
    remote["meta"]["decorations"] = j(R"([{"id":"d1","kind":"hl","anchor":{"block_id":"b","rel":"block"}},
      {"id":"d2","kind":"hl","anchor":{"rel":"block","block_id":"c"}},
      {"id":"d3","kind":"pin","anchor":{"rel":"block","block_id":"a"}},
      {"id":"d4","kind":"note","anchor":{"rel":"free","block_id":"gone"}}])");
    const BlockMergeResult r = blockLevelMerge(&base, local, remote, kNow);
    ASSERT_TRUE(r.mergedNote);
    // d1 is equal on both sides whatever its key order; d2 was removed locally and untouched
    // remotely; d3 and d4 are new. d3 brings back block a, at the front (no earlier base block).
    QStringList ids;
    for (const Json &d : (*r.mergedNote)["meta"]["decorations"])
        ids << QString::fromStdString(d["id"].get<std::string>());
    // The order is checked too: the shared decoration comes first, then the new ones as the remote
    // lists them.
    EXPECT_EQ(ids, (QStringList{"d1", "d3", "d4"}));
    // Block c stays deleted because its only decoration, d2, was removed as well.
    EXPECT_EQ(shape(*r.mergedNote), QStringLiteral("a=A,b=B"));

    // Decorations that merge to nothing remove the member.
    Json baseOnly = note(1, "a=A");
    baseOnly["meta"]["decorations"] = j(R"([{"id":"d1","anchor":{"rel":"free"}}])");
    Json bare = note(10, "a=A");
    // An empty list here counts as having removed d1. The remote left d1 as in the base, so the
    // removal wins.
    bare["meta"]["decorations"] = Json::array();
    Json untouched = note(20, "a=A");
    untouched["meta"]["decorations"] = baseOnly["meta"]["decorations"];
    const BlockMergeResult empty = blockLevelMerge(&baseOnly, bare, untouched, kNow);
    ASSERT_TRUE(empty.mergedNote);
    EXPECT_FALSE((*empty.mergedNote)["meta"].contains("decorations"));
}

// Without a base each top-level member follows its own rule: the higher version, the union of
// tags, the newer side for "shared", and one-sided members kept.
TEST(BlockLevelMerge, TopLevelMembersVersionsAndTags) {
    Json local = note(10, "a=A");
    // A top-level time on one side must not reach the merged note, whose time is in meta.
    local["updated_at"] = 5;
    local["min_writer_version"] = "1.1.4";
    local["only_local"] = 1;
    local["shared"] = "local";
    local["tags"] = {"x", "y"};
    Json remote = note(20, "a=A");
    // Versions compare by number: 1.1.10 is above 1.1.4, although a text comparison would order
    // them the other way.
    remote["min_writer_version"] = "1.1.10";
    remote["shared"] = "remote";
    remote["tags"] = {"y", "z"};
    const BlockMergeResult r = blockLevelMerge(nullptr, local, remote, kNow);
    ASSERT_TRUE(r.mergedNote);
    const Json &m = *r.mergedNote;
    EXPECT_FALSE(m.contains("updated_at"));
    EXPECT_EQ(m["min_writer_version"], "1.1.10");
    EXPECT_EQ(m["only_local"], 1);
    EXPECT_EQ(m["shared"], "remote");
    // The remote is newer, so its y,z come first and the local side adds only x.
    EXPECT_EQ(m["tags"], j(R"(["y","z","x"])"));
    EXPECT_EQ(m["doc"]["payload_kind"], "rich");

    // Version ties go to the local text.
    local["min_writer_version"] = "1.1.4+a";
    remote["min_writer_version"] = "1.1.4";
    EXPECT_EQ((*blockLevelMerge(nullptr, local, remote, kNow).mergedNote)["min_writer_version"], "1.1.4+a");
}

// Calls the tags rule directly, where argument order and not a timestamp says which value is
// newer.
TEST(BlockLevelMerge, TagsFieldUnions) {
    struct TagCase {
        const char *name;
        const char *newer; // "" : absent
        const char *older;
        const char *expected; // "" : no value
    };
    // Entries without a tag_id are not matched with each other, so {"x":1} appears twice in the
    // assignments row. There t1 keeps the newer weight 1, tag_ids becomes t1,t2 from the merged
    // assignments, and "v" comes from the newer value. In the list row the number 3 comes out as
    // the string "3".
    const TagCase cases[] = {
        {"lists: newer entries first, each once", R"(["a","b"])", R"(["b","c",3])", R"(["a","b","c","3"])"},
        {"newer absent takes the older", "", R"(["a"])", R"(["a"])"},
        {"older absent gives nothing", R"(["a"])", "", ""},
        {"a list against a map gives nothing", R"(["a"])", R"({"tag_ids":["b"]})", ""},
        {"assignments by tag id, the first occurrence kept, ids rebuilt",
         R"({"assignments":[{"tag_id":"t1","w":1},{"x":1}],"tag_ids":["t1"],"v":2})",
         R"({"assignments":[{"tag_id":"t1","w":9},{"tag_id":"t2"},{"x":1}]})",
         R"({"assignments":[{"tag_id":"t1","w":1},{"x":1},{"tag_id":"t2"},{"x":1}],"tag_ids":["t1","t2"],"v":2})"},
        {"tag ids alone", R"({"tag_ids":["t1"]})", R"({"tag_ids":["t2","t1"]})", R"({"tag_ids":["t1","t2"]})"},
    };
    for (const TagCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The optionals own the parsed values while the call gets pointers into them, with null
        // for an absent value.
        const std::optional<Json> newer = *c.newer ? std::optional<Json>(j(c.newer)) : std::nullopt;
        const std::optional<Json> older = *c.older ? std::optional<Json>(j(c.older)) : std::nullopt;
        const std::optional<Json> got = blockmerge::mergeTagsField(newer ? &*newer : nullptr, older ? &*older : nullptr);
        if (!*c.expected)
            EXPECT_FALSE(got.has_value());
        else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(blockmerge::deepCanonical(*got), blockmerge::deepCanonical(j(c.expected)));
        }
    }
}

// Two blocks with equal keys count as the same content, so whatever the key leaves out can never
// show up as an edit.
TEST(BlockContentKey, IgnoresIdListNumberKeyOrderEmptiesAndSpanOrder) {
    // The second block changes the id, the number from 3 to 9, the key order and the span order,
    // and drops the empty "marks"; the key must stay the same.
    const QString k = blockContentKey(j(R"({"id":"a","type":"list_item","attrs":{"number":3,"level":1},
        "content":{"text":"x","spans":[{"s":0,"e":1,"k":"b"},{"s":1,"e":2,"k":"i"}],"marks":{}}})"));
    EXPECT_EQ(k, blockContentKey(j(R"({"type":"list_item","content":{"spans":[{"k":"i","e":2,"s":1},
        {"s":0,"e":1,"k":"b"}],"text":"x"},"attrs":{"level":1,"number":9},"id":"b"})")));
    // Another level and no spans must give another key.
    EXPECT_NE(k, blockContentKey(j(R"({"type":"list_item","attrs":{"level":2},"content":{"text":"x"}})")));
    // A paragraph's "number" is content.
    EXPECT_NE(blockContentKey(j(R"({"type":"paragraph","attrs":{"number":1}})")),
              blockContentKey(j(R"({"type":"paragraph","attrs":{"number":2}})")));
}

// Checks that each reason survives the trip to its name and back and has a label of its own rather
// than the fallback text.
TEST(BlockMergeDeclineLabel, KnowsEveryRecordedReason) {
    // Relies on the reasons being numbered without gaps and bothChanged being the last; a reason
    // placed after it would not be visited.
    for (int i = 0; i <= static_cast<int>(BlockMergeDeclineReason::bothChanged); ++i) {
        const auto reason = static_cast<BlockMergeDeclineReason>(i);
        const QString name = blockMergeDeclineReasonName(reason);
        EXPECT_EQ(blockMergeDeclineReasonFromName(name), reason) << name.toStdString();
        EXPECT_NE(blockMergeDeclineLabel(name), QStringLiteral("Reason unknown")) << name.toStdString();
    }
    // Pins the exact spelling, which the round trip above would not notice changing.
    EXPECT_EQ(blockMergeDeclineReasonName(BlockMergeDeclineReason::mkWrapMissing), "mk_wrap_missing");
    EXPECT_EQ(blockMergeDeclineLabel("np_locked"), "This note has a note password");
    EXPECT_EQ(blockMergeDeclineLabel("error"), "The merge ran into an error");
    EXPECT_EQ(blockMergeDeclineLabel("nonsense"), "Reason unknown");
    // "error" has a label but is no enum value, so turning a name back into a reason can fail for
    // a name that has a label.
    EXPECT_FALSE(blockMergeDeclineReasonFromName("error").has_value());
}

} // namespace
} // namespace zd::sync::note_block_merge_test

namespace zd::sync::note_block_merge_test {
namespace {

// The stricter rule used for syncing: one block edited on both sides declines the note, even if
// other blocks could be merged.
TEST(MergeNoteDocumentsForSync, MergesDisjointEditsAndDeclinesSameBlockEdits) {
    struct SyncCase {
        const char *name;
        bool withBase;
        const char *local;
        const char *remote;
        const char *expected; // "" when declined
        // Empty when the merge is expected to succeed.
        std::optional<BlockMergeDeclineReason> reason;
        // Blocks whose edit was taken from one side. A pure reorder adds nothing, so "reordered
        // here, edited there" gives 1, for b, and a declined merge gives 0.
        int count;
    };
    const SyncCase cases[] = {
        {"different blocks", true, "a=A1,b=B,c=C", "a=A,b=B,c=C2", "a=A1,b=B,c=C2", std::nullopt, 2},
        {"the same block", true, "a=AL,b=B2,c=C", "a=AR,b=B,c=C", "", BlockMergeDeclineReason::bothChanged, 0},
        {"reordered here, edited there", true, "c=C,a=A,b=B", "a=A,b=B2,c=C", "a=A,b=B2,c=C", std::nullopt, 1},
        {"deleted here, edited there", true, "a=A,c=C", "a=A,b=B2,c=C", "a=A,b=B2,c=C", std::nullopt, 1},
        {"no base and the same block differs", false, "a=A1", "a=A2", "", BlockMergeDeclineReason::bothChanged, 0},
    };
    const Json base = note(1, "a=A,b=B,c=C");
    for (const SyncCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The local side is always the older one here, so the remote order wins and the local
        // reorder in the third row is lost.
        const NoteDocumentMerge m =
            mergeNoteDocumentsForSync(c.withBase ? &base : nullptr, note(10, c.local), note(20, c.remote), kNow);
        EXPECT_EQ(m.declineReason, c.reason);
        EXPECT_EQ(m.mergedBlockCount, c.count);
        if (*c.expected) {
            ASSERT_TRUE(m.mergedNote);
            EXPECT_EQ(shape(*m.mergedNote), QString::fromUtf8(c.expected));
        } else
            EXPECT_FALSE(m.mergedNote);
    }
    // A missing "doc" is reported as a reason here instead of just an empty result.
    EXPECT_EQ(mergeNoteDocumentsForSync(&base, j(R"({"meta":{}})"), note(20, "a=A"), kNow).declineReason,
              BlockMergeDeclineReason::docMissing);
}

// The local side adds a stroke to a, while the remote lacks all attrs on a and edits b. Taken
// literally, a changed on both sides and the note would be declined; getting a merge shows that
// the lost attrs are not treated as an edit.
TEST(MergeNoteDocumentsForSync, LayoutDroppedByAnOlderWriterSurvivesTheMerge) {
    Json base = note(1, "a=A,b=B");
    base["doc"]["blocks"]["a"]["attrs"] = {{"ink_overlay", {{"strokes", {1}}}}};
    // Starts from a full copy of the base so that the extra stroke is the only change in its
    // blocks.
    Json local = base;
    local["meta"]["updated_at"] = 10;
    local["doc"]["blocks"]["a"]["attrs"]["ink_overlay"]["strokes"] = {1, 2};
    Json remote = note(20, "a=A,b=B2"); // an older writer: no attrs at all
    const NoteDocumentMerge m = mergeNoteDocumentsForSync(&base, local, remote, kNow);
    ASSERT_TRUE(m.mergedNote);
    EXPECT_EQ((*m.mergedNote)["doc"]["blocks"]["a"]["attrs"]["ink_overlay"]["strokes"], j("[1,2]"));
    EXPECT_EQ(shape(*m.mergedNote), QStringLiteral("a=A,b=B2"));
    // The report names the block and the attribute that were put back.
    EXPECT_EQ(m.restoreReport, QStringLiteral("MleRestoreReport(attrs={a: {ink_overlay}}, sections={})"));
}

} // namespace
} // namespace zd::sync::note_block_merge_test

namespace zd::sync::note_block_merge_test {
namespace {

// The root order rule as written, one insertion at a time: the reference for the merge's
// linear version.
std::vector<std::string> referenceRootOrder(const std::vector<std::string> &newer, const std::vector<std::string> &older,
                                            const std::set<std::string> &merged) {
    std::vector<std::string> result;
    // Ids without a merged block are dropped. A repeated id in the newer root is kept as often as
    // it occurs there.
    for (const std::string &id : newer)
        if (merged.count(id))
            result.push_back(id);
    // Ids that only the older root lists, each once and in the older order.
    std::vector<std::string> missing;
    for (const std::string &id : older)
        if (merged.count(id) && std::find(result.begin(), result.end(), id) == result.end() &&
            std::find(missing.begin(), missing.end(), id) == missing.end())
            missing.push_back(id);
    // Each inserted id can be the anchor of the next one, so a run of missing blocks keeps its
    // order: older a,d,e with newer a gives a,d, then a,d,e.
    for (const std::string &id : missing) {
        const auto pos = std::find(older.begin(), older.end(), id);
        // Stays at the end if no earlier id of the older root is in the result.
        auto at = result.end();
        // Walks back from the id's first place in the older root to the nearest id already placed.
        // With older n,x,m and newer x, n has no anchor and goes to the end (x,n); m then finds x
        // and goes right after it (x,m,n).
        for (auto back = pos; back != older.begin();) {
            --back;
            const auto found = std::find(result.begin(), result.end(), *back);
            if (found != result.end()) {
                at = found + 1;
                break;
            }
        }
        // Inserting invalidates iterators into the result, which is why the position is searched
        // anew for each id.
        result.insert(at, id);
    }
    return result;
}

TEST(BlockLevelMerge, RootOrderMatchesTheOneByOneRuleOnRandomShapes) {
    // A fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // Between 1 and 12 ids, so tiny roots come up as well.
        const int n = 1 + int(rng() % 12);
        std::vector<std::string> all;
        for (int i = 0; i < n; ++i)
            all.push_back("b" + std::to_string(i));
        // Keeps each id with a chance of two in three, shuffles them and repeats one entry in
        // about a fifth of the non-empty lists.
        auto pick = [&] {
            std::vector<std::string> out;
            for (const std::string &id : all)
                if (rng() % 3 != 0)
                    out.push_back(id);
            std::shuffle(out.begin(), out.end(), rng);
            if (!out.empty() && rng() % 5 == 0)
                out.push_back(out[rng() % out.size()]); // a repeated entry
            return out;
        };
        // Roots are picked independently of the block maps filled below, so they may list ids that
        // exist on one side only or on neither.
        const std::vector<std::string> localRoot = pick(), remoteRoot = pick();
        Json local = note(10, ""), remote = note(20, "");
        // Same content on both sides; some blocks exist only in one side's map.
        std::set<std::string> merged;
        for (const std::string &id : all) {
            const bool inLocal = rng() % 4 != 0, inRemote = rng() % 4 != 0;
            if (inLocal)
                local["doc"]["blocks"][id] = {{"type", "paragraph"}};
            if (inRemote)
                remote["doc"]["blocks"][id] = {{"type", "paragraph"}};
            // With no base, a block missing on one side cannot count as deleted, so being in
            // either map is enough to be merged.
            if (inLocal || inRemote)
                merged.insert(id);
        }
        for (const std::string &id : localRoot)
            local["doc"]["root"].push_back(id);
        for (const std::string &id : remoteRoot)
            remote["doc"]["root"].push_back(id);
        const BlockMergeResult r = blockLevelMerge(nullptr, local, remote, kNow);
        ASSERT_TRUE(r.mergedNote);
        std::vector<std::string> got;
        for (const Json &id : (*r.mergedNote)["doc"]["root"])
            got.push_back(id.get<std::string>());
        // The remote root goes in first because its time, 20, makes it the newer one. The round
        // number identifies the failing shape.
        EXPECT_EQ(got, referenceRootOrder(remoteRoot, localRoot, merged)) << "round " << round;
    }
}

} // namespace
} // namespace zd::sync::note_block_merge_test
