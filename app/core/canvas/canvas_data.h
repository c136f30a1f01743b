#pragma once
// The infinite canvas document kept in a canvas block's "canvasData": nodes, edges,
// decorations and the viewport it was last shown at, with its stored JSON. Records are plain
// and mutable; the canvas view edits the lists in place. Reading is tolerant where the stored
// format allows it; keys this build does not know are kept and written back after the known
// ones, and decorations are kept as their stored objects, so a newer writer loses nothing.
#include "models/note/shared_json.h"
#include "utils/json_util.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct CanvasViewport {
    double x = 0;
    double y = 0;
    double zoom = 1;
    std::optional<double> embedHeight;
    bool snapToGrid = false;
    std::optional<QString> defaultEdgeStyle;
    // Keys of the stored object that this build does not read, in their stored order.
    SharedJson unknownKeys;

    struct Changes {
        std::optional<double> x = std::nullopt;
        std::optional<double> y = std::nullopt;
        std::optional<double> zoom = std::nullopt;
        std::optional<double> embedHeight = std::nullopt;
    };
    CanvasViewport copyWith(const Changes &changes) const;

    // Throws FormatError on a value of the wrong type.
    static CanvasViewport fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const CanvasViewport &o) const;
};

struct CanvasNode {
    QString id;
    QString type = QStringLiteral("text");
    double x = 0;
    double y = 0;
    double width = 200;
    double height = 120;
    qint64 zIndex = 0;
    std::optional<QString> text;
    std::optional<QString> color;
    std::optional<QString> targetNoteId;
    std::optional<QString> targetTitle;
    std::optional<QString> label;
    std::optional<QStringList> children;
    std::optional<QString> resourceId;
    std::optional<QString> mime;
    std::optional<QString> shape;
    std::optional<QString> borderStyle;
    bool collapsed = false;
    std::optional<QString> emojiBadge;
    std::optional<double> expandedHeight;
    std::optional<QString> url;
    std::optional<QString> embedTitle;
    std::optional<QString> embedDescription;
    std::optional<QString> embedSiteName;
    std::optional<QString> embedThumbnailResourceId;
    bool isFrame = false;
    bool pinned = false;
    SharedJson unknownKeys;

    QRectF bounds() const { return QRectF(x, y, width, height); }

    struct Changes {
        std::optional<QString> id = std::nullopt;
        std::optional<double> x = std::nullopt;
        std::optional<double> y = std::nullopt;
        std::optional<QString> color = std::nullopt;
        std::optional<QString> label = std::nullopt;
        std::optional<QStringList> children = std::nullopt;
        std::optional<QString> shape = std::nullopt;
        std::optional<QString> borderStyle = std::nullopt;
        std::optional<QString> emojiBadge = std::nullopt;
        std::optional<QString> embedTitle = std::nullopt;
        std::optional<QString> embedDescription = std::nullopt;
        std::optional<QString> embedSiteName = std::nullopt;
        std::optional<QString> embedThumbnailResourceId = std::nullopt;
        std::optional<bool> isFrame = std::nullopt;
        bool clearColor = false;
        bool clearEmojiBadge = false;
    };
    CanvasNode copyWith(const Changes &changes) const;
    CanvasNode copyWith() const { return *this; }

    static CanvasNode fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const CanvasNode &o) const;
};

struct CanvasEdge {
    QString id;
    QString fromNode;
    QString toNode;
    std::optional<QString> fromSide;
    std::optional<QString> toSide;
    std::optional<QString> label;
    std::optional<QString> color;
    std::optional<QString> arrowMode;
    std::optional<QString> style;
    std::optional<QList<QPointF>> waypoints;
    std::optional<double> strokeWidth;
    std::optional<bool> dashed;
    SharedJson unknownKeys;

    struct Changes {
        std::optional<QString> id = std::nullopt;
        std::optional<QString> fromNode = std::nullopt;
        std::optional<QString> toNode = std::nullopt;
        std::optional<std::optional<QString>> fromSide = std::nullopt;
        std::optional<std::optional<QString>> toSide = std::nullopt;
        std::optional<QString> label = std::nullopt;
        std::optional<QString> color = std::nullopt;
        std::optional<QString> arrowMode = std::nullopt;
        std::optional<QString> style = std::nullopt;
        std::optional<std::optional<QList<QPointF>>> waypoints = std::nullopt;
        std::optional<double> strokeWidth = std::nullopt;
        std::optional<bool> dashed = std::nullopt;
        bool clearLabel = false;
        bool clearColor = false;
        bool clearStrokeWidth = false;
        bool clearDashed = false;
    };
    CanvasEdge copyWith(const Changes &changes) const;
    CanvasEdge copyWith() const { return *this; }

    static CanvasEdge fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const CanvasEdge &o) const;
};

// The decorations of a canvas, held as their stored objects in their stored order. The
// decoration layer reads them into its own records; a record it cannot read stays here and
// is written back unchanged.
class CanvasDecorations {
public:
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const SharedJson &at(qsizetype i) const { return m_items.at(i); }
    // The "id" text of entry i; empty when it has none.
    QString idAt(qsizetype i) const;
    void append(const SharedJson &record) { m_items.append(record); }
    void replace(qsizetype i, const SharedJson &record) { m_items.replace(i, record); }
    void removeAt(qsizetype i) { m_items.removeAt(i); }
    // Removes every record whose "id" is `id`; answers how many went.
    int removeById(const QString &id);
    const QList<SharedJson> &records() const { return m_items; }
    bool operator==(const CanvasDecorations &o) const { return m_items == o.m_items; }

private:
    QList<SharedJson> m_items;
};

class CanvasData {
public:
    int version = 2;
    QList<CanvasNode> nodes;
    QList<CanvasEdge> edges;
    CanvasDecorations decorations;
    CanvasViewport viewport;
    QString align = QStringLiteral("center");
    bool pendingAutoLayout = false;
    SharedJson unknownKeys;

    CanvasData() = default;

    // Reads strictly: throws FormatError on a value of the wrong type.
    static CanvasData fromJson(const Json &json);
    // Never throws. A document that cannot be read gives an empty board that remembers the
    // stored JSON and why it failed (`isUnreadable`): it writes that JSON back unchanged
    // until `startOver`, so a damaged canvas is never replaced by an empty one by accident.
    static CanvasData tryFromJson(const Json &json);
    Json toJson() const;

    bool isUnreadable() const { return m_unreadable.has_value(); }
    // Why the stored JSON could not be read; empty for a readable document.
    QString readError() const { return m_readError; }
    // The stored JSON kept for an unreadable document (null otherwise).
    const Json *unreadableJson() const { return m_unreadable ? &m_unreadable->get() : nullptr; }
    // Drops the kept JSON: the document becomes an ordinary empty one, written as it is.
    void startOver();

    // A new document with `viewport` (the default one when none) and copies of the lists.
    CanvasData copyWith(const std::optional<CanvasViewport> &viewport) const;

    // The first node (edge) with the id, or null; a scan of the list. Callers that look up
    // many ids per pass build a CanvasIndex instead.
    CanvasNode *nodeById(const QString &id);
    const CanvasNode *nodeById(const QString &id) const;
    CanvasEdge *edgeById(const QString &id);
    const CanvasEdge *edgeById(const QString &id) const;

private:
    std::optional<SharedJson> m_unreadable;
    QString m_readError;
};

// The document a canvas block keeps under its metadata key "canvasData": a fresh empty
// document when the key is absent or null, else tryFromJson of the value (a value that is
// not an object is kept as an unreadable canvas rather than replaced).
CanvasData canvasDataFromBlockMetadata(const Json *value);

// Constant-time look-up of nodes and edges by id over one state of a document's lists: built
// once per pass (a paint, a hit test) and dropped when the lists change. The first entry of
// an id wins, as in CanvasData::nodeById.
class CanvasIndex {
public:
    explicit CanvasIndex(const CanvasData &data);
    const CanvasNode *node(const QString &id) const;
    const CanvasEdge *edge(const QString &id) const;
    // The position of the node in the list, or -1.
    qsizetype nodeIndex(const QString &id) const { return m_nodes.value(id, -1); }

private:
    const CanvasData &m_data;
    QHash<QString, qsizetype> m_nodes;
    QHash<QString, qsizetype> m_edges;
};

// New ids: the prefix ("n_" or "e_") and first + i in decimal for i = 0, 1, ..., except that
// a number whose id is already in `taken` is passed over; the ids returned are added to
// `taken`.
QStringList canvasNewIds(const QString &prefix, qint64 first, int count, QSet<QString> &taken);
// Every node and edge id of the document.
QSet<QString> canvasTakenIds(const CanvasData &data);

} // namespace zd
