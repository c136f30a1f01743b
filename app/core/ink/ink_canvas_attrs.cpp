/*
 * Converts the attributes of an ink canvas to and from JSON, and copies, compares and hashes them.
 * Reading is lenient: a missing or mistyped value falls back to a default, and a decoration that
 * fails readDecoration is kept in its stored form instead of failing the load. Sizes are held as
 * read and are limited only by the bounded getters, so saving does not alter them. Comparison and
 * hashing both go through the JSON form of decorations, and the two must stay in agreement.
 */
#include "core/ink/ink_canvas_attrs.h"

#include "core/ink/ink_hash.h"
#include "utils/errors.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

const QStringList &paperStyles() {
    static const QStringList styles{"blank", "line", "grid", "dotgrid", "cornell", "todo", "cream", "kraft"};
    return styles;
}

// Zero, negative, NaN and infinite values give the fallback, while other values are clamped. With
// limits starting at 1, a width of 0.5 becomes 1 but a width of 0 becomes the default.
double bounded(double v, double fallback, double lo, double hi) {
    if (!std::isfinite(v) || v <= 0)
        return fallback;
    return std::clamp(v, lo, hi);
}

// JSON objects compare and hash without regard to key order; numbers by value.
bool sameJson(const Json &a, const Json &b) {
    if (a.is_object() && b.is_object()) {
        // With equal sizes and unique keys, finding each key of a in b proves that the key sets
        // match, so b needs no second pass.
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameJson(*it, *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameJson(a[i], b[i]))
                return false;
        return true;
    }
    // Reached by scalars and by values of different kinds. Numbers compare by value here, so an
    // integer 1 equals 1.0.
    return a == b;
}

size_t jsonHash(const Json &j) {
    using namespace inkhash;
    if (j.is_object()) {
        size_t h = 0x51ed;
        // Key and value are combined before adding, so swapping the values of two keys still
        // changes the terms of the sum.
        for (auto it = j.begin(); it != j.end(); ++it)
            h += combine(std::hash<std::string>{}(it.key()), jsonHash(*it)); // a sum: order-free
        return h;
    }
    if (j.is_array()) {
        size_t h = 0xa77a;
        for (const Json &e : j)
            h = combine(h, jsonHash(e));
        return h;
    }
    // Integers and floats are hashed as double because sameJson treats 1 and 1.0 as equal, and
    // equal values must hash alike. Large integers that round to the same double merely collide.
    if (j.is_number())
        return of(j.get<double>());
    return std::hash<Json>{}(j);
}

// Compares position by position, so the same decorations in another order count as different.
bool sameDecorations(const QList<StoredDecoration> &a, const QList<StoredDecoration> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameJson(a[i].toJson(), b[i].toJson()))
            return false;
    return true;
}

[[noreturn]] void decorationTypeError(const char *key, const char *type) {
    throw FormatError(QStringLiteral("Decoration \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(type)));
}

// Maps the values of the "bg" key to current style names, such as "lines" to "line". A missing,
// non-string or unknown value becomes "dotgrid".
QString legacyPaper(const Json *bg) {
    if (!bg || !bg->is_string())
        return QStringLiteral("dotgrid");
    const std::string &v = bg->get_ref<const std::string &>();
    if (v == "dot")
        return QStringLiteral("dotgrid");
    if (v == "grid")
        return QStringLiteral("grid");
    if (v == "lines")
        return QStringLiteral("line");
    if (v == "blank")
        return QStringLiteral("blank");
    return QStringLiteral("dotgrid");
}

} // namespace

// Checks shape and types before StoredDecoration::fromJson sees the object, and throws FormatError
// at the first mismatch. fromJson relies on that throw to tell which entries to keep as stored.
StoredDecoration InkCanvasAttrs::readDecoration(const Json &json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("Decoration must be an object"));
    // Returns a pointer into json, or null for a missing key, so each check below can treat
    // absence and a wrong type separately.
    const auto at = [&json](const char *key) -> const Json * {
        const auto it = json.find(key);
        return it == json.end() ? nullptr : &*it;
    };
    for (const char *key : {"id", "kind", "resource_id"})
        if (const Json *v = at(key); !v || !v->is_string())
            decorationTypeError(key, "a string");
    for (const char *key : {"anchor", "transform"})
        if (const Json *v = at(key); !v || !v->is_object())
            decorationTypeError(key, "an object");
    // The optional keys may be absent, but a present one must have the right type; an explicit
    // null is rejected.
    if (const Json *v = at("locked"); v && !v->is_boolean())
        decorationTypeError("locked", "a bool");
    if (const Json *v = at("extras"); v && !v->is_object())
        decorationTypeError("extras", "an object");
    // get_ref throws on a type mismatch, so this depends on the string check of "kind" above.
    const std::string &kind = at("kind")->get_ref<const std::string &>();
    if (kind != "sticker" && kind != "tape" && kind != "stamp" && kind != "sticky_note")
        throw FormatError(QStringLiteral("unknown DecorationKind: ") + fromStd(kind));
    return StoredDecoration::fromJson(json);
}

// Fields not set in c keep their present value. New values are taken without range checks; the
// bounded getters apply the limits later.
InkCanvasAttrs InkCanvasAttrs::copyWith(const Changes &c) const {
    InkCanvasAttrs a = *this;
    if (c.width)
        a.width = *c.width;
    if (c.height)
        a.height = *c.height;
    if (c.paperStyle)
        a.paperStyle = *c.paperStyle;
    if (c.lineStyle)
        a.lineStyle = *c.lineStyle;
    if (c.lineColorHex)
        a.lineColorHex = *c.lineColorHex;
    if (c.lineHeight)
        a.lineHeight = *c.lineHeight;
    if (c.strokeBlobId)
        a.strokeBlobId = *c.strokeBlobId;
    if (c.strokeCount)
        a.strokeCount = *c.strokeCount;
    if (c.layers)
        a.layers = *c.layers;
    if (c.activeLayerId)
        a.activeLayerId = *c.activeLayerId;
    if (c.snapToGrid)
        a.snapToGrid = *c.snapToGrid;
    if (c.decorations)
        a.decorations = *c.decorations;
    if (c.embedHeight)
        a.embedHeight = *c.embedHeight;
    if (c.pageMode)
        a.pageMode = *c.pageMode;
    return a;
}

// The first match wins if ids repeat. The pointer refers into layers, so it must not be used after
// that list changes or this object is gone.
const InkLayer *InkCanvasAttrs::layer(qint64 id) const {
    for (const InkLayer &l : layers)
        if (l.id == id)
            return &l;
    return nullptr;
}

double InkCanvasAttrs::boundedWidth() const { return bounded(width, kDefaultWidth, 1, kMaxDisplayExtent); }
double InkCanvasAttrs::boundedHeight() const { return bounded(height, kDefaultHeight, 1, kMaxDisplayExtent); }
double InkCanvasAttrs::boundedLineHeight() const {
    return bounded(lineHeight, kDefaultLineHeight, kMinDisplayLineHeight, kMaxDisplayExtent);
}

// Several members are written only when they are set or differ from their usual value, so a
// missing key has a meaning and fromJson must restore the same value for it.
Json InkCanvasAttrs::toJson() const {
    Json j = Json::object();
    j["width"] = width;
    j["height"] = height;
    j["paper_style"] = toStd(paperStyle);
    j["line_style"] = toStd(lineStyle);
    if (!lineColorHex.isEmpty())
        j["line_color"] = toStd(lineColorHex);
    j["line_height"] = lineHeight;
    if (strokeBlobId)
        j["stroke_blob_id"] = toStd(*strokeBlobId);
    j["stroke_count"] = strokeCount;
    // Derived from the object for readers of the JSON; fromJson does not read it back.
    j["layer_count"] = layerCount();
    if (!layers.isEmpty()) {
        Json list = Json::array();
        for (const InkLayer &l : layers)
            list.push_back(l.toJson());
        j["layers"] = std::move(list);
    }
    j["active_layer_id"] = activeLayerId;
    if (shapeSnapEnabled)
        j["shape_snap_enabled"] = true;
    if (snapToGrid)
        j["snap_to_grid"] = true;
    if (!decorations.isEmpty()) {
        Json list = Json::array();
        for (const StoredDecoration &d : decorations)
            list.push_back(d.toJson());
        j["decorations"] = std::move(list);
    }
    if (embedHeight)
        j["embed_height"] = *embedHeight;
    if (align != QLatin1String("center"))
        j["align"] = toStd(align);
    if (pageMode != QLatin1String("fixed"))
        j["page_mode"] = toStd(pageMode);
    return j;
}

// Does not reject a document for a mistyped member: input that is not an object gives a
// default-constructed result, and each lookup below checks the type before it reads.
InkCanvasAttrs InkCanvasAttrs::fromJson(const Json &json) {
    InkCanvasAttrs a;
    if (!json.is_object())
        return a;
    const auto at = [&json](const char *key) -> const Json * {
        const auto it = json.find(key);
        return it == json.end() ? nullptr : &*it;
    };
    const auto number = [&at](const char *key) -> std::optional<double> {
        const Json *v = at(key);
        return v && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
    };
    const auto string = [&at](const char *key) -> std::optional<QString> {
        const Json *v = at(key);
        return v && v->is_string() ? std::optional<QString>(fromStd(v->get<std::string>())) : std::nullopt;
    };

    const auto paper = string("paper_style");
    // A known "paper_style" wins; otherwise "bg" decides. With an unknown style and "bg" set to
    // "lines" the result is "line", and with neither key it is "dotgrid".
    a.paperStyle = paper && paperStyles().contains(*paper) ? *paper : legacyPaper(at("bg"));
    if (const auto style = string("line_style"); style && !style->isEmpty())
        a.lineStyle = *style;
    a.lineColorHex = string("line_color").value_or(QString());
    a.lineHeight = number("line_height").value_or(kDefaultLineHeight);
    if (const Json *list = at("layers"); list && list->is_array())
        for (const Json &e : *list)
            if (e.is_object())
                a.layers.append(InkLayer::fromJson(e));
    if (const Json *list = at("decorations"); list && list->is_array()) {
        // An entry this version cannot read (a newer kind, a broken record) is kept as it
        // is stored, undrawn, so that saving the drawing does not drop it.
        for (const Json &e : *list) {
            // The try block sits inside the loop so that one bad entry affects only itself.
            // readDecoration throws before append runs, so each stored entry yields one list item
            // and the order is preserved.
            try {
                a.decorations.append(readDecoration(e));
            } catch (const std::exception &err) {
                qWarning().noquote() << QStringLiteral("[InkCanvasAttrs] decoration kept as stored, not drawn: ") +
                                            errorMessage(err);
                a.decorations.append(StoredDecoration::keep(e));
            }
        }
    }
    a.width = number("width").value_or(kDefaultWidth);
    a.height = number("height").value_or(kDefaultHeight);
    a.strokeBlobId = string("stroke_blob_id");
    // A missing key leaves the member's initial value, while a present value that gives no integer
    // becomes 0.
    if (const Json *v = at("stroke_count"))
        a.strokeCount = inkJsonInteger(*v).value_or(0);
    if (const Json *v = at("active_layer_id"))
        a.activeLayerId = inkJsonInteger(*v).value_or(0);
    // Only a JSON true counts; 1 or "true" reads as false.
    const auto isTrue = [&at](const char *key) {
        const Json *v = at(key);
        return v && v->is_boolean() && v->get<bool>();
    };
    a.shapeSnapEnabled = isTrue("shape_snap_enabled");
    a.snapToGrid = isTrue("snap_to_grid");
    a.embedHeight = number("embed_height");
    // Any other value, including "center", leaves the initial alignment in place.
    if (const auto align = string("align"); align && (*align == QLatin1String("left") || *align == QLatin1String("right")))
        a.align = *align;
    if (const auto mode = string("page_mode"); mode && (*mode == QLatin1String("auto") || *mode == QLatin1String("fixed")))
        a.pageMode = *mode;
    return a;
}

// Doubles are compared exactly, without a tolerance. Decorations come last because comparing them
// builds JSON for each one, and the chain stops at the first difference.
bool InkCanvasAttrs::operator==(const InkCanvasAttrs &o) const {
    return width == o.width && height == o.height && lineHeight == o.lineHeight && paperStyle == o.paperStyle &&
           lineStyle == o.lineStyle && lineColorHex == o.lineColorHex && strokeBlobId == o.strokeBlobId &&
           strokeCount == o.strokeCount && activeLayerId == o.activeLayerId && shapeSnapEnabled == o.shapeSnapEnabled &&
           snapToGrid == o.snapToGrid && embedHeight == o.embedHeight && layers == o.layers &&
           sameDecorations(decorations, o.decorations);
}

// Folds in only members that operator== also compares, which keeps equal objects on equal hashes.
// A member may be compared without being hashed, but never hashed without being compared.
size_t qHash(const InkCanvasAttrs &a, size_t seed) {
    using namespace inkhash;
    size_t h = combine(seed, of(a.width));
    h = combine(h, of(a.height));
    h = combine(h, of(a.lineHeight));
    h = combine(h, of(a.paperStyle));
    h = combine(h, of(a.lineStyle));
    h = combine(h, of(a.lineColorHex));
    h = combine(h, of(a.strokeBlobId));
    h = combine(h, of(a.strokeCount));
    h = combine(h, of(a.activeLayerId));
    h = combine(h, of(a.shapeSnapEnabled));
    h = combine(h, of(a.snapToGrid));
    h = combine(h, of(a.embedHeight));
    for (const InkLayer &l : a.layers)
        h = qHash(l, h);
    for (const StoredDecoration &d : a.decorations)
        h = combine(h, jsonHash(d.toJson()));
    return h;
}

} // namespace zd
