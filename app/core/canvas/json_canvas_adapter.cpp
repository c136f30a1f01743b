/*
 * Builds a JSON document from the nodes and edges of a canvas. Each node passes through
 * nodeObject, which rounds its geometry with wholeNumber and picks the output type, and each edge
 * through edgeObject. Optional texts go through putText, so an absent one leaves no key behind. An
 * error from wholeNumber is not caught here, so one bad coordinate ends the whole export without a
 * partial result.
 */
#include "core/canvas/json_canvas_adapter.h"

#include "utils/errors.h"

#include <cmath>

namespace zd {

namespace {

// Halves away from zero.
qint64 wholeNumber(double v, const char *what) {
    // Rounding comes before the range check, so the value tested is the one converted; 2.5 gives 3
    // and -2.5 gives -3. NaN and infinities pass through round unchanged and are caught below.
    const double r = std::round(v);
    // 2^63: the first value a 64-bit integer cannot hold.
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        throw FormatError(QStringLiteral("The %1 of a canvas node is not a number a canvas file can hold: %2")
                              .arg(QString::fromLatin1(what))
                              .arg(v));
    // Converting an out-of-range double to an integer is undefined behaviour, so this line relies
    // on the check above.
    return qint64(r);
}

void putText(Json &out, const char *key, const std::optional<QString> &value) {
    if (value)
        out[key] = value->toStdString();
}

Json nodeObject(const CanvasNode &n) {
    Json out = Json::object();
    out["id"] = n.id.toStdString();
    out["x"] = wholeNumber(n.x, "x");
    out["y"] = wholeNumber(n.y, "y");
    out["width"] = wholeNumber(n.width, "width");
    out["height"] = wholeNumber(n.height, "height");
    if (n.type == QLatin1String("note_ref")) {
        out["type"] = "file";
        // An absent target still writes the key, with an empty string.
        out["file"] = n.targetNoteId.value_or(QString()).toStdString();
        putText(out, "label", n.targetTitle);
    } else if (n.type == QLatin1String("image")) {
        out["type"] = "file";
        out["file"] = (QStringLiteral("att://") + n.resourceId.value_or(QString())).toStdString();
    } else if (n.type == QLatin1String("group")) {
        out["type"] = "group";
        putText(out, "label", n.label);
    } else {
        // Any type not matched above is written as text.
        out["type"] = "text";
        putText(out, "text", n.text);
    }
    putText(out, "color", n.color);
    putText(out, "daveruz:shape", n.shape);
    putText(out, "daveruz:borderStyle", n.borderStyle);
    putText(out, "daveruz:emojiBadge", n.emojiBadge);
    if (n.pinned)
        out["daveruz:pinned"] = true;
    return out;
}

Json edgeObject(const CanvasEdge &e) {
    Json out = Json::object();
    out["id"] = e.id.toStdString();
    out["fromNode"] = e.fromNode.toStdString();
    out["toNode"] = e.toNode.toStdString();
    putText(out, "fromSide", e.fromSide);
    putText(out, "toSide", e.toSide);
    putText(out, "label", e.label);
    putText(out, "color", e.color);
    return out;
}

} // namespace

Json JsonCanvasAdapter::toJsonCanvas(const CanvasData &data) {
    Json nodes = Json::array(), edges = Json::array();
    for (const CanvasNode &n : data.nodes)
        nodes.push_back(nodeObject(n));
    for (const CanvasEdge &e : data.edges)
        edges.push_back(edgeObject(e));
    Json out = Json::object();
    out["nodes"] = std::move(nodes);
    out["edges"] = std::move(edges);
    return out;
}

} // namespace zd
