// Ink canvas attributes through the block JSON: defaults, the keys written, the legacy
// paper key, the fallbacks of every reader, layers, decorations and the bounded sizes.
#include "core/ink/ink_canvas_attrs.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace zd;

namespace {

// Malformed text throws, so a typo in a test literal ends the test instead of passing for an
// attribute that fell back to its default.
Json parsed(const char *text) { return Json::parse(text); }

// Gives the keys in iteration order. The expected lists are not alphabetical, so these checks
// depend on Json keeping the order in which keys were inserted.
std::vector<std::string> keysOf(const Json &j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Must stay one complete object without a trailing comma, because a later test pastes it into a
// larger array as the first element.
const char *kDecoration = R"({"id":"d1","kind":"sticker","resource_id":"star","anchor":{"dx":12.5,"dy":40},
  "transform":{"scale":1.5,"rotation":0.25,"z_index":3,"opacity":0.8},"locked":true})";

TEST(InkCanvasAttrs, EmptyObjectReadsAsTheDefaults) {
    const InkCanvasAttrs a = InkCanvasAttrs::fromJson(Json::object());
    EXPECT_EQ(a.width, 2000);
    EXPECT_EQ(a.height, 1500);
    EXPECT_EQ(a.paperStyle, "dotgrid");
    EXPECT_EQ(a.lineStyle, "solid");
    EXPECT_EQ(a.lineColorHex, "");
    EXPECT_EQ(a.lineHeight, 28);
    EXPECT_FALSE(a.strokeBlobId);
    EXPECT_EQ(a.strokeCount, 0);
    EXPECT_TRUE(a.layers.isEmpty());
    EXPECT_EQ(a.activeLayerId, 0);
    EXPECT_FALSE(a.shapeSnapEnabled);
    EXPECT_FALSE(a.snapToGrid);
    EXPECT_TRUE(a.decorations.isEmpty());
    EXPECT_FALSE(a.embedHeight);
    // Alignment and page mode need checks of their own: equality leaves both out, so the
    // comparison with a default object below would not notice a wrong value.
    EXPECT_EQ(a.align, "center");
    EXPECT_EQ(a.pageMode, "fixed");
    EXPECT_EQ(a, InkCanvasAttrs());
    // A value that is not an object at all gives the defaults and does not throw.
    EXPECT_EQ(InkCanvasAttrs::fromJson(Json("not an object")), InkCanvasAttrs());
}

TEST(InkCanvasAttrs, DefaultsWriteOnlyTheAlwaysKeys) {
    const Json j = InkCanvasAttrs().toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"width", "height", "paper_style", "line_style", "line_height",
                                                   "stroke_count", "layer_count", "active_layer_id"}));
    // An empty layer list still counts as one layer, so the written count is not simply the size
    // of the list.
    EXPECT_EQ(j["layer_count"], 1);
    // Pins the number form along with the order: sizes are written as floating point (2000.0),
    // counts and ids as integers.
    EXPECT_EQ(j.dump(), R"({"width":2000.0,"height":1500.0,"paper_style":"dotgrid","line_style":"solid","line_height":28.0,)"
                        R"("stroke_count":0,"layer_count":1,"active_layer_id":0})");
}

TEST(InkCanvasAttrs, EveryKeyRoundTripsInOrder) {
    // Every field is moved off its default, because optional keys are left out while they hold it.
    // A new attribute has to be set here too, or its key is not covered.
    InkCanvasAttrs a;
    a.width = 800;
    a.height = 600.5;
    a.paperStyle = "kraft";
    a.lineStyle = "dashed";
    a.lineColorHex = "#ff8800";
    a.lineHeight = 32;
    a.strokeBlobId = "res_ink_abc";
    a.strokeCount = 12;
    a.layers = {InkLayer{1, "Sketch", true, 1, false}, InkLayer{2, "Ink", false, 0.5, true}};
    a.activeLayerId = 2;
    a.shapeSnapEnabled = true;
    a.snapToGrid = true;
    a.decorations = {InkCanvasAttrs::readDecoration(parsed(kDecoration))};
    a.embedHeight = 420;
    a.align = "right";
    a.pageMode = "auto";
    const Json j = a.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"width", "height", "paper_style", "line_style", "line_color",
                                                   "line_height", "stroke_blob_id", "stroke_count", "layer_count",
                                                   "layers", "active_layer_id", "shape_snap_enabled", "snap_to_grid",
                                                   "decorations", "embed_height", "align", "page_mode"}));
    // Derived from the two layers above; there is no separate count to set.
    EXPECT_EQ(j["layer_count"], 2);
    const InkCanvasAttrs back = InkCanvasAttrs::fromJson(j);
    // Equality skips alignment and page mode, so both are compared one by one below, and the
    // second toJson() confirms that nothing else was lost.
    EXPECT_EQ(back, a);
    EXPECT_EQ(qHash(back), qHash(a));
    EXPECT_EQ(back.align, "right");
    EXPECT_EQ(back.pageMode, "auto");
    EXPECT_TRUE(back.isAutoPage());
    EXPECT_EQ(back.toJson(), j);
}

struct ReadCase {
    const char *name;
    const char *json;
    // Looks only at the attribute its row is about, so a row keeps passing when an unrelated
    // default changes.
    std::function<bool(const InkCanvasAttrs &)> holds;
};

TEST(InkCanvasAttrs, ReadersFallBackKeyByKey) {
    // A reader that cannot use a value falls back for that key alone. The old "bg" key is
    // consulted only when "paper_style" is missing or unknown, and its names are translated:
    // "lines" becomes "line" and "dot" becomes "dotgrid". Flags accept a JSON boolean only, so 1
    // and "true" both read as false. For 1e300 as an id the result is the largest qint64, since a
    // plain C++ cast of a double outside the range is undefined.
    const ReadCase cases[] = {
        {"legacy lines", R"({"bg":"lines"})", [](const auto &a) { return a.paperStyle == "line"; }},
        {"unknown paper, legacy dot", R"({"paper_style":"woodgrain","bg":"dot"})",
         [](const auto &a) { return a.paperStyle == "dotgrid"; }},
        {"paper wins over legacy", R"({"paper_style":"kraft","bg":"grid"})",
         [](const auto &a) { return a.paperStyle == "kraft"; }},
        {"legacy blank", R"({"bg":"blank"})", [](const auto &a) { return a.paperStyle == "blank"; }},
        {"legacy not a string", R"({"bg":3})", [](const auto &a) { return a.paperStyle == "dotgrid"; }},
        {"empty line style", R"({"line_style":""})", [](const auto &a) { return a.lineStyle == "solid"; }},
        {"unknown line style kept", R"({"line_style":"wavy"})", [](const auto &a) { return a.lineStyle == "wavy"; }},
        {"empty line colour kept", R"({"line_color":""})", [](const auto &a) { return a.lineColorHex.isEmpty(); }},
        {"integer line height", R"({"line_height":30})", [](const auto &a) { return a.lineHeight == 30; }},
        {"stroke count truncated", R"({"stroke_count":3.9})", [](const auto &a) { return a.strokeCount == 3; }},
        {"negative count truncated toward zero", R"({"stroke_count":-3.9})",
         [](const auto &a) { return a.strokeCount == -3; }},
        {"stroke count as text", R"({"stroke_count":"3"})", [](const auto &a) { return a.strokeCount == 0; }},
        {"huge count saturates", R"({"active_layer_id":1e300})",
         [](const auto &a) { return a.activeLayerId == std::numeric_limits<qint64>::max(); }},
        {"align middle", R"({"align":"middle"})", [](const auto &a) { return a.align == "center"; }},
        {"align left", R"({"align":"left"})", [](const auto &a) { return a.align == "left"; }},
        {"page mode upper case", R"({"page_mode":"AUTO"})", [](const auto &a) { return a.pageMode == "fixed"; }},
        {"snap as 1", R"({"shape_snap_enabled":1,"snap_to_grid":"true"})",
         [](const auto &a) { return !a.shapeSnapEnabled && !a.snapToGrid; }},
        {"blob id not a string", R"({"stroke_blob_id":5})", [](const auto &a) { return !a.strokeBlobId; }},
        {"embed height", R"({"embed_height":640})", [](const auto &a) { return a.embedHeight == 640.0; }},
        {"layer count not read", R"({"layer_count":9})", [](const auto &a) { return a.layerCount() == 1; }},
        {"layers not an array", R"({"layers":{"id":1}})", [](const auto &a) { return a.layers.isEmpty(); }},
        {"layer elements that are not objects", R"({"layers":[1,"x",{"id":4}]})",
         [](const auto &a) { return a.layers.size() == 1 && a.layers[0].name == "Layer 4"; }},
        {"huge sizes stored as read", R"({"width":1e300,"height":-5,"line_height":0})",
         [](const auto &a) { return a.width == 1e300 && a.height == -5 && a.lineHeight == 0; }},
    };
    // Uses EXPECT with the row's name, so one failing row does not hide the rest.
    for (const ReadCase &c : cases)
        EXPECT_TRUE(c.holds(InkCanvasAttrs::fromJson(parsed(c.json)))) << c.name;
}

TEST(InkCanvasAttrs, LayersReadWriteAndCopy) {
    // With no name stored, one is made from the id. The opacity 1.7 is brought into the range 0 to
    // 1.
    const InkLayer read = InkLayer::fromJson(parsed(R"({"id":4,"opacity":1.7})"));
    EXPECT_EQ(read.name, "Layer 4");
    EXPECT_EQ(read.opacity, 1);
    EXPECT_TRUE(read.visible);
    EXPECT_FALSE(read.locked);
    EXPECT_EQ(InkLayer::fromJson(parsed(R"({"id":2.8,"opacity":-0.2,"visible":0})")).opacity, 0);
    // Fractional ids are cut, not rounded: 2.8 gives 2.
    EXPECT_EQ(InkLayer::fromJson(parsed(R"({"id":2.8,"visible":0})")).id, 2);
    // The number 0 is not a JSON boolean, so it does not hide the layer; the default of true
    // applies.
    EXPECT_TRUE(InkLayer::fromJson(parsed(R"({"visible":0})")).visible);
    // Opacity and locked are written only when they differ from 1 and false, while id, name and
    // visible are written in both forms checked here.
    EXPECT_EQ(keysOf(InkLayer{3, "A", true, 1, false}.toJson()), (std::vector<std::string>{"id", "name", "visible"}));
    EXPECT_EQ(InkLayer({3, "A", false, 0.25, true}).toJson().dump(),
              R"({"id":3,"name":"A","visible":false,"opacity":0.25,"locked":true})");
    const InkLayer layer{7, "Top", true, 0.5, false};
    // Only the named members change and the rest come from the original. The range limit on
    // opacity is applied when reading JSON, so a caller of copyWith has to keep the value between
    // 0 and 1 itself.
    const InkLayer changed = layer.copyWith({.opacity = 1.5, .locked = true});
    EXPECT_EQ(changed.id, 7);
    EXPECT_EQ(changed.name, "Top");
    EXPECT_EQ(changed.opacity, 1.5) << "copyWith does not clamp";
    EXPECT_TRUE(changed.locked);
    EXPECT_NE(changed, layer);
}

TEST(InkCanvasAttrs, BrokenDecorationsAreKeptAsStored) {
    // One good entry and five broken ones: an unknown kind, a numeric id, an array as anchor, a
    // text as the locked flag, and an element that is not an object.
    const Json j = parsed((std::string(R"({"decorations":[)") + kDecoration +
                           R"(,{"id":"d2","kind":"confetti","resource_id":"x","anchor":{},"transform":{}},)"
                           R"({"id":3,"kind":"tape","resource_id":"x","anchor":{},"transform":{}},)"
                           R"({"id":"d4","kind":"tape","resource_id":"x","anchor":[],"transform":{}},)"
                           R"({"id":"d5","kind":"tape","resource_id":"x","anchor":{},"transform":{},"locked":"yes"},)"
                           R"("not an object"]})")
                              .c_str());
    const InkCanvasAttrs a = InkCanvasAttrs::fromJson(j);
    // Nothing is dropped, so the size is the full six. A reader that skipped bad entries would
    // lose them from the document at the next save.
    ASSERT_EQ(a.decorations.size(), 6);
    const StoredDecoration &d = a.decorations[0];
    EXPECT_EQ(d.id(), "d1");
    EXPECT_EQ(d.kind(), "sticker");
    EXPECT_EQ(d.resourceId(), "star");
    EXPECT_EQ(d.anchorDx(), 12.5);
    EXPECT_EQ(d.anchorDy(), 40);
    EXPECT_EQ(d.zIndex(), 3);
    EXPECT_TRUE(d.locked());
    // Reading a single decoration is strict and throws, while fromJson() keeps the same entry in
    // its stored form. Code that calls readDecoration() directly has to handle the error.
    try {
        InkCanvasAttrs::readDecoration(
            parsed(R"({"id":"d2","kind":"confetti","resource_id":"x","anchor":{},"transform":{}})"));
        ADD_FAILURE();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), "unknown DecorationKind: confetti");
    }
    // Written back as read, the entries it cannot read included, each in its place.
    EXPECT_EQ(a.toJson()["decorations"], j["decorations"]);
}

TEST(InkCanvasAttrs, DecorationsCompareWhateverTheirKeyOrder) {
    const auto attrsWith = [](const char *decoration) {
        InkCanvasAttrs a;
        a.decorations = {InkCanvasAttrs::readDecoration(parsed(decoration))};
        return a;
    };
    // The first two differ in the key order of anchor and extras, and in writing dx as 1 or 1.0.
    // Both differences must vanish in the comparison and in the hash alike, since equal objects
    // with different hashes would break lookups in a QHash or QSet.
    const InkCanvasAttrs a = attrsWith(R"({"id":"n","kind":"sticky_note","resource_id":"r","anchor":{"dx":1,"dy":2},)"
                                       R"("transform":{},"extras":{"text":"hi","color":"yellow"}})");
    const InkCanvasAttrs b = attrsWith(R"({"id":"n","kind":"sticky_note","resource_id":"r","anchor":{"dy":2,"dx":1.0},)"
                                       R"("transform":{},"extras":{"color":"yellow","text":"hi"}})");
    const InkCanvasAttrs c = attrsWith(
        R"({"id":"n","kind":"sticky_note","resource_id":"r","anchor":{"dx":1,"dy":2},"transform":{}})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Extras do take part: leaving them out makes the objects differ.
    EXPECT_NE(a, c);
}

TEST(InkCanvasAttrs, CopyWithKeepsOrClears) {
    InkCanvasAttrs a;
    a.strokeBlobId = "res_ink_1";
    a.embedHeight = 500;
    a.shapeSnapEnabled = true;
    a.align = "left";
    // A member that is not named keeps its old value, the optional blob id and embed height
    // included.
    const InkCanvasAttrs taller = a.copyWith({.height = 1800});
    EXPECT_EQ(taller.height, 1800);
    EXPECT_EQ(taller.strokeBlobId, std::optional<QString>("res_ink_1"));
    EXPECT_EQ(taller.embedHeight, 500.0);
    EXPECT_TRUE(taller.shapeSnapEnabled);
    EXPECT_EQ(taller.align, "left");
    // Naming a member with an empty optional clears it. This needs three states, not given, given
    // but empty, and given with a value, so a plain optional that treats empty as "keep" could not
    // express it.
    const InkCanvasAttrs cleared = a.copyWith({.strokeBlobId = std::optional<QString>(), .embedHeight = std::optional<double>()});
    EXPECT_FALSE(cleared.strokeBlobId);
    EXPECT_FALSE(cleared.embedHeight);
}

// Code that detects changes by comparing attributes will not see a change of alignment or page
// mode alone. The hash has to ignore the same two fields, or equal objects would hash differently.
TEST(InkCanvasAttrs, AlignAndPageModeTakeNoPartInEquality) {
    InkCanvasAttrs a;
    InkCanvasAttrs b;
    b.pageMode = "auto";
    b.align = "right";
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Shows that the equality above comes from leaving out those two fields and not from a
    // comparison that accepts everything.
    b.snapToGrid = true;
    EXPECT_NE(a, b);
}

TEST(InkCanvasAttrs, DamagedSizesAreShownBounded) {
    // The stored fields keep the damaged numbers, and only the bounded getters correct them. A
    // finite positive value is pulled to the nearest limit, so 1e300 becomes the largest extent
    // and 1e-300 the smallest line height. A negative height has no sensible nearest value and
    // gives the default 1500.
    const InkCanvasAttrs huge = InkCanvasAttrs::fromJson(parsed(R"({"width":1e300,"height":-1.7e308,"line_height":1e-300})"));
    EXPECT_EQ(huge.width, 1e300) << "stored as read";
    EXPECT_EQ(huge.boundedWidth(), InkCanvasAttrs::kMaxDisplayExtent);
    EXPECT_EQ(huge.boundedHeight(), 1500);
    EXPECT_EQ(huge.boundedLineHeight(), InkCanvasAttrs::kMinDisplayLineHeight);
    InkCanvasAttrs broken;
    broken.width = std::nan("");
    broken.height = -10;
    // Infinity is treated like NaN and falls back to the default 28. It is not cut to an upper
    // limit the way a huge finite number is.
    broken.lineHeight = std::numeric_limits<double>::infinity();
    EXPECT_EQ(broken.boundedWidth(), 2000);
    EXPECT_EQ(broken.boundedHeight(), 1500);
    EXPECT_EQ(broken.boundedLineHeight(), 28);
    // A value already within the limits passes through unchanged.
    EXPECT_EQ(InkCanvasAttrs().boundedWidth(), 2000);
}

} // namespace
