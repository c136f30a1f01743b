/*
 * Converts a canvas document between JSON and its viewport, nodes, edges and decorations.
 * `canvasDataFromBlockMetadata` leads to `tryFromJson`, which runs the strict `fromJson` readers;
 * when one throws, the raw JSON is kept and `toJson` gives it back until `startOver` is called.
 * Keys the readers do not know are collected in `unknownKeys` and written after the known ones, so
 * they survive a round trip. The writers leave out many values that equal their default, so the
 * defaults on both sides must agree. The end of the code looks up nodes and edges by id and hands
 * out new ids.
 */
#include "core/canvas/canvas_data.h"

#include "utils/errors.h"

#include <QSet>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <span>
#include <string_view>

namespace zd {

namespace {

// A JSON null counts as an absent key everywhere in this format.
const Json *present(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

// A value of the wrong type ends the reading with an exception instead of falling back to a
// default; with a default, the next write would replace the stored value.
[[noreturn]] void wrongType(const char *what, const char *key, const char *expected) {
    throw FormatError(QStringLiteral("canvas %1 \"%2\" is not %3")
                          .arg(QLatin1String(what), QLatin1String(key), QLatin1String(expected)));
}

// Absent and null give none, while another type throws. An empty text is a value of its own and is
// kept as such.
std::optional<QString> optString(const Json &obj, const char *what, const char *key) {
    const Json *v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(what, key, "a text");
    return fromStd(v->get_ref<const std::string &>());
}

std::optional<double> optNumber(const Json &obj, const char *what, const char *key) {
    const Json *v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        wrongType(what, key, "a number");
    // Whole numbers are accepted too and converted, so 3 and 3.0 read alike.
    return v->get<double>();
}

std::optional<bool> optBool(const Json &obj, const char *what, const char *key) {
    const Json *v = present(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongType(what, key, "a boolean");
    return v->get<bool>();
}

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and the infinities give 0.
qint64 truncated(double v) {
    if (!std::isfinite(v))
        return 0;
    // Converting a double outside the 64-bit range is undefined in C++. The bound lies a little
    // below the real limit of about 9.22e18, so values between the two also become the maximum.
    if (v >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(v));
}

// JSON has no form for an infinite or NaN number (the writer would give null); such a
// value is written as the field's default so that the document still reads back.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The members of `obj` whose keys are not in `known`, in their order.
SharedJson unknownMembers(const Json &obj, std::span<const std::string_view> known) {
    Json out = Json::object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool isKnown = false;
        for (std::string_view k : known) {
            if (it.key() == k) {
                isKnown = true;
                break;
            }
        }
        if (!isKnown)
            out.push_back({it.key(), it.value()});
    }
    return SharedJson(std::move(out));
}

void appendUnknown(Json &out, const SharedJson &unknown) {
    // Must run after the known keys are written: a key already in `out` is skipped, so the current
    // value wins over the stored one. Anything but an object adds nothing.
    const Json &extra = unknown.get();
    if (!extra.is_object())
        return;
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (out.find(it.key()) == out.end())
            out.push_back({it.key(), it.value()});
    }
}

void putString(Json &out, const char *key, const std::optional<QString> &v) {
    // Only none is left out; an empty text is written and reads back as an empty text.
    if (v)
        out.push_back({key, toStd(*v)});
}

// NaN differs from itself under ==, so without the second test a value holding NaN would not even
// equal its own copy.
bool sameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool sameOptDouble(const std::optional<double> &a, const std::optional<double> &b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameDouble(*a, *b);
}

// These lists must name every key the matching `fromJson` reads. If "collapsed" were missing from
// the node keys, a stored true would also land in `unknownKeys`; after the user expands the node,
// `toJson` would leave the false out and `appendUnknown` would put the old true back.
constexpr std::string_view kViewportKeys[] = {
    "x", "y", "zoom", "embed_height", "snap_to_grid", "default_edge_style"};
constexpr std::string_view kNodeKeys[] = {
    "id", "type", "x", "y", "width", "height", "z_index", "text", "color", "target_note_id", "target_title",
    "label", "children", "resource_id", "mime", "shape", "border_style", "collapsed", "emoji_badge",
    "expanded_height", "url", "embed_title", "embed_description", "embed_site_name",
    "embed_thumbnail_resource_id", "is_frame", "pinned"};
// "from_node" and "to_node" are listed although only "from" and "to" are written, so the legacy
// keys disappear at the first write.
constexpr std::string_view kEdgeKeys[] = {
    "id", "from", "from_node", "to", "to_node", "from_side", "to_side", "label", "color", "arrow_mode",
    "style", "waypoints", "stroke_width", "dashed"};
// "pending_auto_layout" is known to the reader but not written by `toJson`, so the request does
// not outlast a save.
constexpr std::string_view kDocumentKeys[] = {
    "version", "nodes", "edges", "decorations", "viewport", "align", "pending_auto_layout"};

} // namespace

// --- viewport ---------------------------------------------------------------------------------

CanvasViewport CanvasViewport::copyWith(const Changes &c) const {
    // An unset change keeps the present value, so this call cannot take an existing `embedHeight`
    // away.
    CanvasViewport out = *this;
    if (c.x)
        out.x = *c.x;
    if (c.y)
        out.y = *c.y;
    if (c.zoom)
        out.zoom = *c.zoom;
    if (c.embedHeight)
        out.embedHeight = c.embedHeight;
    return out;
}

CanvasViewport CanvasViewport::fromJson(const Json &json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("canvas viewport is not an object"));
    CanvasViewport v;
    // Absent numbers read as origin 0, 0 and zoom 1, the same values `toJson` writes in place of
    // NaN or infinity.
    v.x = optNumber(json, "viewport", "x").value_or(0);
    v.y = optNumber(json, "viewport", "y").value_or(0);
    v.zoom = optNumber(json, "viewport", "zoom").value_or(1);
    v.embedHeight = optNumber(json, "viewport", "embed_height");
    v.snapToGrid = optBool(json, "viewport", "snap_to_grid").value_or(false);
    v.defaultEdgeStyle = optString(json, "viewport", "default_edge_style");
    v.unknownKeys = unknownMembers(json, kViewportKeys);
    return v;
}

Json CanvasViewport::toJson() const {
    Json out = Json::object();
    out.push_back({"x", finiteOr(x, 0)});
    out.push_back({"y", finiteOr(y, 0)});
    out.push_back({"zoom", finiteOr(zoom, 1)});
    // There is no default to stand in for this height, so a value that is not finite is left out
    // and reads back as none.
    if (embedHeight && std::isfinite(*embedHeight))
        out.push_back({"embed_height", *embedHeight});
    if (snapToGrid)
        out.push_back({"snap_to_grid", true});
    // "bezier" is the default and is not written. A viewport that names it reads back with none,
    // and `operator==` tells those two apart.
    if (defaultEdgeStyle && *defaultEdgeStyle != QLatin1String("bezier"))
        out.push_back({"default_edge_style", toStd(*defaultEdgeStyle)});
    appendUnknown(out, unknownKeys);
    return out;
}

bool CanvasViewport::operator==(const CanvasViewport &o) const {
    // Unknown keys count as content: two viewports that differ only there are unequal.
    return sameDouble(x, o.x) && sameDouble(y, o.y) && sameDouble(zoom, o.zoom) &&
           sameOptDouble(embedHeight, o.embedHeight) && snapToGrid == o.snapToGrid &&
           defaultEdgeStyle == o.defaultEdgeStyle && unknownKeys == o.unknownKeys;
}

// --- node -------------------------------------------------------------------------------------

CanvasNode CanvasNode::copyWith(const Changes &c) const {
    // Starts from a full copy, so members without a change here, such as `type`, `width`, `text`
    // and `unknownKeys`, carry over.
    CanvasNode n = *this;
    if (c.id)
        n.id = *c.id;
    if (c.x)
        n.x = *c.x;
    if (c.y)
        n.y = *c.y;
    if (c.color)
        n.color = c.color;
    if (c.label)
        n.label = c.label;
    if (c.children)
        n.children = c.children;
    if (c.shape)
        n.shape = c.shape;
    if (c.borderStyle)
        n.borderStyle = c.borderStyle;
    if (c.emojiBadge)
        n.emojiBadge = c.emojiBadge;
    if (c.embedTitle)
        n.embedTitle = c.embedTitle;
    if (c.embedDescription)
        n.embedDescription = c.embedDescription;
    if (c.embedSiteName)
        n.embedSiteName = c.embedSiteName;
    if (c.embedThumbnailResourceId)
        n.embedThumbnailResourceId = c.embedThumbnailResourceId;
    if (c.isFrame)
        n.isFrame = *c.isFrame;
    // An unset color in the changes means "keep", so removing one needs its own flag. The flags
    // come after the assignments: when a color is given together with `clearColor`, the node ends
    // without one.
    if (c.clearColor)
        n.color.reset();
    if (c.clearEmojiBadge)
        n.emojiBadge.reset();
    return n;
}

CanvasNode CanvasNode::fromJson(const Json &json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("canvas node is not an object"));
    static const char *kWhat = "node";
    CanvasNode n;
    // A missing id is no error; the node gets an empty one.
    n.id = optString(json, kWhat, "id").value_or(QString());
    n.type = optString(json, kWhat, "type").value_or(QStringLiteral("text"));
    n.x = optNumber(json, kWhat, "x").value_or(0);
    n.y = optNumber(json, kWhat, "y").value_or(0);
    n.width = optNumber(json, kWhat, "width").value_or(200);
    n.height = optNumber(json, kWhat, "height").value_or(120);
    // JSON may hold a fraction here; 2.9 becomes layer 2.
    n.zIndex = truncated(optNumber(json, kWhat, "z_index").value_or(0));
    n.text = optString(json, kWhat, "text");
    n.color = optString(json, kWhat, "color");
    n.targetNoteId = optString(json, kWhat, "target_note_id");
    n.targetTitle = optString(json, kWhat, "target_title");
    n.label = optString(json, kWhat, "label");
    // No "children" key and an empty list differ in memory, none against an empty list, but
    // `toJson` writes neither, so after a save both read back as none.
    if (const Json *children = present(json, "children")) {
        if (!children->is_array())
            wrongType(kWhat, "children", "a list");
        QStringList ids;
        ids.reserve(qsizetype(children->size()));
        for (const Json &child : *children) {
            // Stricter than the document's node list, which skips odd entries: one child that is
            // no text fails the whole node, and with it the document.
            if (!child.is_string())
                throw FormatError(QStringLiteral("canvas node \"children\" holds an entry that is not a text"));
            ids << fromStd(child.get_ref<const std::string &>());
        }
        n.children = std::move(ids);
    }
    n.resourceId = optString(json, kWhat, "resource_id");
    n.mime = optString(json, kWhat, "mime");
    n.shape = optString(json, kWhat, "shape");
    n.borderStyle = optString(json, kWhat, "border_style");
    n.collapsed = optBool(json, kWhat, "collapsed").value_or(false);
    n.emojiBadge = optString(json, kWhat, "emoji_badge");
    n.expandedHeight = optNumber(json, kWhat, "expanded_height");
    n.url = optString(json, kWhat, "url");
    n.embedTitle = optString(json, kWhat, "embed_title");
    n.embedDescription = optString(json, kWhat, "embed_description");
    n.embedSiteName = optString(json, kWhat, "embed_site_name");
    n.embedThumbnailResourceId = optString(json, kWhat, "embed_thumbnail_resource_id");
    n.isFrame = optBool(json, kWhat, "is_frame").value_or(false);
    n.pinned = optBool(json, kWhat, "pinned").value_or(false);
    n.unknownKeys = unknownMembers(json, kNodeKeys);
    return n;
}

Json CanvasNode::toJson() const {
    Json out = Json::object();
    // Identity, position and size are written even at their defaults; the members after them
    // appear only when they are set or differ from the default.
    out.push_back({"id", toStd(id)});
    out.push_back({"type", toStd(type)});
    out.push_back({"x", finiteOr(x, 0)});
    out.push_back({"y", finiteOr(y, 0)});
    // The fallbacks 200 and 120 repeat the defaults in `fromJson`; change them together.
    out.push_back({"width", finiteOr(width, 200)});
    out.push_back({"height", finiteOr(height, 120)});
    // Zero is what an absent key reads as, so leaving it out loses nothing.
    if (zIndex != 0)
        out.push_back({"z_index", zIndex});
    putString(out, "text", text);
    putString(out, "color", color);
    putString(out, "target_note_id", targetNoteId);
    putString(out, "target_title", targetTitle);
    putString(out, "label", label);
    if (children && !children->isEmpty())
        out.push_back({"children", toJsonArray(*children)});
    putString(out, "resource_id", resourceId);
    putString(out, "mime", mime);
    putString(out, "shape", shape);
    putString(out, "border_style", borderStyle);
    if (collapsed)
        out.push_back({"collapsed", true});
    putString(out, "emoji_badge", emojiBadge);
    if (expandedHeight && std::isfinite(*expandedHeight))
        out.push_back({"expanded_height", *expandedHeight});
    putString(out, "url", url);
    putString(out, "embed_title", embedTitle);
    putString(out, "embed_description", embedDescription);
    putString(out, "embed_site_name", embedSiteName);
    putString(out, "embed_thumbnail_resource_id", embedThumbnailResourceId);
    if (isFrame)
        out.push_back({"is_frame", true});
    if (pinned)
        out.push_back({"pinned", true});
    appendUnknown(out, unknownKeys);
    return out;
}

bool CanvasNode::operator==(const CanvasNode &o) const {
    // A new member has to be added here as well as in `fromJson`, `toJson` and the key list; left
    // out here, a change to it alone would compare as equal.
    return id == o.id && type == o.type && sameDouble(x, o.x) && sameDouble(y, o.y) && sameDouble(width, o.width) &&
           sameDouble(height, o.height) && zIndex == o.zIndex && text == o.text && color == o.color &&
           targetNoteId == o.targetNoteId && targetTitle == o.targetTitle && label == o.label &&
           children == o.children && resourceId == o.resourceId && mime == o.mime && shape == o.shape &&
           borderStyle == o.borderStyle && collapsed == o.collapsed && emojiBadge == o.emojiBadge &&
           sameOptDouble(expandedHeight, o.expandedHeight) && url == o.url && embedTitle == o.embedTitle &&
           embedDescription == o.embedDescription && embedSiteName == o.embedSiteName &&
           embedThumbnailResourceId == o.embedThumbnailResourceId && isFrame == o.isFrame && pinned == o.pinned &&
           unknownKeys == o.unknownKeys;
}

// --- edge -------------------------------------------------------------------------------------

CanvasEdge CanvasEdge::copyWith(const Changes &c) const {
    CanvasEdge e = *this;
    if (c.id)
        e.id = *c.id;
    if (c.fromNode)
        e.fromNode = *c.fromNode;
    if (c.toNode)
        e.toNode = *c.toNode;
    if (c.fromSide)
        e.fromSide = *c.fromSide;
    if (c.toSide)
        e.toSide = *c.toSide;
    if (c.label)
        e.label = c.label;
    if (c.color)
        e.color = c.color;
    if (c.arrowMode)
        e.arrowMode = c.arrowMode;
    if (c.style)
        e.style = c.style;
    if (c.waypoints)
        e.waypoints = *c.waypoints;
    if (c.strokeWidth)
        e.strokeWidth = c.strokeWidth;
    if (c.dashed)
        e.dashed = c.dashed;
    // As with nodes, the clear flags run last and win over a value given in the same change.
    if (c.clearLabel)
        e.label.reset();
    if (c.clearColor)
        e.color.reset();
    if (c.clearStrokeWidth)
        e.strokeWidth.reset();
    if (c.clearDashed)
        e.dashed.reset();
    return e;
}

namespace {

// "from" when it is a text, else the legacy "from_node", else empty; another type under
// either key is an error.
QString endpoint(const Json &json, const char *key, const char *legacy) {
    // An empty text under the current key still counts as given, so the legacy key is asked only
    // when the current one is absent or null.
    if (auto v = optString(json, "edge", key))
        return *v;
    if (auto v = optString(json, "edge", legacy))
        return *v;
    return QString();
}

// More lenient than the other readers. A value that is no list counts as absent, and entries with
// fewer than two items or a null coordinate are skipped. [[1, 2], [3], [null, 4], [5, 6, 7]] gives
// the points (1, 2) and (5, 6).
std::optional<QList<QPointF>> readWaypoints(const Json &json) {
    const Json *list = present(json, "waypoints");
    if (!list || !list->is_array())
        return std::nullopt;
    QList<QPointF> points;
    for (const Json &entry : *list) {
        if (!entry.is_array() || entry.size() < 2)
            continue;
        const Json &px = entry[0];
        const Json &py = entry[1];
        if (px.is_null() || py.is_null())
            continue;
        // A coordinate of another type, such as a text, is still an error and fails the whole
        // edge.
        if (!px.is_number() || !py.is_number())
            throw FormatError(QStringLiteral("canvas edge waypoint holds a coordinate that is not a number"));
        points.append(QPointF(px.get<double>(), py.get<double>()));
    }
    // With no usable point the answer is none, so an empty list and an absent key read alike,
    // which matches `toJson` leaving an empty list out.
    if (points.isEmpty())
        return std::nullopt;
    return points;
}

} // namespace

CanvasEdge CanvasEdge::fromJson(const Json &json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("canvas edge is not an object"));
    static const char *kWhat = "edge";
    CanvasEdge e;
    e.waypoints = readWaypoints(json);
    e.id = optString(json, kWhat, "id").value_or(QString());
    e.fromNode = endpoint(json, "from", "from_node");
    e.toNode = endpoint(json, "to", "to_node");
    // The sides and the style members have no default here: none is kept as none.
    e.fromSide = optString(json, kWhat, "from_side");
    e.toSide = optString(json, kWhat, "to_side");
    e.label = optString(json, kWhat, "label");
    e.color = optString(json, kWhat, "color");
    e.arrowMode = optString(json, kWhat, "arrow_mode");
    e.style = optString(json, kWhat, "style");
    e.strokeWidth = optNumber(json, kWhat, "stroke_width");
    e.dashed = optBool(json, kWhat, "dashed");
    e.unknownKeys = unknownMembers(json, kEdgeKeys);
    return e;
}

Json CanvasEdge::toJson() const {
    Json out = Json::object();
    out.push_back({"id", toStd(id)});
    out.push_back({"from", toStd(fromNode)});
    out.push_back({"to", toStd(toNode)});
    putString(out, "from_side", fromSide);
    putString(out, "to_side", toSide);
    putString(out, "label", label);
    putString(out, "color", color);
    // The defaults "forward" and "bezier" are not written, so an edge that names them reads back
    // with none.
    if (arrowMode && *arrowMode != QLatin1String("forward"))
        out.push_back({"arrow_mode", toStd(*arrowMode)});
    if (style && *style != QLatin1String("bezier"))
        out.push_back({"style", toStd(*style)});
    if (waypoints && !waypoints->isEmpty()) {
        Json list = Json::array();
        // A coordinate that is not finite becomes 0 instead of dropping the point, so the number
        // of points stays the same.
        for (const QPointF &p : *waypoints)
            list.push_back(Json::array({finiteOr(p.x(), 0), finiteOr(p.y(), 0)}));
        out.push_back({"waypoints", std::move(list)});
    }
    if (strokeWidth && std::isfinite(*strokeWidth))
        out.push_back({"stroke_width", *strokeWidth});
    // False and none are both left out. An edge with an explicit false therefore reads back as
    // none, which `operator==` counts as a difference.
    if (dashed && *dashed)
        out.push_back({"dashed", true});
    appendUnknown(out, unknownKeys);
    return out;
}

bool CanvasEdge::operator==(const CanvasEdge &o) const {
    // The points are compared by hand because QPointF's own == is approximate and would take a
    // tiny move for no change; `sameDouble` is exact and also lets NaN match NaN.
    if (waypoints.has_value() != o.waypoints.has_value())
        return false;
    if (waypoints) {
        // Equal lengths must be settled first, since the loop indexes both lists with the same
        // `i`.
        if (waypoints->size() != o.waypoints->size())
            return false;
        for (qsizetype i = 0; i < waypoints->size(); ++i) {
            if (!sameDouble(waypoints->at(i).x(), o.waypoints->at(i).x()) ||
                !sameDouble(waypoints->at(i).y(), o.waypoints->at(i).y()))
                return false;
        }
    }
    return id == o.id && fromNode == o.fromNode && toNode == o.toNode && fromSide == o.fromSide &&
           toSide == o.toSide && label == o.label && color == o.color && arrowMode == o.arrowMode &&
           style == o.style && sameOptDouble(strokeWidth, o.strokeWidth) && dashed == o.dashed &&
           unknownKeys == o.unknownKeys;
}

// --- decorations ------------------------------------------------------------------------------

QString CanvasDecorations::idAt(qsizetype i) const {
    // Decorations are held as raw JSON records, so the id is looked up at each call. A record
    // without a text id answers an empty string. `i` must be a valid position.
    const Json &record = m_items.at(i).get();
    if (!record.is_object())
        return QString();
    const auto it = record.find("id");
    if (it == record.end() || !it->is_string())
        return QString();
    return fromStd(it->get_ref<const std::string &>());
}

int CanvasDecorations::removeById(const QString &id) {
    int removed = 0;
    // Walks backwards so that a removal shifts only records already visited. For the ids a, b, a
    // and the id a, it removes position 2, then 0, and returns 2.
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (idAt(i) == id) {
            m_items.removeAt(i);
            ++removed;
        }
    }
    return removed;
}

// --- document ---------------------------------------------------------------------------------

CanvasData CanvasData::fromJson(const Json &json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("canvas document is not an object"));
    CanvasData d;
    // Clamped before the cast so that a huge number cannot overflow an int: 1e12 becomes the
    // largest int, 1.9 becomes 1, and an absent version is 1.
    d.version = int(std::clamp<qint64>(truncated(optNumber(json, "document", "version").value_or(1)),
                                       std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    if (const Json *nodes = present(json, "nodes")) {
        if (!nodes->is_array())
            wrongType("document", "nodes", "a list");
        d.nodes.reserve(qsizetype(nodes->size()));
        for (const Json &entry : *nodes) {
            // Entries that are no objects are skipped without an error, while an object with a
            // member of the wrong type throws and ends the reading of the document.
            if (entry.is_object())
                d.nodes.append(CanvasNode::fromJson(entry));
        }
    }
    if (const Json *edges = present(json, "edges")) {
        if (!edges->is_array())
            wrongType("document", "edges", "a list");
        d.edges.reserve(qsizetype(edges->size()));
        for (const Json &entry : *edges) {
            if (entry.is_object())
                d.edges.append(CanvasEdge::fromJson(entry));
        }
    }
    if (const Json *decorations = present(json, "decorations")) {
        if (!decorations->is_array())
            wrongType("document", "decorations", "a list");
        for (const Json &entry : *decorations) {
            // Kept whole and unchecked, so members of a decoration that this code does not know
            // are written back unchanged.
            if (entry.is_object())
                d.decorations.append(SharedJson(entry));
        }
    }
    if (const Json *viewport = present(json, "viewport")) {
        if (!viewport->is_object())
            wrongType("document", "viewport", "an object");
        d.viewport = CanvasViewport::fromJson(*viewport);
    }
    const auto align = json.find("align");
    // Only these two values are taken over. Anything else, another type included, leaves the
    // initial value without an error.
    if (align != json.end() && align->is_string() && (*align == "left" || *align == "right"))
        d.align = fromStd(align->get<std::string>());
    const auto pending = json.find("pending_auto_layout");
    // Any value but a true boolean means no request; a wrong type does not throw here.
    d.pendingAutoLayout = pending != json.end() && pending->is_boolean() && pending->get<bool>();
    d.unknownKeys = unknownMembers(json, kDocumentKeys);
    return d;
}

CanvasData CanvasData::tryFromJson(const Json &json) {
    try {
        return fromJson(json);
    } catch (const std::exception &e) {
        qWarning() << "[canvas] stored canvas could not be read, kept unchanged:" << errorMessage(e);
        CanvasData d;
        // The input is kept beside an otherwise new document, so a caller sees no nodes or edges,
        // but saving gives back exactly what was stored.
        d.m_unreadable = SharedJson(json);
        d.m_readError = errorMessage(e);
        return d;
    }
}

void CanvasData::startOver() {
    // From here on `toJson` writes the members instead of the kept original, so the next save
    // replaces the stored canvas. The error text goes with it, as it describes that original.
    m_unreadable.reset();
    m_readError.clear();
}

Json CanvasData::toJson() const {
    // While the original is kept, edits to nodes, edges or viewport do not reach the output;
    // `startOver` has to come first.
    if (m_unreadable)
        return m_unreadable->get();
    Json out = Json::object();
    out.push_back({"version", version});
    Json nodeList = Json::array();
    for (const CanvasNode &n : nodes)
        nodeList.push_back(n.toJson());
    out.push_back({"nodes", std::move(nodeList)});
    Json edgeList = Json::array();
    for (const CanvasEdge &e : edges)
        edgeList.push_back(e.toJson());
    out.push_back({"edges", std::move(edgeList)});
    Json decorationList = Json::array();
    for (const SharedJson &record : decorations.records())
        decorationList.push_back(record.get());
    out.push_back({"decorations", std::move(decorationList)});
    out.push_back({"viewport", viewport.toJson()});
    if (align != QLatin1String("center"))
        out.push_back({"align", toStd(align)});
    appendUnknown(out, unknownKeys);
    return out;
}

CanvasData CanvasData::copyWith(const std::optional<CanvasViewport> &v) const {
    CanvasData d;
    d.version = version;
    d.nodes = nodes;
    d.edges = edges;
    d.decorations = decorations;
    d.viewport = v.value_or(CanvasViewport());
    d.align = align;
    d.unknownKeys = unknownKeys;
    // The kept original travels with the copy. Without it, saving a copy of an unreadable canvas
    // would write an empty one over the stored data.
    d.m_unreadable = m_unreadable;
    d.m_readError = m_readError;
    return d;
}

// A linear search that answers the first match when ids repeat, or null. The pointer leads into
// `nodes` and is valid only until that list is changed; for many look-ups `CanvasIndex` avoids the
// repeated walk.
CanvasNode *CanvasData::nodeById(const QString &id) {
    for (CanvasNode &n : nodes)
        if (n.id == id)
            return &n;
    return nullptr;
}
const CanvasNode *CanvasData::nodeById(const QString &id) const {
    return const_cast<CanvasData *>(this)->nodeById(id);
}
CanvasEdge *CanvasData::edgeById(const QString &id) {
    for (CanvasEdge &e : edges)
        if (e.id == id)
            return &e;
    return nullptr;
}
const CanvasEdge *CanvasData::edgeById(const QString &id) const {
    return const_cast<CanvasData *>(this)->edgeById(id);
}

CanvasData canvasDataFromBlockMetadata(const Json *value) {
    // No value or a null means a new, empty canvas and is not treated as a read error.
    if (!value || value->is_null())
        return CanvasData();
    return CanvasData::tryFromJson(*value);
}

// --- index and ids ----------------------------------------------------------------------------

CanvasIndex::CanvasIndex(const CanvasData &data) : m_data(data) {
    // insert replaces an earlier value: walking backwards leaves the first entry of an id.
    m_nodes.reserve(data.nodes.size());
    for (qsizetype i = data.nodes.size() - 1; i >= 0; --i)
        m_nodes.insert(data.nodes[i].id, i);
    m_edges.reserve(data.edges.size());
    for (qsizetype i = data.edges.size() - 1; i >= 0; --i)
        m_edges.insert(data.edges[i].id, i);
}

const CanvasNode *CanvasIndex::node(const QString &id) const {
    // -1 stands for an unknown id, as real positions start at 0. The positions are those found at
    // construction, so after nodes are added, removed or reordered a new index is needed.
    const qsizetype i = m_nodes.value(id, -1);
    return i < 0 ? nullptr : &m_data.nodes[i];
}

const CanvasEdge *CanvasIndex::edge(const QString &id) const {
    const qsizetype i = m_edges.value(id, -1);
    return i < 0 ? nullptr : &m_data.edges[i];
}

// Counts up from `first` and passes over ids in use. With prefix "n", first 5, count 2 and "n5"
// taken, the loop rejects n5, takes n6 and then n7.
QStringList canvasNewIds(const QString &prefix, qint64 first, int count, QSet<QString> &taken) {
    QStringList out;
    out.reserve(count);
    qint64 n = first;
    for (int i = 0; i < count; ++i) {
        QString id = prefix + QString::number(n++);
        while (taken.contains(id))
            id = prefix + QString::number(n++);
        // Recording the id in the caller's set keeps a later call with the same set from handing
        // it out again.
        taken.insert(id);
        out << id;
    }
    return out;
}

// Nodes and edges share one set, so an id made from it by `canvasNewIds` matches neither a node
// nor an edge. Repeated ids collapse, so the set can be smaller than the two lists together.
QSet<QString> canvasTakenIds(const CanvasData &data) {
    QSet<QString> ids;
    ids.reserve(data.nodes.size() + data.edges.size());
    for (const CanvasNode &node : data.nodes)
        ids.insert(node.id);
    for (const CanvasEdge &edge : data.edges)
        ids.insert(edge.id);
    return ids;
}

} // namespace zd
