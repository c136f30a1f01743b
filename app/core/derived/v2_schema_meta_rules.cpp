/*
 * Checks the "meta" object of a stored note and the layout data held in its blocks, collecting
 * problems as ValidationError values instead of stopping at the first. validateMeta is the way in
 * for meta: it hands style_override and decorations to their own methods, and decorations pass
 * extras further down. The path grows with each step, giving for example
 * "meta.decorations[0].extras.bg_color". A container of the wrong type ends its own branch with
 * one finding. validateSpatialSections works apart from these and compares the root list with the
 * block map. Nothing is kept between calls but constant tables and compiled patterns.
 */
#include "core/derived/v2_schema_meta_rules.h"

#include "core/derived/v2_schema_rules.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace zd {

namespace schema_meta_rules {

using namespace schema_rules;

// The word lists from here on are matched exactly, including case. checkEnum gives one list both
// to the test and to the message, so a word added to a list used that way is accepted and shown at
// once, in list order.
const std::initializer_list<const char *> kMetaStatuses = {"active", "hidden", "archived", "deleted"};
const std::initializer_list<const char *> kNoteKinds = {"note",    "task",    "project", "meeting", "reference",
                                                        "journal", "diary",   "idea",    "other"};
const std::initializer_list<const char *> kDecorationDensities = {"unlimited", "normal", "minimal"};
// Kept apart from kRenderStyles although the words overlap: "sticky_note" is a valid kind but no
// render style, and "polaroid" is the reverse.
const std::initializer_list<const char *> kDecorationKinds = {"sticker", "tape", "stamp", "sticky_note"};
const std::initializer_list<const char *> kAnchorRelations = {"before", "after", "overlay", "free"};
const std::initializer_list<const char *> kRenderStyles = {"stamp", "tape", "sticker", "polaroid", "asset"};
const std::initializer_list<const char *> kTapePatterns = {"solid", "stripe", "dots", "hearts",
                                                           "gingham", "stars", "checker"};
const std::initializer_list<const char *> kStampShapes = {"circle", "oval", "rounded_rect", "hexagon",
                                                          "shield", "starburst", "none",   "square"};
const std::initializer_list<const char *> kStampFonts = {"condensed", "serif", "mono"};
const std::initializer_list<const char *> kStampTextPositions = {"center", "arc"};
const std::initializer_list<const char *> kStampInks = {"relief", "intaglio"};
// Shared by the extras keys polaroid_filter and photo_filter, so a change here affects both.
const std::initializer_list<const char *> kPhotoFilters = {"none", "mono", "sepia", "fade", "cool",
                                                           "warm", "vivid", "punch", "invert"};
// The message in validateSpatialSections spells these words out by hand, so a change here needs
// the same change there.
const std::initializer_list<const char *> kSpatialCaptions = {"top", "left", "right"};

// Takes a pointer so that the result of member can go straight in: a missing key, a null, a text
// and a fraction are turned down alike. A number written as 5.0 is stored as floating point and
// fails too.
bool positiveInteger(const Json *v) {
    if (!v || !v->is_number_integer())
        return false;
    // The stored form decides how the number is read. An unsigned value above the signed 64-bit
    // maximum would come out negative if read as qint64 and would wrongly fail the test.
    return v->is_number_unsigned() ? v->get<quint64>() >= 1 : v->get<qint64>() >= 1;
}

// Either JSON integer form, signed or unsigned; the extended floating type holds every
// 64-bit integer exactly.
long double wideInteger(const Json &v) {
    return v.is_number_unsigned() ? static_cast<long double>(v.get<quint64>()) : static_cast<long double>(v.get<qint64>());
}

// Covers missing, null, non-text and empty in one test, for keys that are mandatory. Whitespace
// counts as content, so a single space passes.
bool nonEmptyString(const Json *v) { return v && v->is_string() && !v->get_ref<const std::string &>().empty(); }

// Both bounds belong to the range. Integers count as numbers, so 1 passes for 0.0 to 1.0. The type
// test comes first because get<double>() throws on a text or an object.
bool numberIn(const Json &v, double low, double high) {
    if (!v.is_number())
        return false;
    const double d = v.get<double>();
    return d >= low && d <= high;
}

// A key present in the object, even with a null value.
const Json *keyOf(const Json &object, const char *key) { return member(object, key); }

// One enumerated extras key: present (not null) and not one of `values`.
void checkEnum(QList<ValidationError> &out, const Json &object, const char *key, const char *code,
               std::initializer_list<const char *> values, const QString &base) {
    // An absent or null key is accepted, which makes each key checked here optional. A value that
    // is not a string can never match, so a status of 3 is reported as a bad choice with "got: 3",
    // not as a type error.
    const Json *v = member(object, key);
    if (present(v) && !isOneOf(*v, values))
        out.append(finding(code, base + QLatin1Char('.') + QLatin1String(key), oneOfMessage(key, values, v)));
}

} // namespace schema_meta_rules

using namespace schema_meta_rules;

// The last two digits form one optional group, so they come together or not at all: "#12345678"
// matches, the seven digits of "#1234567" do not.
bool V2MetaRules::isHexColor(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^#?[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$"));
    return re.match(text).hasMatch();
}

bool V2MetaRules::isImageHash(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    // "$" also matches just before a final line break, so 64 digits followed by a newline would
    // satisfy the pattern. The length test turns that 65-character text down.
    return text.size() == 64 && re.match(text).hasMatch();
}

// created_at and updated_at are mandatory here; the other keys may be absent or null without a
// finding. Apart from the first type test, no check ends the method, so one call can report
// problems in several keys.
QList<ValidationError> V2MetaRules::validateMeta(const Json &meta, const QString &path) {
    QList<ValidationError> out;
    if (!meta.is_object()) {
        out.append(finding("INVALID_META_TYPE", path, QStringLiteral("meta must be an object")));
        return out;
    }
    const QString base = path + QLatin1Char('.');
    if (const Json *v = member(meta, "title"); present(v) && !v->is_string())
        out.append(finding("INVALID_TITLE_TYPE", base + QStringLiteral("title"), QStringLiteral("title must be a string")));
    const Json *created = member(meta, "created_at");
    const Json *updated = member(meta, "updated_at");
    // positiveInteger accepts a null pointer, so a missing timestamp gets the same finding as one
    // that is 0, negative or not an integer.
    if (!positiveInteger(created))
        out.append(finding("INVALID_CREATED_AT", base + QStringLiteral("created_at"),
                           QStringLiteral("created_at must be a positive integer timestamp")));
    if (!positiveInteger(updated))
        out.append(finding("INVALID_UPDATED_AT", base + QStringLiteral("updated_at"),
                           QStringLiteral("updated_at must be a positive integer timestamp")));
    // Repeats the integer test because wideInteger needs an integer form. Values that failed the
    // range test are still compared: created_at 0 with updated_at -5 gives two errors and the
    // order warning.
    if (created && updated && created->is_number_integer() && updated->is_number_integer()) {
        // Both sides go through one type because they may be stored differently. Comparing an
        // unsigned 5 with a signed -3 as unsigned numbers would make -3 huge and hide the wrong
        // order. Equal timestamps pass.
        const bool before = wideInteger(*updated) < wideInteger(*created);
        if (before)
            out.append(finding("UPDATED_BEFORE_CREATED", base + QStringLiteral("updated_at"),
                               QStringLiteral("updated_at must be >= created_at"), ValidationSeverity::warning));
    }
    // Takes `path`, not `base`, because checkEnum adds the dot itself; `base` would give
    // "meta..status".
    checkEnum(out, meta, "status", "INVALID_STATUS", kMetaStatuses, path);
    if (const Json *v = member(meta, "pinned"); present(v) && !v->is_boolean())
        out.append(finding("INVALID_PINNED_TYPE", base + QStringLiteral("pinned"), QStringLiteral("pinned must be a boolean")));
    checkEnum(out, meta, "kind", "INVALID_KIND", kNoteKinds, path);
    if (const Json *v = member(meta, "decorations"); present(v))
        out += validateDecorations(*v, base + QStringLiteral("decorations"));
    if (const Json *v = member(meta, "style_override"); present(v))
        out += validateStyleOverride(*v, base + QStringLiteral("style_override"));
    return out;
}

// Follows the same plan as validateMeta: one finding and an early return for a non-object, then
// independent checks of optional keys.
QList<ValidationError> V2MetaRules::validateStyleOverride(const Json &styleOverride, const QString &path) {
    QList<ValidationError> out;
    if (!styleOverride.is_object()) {
        out.append(finding("INVALID_STYLE_OVERRIDE_TYPE", path, QStringLiteral("style_override must be an object")));
        return out;
    }
    const QString base = path + QLatin1Char('.');
    if (const Json *v = member(styleOverride, "show_decorations"); present(v) && !v->is_boolean())
        out.append(finding("INVALID_SHOW_DECORATIONS_TYPE", base + QStringLiteral("show_decorations"),
                           QStringLiteral("show_decorations must be a boolean")));
    checkEnum(out, styleOverride, "decoration_density", "INVALID_DECORATION_DENSITY", kDecorationDensities, path);
    const Json *packs = member(styleOverride, "favorite_pack_ids");
    // This return also ends the method for the common case without packs, so a new style_override
    // rule has to stand above it or it would be skipped whenever the list is absent.
    if (!present(packs))
        return out;
    if (!packs->is_array()) {
        out.append(finding("INVALID_FAVORITE_PACK_IDS_TYPE", base + QStringLiteral("favorite_pack_ids"),
                           QStringLiteral("favorite_pack_ids must be an array")));
        return out;
    }
    for (size_t i = 0; i < packs->size(); ++i) {
        const Json &entry = (*packs)[i];
        // The text is trimmed first, so an entry of nothing but spaces counts as empty. The index
        // in the path tells which entry is meant: for ["a", " "] the finding sits at
        // favorite_pack_ids[1].
        if (!entry.is_string() || fromStd(entry.get<std::string>()).trimmed().isEmpty())
            out.append(finding("INVALID_FAVORITE_PACK_ID_ENTRY", base + QStringLiteral("favorite_pack_ids[%1]").arg(i),
                               QStringLiteral("favorite_pack_ids entries must be non-empty strings")));
    }
    return out;
}

// Goes through the entries in order and puts the index into the path, so findings from several
// decorations stay apart. An empty array gives no findings.
QList<ValidationError> V2MetaRules::validateDecorations(const Json &decorations, const QString &path) {
    QList<ValidationError> out;
    if (!decorations.is_array()) {
        out.append(finding("INVALID_DECORATIONS_TYPE", path, QStringLiteral("decorations must be an array")));
        return out;
    }
    for (size_t i = 0; i < decorations.size(); ++i) {
        const Json &d = decorations[i];
        const QString dp = path + QStringLiteral("[%1]").arg(i);
        if (!d.is_object()) {
            out.append(finding("INVALID_DECORATION_TYPE", dp, QStringLiteral("decoration must be an object")));
            // There are no keys to read in a non-object, so it gets this single finding and the
            // loop carries on with the next entry.
            continue;
        }
        const QString base = dp + QLatin1Char('.');
        if (!nonEmptyString(member(d, "id")))
            out.append(finding("INVALID_DECORATION_ID", base + QStringLiteral("id"), QStringLiteral("id must be a non-empty string")));
        // Unlike the enumerated keys that go through checkEnum, kind is mandatory. A missing key
        // and an explicit null both fail, and the message shows "got: null" for either.
        if (const Json *v = member(d, "kind"); !v || !isOneOf(*v, kDecorationKinds))
            out.append(finding("INVALID_DECORATION_KIND", base + QStringLiteral("kind"), oneOfMessage("kind", kDecorationKinds, v)));
        if (!nonEmptyString(member(d, "resource_id")))
            out.append(finding("INVALID_DECORATION_RESOURCE_ID", base + QStringLiteral("resource_id"),
                               QStringLiteral("resource_id must be a non-empty string")));
        // The anchor as a whole is optional, but once it is an object it must carry a valid rel.
        // An empty anchor {} therefore gives INVALID_ANCHOR_REL, while "anchor": null gives
        // nothing.
        if (const Json *anchor = member(d, "anchor"); present(anchor)) {
            if (anchor->is_object()) {
                if (const Json *rel = member(*anchor, "rel"); !rel || !isOneOf(*rel, kAnchorRelations))
                    out.append(finding("INVALID_ANCHOR_REL", base + QStringLiteral("anchor.rel"),
                                       oneOfMessage("anchor.rel", kAnchorRelations, rel)));
            } else {
                out.append(finding("INVALID_ANCHOR_TYPE", base + QStringLiteral("anchor"), QStringLiteral("anchor must be an object")));
            }
        }
        if (const Json *transform = member(d, "transform"); present(transform)) {
            if (transform->is_object()) {
                // Scale and opacity are each optional and their limits are inclusive: a scale of
                // 0.1 or 20 passes, 20.5 does not. The same limits are written out in the messages
                // and have to be changed together with these numbers.
                if (const Json *v = member(*transform, "scale"); present(v) && !numberIn(*v, 0.1, 20.0))
                    out.append(finding("INVALID_TRANSFORM_SCALE", base + QStringLiteral("transform.scale"),
                                       QStringLiteral("transform.scale must be a number in [0.1, 20.0]")));
                if (const Json *v = member(*transform, "opacity"); present(v) && !numberIn(*v, 0.0, 1.0))
                    out.append(finding("INVALID_TRANSFORM_OPACITY", base + QStringLiteral("transform.opacity"),
                                       QStringLiteral("transform.opacity must be a number in [0.0, 1.0]")));
            } else {
                out.append(finding("INVALID_TRANSFORM_TYPE", base + QStringLiteral("transform"),
                                   QStringLiteral("transform must be an object")));
            }
        }
        // Extras get their own method and path, so its findings name the decoration by index as
        // well as the key.
        if (const Json *extras = member(d, "extras"); present(extras))
            out += validateDecorationExtras(*extras, base + QStringLiteral("extras"));
    }
    return out;
}

// Looks up known keys one by one and never walks the object, so a key it does not know passes
// without a finding. Which keys belong to which kind of decoration is not checked either.
QList<ValidationError> V2MetaRules::validateDecorationExtras(const Json &extras, const QString &path) {
    QList<ValidationError> out;
    if (!extras.is_object()) {
        out.append(finding("INVALID_DECORATION_EXTRAS_TYPE", path, QStringLiteral("extras must be an object")));
        return out;
    }
    const QString base = path + QLatin1Char('.');
    struct StringKey {
        const char *name;
        // Set for keys whose text must also look like a hex colour.
        bool colour;
    };
    static const StringKey stringKeys[] = {{"text", false},      {"pack_id", false},   {"bg_color", true},
                                           {"text_color", true}, {"tint_color", true}, {"tape_color", true}};
    // The table drives both the type test and the colour test, so another plain text or colour key
    // needs just a new row.
    for (const StringKey &k : stringKeys) {
        const Json *v = member(extras, k.name);
        if (!present(v))
            continue;
        const QString name = QLatin1String(k.name);
        // The wrong type is an error, a text that is no hex colour only a warning. A bg_color of 5
        // makes the note invalid, while "red" is reported and leaves isValid() unaffected. The
        // type test also has to come first because get<std::string>() throws on other types.
        if (!v->is_string())
            out.append(finding("INVALID_DECORATION_EXTRAS_STRING", base + name, name + QStringLiteral(" must be a string")));
        else if (k.colour && !isHexColor(fromStd(v->get<std::string>())))
            out.append(finding("INVALID_DECORATION_EXTRAS_HEX", base + name,
                               name + QStringLiteral(" should be a hex color (#RRGGBB or #AARRGGBB)"),
                               ValidationSeverity::warning));
    }
    // Both findings for this key are warnings, even the one for a wrong type, so a bad hash alone
    // does not make the note invalid.
    if (const Json *v = member(extras, "sha256"); present(v)) {
        if (!v->is_string())
            out.append(finding("INVALID_DECORATION_EXTRAS_SHA256_TYPE", base + QStringLiteral("sha256"),
                               QStringLiteral("sha256 must be a string"), ValidationSeverity::warning));
        else if (!isImageHash(fromStd(v->get<std::string>())))
            out.append(finding("INVALID_DECORATION_EXTRAS_SHA256_FORMAT", base + QStringLiteral("sha256"),
                               QStringLiteral("sha256 must be 64-char lowercase hex; backfill will repair"),
                               ValidationSeverity::warning));
    }
    checkEnum(out, extras, "render", "INVALID_DECORATION_EXTRAS_RENDER", kRenderStyles, path);
    checkEnum(out, extras, "tape_pattern", "INVALID_DECORATION_EXTRAS_TAPE_PATTERN", kTapePatterns, path);
    if (const Json *v = member(extras, "stamp_border"); present(v) && !v->is_boolean())
        out.append(finding("INVALID_DECORATION_EXTRAS_STAMP_BORDER", base + QStringLiteral("stamp_border"),
                           QStringLiteral("stamp_border must be a boolean")));
    checkEnum(out, extras, "stamp_shape", "INVALID_DECORATION_EXTRAS_STAMP_SHAPE", kStampShapes, path);
    checkEnum(out, extras, "stamp_font", "INVALID_DECORATION_EXTRAS_STAMP_FONT", kStampFonts, path);
    checkEnum(out, extras, "stamp_text_pos", "INVALID_DECORATION_EXTRAS_STAMP_TEXT_POS", kStampTextPositions, path);
    checkEnum(out, extras, "stamp_ink", "INVALID_DECORATION_EXTRAS_STAMP_INK", kStampInks, path);
    // One accepted word, so the message is written out here instead of coming from oneOfMessage.
    // Null is treated like an absent key.
    if (const Json *v = member(extras, "sticker_style"); present(v) && !isOneOf(*v, {"outline"}))
        out.append(finding("INVALID_DECORATION_EXTRAS_STICKER_STYLE", base + QStringLiteral("sticker_style"),
                           QStringLiteral("sticker_style must be 'outline' or absent, got: ") + valueText(v)));
    checkEnum(out, extras, "polaroid_filter", "INVALID_DECORATION_EXTRAS_POLAROID_FILTER", kPhotoFilters, path);
    checkEnum(out, extras, "photo_filter", "INVALID_DECORATION_EXTRAS_PHOTO_FILTER", kPhotoFilters, path);
    return out;
}

// Works in two passes. The first gathers the root ids, the second goes through the blocks and uses
// that set to check the children of sections. claimedBy lives across the whole second pass, since
// a child listed by two sections shows up only when the second of them is reached.
QList<ValidationError> V2SpatialRules::validateSpatialSections(const Json &root, const Json &blocks) {
    QList<ValidationError> out;
    QSet<QString> rootIds;
    if (root.is_array()) {
        for (size_t i = 0; i < root.size(); ++i) {
            // An entry that is not a string cannot name a block; validateDoc reports it, so it is
            // passed over here.
            if (!root[i].is_string())
                continue;
            const QString id = fromStd(root[i].get<std::string>());
            // Tested before the insert, so the first occurrence stays silent and each later one is
            // reported at its own index: ["a", "b", "a"] gives one finding, at doc.root[2].
            if (rootIds.contains(id))
                out.append(finding("DUPLICATE_ROOT_ID", QStringLiteral("doc.root[%1]").arg(i),
                                   QStringLiteral("root ID \"") + id + QStringLiteral("\" appears more than once")));
            rootIds.insert(id);
        }
    }
    if (!blocks.is_object())
        return out;
    QHash<QString, QString> claimedBy; // child id -> the section that listed it first
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        const Json &block = *it;
        // member returns null for a block that is not an object, so such a block is skipped here
        // as well; validateBlock reports it.
        const Json *attrs = member(block, "attrs");
        if (!attrs || !attrs->is_object())
            continue;
        const QString key = fromStd(it.key());
        const QString bp = QStringLiteral("doc.blocks.") + key;
        const Json *type = member(block, "type");
        if (type && type->is_string() && type->get_ref<const std::string &>() == "spatial_section") {
            if (const Json *layout = member(*attrs, "layout"); present(layout) && !isOneOf(*layout, {"columns", "free"}))
                out.append(finding("INVALID_SECTION_LAYOUT", bp + QStringLiteral(".attrs.layout"),
                                   QStringLiteral("section layout must be \"columns\" or \"free\""),
                                   ValidationSeverity::warning));
            const Json *children = member(*attrs, "children");
            if (!children || !children->is_array())
                continue;
            // Collected before the edges are looked at, because an edge may refer to a child that
            // stands anywhere in the list.
            QSet<QString> childIds;
            for (const Json &c : *children)
                if (c.is_string())
                    childIds.insert(fromStd(c.get<std::string>()));
            if (const Json *edges = member(*attrs, "edges"); present(edges)) {
                // One flag for the whole edge list: the first bad edge ends the search, and the
                // section gets at most one INVALID_SECTION_EDGE.
                bool bad = !edges->is_array();
                if (!bad) {
                    for (const Json &e : *edges) {
                        if (!e.is_object()) {
                            bad = true;
                            break;
                        }
                        const Json *id = member(e, "id");
                        const Json *from = member(e, "from");
                        const Json *to = member(e, "to");
                        // Both ends must be listed children and must differ. With children ["a",
                        // "b"], an edge from "a" to "b" passes, while "a" to "c" and "a" to "a"
                        // both fail. The string tests come before the reads, which would throw on
                        // other types.
                        const bool endsOk = from && to && from->is_string() && to->is_string() &&
                                            childIds.contains(fromStd(from->get<std::string>())) &&
                                            childIds.contains(fromStd(to->get<std::string>())) && *from != *to;
                        if (!id || !id->is_string() || !endsOk) {
                            bad = true;
                            break;
                        }
                    }
                }
                if (bad)
                    out.append(finding("INVALID_SECTION_EDGE", bp + QStringLiteral(".attrs.edges"),
                                       QStringLiteral("section edges must be objects with an id whose from / to are two "
                                                      "different children of the section"),
                                       ValidationSeverity::warning));
            }
            for (size_t i = 0; i < children->size(); ++i) {
                const Json &c = (*children)[i];
                if (!c.is_string())
                    continue;
                const QString child = fromStd(c.get<std::string>());
                const QString cp = bp + QStringLiteral(".attrs.children[%1]").arg(i);
                // A child has to exist as a block and also stand in root. The two tests are
                // independent, so an unknown id can give two findings at the same path.
                if (!blocks.contains(c.get_ref<const std::string &>()))
                    out.append(finding("SECTION_CHILD_NOT_IN_BLOCKS", cp,
                                       QStringLiteral("section child \"") + child + QStringLiteral("\" not found in blocks")));
                if (!rootIds.contains(child))
                    out.append(finding("SECTION_CHILD_NOT_IN_ROOT", cp,
                                       QStringLiteral("section child \"") + child + QStringLiteral("\" not found in root")));
                // The first section to list a child claims it. If "s1" and then "s2" list "p", the
                // finding appears at "s2" and names both. A child listed twice by one section
                // finds its own key here and is not reported.
                const auto claim = claimedBy.constFind(child);
                if (claim == claimedBy.cend())
                    claimedBy.insert(child, key);
                else if (*claim != key)
                    out.append(finding("BLOCK_IN_MULTIPLE_SECTIONS", cp,
                                       QStringLiteral("block \"") + child + QStringLiteral("\" belongs to sections \"") +
                                           *claim + QStringLiteral("\" and \"") + key + QLatin1Char('"')));
            }
        }
        // From here on the block's type no longer matters; the attribute is checked on whichever
        // block carries it.
        const Json *spatial = member(*attrs, "spatial");
        if (!spatial)
            continue;
        const QString sp = bp + QStringLiteral(".attrs.spatial");
        // These keys are tested for presence, not with present(), so an explicit null is a
        // finding: {"column": null} is reported, a spatial object without column is not.
        if (const Json *column = keyOf(*spatial, "column"); column && !isNonNegativeInteger(column))
            out.append(finding("INVALID_SPATIAL_COLUMN", sp + QStringLiteral(".column"),
                               QStringLiteral("spatial.column must be a non-negative integer"), ValidationSeverity::warning));
        if (!spatial->is_object())
            continue;
        // x, y and w share one finding, reported at the spatial object itself, however many of
        // them are wrong.
        bool geometryBad = false;
        for (const char *k : {"x", "y", "w"})
            if (const Json *v = keyOf(*spatial, k); v && !v->is_number())
                geometryBad = true;
        // Only w has a lower limit, and 0 is already too small; x and y may be negative. The
        // number test guards get<double>(), which would throw on a text.
        if (const Json *w = keyOf(*spatial, "w"); w && w->is_number() && w->get<double>() <= 0.0)
            geometryBad = true;
        if (geometryBad)
            out.append(finding("INVALID_SPATIAL_GEOMETRY", sp, QStringLiteral("spatial.x / y / w must be numbers and w must be > 0"),
                               ValidationSeverity::warning));
        if (const Json *v = keyOf(*spatial, "follow"); v && !v->is_boolean())
            out.append(finding("INVALID_SPATIAL_FOLLOW", sp + QStringLiteral(".follow"),
                               QStringLiteral("spatial.follow must be a boolean"), ValidationSeverity::warning));
        if (const Json *v = keyOf(*spatial, "caption"); v && !isOneOf(*v, kSpatialCaptions))
            out.append(finding("INVALID_SPATIAL_CAPTION", sp + QStringLiteral(".caption"),
                               QStringLiteral("spatial.caption must be \"top\", \"left\" or \"right\""),
                               ValidationSeverity::warning));
    }
    return out;
}

} // namespace zd
