/*
 * Checks the helpers that turn a decoration action's JSON arguments into typed values or refusals,
 * comparing results and most error texts word for word. Anchors and transforms run as
 * parameterised tables, where one test body reads each row; the other tests loop over local cases
 * or call the helpers directly. The parse functions return a value and an error as two optionals,
 * while the kind and resource id validators return just an optional error, with nullopt meaning
 * accepted. Row text becomes Json through js, and str flattens optional strings so that a missing
 * one can be compared and printed. Rewording a message in the helpers therefore means changing the
 * matching rows here.
 */
#include "services/builtin_actions/decoration_params.h"

#include "core/actions/workspace_context.h"
#include "core/stickers/sticker_pack_registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace zd {
namespace decoration_params_test {

// Json::parse throws on malformed text, so a typo in a row surfaces as an exception and cannot
// pass for a refused argument.
Json js(const char *text) { return Json::parse(text); }

std::string str(const std::optional<QString> &s) { return s ? s->toStdString() : std::string("<none>"); }

// ---- anchors ---------------------------------------------------------------------------

struct AnchorCase {
    // Rows hold bare pointers, so whatever text they point to must outlive the test run. String
    // literals do, and so do the namespace-scope strings below.
    const char *json;
    const char *error; // nullptr: parses
    // The fields from here on describe a successful parse. Refusal rows leave them at their
    // defaults, because the test body returns before reading them.
    AnchorRelation rel = AnchorRelation::free;
    // nullptr means the parsed anchor must carry no block id.
    const char *blockId = nullptr;
    double dx = 0;
    double dy = 0;
};

class AnchorTable : public ::testing::TestWithParam<AnchorCase> {};

// A refusal must leave the anchor empty as well as give the message, so a caller cannot pick up a
// half-parsed anchor. The early return keeps error rows away from the value checks, which would
// dereference an empty optional.
TEST_P(AnchorTable, ParsesOrRefuses) {
    const AnchorCase &c = GetParam();
    const AnchorParse out = parseAnchor(js(c.json));
    if (c.error) {
        EXPECT_FALSE(out.anchor.has_value()) << c.json;
        EXPECT_EQ(str(out.error), c.error) << c.json;
        return;
    }
    // ASSERT rather than EXPECT, since the lines below dereference the anchor.
    ASSERT_TRUE(out.anchor.has_value()) << c.json << " -> " << str(out.error);
    EXPECT_FALSE(out.error.has_value());
    EXPECT_EQ(out.anchor->rel, c.rel) << c.json;
    EXPECT_EQ(str(out.anchor->blockId), c.blockId ? std::string(c.blockId) : std::string("<none>")) << c.json;
    EXPECT_DOUBLE_EQ(out.anchor->dx, c.dx) << c.json;
    EXPECT_DOUBLE_EQ(out.anchor->dy, c.dy) << c.json;
}

// 200 and 201 characters sit on either side of the block id limit. These strings live at namespace
// scope because the rows keep their c_str() pointers, and the lengths must be defined before the
// JSON texts built from them, as initialisation follows definition order.
const std::string k200(200, 'b');
const std::string k201(201, 'b');
const std::string anchor200 = R"({"rel":"overlay","blockId":")" + k200 + R"("})";
const std::string anchor201 = R"({"rel":"overlay","blockId":")" + k201 + R"("})";

// Offsets follow two rules: a dx of the wrong type ("10") quietly becomes 0, while a number out of
// range is refused. The bound is inclusive, so 1000000 passes and -1000000.5 does not. A null
// blockId falls through to block_id. An empty blockId gives the length error, whereas a missing
// one gives the "requires" error. The "line\n" row holds a real newline after JSON parsing, which
// a pattern ending in a plain $ would let through.
INSTANTIATE_TEST_SUITE_P(
    Anchors, AnchorTable,
    ::testing::Values(
        AnchorCase{R"({"rel":"free","dx":12,"dy":40})", nullptr, AnchorRelation::free, nullptr, 12, 40},
        AnchorCase{R"({"rel":"free","blockId":"b1"})", "anchor.rel=\"free\" must not have a blockId."},
        AnchorCase{R"({"rel":"after","block_id":"b_2"})", nullptr, AnchorRelation::after, "b_2"},
        AnchorCase{R"({"rel":"before","blockId":null,"block_id":"snake"})", nullptr, AnchorRelation::before, "snake"},
        AnchorCase{R"({"rel":"overlay","blockId":"has space"})", "anchor.blockId contains illegal characters."},
        AnchorCase{R"({"rel":"overlay","blockId":"line\n"})", "anchor.blockId contains illegal characters."},
        AnchorCase{anchor201.c_str(), "anchor.blockId length must be in (0, 200]."},
        AnchorCase{anchor200.c_str(), nullptr, AnchorRelation::overlay, k200.c_str()},
        AnchorCase{R"({"rel":"overlay","blockId":""})", "anchor.blockId length must be in (0, 200]."},
        AnchorCase{R"({"rel":"overlay","blockId":7})", "anchor.blockId must be a string."},
        AnchorCase{R"({"rel":"after","blockId":"b","dx":"10"})", nullptr, AnchorRelation::after, "b", 0, 0},
        AnchorCase{R"({"rel":"after","blockId":"b","dx":1000000})", nullptr, AnchorRelation::after, "b", 1000000, 0},
        AnchorCase{R"({"rel":"after","blockId":"b","dx":-1000000.5})", "anchor.dx must be a finite number within ±1000000.0."},
        AnchorCase{R"({"rel":"after","blockId":"b","dx":5,"dy":2e6})", "anchor.dy must be a finite number within ±1000000.0."},
        AnchorCase{R"({"rel":"after"})", "anchor.rel=\"after\" requires a blockId."},
        AnchorCase{R"({"rel":"After","blockId":"b"})", "anchor.rel must be one of: before, after, overlay, free."},
        AnchorCase{R"({"blockId":"b"})", "anchor.rel must be one of: before, after, overlay, free."},
        AnchorCase{R"({"rel":3})", "anchor.rel must be one of: before, after, overlay, free."},
        AnchorCase{R"("free")", "anchor must be an object."},
        AnchorCase{R"([1,2])", "anchor must be an object."}));

// ---- transforms ------------------------------------------------------------------------

struct TransformCase {
    const char *json; // nullptr: nothing given
    // nullptr means no error is expected; rows that parse then list scale, rotation, z and opacity
    // in that order, with omitted ones left at the neutral transform.
    const char *error;
    double scale = 1;
    double rotation = 0;
    qint64 z = 0;
    double opacity = 1;
    // Marks input that counts as no transform at all: neither a value nor an error comes back.
    bool none = false;
};

class TransformTable : public ::testing::TestWithParam<TransformCase> {};

TEST_P(TransformTable, ParsesClampsOrRefuses) {
    const TransformCase &c = GetParam();
    // The optional owns the parsed Json for the whole test, because parseTransform takes a pointer
    // to it. An empty optional becomes nullptr, which is how an absent argument is passed, as
    // distinct from a JSON null.
    std::optional<Json> value;
    if (c.json)
        value = js(c.json);
    const TransformParse out = parseTransform(value ? &*value : nullptr);
    // This has to come before the value checks, since these rows also have a null error and would
    // otherwise fail the ASSERT on a missing transform.
    if (c.none) {
        EXPECT_FALSE(out.error.has_value());
        EXPECT_FALSE(out.transform.has_value());
        return;
    }
    if (c.error) {
        EXPECT_FALSE(out.transform.has_value()) << c.json;
        EXPECT_EQ(str(out.error), c.error) << c.json;
        return;
    }
    ASSERT_TRUE(out.transform.has_value()) << c.json << " -> " << str(out.error);
    EXPECT_DOUBLE_EQ(out.transform->scale(), c.scale) << c.json;
    EXPECT_DOUBLE_EQ(out.transform->rotation(), c.rotation) << c.json;
    EXPECT_EQ(out.transform->zIndex(), c.z) << c.json;
    EXPECT_DOUBLE_EQ(out.transform->opacity(), c.opacity) << c.json;
}

// Out-of-range scale and opacity are clamped, not refused: 50 becomes 20, 0.01 becomes 0.1, and
// opacity 0 becomes 0.15. A fractional zIndex is cut towards zero, so -2.9 gives -2 where rounding
// down would give -3. 1e300 is refused because it cannot fit a 64-bit integer. When scale and
// rotation are both bad, the scale error is the one reported. Unlike an anchor's dx, a scale of
// the wrong type is an error.
INSTANTIATE_TEST_SUITE_P(
    Transforms, TransformTable,
    ::testing::Values(TransformCase{nullptr, nullptr, 1, 0, 0, 1, true}, TransformCase{"null", nullptr, 1, 0, 0, 1, true},
                      TransformCase{R"({"scale":50})", nullptr, 20},
                      TransformCase{R"({"scale":0.01})", nullptr, 0.1},
                      TransformCase{R"({"opacity":0})", nullptr, 1, 0, 0, 0.15},
                      TransformCase{R"({"zIndex":2.9})", nullptr, 1, 0, 2},
                      TransformCase{R"({"zIndex":-2.9})", nullptr, 1, 0, -2},
                      TransformCase{R"({"z_index":4})", nullptr, 1, 0, 4},
                      TransformCase{R"({"zIndex":null,"z_index":6})", nullptr, 1, 0, 6},
                      TransformCase{R"({"zIndex":"3"})", "transform.zIndex must be an integer."},
                      TransformCase{R"({"zIndex":1e300})", "transform.zIndex must be an integer."},
                      TransformCase{R"({"rotation":1.2})", nullptr, 1, 1.2, 0, 1},
                      TransformCase{R"({"scale":"big"})", "transform.scale must be a finite number."},
                      TransformCase{R"({"scale":"big","rotation":"x"})", "transform.scale must be a finite number."},
                      TransformCase{R"({"rotation":true})", "transform.rotation must be a finite number."},
                      TransformCase{R"({"opacity":[1]})", "transform.opacity must be a finite number."},
                      TransformCase{R"(12)", "transform must be an object."}));

TEST(DecorationParams, TransformRefusesNonFiniteNumbers) {
    Json t = Json::object();
    // JSON text has no spelling for infinity or NaN, so these values are stored directly instead
    // of going through js.
    t["scale"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(str(parseTransform(&t).error), "transform.scale must be a finite number.");
    Json z = Json::object();
    // NaN must be caught before any conversion to an integer, as converting it is undefined
    // behaviour in C++.
    z["zIndex"] = std::nan("");
    EXPECT_EQ(str(parseTransform(&z).error), "transform.zIndex must be an integer.");
}

// ---- extras ----------------------------------------------------------------------------

TEST(DecorationParams, ExtrasKeysAndSize) {
    // A null error means the value is accepted and must come back unchanged.
    struct Case {
        Json value;
        const char *error;
    };
    // 64 is the longest key accepted and 65 the first refused.
    const std::string key64(64, 'k');
    const std::string key65(65, 'k');
    // Shows that the size limit counts UTF-8 bytes, not characters. The character takes three
    // bytes, so 1500 of them make 4500, and the wrapping {"text":""} adds 11, giving the 4511 in
    // the message. Counted as characters, the same value would be 1511 and pass the 4096 limit.
    std::string chinese;
    for (int i = 0; i < 1500; ++i)
        chinese += "字";
    const Case cases[] = {
        {Json{{key64, 1}}, nullptr},
        {Json{{key65, 1}}, "extras key length must be in (0, 64]."},
        {Json{{"", 1}}, "extras key length must be in (0, 64]."},
        {Json{{"has space", 1}}, "extras key \"has space\" contains illegal characters."},
        {Json{{"text", chinese}}, "extras serialized size (4511 bytes) exceeds max (4096)."},
        {Json{{"text", nullptr}, {"tint_color", "#fff"}}, nullptr},
        {Json::array({1}), "extras must be an object."},
        {Json("x"), "extras must be an object."},
    };
    // A null member value, as in the "text" row, is valid in extras; the merge test below gives it
    // meaning as a removal when it arrives in a patch.
    for (const Case &c : cases) {
        const ExtrasParse out = validateExtras(&c.value);
        if (c.error) {
            EXPECT_EQ(str(out.error), c.error) << c.value.dump();
            EXPECT_FALSE(out.extras) << c.value.dump();
        } else {
            EXPECT_FALSE(out.error.has_value()) << c.value.dump() << " -> " << str(out.error);
            ASSERT_TRUE(out.extras);
            EXPECT_EQ(*out.extras, c.value);
        }
    }
    // An absent argument is neither an error nor an empty map, so a caller can tell "not given"
    // from "given but empty".
    EXPECT_FALSE(validateExtras(nullptr).extras);
    EXPECT_FALSE(validateExtras(nullptr).error);
    // A default-constructed Json is JSON null, which must be tolerated like an absent argument,
    // although other non-object values are refused.
    const Json null;
    EXPECT_FALSE(validateExtras(&null).error);
}

TEST(DecorationParams, MergeExtrasPatch) {
    // The key order matters, because the checks below compare dump() text and expect surviving
    // keys to keep their insertion order.
    const DecorationExtras existing =
        makeDecorationExtras(Json{{"tint_color", "#f00"}, {"text", "hi"}, {"sha256", "abc"}});
    // Clearing keeps the caption and the image hash, in their order.
    const DecorationExtras cleared = mergeExtrasPatch(existing, nullptr, true);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->dump(), R"({"text":"hi","sha256":"abc"})");
    // With no caption or hash to keep, clearing yields null extras rather than an empty map. The
    // next check shows that a caption holding null does not count as something to keep.
    EXPECT_FALSE(mergeExtrasPatch(makeDecorationExtras(Json{{"tint_color", "#f00"}}), nullptr, true));
    EXPECT_FALSE(mergeExtrasPatch(makeDecorationExtras(Json{{"text", nullptr}}), nullptr, true));
    // Nothing asked: the same extras back.
    EXPECT_EQ(mergeExtrasPatch(existing, nullptr, false), existing);
    EXPECT_FALSE(mergeExtrasPatch(nullptr, nullptr, false));
    // sha256 can neither be set nor removed; null removes a key.
    const Json patch{{"sha256", "evil"}, {"tint_color", nullptr}, {"style", "outline"}};
    // Traced through: the patch's sha256 is ignored and "abc" stays, tint_color is removed by its
    // null, and the new style key goes to the end.
    const DecorationExtras merged = mergeExtrasPatch(existing, &patch, false);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->dump(), R"({"text":"hi","sha256":"abc","style":"outline"})");
    const Json removeHash{{"sha256", nullptr}};
    // The "" default would come back if the hash had been removed, so this also proves the key is
    // still present.
    EXPECT_EQ(mergeExtrasPatch(existing, &removeHash, false)->value("sha256", ""), "abc");
    // An empty result of a merge is an empty map, not nothing.
    const Json dropAll{{"x", nullptr}};
    const DecorationExtras empty = mergeExtrasPatch(nullptr, &dropAll, false);
    // Contrast this with clearing above, which returned null when nothing was left. Code using
    // these results has to handle both forms.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(DecorationParams, StickerDefaults) {
    const DecorationExtras given = makeDecorationExtras(Json{{"text", "call Bo"}});
    // The note colours are filled in from the resource id, while the caption passed in is carried
    // over untouched.
    const DecorationExtras pink = mergeStickerDefaults(QStringLiteral("sticky-note-pink"), given);
    ASSERT_TRUE(pink);
    EXPECT_EQ(pink->value("bg_color", ""), "#F8BBD0");
    EXPECT_EQ(pink->value("text_color", ""), "#212121");
    EXPECT_EQ(pink->value("text", ""), "call Bo");
    // The expected pack id is read from the registry, so the test follows the catalogue. The check
    // is skipped when the spec names no pack.
    const auto spec = StickerPackRegistry::instance().findSpecByResourceId(QStringLiteral("sticky-note-pink"));
    ASSERT_TRUE(spec.has_value());
    if (spec->packId)
        EXPECT_EQ(pink->value("pack_id", ""), spec->packId->toStdString());
    // An unknown sticky-note colour falls back to yellow.
    EXPECT_EQ(mergeStickerDefaults(QStringLiteral("sticky-note-mauve"), nullptr)->value("bg_color", ""), "#FFEB3B");
    // A given key wins over the defaults.
    const DecorationExtras own = makeDecorationExtras(Json{{"bg_color", "#000000"}});
    EXPECT_EQ(mergeStickerDefaults(QStringLiteral("sticky-note-blue"), own)->value("bg_color", ""), "#000000");
    // An id nobody knows, with nothing given: nothing.
    EXPECT_FALSE(mergeStickerDefaults(QStringLiteral("att-123"), nullptr));
}

// ---- kinds and resource ids --------------------------------------------------------------

TEST(DecorationParams, KindsAreExact) {
    // Success is the absence of a message, hence EXPECT_FALSE on the good kinds.
    for (const char *good : {"sticker", "tape", "stamp", "sticky_note"})
        EXPECT_FALSE(validateKind(QString::fromLatin1(good))) << good;
    // Matching is case-sensitive and does not normalise separators: the kind is spelled
    // sticky_note, although the resource ids for such notes begin with sticky-note-.
    EXPECT_EQ(str(validateKind(QStringLiteral("Sticker"))),
              "Invalid kind \"Sticker\". Must be one of: sticker, tape, stamp, sticky_note.");
    EXPECT_EQ(str(validateKind(QStringLiteral("sticky-note"))),
              "Invalid kind \"sticky-note\". Must be one of: sticker, tape, stamp, sticky_note.");
}

TEST(DecorationParams, ResourceIdTable) {
    struct Case {
        QString id;
        const char *error; // nullptr: valid; "" : the unknown-built-in message
    };
    // Ids are checked against the catalogue when they carry a built-in prefix, so sticker-hert is
    // refused while user-7f3a and att-42 pass as ids from elsewhere. stickerheart has no dash and
    // -sticker has nothing before its dash, so neither has a prefix and both pass.
    const Case cases[] = {
        {QStringLiteral("sticker-heart"), nullptr},
        {QStringLiteral("stamp-date"), nullptr},
        {QStringLiteral("tape-pink-hearts"), nullptr},
        {QStringLiteral("sticky-note-yellow"), nullptr},
        {QStringLiteral("user-7f3a"), nullptr},
        {QStringLiteral("att-42"), nullptr},
        {QStringLiteral("stickerheart"), nullptr},
        {QStringLiteral("-sticker"), nullptr},
        {QString(), "resourceId must be non-empty."},
        {QString(201, QLatin1Char('a')), "resourceId exceeds max length (200)."},
        {QStringLiteral("sticker heart"), "resourceId contains illegal characters (allowed: a-z A-Z 0-9 . _ -)."},
        {QStringLiteral("sticker/../x"), "resourceId contains illegal characters (allowed: a-z A-Z 0-9 . _ -)."},
        {QStringLiteral("sticker-hert"), ""},
        {QStringLiteral("stamp-dat"), ""},
    };
    for (const Case &c : cases) {
        const std::optional<QString> err = validateResourceId(c.id);
        // The null test must come first, because the next branch reads the first character of the
        // error to tell an exact message from the "" marker. Marker rows check just the fixed
        // wording, as the suggested names depend on the catalogue.
        if (!c.error)
            EXPECT_FALSE(err) << c.id.toStdString() << " -> " << str(err);
        else if (*c.error)
            EXPECT_EQ(str(err), c.error) << c.id.toStdString();
        else {
            ASSERT_TRUE(err) << c.id.toStdString();
            EXPECT_TRUE(err->startsWith(QStringLiteral("Unknown built-in resourceId \"") + c.id + QStringLiteral("\". Closest: ")))
                << str(err);
            // The message repeats itself in Chinese after the English half, and the rejected id
            // must appear in both.
            EXPECT_TRUE(err->contains(QStringLiteral("内置素材里没有 \"") + c.id + QStringLiteral("\"，最接近的："))) << str(err);
        }
    }
}

TEST(DecorationParams, UnknownBuiltInNamesTheNearestFirst) {
    // Dereferencing relies on this id being refused; it is one missing letter away from
    // sticker-heart.
    const QString err = *validateResourceId(QStringLiteral("sticker-hert"));
    // The capture runs from the English label up to the full stop before the Chinese half, which
    // leaves just the comma-separated names.
    static const QRegularExpression closest(QStringLiteral("Closest: (.*)\\. 内置"));
    const QStringList names = closest.match(err).captured(1).split(QStringLiteral(", "));
    ASSERT_FALSE(names.isEmpty());
    EXPECT_LE(names.size(), 5);
    EXPECT_EQ(names.first(), QStringLiteral("sticker-heart"));
}

TEST(DecorationParams, PrefixAndEditDistance) {
    // The prefix ends at the first dash and includes it, so sticky-note-x gives "sticky-" and not
    // "sticky-note-".
    EXPECT_EQ(str(builtInIdPrefix(QStringLiteral("sticker-heart"))), "sticker-");
    EXPECT_EQ(str(builtInIdPrefix(QStringLiteral("sticky-note-x"))), "sticky-");
    // A dash in first position would make an empty prefix, so it counts as having none, the same
    // as an id without a dash.
    EXPECT_FALSE(builtInIdPrefix(QStringLiteral("-x")));
    EXPECT_FALSE(builtInIdPrefix(QStringLiteral("plain")));
    // Three edits: k becomes s, e becomes i, and g is appended.
    EXPECT_EQ(editDistance(QStringLiteral("kitten"), QStringLiteral("sitting")), 3);
    EXPECT_EQ(editDistance(QString(), QStringLiteral("abc")), 3);
    // A change of case costs one edit, like any other substitution.
    EXPECT_EQ(editDistance(QStringLiteral("Abc"), QStringLiteral("abc")), 1);
    EXPECT_EQ(editDistance(QStringLiteral("same"), QStringLiteral("same")), 0);
    // Ties keep the earlier candidate; at most five come back.
    const QStringList candidates{QStringLiteral("ab"), QStringLiteral("ac"), QStringLiteral("abc"), QStringLiteral("zz"),
                                 QStringLiteral("ad"), QStringLiteral("ae"), QStringLiteral("af")};
    // Distances to "abc" are abc 0, ab and ac 1, ad, ae and af 2, zz 3. Sorting must be stable: af
    // ties with ad and ae but comes last in the input, so the limit of five drops it.
    EXPECT_EQ(closestBuiltInResourceIds(QStringLiteral("abc"), candidates),
              (QStringList{QStringLiteral("abc"), QStringLiteral("ab"), QStringLiteral("ac"), QStringLiteral("ad"),
                           QStringLiteral("ae")}));
}

// ---- note id, ids, descriptions ------------------------------------------------------------

TEST(DecorationParams, ResolveNoteId) {
    // The open note's id is padded on purpose, to show that the fallback is trimmed just as the
    // argument is.
    WorkspaceContext open;
    open.currentNoteId = QStringLiteral("  open-1 ");
    WorkspaceContext none;
    EXPECT_EQ(str(resolveNoteId(js(R"({"noteId":" n2 "})"), open)), "n2");
    // A blank or non-string noteId is treated as not given and falls back to the open note,
    // instead of being refused.
    EXPECT_EQ(str(resolveNoteId(js(R"({"noteId":"   "})"), open)), "open-1");
    EXPECT_EQ(str(resolveNoteId(js(R"({"noteId":42})"), open)), "open-1");
    EXPECT_EQ(str(resolveNoteId(js(R"({})"), open)), "open-1");
    EXPECT_FALSE(resolveNoteId(js(R"({})"), none));
    WorkspaceContext blank;
    blank.currentNoteId = QStringLiteral("  ");
    // When both sources are blank the result is nullopt rather than an empty id.
    EXPECT_FALSE(resolveNoteId(js(R"({"noteId":""})"), blank));
}

TEST(DecorationParams, DecorationIdsAreFreshV4Uuids) {
    // The fixed 4 is the UUID version digit, and [89ab] covers the values allowed for the variant
    // digit.
    static const QRegularExpression form(
        QStringLiteral("^deco-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString a = generateDecorationId();
    const QString b = generateDecorationId();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(DecorationParams, ResourceIdDescriptionListsTheCatalogue) {
    // The flag selects the language: false gives the English text and true the Chinese one.
    const QString en = resourceIdDescription(false);
    EXPECT_TRUE(en.startsWith(QStringLiteral("Resource id. Built-in catalog (use EXACTLY these strings — inventing names "
                                             "like \"heart\" produces a placeholder shape):\n")));
    EXPECT_TRUE(en.contains(QStringLiteral("\n  kind=sticker: ")));
    // The name may be followed by another or close its list, so either separator is accepted.
    // Including the separator stops a longer id that merely begins with sticker-heart from
    // matching.
    EXPECT_TRUE(en.contains(QStringLiteral("sticker-heart, ")) || en.contains(QStringLiteral("sticker-heart.")));
    EXPECT_TRUE(en.contains(QStringLiteral("\n  kind=sticky_note: sticky-note-")));
    // indexOf returns -1 for a missing heading, so a lost stamp or tape section also fails these
    // order checks; the sticker heading is covered by the contains check above.
    EXPECT_LT(en.indexOf(QStringLiteral("kind=sticker:")), en.indexOf(QStringLiteral("kind=stamp:")));
    EXPECT_LT(en.indexOf(QStringLiteral("kind=stamp:")), en.indexOf(QStringLiteral("kind=tape:")));
    EXPECT_TRUE(en.endsWith(
        QStringLiteral(".\nFor user-uploaded images, use the attachment id (att-* etc.) — no default tint will be applied.")));
    const QString zh = resourceIdDescription(true);
    EXPECT_TRUE(zh.contains(QStringLiteral("  kind=tape: tape-")));
    EXPECT_TRUE(zh.contains(QStringLiteral("。\n")));
    // The published parameter must carry this same English text, so a model reading the schema
    // sees the full catalogue.
    EXPECT_EQ(decorationResourceIdParam().description, en);
}

TEST(DecorationParams, PublishedSchemas) {
    const Json anchor = decorationAnchorParam().toJsonSchema();
    EXPECT_EQ(anchor["type"], "object");
    EXPECT_EQ(anchor["description"], "Anchor object: {blockId?, rel: before|after|overlay|free, dx?, dy?}.");
    // blockId stays optional in the schema because it depends on rel: free forbids it and after
    // demands it, a rule that parseAnchor enforces.
    EXPECT_EQ(anchor["required"], Json::array({"rel"}));
    EXPECT_EQ(anchor["properties"]["rel"]["enum"], Json::array({"before", "after", "overlay", "free"}));
    // The extras schema's own description replaces the parameter's.
    const Json extras = decorationExtrasParam().toJsonSchema();
    // This prose repeats the limits that validateExtras applies, 64 characters per key and 4096
    // bytes in total, so a change to either limit must be made in both places.
    EXPECT_EQ(extras["description"], "Kind-specific free-form key/value map. Each key matches ^[a-zA-Z0-9._-]{1,64}$; "
                                     "the JSON-encoded map must be ≤ 4096 bytes.");
    EXPECT_EQ(extras["additionalProperties"], true);
    const Json patch = decorationPatchParam().toJsonSchema();
    // The patch nests the anchor and transform as objects, and clearExtras is the switch
    // corresponding to the clearing case of the merge test.
    EXPECT_EQ(patch["properties"]["anchor"]["type"], "object");
    EXPECT_EQ(patch["properties"]["transform"]["type"], "object");
    EXPECT_EQ(patch["properties"]["clearExtras"]["type"], "boolean");
    // The caller's verb is inserted into the description, so different actions can share one
    // parameter builder.
    EXPECT_EQ(decorationIdParam(QStringLiteral("move")).description, QStringLiteral("The decoration id to move."));
    EXPECT_TRUE(decorationKindParam().required);
    // The note id can be optional because resolveNoteId falls back to the open note, whereas a
    // kind has no such fallback here.
    EXPECT_FALSE(decorationNoteIdParam().required);
    EXPECT_TRUE(decorationNoteIdParam().descriptionZh.has_value());
}

} // namespace
} // namespace zd
