/*
 * Runs the V2 schema validator on a small valid document with one edit per case and compares the
 * whole ordered list of findings, not just the presence of one. runCases builds a fresh document,
 * applies the case's edit, validates it, and has all() flatten the findings to "CODE@path", with
 * "!w" for warnings. Because the lists must match exactly, the base document itself has to give no
 * findings, and an edit that sets off a second rule must list that finding too. Message texts are
 * tested apart, by looking up a finding by its code.
 */
#include "core/derived/v2_schema_meta_rules.h"
#include "core/derived/v2_schema_validator.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

using namespace zd;

namespace schema_meta_rules_test {

// The edits rely on what stands here: a decoration at index 0 with an extras object, a section s1
// over p1 and p2 with one edge, and spatial values on p1. In nlohmann's initializer lists, a list
// made up of pairs that start with a string becomes an object and other lists an array, so the
// additional braces around the decoration and the edge are what make them arrays of one.
Json baseDocument() {
    return Json{{"format", "qxnote.primary"},
                {"schema_version", 2},
                {"note_id", "0b5e7c1a-3f2d-4a6b-9c8d-1e2f3a4b5c6d"},
                {"meta",
                 {{"title", "T"},
                  {"created_at", 1},
                  {"updated_at", 1},
                  {"decorations",
                   {{{"id", "d1"}, {"kind", "sticker"}, {"resource_id", "r1"}, {"extras", Json::object()}}}},
                  {"style_override", Json::object()}}},
                {"doc",
                 {{"payload_kind", "blocks_v2_primary"},
                  {"root", {"s1", "p1", "p2"}},
                  {"blocks",
                   {{"s1",
                     {{"id", "s1"},
                      {"type", "spatial_section"},
                      {"content", Json::object()},
                      {"attrs", {{"layout", "columns"}, {"children", {"p1", "p2"}},
                                 {"edges", {{{"id", "e1"}, {"from", "p1"}, {"to", "p2"}}}}}}}},
                    {"p1",
                     {{"id", "p1"},
                      {"type", "paragraph"},
                      {"content", {{"text", "a"}}},
                      {"attrs", {{"spatial", {{"column", 0}, {"x", 0}, {"y", 0}}}}}}},
                    {"p2", {{"id", "p2"}, {"type", "paragraph"}, {"content", {{"text", "b"}}}, {"attrs", Json::object()}}}}}}}};
}

// r.errors holds warnings as well as errors, and they are kept in the order the validator gave
// them.
QStringList all(const ValidationResult &r) {
    QStringList out;
    for (const ValidationError &e : r.errors)
        out.append(e.code + QLatin1Char('@') + e.path +
                   (e.severity == ValidationSeverity::warning ? QStringLiteral("!w") : QString()));
    return out;
}

// These return references into the document, so an edit can assign, erase or append in place.
// operator[] inserts a missing key as null instead of failing, so a misspelt key would change the
// document silently.
Json &meta(Json &d) { return d["meta"]; }
Json &deco(Json &d) { return d["meta"]["decorations"][0]; }
Json &extras(Json &d) { return deco(d)["extras"]; }
Json &attrs(Json &d, const char *key) { return d["doc"]["blocks"][key]["attrs"]; }

struct Case {
    const char *name;
    std::function<void(Json &)> edit;
    QStringList expected; // every finding, in order; "!w" marks a warning
};

void runCases(const QList<Case> &cases) {
    for (const Case &c : cases) {
        Json doc = baseDocument();
        c.edit(doc);
        const ValidationResult r = V2SchemaValidator::instance().validate(doc);
        EXPECT_EQ(all(r), c.expected) << c.name << ": " << all(r).join(", ").toStdString();
        bool anyError = false;
        // The expected validity follows from the expected list: one entry without "!w" makes the
        // document invalid, while warnings alone or an empty list leave it valid.
        for (const QString &f : c.expected)
            anyError = anyError || !f.endsWith(QStringLiteral("!w"));
        EXPECT_EQ(r.isValid(), !anyError) << c.name;
    }
}

// The pointer goes into r.errors, so the result has to stay alive while it is used. Null means
// that no finding has the code.
const ValidationError *firstWithCode(const ValidationResult &r, const QString &code) {
    for (const ValidationError &e : r.errors)
        if (e.code == code)
            return &e;
    return nullptr;
}

} // namespace schema_meta_rules_test

using namespace schema_meta_rules_test;

TEST(V2MetaRules, TheBaseDocumentIsClean) {
    const ValidationResult r = V2SchemaValidator::instance().validate(baseDocument());
    EXPECT_TRUE(r.errors.isEmpty()) << all(r).join(", ").toStdString();
}

// A null meta counts as missing and a list as the wrong type, and either way the fields inside
// give no further findings. A created_at of 0 fails, and so does 2.0 although its value is whole.
// A null title counts as absent.
TEST(V2MetaRules, MetaScalarFields) {
    runCases({
        {"meta a list", [](Json &d) { meta(d) = Json::array(); }, {"INVALID_META_TYPE@meta"}},
        {"meta null", [](Json &d) { meta(d) = nullptr; }, {"MISSING_META@meta"}},
        {"created 0", [](Json &d) { meta(d)["created_at"] = 0; }, {"INVALID_CREATED_AT@meta.created_at"}},
        {"created float", [](Json &d) { meta(d)["created_at"] = 2.0; }, {"INVALID_CREATED_AT@meta.created_at"}},
        {"created missing, updated text",
         [](Json &d) {
             // Both times are reported, and the check of one against the other adds nothing, since
             // there are no two valid times to compare.
             meta(d).erase("created_at");
             meta(d)["updated_at"] = "1";
         },
         {"INVALID_CREATED_AT@meta.created_at", "INVALID_UPDATED_AT@meta.updated_at"}},
        {"updated before created",
         [](Json &d) {
             // Both times are valid by themselves, so just their order is reported, and as a
             // warning.
             meta(d)["created_at"] = 1700000000000LL;
             meta(d)["updated_at"] = 1600000000000LL;
         },
         {"UPDATED_BEFORE_CREATED@meta.updated_at!w"}},
        {"title number", [](Json &d) { meta(d)["title"] = 4; }, {"INVALID_TITLE_TYPE@meta.title"}},
        {"title null is absent", [](Json &d) { meta(d)["title"] = nullptr; }, {}},
        {"status, pinned, kind",
         [](Json &d) {
             meta(d)["status"] = "gone";
             meta(d)["pinned"] = 1;
             meta(d)["kind"] = "poem";
         },
         {"INVALID_STATUS@meta.status", "INVALID_PINNED_TYPE@meta.pinned", "INVALID_KIND@meta.kind"}},
        {"good status and kind",
         [](Json &d) {
             meta(d)["status"] = "archived";
             meta(d)["kind"] = "diary";
             meta(d)["pinned"] = true;
         },
         {}},
    });
}

TEST(V2MetaRules, MessagesNameTheAllowedSetAndTheValue) {
    Json doc = baseDocument();
    // Text goes into the message without quotes, as in "got: gone", the number as 7, and the
    // absent anchor.rel as null.
    meta(doc)["status"] = "gone";
    meta(doc)["kind"] = 7;
    deco(doc)["anchor"] = Json::object();
    extras(doc)["sticker_style"] = "filled";
    const ValidationResult r = V2SchemaValidator::instance().validate(doc);
    ASSERT_NE(firstWithCode(r, "INVALID_STATUS"), nullptr);
    EXPECT_EQ(firstWithCode(r, "INVALID_STATUS")->message,
              QStringLiteral("status must be one of {active, hidden, archived, deleted}, got: gone"));
    EXPECT_EQ(firstWithCode(r, "INVALID_KIND")->message,
              QStringLiteral("kind must be one of {note, task, project, meeting, reference, journal, diary, idea, other}, got: 7"));
    EXPECT_EQ(firstWithCode(r, "INVALID_ANCHOR_REL")->message,
              QStringLiteral("anchor.rel must be one of {before, after, overlay, free}, got: null"));
    EXPECT_EQ(firstWithCode(r, "INVALID_DECORATION_EXTRAS_STICKER_STYLE")->message,
              QStringLiteral("sticker_style must be 'outline' or absent, got: filled"));
}

// The bounds belong to the range: scale 0.1 and 20 pass, 0.09 and 20.5 fail, opacity 0 and 1 pass,
// 1.5 fails. An emptied decoration gives three findings, for id, kind and resource_id; the missing
// extras give none. The pushed 3 is reported at index 1, behind the decoration already there.
TEST(V2MetaRules, Decorations) {
    const QString d0 = QStringLiteral("meta.decorations[0]");
    runCases({
        {"decorations object", [](Json &d) { meta(d)["decorations"] = Json::object(); }, {"INVALID_DECORATIONS_TYPE@meta.decorations"}},
        {"entry not object", [](Json &d) { meta(d)["decorations"].push_back(3); }, {"INVALID_DECORATION_TYPE@meta.decorations[1]"}},
        {"id, kind, resource missing",
         [](Json &d) { deco(d) = Json::object(); },
         {"INVALID_DECORATION_ID@" + d0 + ".id", "INVALID_DECORATION_KIND@" + d0 + ".kind",
          "INVALID_DECORATION_RESOURCE_ID@" + d0 + ".resource_id"}},
        {"empty id", [](Json &d) { deco(d)["id"] = ""; }, {"INVALID_DECORATION_ID@" + d0 + ".id"}},
        {"anchor empty map", [](Json &d) { deco(d)["anchor"] = Json::object(); }, {"INVALID_ANCHOR_REL@" + d0 + ".anchor.rel"}},
        {"anchor good", [](Json &d) { deco(d)["anchor"] = {{"rel", "overlay"}}; }, {}},
        {"anchor text", [](Json &d) { deco(d)["anchor"] = "top"; }, {"INVALID_ANCHOR_TYPE@" + d0 + ".anchor"}},
        {"scale and opacity bounds pass",
         [](Json &d) { deco(d)["transform"] = {{"scale", 0.1}, {"opacity", 0}}; }, {}},
        {"scale 20, opacity 1", [](Json &d) { deco(d)["transform"] = {{"scale", 20}, {"opacity", 1}}; }, {}},
        {"scale 0.09", [](Json &d) { deco(d)["transform"] = {{"scale", 0.09}}; }, {"INVALID_TRANSFORM_SCALE@" + d0 + ".transform.scale"}},
        {"scale 20.5, opacity 1.5",
         [](Json &d) { deco(d)["transform"] = {{"scale", 20.5}, {"opacity", 1.5}}; },
         {"INVALID_TRANSFORM_SCALE@" + d0 + ".transform.scale", "INVALID_TRANSFORM_OPACITY@" + d0 + ".transform.opacity"}},
        {"transform list", [](Json &d) { deco(d)["transform"] = Json::array(); }, {"INVALID_TRANSFORM_TYPE@" + d0 + ".transform"}},
        {"extras list", [](Json &d) { extras(d) = Json::array(); }, {"INVALID_DECORATION_EXTRAS_TYPE@" + d0 + ".extras"}},
    });
}

// The # is optional and an alpha pair may follow: "ff8800" and "#FF8800CC" pass, while the four
// digits of "#ff88" draw a warning. A number is an error for a colour but just a warning for
// sha256, where 64 lower-case digits pass and upper-case ones do not.
TEST(V2MetaRules, DecorationExtras) {
    const QString e = QStringLiteral("meta.decorations[0].extras.");
    runCases({
        {"colour without hash", [](Json &d) { extras(d)["bg_color"] = "ff8800"; }, {}},
        {"colour with alpha", [](Json &d) { extras(d)["bg_color"] = "#FF8800CC"; }, {}},
        {"short colour", [](Json &d) { extras(d)["bg_color"] = "#ff88"; }, {"INVALID_DECORATION_EXTRAS_HEX@" + e + "bg_color!w"}},
        {"colour number", [](Json &d) { extras(d)["tape_color"] = 5; }, {"INVALID_DECORATION_EXTRAS_STRING@" + e + "tape_color"}},
        {"text is not a colour key", [](Json &d) { extras(d)["text"] = "hello"; }, {}},
        {"string keys in order",
         [](Json &d) {
             // tint_color is set first but reported second, so the findings follow the validator's
             // order and not the document's.
             extras(d)["tint_color"] = "blue";
             extras(d)["pack_id"] = 1;
         },
         {"INVALID_DECORATION_EXTRAS_STRING@" + e + "pack_id", "INVALID_DECORATION_EXTRAS_HEX@" + e + "tint_color!w"}},
        {"upper-case sha", [](Json &d) { extras(d)["sha256"] = std::string(64, 'A'); },
         {"INVALID_DECORATION_EXTRAS_SHA256_FORMAT@" + e + "sha256!w"}},
        {"good sha", [](Json &d) { extras(d)["sha256"] = std::string(64, 'a'); }, {}},
        {"sha number", [](Json &d) { extras(d)["sha256"] = 1; }, {"INVALID_DECORATION_EXTRAS_SHA256_TYPE@" + e + "sha256!w"}},
        {"enumerations",
         [](Json &d) {
             // stamp_ink "relief" is an accepted value and has no finding. The other four are
             // listed in the validator's order, not in the order set here.
             extras(d)["photo_filter"] = "noir";
             extras(d)["render"] = 1;
             extras(d)["stamp_border"] = "yes";
             extras(d)["stamp_ink"] = "relief";
             extras(d)["tape_pattern"] = "plaid";
         },
         {"INVALID_DECORATION_EXTRAS_RENDER@" + e + "render", "INVALID_DECORATION_EXTRAS_TAPE_PATTERN@" + e + "tape_pattern",
          "INVALID_DECORATION_EXTRAS_STAMP_BORDER@" + e + "stamp_border",
          "INVALID_DECORATION_EXTRAS_PHOTO_FILTER@" + e + "photo_filter"}},
        {"stamp fields",
         [](Json &d) {
             // polaroid_filter "sepia" and sticker_style "outline" are accepted, so five settings
             // give three findings.
             extras(d)["stamp_shape"] = "triangle";
             extras(d)["stamp_font"] = "script";
             extras(d)["stamp_text_pos"] = "top";
             extras(d)["polaroid_filter"] = "sepia";
             extras(d)["sticker_style"] = "outline";
         },
         {"INVALID_DECORATION_EXTRAS_STAMP_SHAPE@" + e + "stamp_shape", "INVALID_DECORATION_EXTRAS_STAMP_FONT@" + e + "stamp_font",
          "INVALID_DECORATION_EXTRAS_STAMP_TEXT_POS@" + e + "stamp_text_pos"}},
    });
}

// A pack id made up of blanks is refused like one that is no string, and each bad entry gets its
// own finding with its index: p1 at 0 passes, entries 1 and 2 are reported.
TEST(V2MetaRules, StyleOverride) {
    const QString o = QStringLiteral("meta.style_override");
    runCases({
        {"override text", [](Json &d) { meta(d)["style_override"] = "x"; }, {"INVALID_STYLE_OVERRIDE_TYPE@" + o}},
        {"fields",
         [](Json &d) {
             meta(d)["style_override"] = {{"show_decorations", "on"}, {"decoration_density", "dense"}};
         },
         {"INVALID_SHOW_DECORATIONS_TYPE@" + o + ".show_decorations", "INVALID_DECORATION_DENSITY@" + o + ".decoration_density"}},
        {"packs not a list", [](Json &d) { meta(d)["style_override"]["favorite_pack_ids"] = "p"; },
         {"INVALID_FAVORITE_PACK_IDS_TYPE@" + o + ".favorite_pack_ids"}},
        {"blank pack id", [](Json &d) { meta(d)["style_override"]["favorite_pack_ids"] = {"p1", "   ", 3}; },
         {"INVALID_FAVORITE_PACK_ID_ENTRY@" + o + ".favorite_pack_ids[1]", "INVALID_FAVORITE_PACK_ID_ENTRY@" + o + ".favorite_pack_ids[2]"}},
    });
}

// A child has to be in blocks and in root and may belong to one section, though naming it twice
// within that section is no finding. An edge must join two different children of its section,
// which is why s1 itself is refused as an end. x and y may be 0 but w may not. Unlike a null
// title, a null column or follow is not treated as absent.
TEST(V2SpatialRules, SectionsAndSpatialAttributes) {
    const QString s1 = QStringLiteral("doc.blocks.s1.attrs");
    const QString p1 = QStringLiteral("doc.blocks.p1.attrs.spatial");
    runCases({
        {"duplicate root id at the second position only",
         [](Json &d) { d["doc"]["root"].push_back("p1"); },
         {"DUPLICATE_ROOT_ID@doc.root[3]"}},
        {"child missing from root",
         [](Json &d) { d["doc"]["root"] = {"s1", "p1"}; },
         {"SECTION_CHILD_NOT_IN_ROOT@" + s1 + ".children[1]"}},
        {"child missing from blocks",
         [](Json &d) {
             // zz is in neither blocks nor root, and both checks report it, at the same path.
             attrs(d, "s1")["children"].push_back("zz");
         },
         {"SECTION_CHILD_NOT_IN_BLOCKS@" + s1 + ".children[2]", "SECTION_CHILD_NOT_IN_ROOT@" + s1 + ".children[2]"}},
        {"same child twice in one section", [](Json &d) { attrs(d, "s1")["children"].push_back("p1"); }, {}},
        {"second section claiming a child",
         [](Json &d) {
             // s1 already claims p2, so the finding is placed on s2, the later section.
             d["doc"]["blocks"]["s2"] = {{"id", "s2"}, {"type", "spatial_section"}, {"content", Json::object()},
                                         {"attrs", {{"children", {"p2"}}}}};
             d["doc"]["root"].push_back("s2");
         },
         {"BLOCK_IN_MULTIPLE_SECTIONS@doc.blocks.s2.attrs.children[0]"}},
        {"bad layout", [](Json &d) { attrs(d, "s1")["layout"] = "grid"; }, {"INVALID_SECTION_LAYOUT@" + s1 + ".layout!w"}},
        {"edge to itself", [](Json &d) { attrs(d, "s1")["edges"][0]["to"] = "p1"; }, {"INVALID_SECTION_EDGE@" + s1 + ".edges!w"}},
        {"edge to a stranger", [](Json &d) { attrs(d, "s1")["edges"][0]["to"] = "s1"; }, {"INVALID_SECTION_EDGE@" + s1 + ".edges!w"}},
        {"edge id number", [](Json &d) { attrs(d, "s1")["edges"][0]["id"] = 1; }, {"INVALID_SECTION_EDGE@" + s1 + ".edges!w"}},
        {"two bad edges give one finding",
         [](Json &d) { attrs(d, "s1")["edges"] = {1, 2}; },
         {"INVALID_SECTION_EDGE@" + s1 + ".edges!w"}},
        {"section without children passed over",
         [](Json &d) {
             // Without children the section is passed over: neither the text in edges nor the
             // column of -1 on the section itself is reported.
             attrs(d, "s1").erase("children");
             attrs(d, "s1")["edges"] = "bad";
             attrs(d, "s1")["spatial"] = {{"column", -1}};
         },
         {}},
        {"spatial x y only", [](Json &d) { attrs(d, "p1")["spatial"] = {{"x", 0}, {"y", 0}}; }, {}},
        {"w zero", [](Json &d) { attrs(d, "p1")["spatial"]["w"] = 0; }, {"INVALID_SPATIAL_GEOMETRY@" + p1 + "!w"}},
        {"x and w bad give one", [](Json &d) {
             // x as text and a negative w are both wrong, but the geometry gives one finding,
             // placed at the spatial object and not at a field.
             attrs(d, "p1")["spatial"]["x"] = "1";
             attrs(d, "p1")["spatial"]["w"] = -3;
         },
         {"INVALID_SPATIAL_GEOMETRY@" + p1 + "!w"}},
        {"follow null", [](Json &d) { attrs(d, "p1")["spatial"]["follow"] = nullptr; }, {"INVALID_SPATIAL_FOLLOW@" + p1 + ".follow!w"}},
        {"column null", [](Json &d) { attrs(d, "p1")["spatial"]["column"] = nullptr; }, {"INVALID_SPATIAL_COLUMN@" + p1 + ".column!w"}},
        {"column float", [](Json &d) { attrs(d, "p1")["spatial"]["column"] = 1.0; }, {"INVALID_SPATIAL_COLUMN@" + p1 + ".column!w"}},
        {"caption bottom", [](Json &d) { attrs(d, "p1")["spatial"]["caption"] = "bottom"; },
         {"INVALID_SPATIAL_CAPTION@" + p1 + ".caption!w"}},
        {"spatial a number", [](Json &d) { attrs(d, "p1")["spatial"] = 3; }, {}},
    });
}

TEST(V2SpatialRules, MultipleSectionsMessageNamesBothSections) {
    Json doc = baseDocument();
    doc["doc"]["blocks"]["s2"] = {{"id", "s2"}, {"type", "spatial_section"}, {"content", Json::object()},
                                  {"attrs", {{"children", {"p1"}}}}};
    doc["doc"]["root"].push_back("s2");
    const ValidationResult r = V2SchemaValidator::instance().validate(doc);
    const ValidationError *e = firstWithCode(r, QStringLiteral("BLOCK_IN_MULTIPLE_SECTIONS"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message, QStringLiteral("block \"p1\" belongs to sections \"s1\" and \"s2\""));
    // s2 is in root already, so this second copy is the duplicate. The new result goes into r2,
    // which leaves r and the pointer e into it untouched.
    doc["doc"]["root"].push_back("s2");
    const ValidationResult r2 = V2SchemaValidator::instance().validate(doc);
    const ValidationError *dup = firstWithCode(r2, QStringLiteral("DUPLICATE_ROOT_ID"));
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->message, QStringLiteral("root ID \"s2\" appears more than once"));
}

// One fault lies in root and one in block p2, whose id no longer matches its key; the finding
// about root has to come first.
TEST(V2SpatialRules, SectionFindingsComeBeforeTheBlockRules) {
    Json doc = baseDocument();
    doc["doc"]["root"].push_back("p1");
    doc["doc"]["blocks"]["p2"]["id"] = "px";
    const ValidationResult r = V2SchemaValidator::instance().validate(doc);
    EXPECT_EQ(all(r), (QStringList{"DUPLICATE_ROOT_ID@doc.root[3]", "BLOCK_ID_MISMATCH@doc.blocks.p2.id"}));
}
