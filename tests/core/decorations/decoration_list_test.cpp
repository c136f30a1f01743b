/*
 * Checks that a stored decoration array survives reading, editing and writing even when some
 * entries cannot be understood. Reading sorts the entries into records that can be edited and raw
 * entries that are kept, both in one ordered list. Edits take the readable records out, change
 * them and hand them back through withDecorations, which fills the slots around the kept entries.
 * Several checks compare dumped text, so key order and number form must survive as well.
 */
#include "core/decorations/decoration_list.h"

#include "core/tags/tag_service.h"
#include "models/note/note_document.h"
#include "models/note/note_meta.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Two readable records, then one from a newer version (an unknown kind and an unknown key),
// one with a key this version does not know, and one that is no record at all.
const char *kStored = R"([
 {"id":"a","kind":"sticker","resource_id":"sticker-star","anchor":{"block_id":"b1","rel":"before","dx":1.5,"dy":2.0},"transform":{"scale":1.0,"rotation":0.0,"z_index":1,"opacity":1.0},"locked":false,"extras":{"tint_color":"#FFB300","future":{"x":1}}},
 {"id":"n","kind":"washi_roll","resource_id":"x","anchor":{"rel":"free"},"transform":{},"hologram":true},
 {"id":"b","kind":"stamp","resource_id":"stamp-done","anchor":{"block_id":null,"rel":"free","dx":0.0,"dy":0.0},"transform":{"scale":2.0,"rotation":0.5,"z_index":0,"opacity":0.5},"locked":true},
 {"id":"u","kind":"sticker","resource_id":"sticker-heart","anchor":{"rel":"free","pin":"page"},"transform":{"z_index":9}},
 42
])";

QStringList listIds(const QList<Decoration> &list) {
    QStringList out;
    for (const Decoration &d : list)
        out << d.id;
    return out;
}

} // namespace

TEST(DecorationList, KeepsWhatItCannotReadInPlaceAndUndrawn) {
    const Json stored = Json::parse(kStored);
    const DecorationList list = DecorationList::fromJson(stored);
    EXPECT_EQ(list.entries().size(), 5);
    // The kept entries are "n", "u" and 42. The kind of "u" is known, but the key "pin" inside its
    // anchor is enough to keep it raw, so a rewrite cannot drop that key.
    EXPECT_EQ(list.keptCount(), 3);
    // Kept entries are left out here, so positions in this list differ from positions in the
    // stored array: "b" is record 1 but entry 2.
    EXPECT_EQ(listIds(list.decorations()), (QStringList{"a", "b"}));
    // Written back unchanged, byte for byte, each kept entry in its place.
    EXPECT_EQ(list.toJson().dump(), stored.dump());
}

TEST(DecorationList, AnEditWritesTheChangeAndLeavesKeptEntriesAlone) {
    const Json stored = Json::parse(kStored);
    const DecorationList list = DecorationList::fromJson(stored);
    QList<Decoration> records = list.decorations();
    // Bring "b" forward past "a" as the layer does.
    const auto z = resolveLayerZIndex(records, DecorationZOrderOp::forward, records[1]);
    ASSERT_EQ(z, 2);
    records[1] = records[1].copyWith({.transform = records[1].transform.copyWith({.zIndex = *z})});
    EXPECT_EQ(listIds(decorationsInPaintOrder(records)), (QStringList{"a", "b"}));
    // "b" now has z 2 with "a" at 1 below it, so a step back gives 1 - 1 = 0.
    const auto back = resolveLayerZIndex(records, DecorationZOrderOp::backward, records[1]);
    EXPECT_EQ(back, 0);

    const Json written = list.withDecorations(records).toJson();
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[1], stored[1]);
    EXPECT_EQ(written[3], stored[3]);
    EXPECT_EQ(written[4], stored[4]);
    EXPECT_EQ(written[2]["transform"]["z_index"], 2);
    // Record "a" is readable and is written anew, yet the unknown key inside its extras must
    // survive, since extras may hold any key.
    EXPECT_EQ(written[0]["extras"]["future"], stored[0]["extras"]["future"]);

    // Deleting a readable record and adding a new one keeps kept entries where they were.
    Decoration added = records[0].copyWith({.id = QStringLiteral("c")});
    // Two records go into the two readable slots in the order given: "b" takes slot 0, where "a"
    // was, and "c" takes slot 2.
    const Json edited = list.withDecorations({records[1], added}).toJson();
    ASSERT_EQ(edited.size(), 5u);
    EXPECT_EQ(edited[0]["id"], "b");
    EXPECT_EQ(edited[1], stored[1]);
    EXPECT_EQ(edited[2]["id"], "c");
    EXPECT_EQ(edited[3], stored[3]);
}

TEST(DecorationList, RoundTripsThroughTheNoteStoredDocument) {
    const DecorationList list = DecorationList::fromJson(Json::parse(kStored));
    NoteMeta meta;
    meta.title = "Decorated";
    meta.decorations = list.toStored();
    const Json doc = Json::parse(R"({"root":[],"blocks":{}})");
    const Json primary = buildV2PrimaryJson(doc, meta, QStringLiteral("n1"), PrimaryJsonBuildOptions{}, 1'700'000'000'000, TagService::instance());
    // Goes through text and back, so the check covers what a reader of the written note would get.
    const Json reread = Json::parse(primary.dump());
    const DecorationList back = DecorationList::fromNoteDocument(reread);
    EXPECT_EQ(back, list);
    EXPECT_EQ(back.toJson().dump(), Json::parse(kStored).dump());
    // "b" has z 0 and "a" has z 1, so paint order is the reverse of stored order.
    EXPECT_EQ(listIds(decorationsInPaintOrder(back.decorations())), (QStringList{"b", "a"}));
}

TEST(DecorationList, UnknownTopLevelKeyKeepsTheRecordWhole) {
    const Json record = Json::parse(
        R"({"id":"a","kind":"sticker","resource_id":"r","anchor":{"rel":"free"},"transform":{"z_index":1,"spin":3},"glow":1})");
    // The record has an unknown key at the top, "glow", and another inside its transform, "spin".
    EXPECT_TRUE(DecorationList::hasUnknownKeys(record));
    const Json plain = Json::parse(R"({"id":"a","kind":"sticker","resource_id":"r","anchor":{"rel":"free"},"transform":{},"extras":{"any":1}})");
    // Keys inside extras do not count as unknown, so "any" leaves the record readable.
    EXPECT_FALSE(DecorationList::hasUnknownKeys(plain));
    const Json array = Json::array({record});
    EXPECT_EQ(DecorationList::fromJson(array).toJson(), array);
}
