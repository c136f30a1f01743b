/*
 * Checks the decoration record: its JSON form, copying, equality and hashing, and the rules for
 * stacking decorations on a layer. Reading brings numbers into range but refuses a record whose
 * fields have the wrong type or an unknown name. Copies go through copyWith, where a field left
 * out keeps its value and separate flags clear the optional ones. Paint order sorts by z index,
 * and resolveLayerZIndex works out the new z index for a move, or none when no move is needed.
 */
#include "core/decorations/decoration.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace zd;

namespace {

// Leaves kind and anchor at their defaults, which are a sticker with a free anchor; the text form
// test relies on that.
Decoration deco(const QString &id, qint64 z) {
    Decoration d;
    d.id = id;
    d.resourceId = QStringLiteral("sticker-star");
    d.transform = DecorationTransform(1.0, 0.0, z, 1.0);
    return d;
}

QStringList ids(const QList<Decoration> &list) {
    QStringList out;
    for (const Decoration &d : list)
        out << d.id;
    return out;
}

} // namespace

TEST(Decoration, WritesEveryKeyInItsOrder) {
    Decoration d;
    d.id = "d1";
    d.kind = DecorationKind::stickyNote;
    d.resourceId = "sticky-note-pink";
    d.anchor.blockId = "b7";
    d.anchor.rel = AnchorRelation::after;
    d.anchor.dx = 3;
    d.anchor.dy = -4.5;
    d.transform = DecorationTransform(2.0, 0.25, -3, 0.5);
    d.locked = true;
    d.extras = makeDecorationExtras(Json::parse(R"({"text":"hi","bg_color":"#F8BBD0"})"));
    // The text fixes the key order and the number forms: a dx of 3 is written as 3.0, while the z
    // index stays a whole number.
    EXPECT_EQ(d.toJson().dump(),
              R"({"id":"d1","kind":"sticky_note","resource_id":"sticky-note-pink","anchor":{"block_id":"b7","rel":"after","dx":3.0,"dy":-4.5},)"
              R"("transform":{"scale":2.0,"rotation":0.25,"z_index":-3,"opacity":0.5},"locked":true,"extras":{"text":"hi","bg_color":"#F8BBD0"}})");
    EXPECT_EQ(Decoration::fromJson(d.toJson()), d);
}

TEST(Decoration, ReadsDefaultsAndClamps) {
    const Decoration d = Decoration::fromJson(Json::parse(
        R"({"id":"a","kind":"tape","resource_id":"tape-x","anchor":{"rel":"free"},"transform":{"scale":0,"rotation":7.0,"z_index":2.9,"opacity":2}})"));
    EXPECT_FALSE(d.locked);
    EXPECT_FALSE(d.anchor.blockId);
    // A scale of 0 is raised to the lower limit of 0.1, which keeps the decoration from vanishing.
    EXPECT_EQ(d.transform.scale(), 0.1);
    // Rotation is neither limited nor wrapped: 7.0 is more than a full turn in radians and comes
    // back as it is.
    EXPECT_EQ(d.transform.rotation(), 7.0);
    EXPECT_EQ(d.transform.zIndex(), 2);
    EXPECT_EQ(d.transform.opacity(), 1.0);
    EXPECT_FALSE(d.extras);
    const Json back = d.toJson();
    // The two optional fields are written differently when absent: the block id appears as null,
    // while the extras key is left out.
    EXPECT_TRUE(back["anchor"]["block_id"].is_null());
    EXPECT_TRUE(back["transform"]["z_index"].is_number_integer());
    EXPECT_FALSE(back.contains("extras"));

    const DecorationTransform t = DecorationTransform::fromJson(Json::parse(R"({"scale":25,"z_index":-1.5,"opacity":0})"));
    EXPECT_EQ(t.scale(), 20.0);
    // The fraction is cut towards zero, so -1.5 gives -1 and not -2, just as 2.9 gives 2 above.
    EXPECT_EQ(t.zIndex(), -1);
    EXPECT_EQ(t.opacity(), 0.15);
    // copyWith applies the same limits as reading, so a transform cannot leave its range through a
    // copy.
    const DecorationTransform c = DecorationTransform().copyWith({.scale = 0.0, .opacity = 5.0});
    EXPECT_EQ(c.scale(), 0.1);
    EXPECT_EQ(c.opacity(), 1.0);
    // A scale or opacity that is no number at all stays within range too.
    const DecorationTransform n = DecorationTransform().copyWith({.scale = std::nan(""), .opacity = std::nan("")});
    // NaN becomes 1.0, not one of the limits. It compares false with every number, so a plain
    // comparison with the limits would let it through.
    EXPECT_EQ(n.scale(), 1.0);
    EXPECT_EQ(n.opacity(), 1.0);
}

struct BadRecord {
    const char *json;
    const char *message; // empty: any failure
};

class DecorationBadRecord : public ::testing::TestWithParam<BadRecord> {};

TEST_P(DecorationBadRecord, FailsWhole) {
    const BadRecord c = GetParam();
    try {
        (void)Decoration::fromJson(Json::parse(c.json));
        // Reached when reading did not throw. An exception of another type is not caught below and
        // fails the test as well.
        FAIL() << "read " << c.json;
    } catch (const FormatError &e) {
        if (*c.message) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

// Names are matched with their case, so "Sticker" and "Free" are unknown. The other records lack a
// required id or anchor, or hold a wrong type, such as 1 for locked or an array for extras; none
// of these is converted or replaced by a default.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecorationBadRecord,
    ::testing::Values(
        BadRecord{R"({"id":"a","kind":"Sticker","resource_id":"r","anchor":{"rel":"free"},"transform":{}})",
                  "unknown DecorationKind: Sticker"},
        BadRecord{R"({"id":"a","kind":"sticker","resource_id":"r","anchor":{"rel":"Free"},"transform":{}})",
                  "unknown AnchorRelation: Free"},
        BadRecord{R"({"kind":"sticker","resource_id":"r","anchor":{"rel":"free"},"transform":{}})", ""},
        BadRecord{R"({"id":"a","kind":"sticker","resource_id":"r","anchor":{"rel":"free"},"transform":{"scale":"2"}})", ""},
        BadRecord{R"({"id":"a","kind":"sticker","resource_id":"r","anchor":{"rel":"free"},"transform":{},"extras":[]})", ""},
        BadRecord{R"({"id":"a","kind":"sticker","resource_id":"r","anchor":{"rel":"free"},"transform":{},"locked":1})", ""},
        BadRecord{R"({"id":"a","kind":"sticker","resource_id":"r","anchor":{"rel":"free","block_id":5},"transform":{}})", ""},
        BadRecord{R"({"id":"a","kind":"sticker","resource_id":"r","transform":{}})", ""}));

TEST(Decoration, EmptyAndAbsentExtrasDiffer) {
    Decoration a = deco("x", 0);
    Decoration b = a.copyWith({.extras = makeDecorationExtras(Json::object())});
    // Absent extras and an empty map are different values, and the difference must survive writing
    // and reading.
    EXPECT_NE(a, b);
    EXPECT_EQ(b.toJson()["extras"], Json::object());
    EXPECT_EQ(Decoration::fromJson(b.toJson()), b);
    // When both are given, clearExtras wins over the new extras.
    EXPECT_EQ(a.copyWith({.extras = makeDecorationExtras(Json::object()), .clearExtras = true}), a);
}

TEST(Decoration, EqualityIgnoresExtrasOrderAndHashAgrees) {
    Decoration a = deco("x", 1);
    a.extras = makeDecorationExtras(Json::parse(R"({"a":1,"b":"two"})"));
    Decoration b = deco("x", 1);
    b.extras = makeDecorationExtras(Json::parse(R"({"b":"two","a":1})"));
    EXPECT_EQ(a, b);
    // Equal records must have equal hashes, or a hash container could miss one of them. As key
    // order does not count for equality, it must not change the hash either.
    EXPECT_EQ(qHash(a), qHash(b));
    Decoration c = b.copyWith({.extras = makeDecorationExtras(Json::parse(R"({"b":"two","a":2})"))});
    EXPECT_NE(a, c);
    Decoration n = deco("x", 1);
    n.anchor.dx = std::nan("");
    // NaN is not equal to itself, so a record holding one differs even from its own unchanged
    // copy.
    EXPECT_NE(n, n.copyWith({}));
}

TEST(Decoration, CopyKeepsKindResourceAndLock) {
    Decoration d = deco("x", 0);
    d.kind = DecorationKind::stamp;
    d.locked = true;
    const Decoration c = d.copyWith({.id = QStringLiteral("y"), .anchor = d.anchor.copyWith({.dx = 5.0})});
    EXPECT_EQ(c.id, "y");
    EXPECT_EQ(c.kind, DecorationKind::stamp);
    EXPECT_TRUE(c.locked);
    EXPECT_EQ(c.anchor.dx, 5.0);
    DecorationAnchor pinned;
    pinned.blockId = "b";
    // An empty field in the argument means "keep", as the next check shows, so removing the block
    // id needs a flag of its own.
    EXPECT_FALSE(pinned.copyWith({.clearBlockId = true}).blockId);
    EXPECT_EQ(pinned.copyWith({}).blockId, QStringLiteral("b"));
}

TEST(Decoration, TextFormNamesTypesAndValues) {
    const QString text = decorationDebugText(deco("x", 0));
    EXPECT_TRUE(text.contains("Decoration(id: x")) << text.toStdString();
    EXPECT_TRUE(text.contains("DecorationKind.sticker")) << text.toStdString();
    EXPECT_TRUE(text.contains("AnchorRelation.free")) << text.toStdString();
}

TEST(DecorationPaintOrder, SortsByZKeepingListOrderOnTies) {
    const QList<Decoration> list{deco("A", 1), deco("B", 0), deco("C", 1)};
    // "B" has z 0 and comes first. "A" and "C" share z 1 and keep their list order, so the sort
    // must be stable.
    EXPECT_EQ(ids(decorationsInPaintOrder(list)), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(ids(list), (QStringList{"A", "B", "C"}));
    struct Placed {
        Decoration d;
        int x;
    };
    const QList<Placed> placed{{deco("A", 5), 1}, {deco("B", -2), 2}};
    // The same sort for elements that merely contain a decoration. The function returns a
    // reference into the element, so the element must stay alive while the reference is used.
    const auto sorted = sortByDecorationPaintOrder<Placed>(placed, [](const Placed &p) -> const Decoration & { return p.d; });
    EXPECT_EQ(sorted[0].x, 2);
}

// One layer given by the z indexes of the other decorations, the move to make, and the new z
// index. No value means the target already stands where the move would put it.
struct ZCase {
    QList<qint64> others;
    qint64 target;
    DecorationZOrderOp op;
    std::optional<qint64> expected;
};

class DecorationZOrder : public ::testing::TestWithParam<ZCase> {};

TEST_P(DecorationZOrder, StepsPastTheNearestNeighbour) {
    const ZCase c = GetParam();
    QList<Decoration> layer;
    // The others are named "o0", "o1" and so on, so none of them shares the id "t" with the
    // target.
    for (int i = 0; i < c.others.size(); ++i)
        layer << deco(QStringLiteral("o%1").arg(i), c.others[i]);
    const Decoration target = deco("t", c.target);
    layer << deco("t", 99); // the target's own entry is ignored whatever its z index
    EXPECT_EQ(resolveLayerZIndex(layer, c.op, target), c.expected);
}

// A neighbour with the same z counts as being in the way: {0, 5} with target 0 going forward gives
// 0 + 1 = 1. From 4 in {2, 7} the nearest above is 7, giving 8; from 2 in {-1, 3, 0} the nearest
// below is 0, giving -1. To the front passes the highest, so {1, 5} with target 5 gives 6, and to
// the back {3, -2} gives -3.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecorationZOrder,
    ::testing::Values(ZCase{{0}, 0, DecorationZOrderOp::forward, 1}, ZCase{{0, 5}, 0, DecorationZOrderOp::forward, 1},
                      ZCase{{-3}, 0, DecorationZOrderOp::forward, std::nullopt},
                      ZCase{{2, 7}, 4, DecorationZOrderOp::forward, 8},
                      ZCase{{1, 3}, 0, DecorationZOrderOp::backward, std::nullopt},
                      ZCase{{-1, 3, 0}, 2, DecorationZOrderOp::backward, -1},
                      ZCase{{1, 2}, 5, DecorationZOrderOp::toFront, std::nullopt},
                      ZCase{{1, 5}, 5, DecorationZOrderOp::toFront, 6},
                      ZCase{{}, 0, DecorationZOrderOp::toFront, std::nullopt},
                      ZCase{{}, 0, DecorationZOrderOp::toBack, std::nullopt},
                      ZCase{{3, -2}, 0, DecorationZOrderOp::toBack, -3},
                      ZCase{{3, 4}, 0, DecorationZOrderOp::toBack, std::nullopt}));

TEST(DecorationStickerStyle, SetsAndRemovesOutline) {
    const DecorationExtras none;
    const DecorationExtras cleared = decorationExtrasWithStickerStyle(none, false);
    // Removing the style from absent extras gives an empty map, not absent extras, and those two
    // do not compare equal.
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared->empty());
    const DecorationExtras given = makeDecorationExtras(Json::parse(R"({"tint_color":"#E53935"})"));
    const DecorationExtras outlined = decorationExtrasWithStickerStyle(given, true);
    // The style is added after the existing keys, which keep their place and value.
    EXPECT_EQ(outlined->dump(), R"({"tint_color":"#E53935","sticker_style":"outline"})");
    EXPECT_TRUE(decorationStickerIsOutline(outlined));
    EXPECT_FALSE(decorationStickerIsOutline(given));
    EXPECT_FALSE(decorationStickerIsOutline(none));
    EXPECT_EQ(given->dump(), R"({"tint_color":"#E53935"})"); // the given map is not changed
    EXPECT_FALSE(decorationStickerIsOutline(decorationExtrasWithStickerStyle(outlined, false)));
}
