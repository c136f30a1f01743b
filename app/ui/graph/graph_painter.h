#pragma once
// Draws the knowledge graph onto the graph view: ring guides of the rings layout, the disc of
// the sphere layout, written edges, dashed inferred edges, nodes as shaded dots or title pills,
// and node labels placed so that they do not collide. A painter is a plain drawing object made
// anew on every rebuild of the view; `shouldRepaint` compares it with the one it replaces.
#include "theme/color_scheme.h"
#include "ui/graph/graph_data.h"
#include "ui/graph/graph_types.h"
#include "ui/graph/graph_view_state.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace zd {

// Collections the painter compares by identity: the view hands the same object on for as long
// as its content is unchanged.
using GraphIdSet = std::shared_ptr<const QSet<QString>>;
using GraphRouteMap = std::shared_ptr<const QHash<QString, QList<QPointF>>>;
using GraphAlphaMap = std::shared_ptr<const QHash<QString, double>>;

using GraphRingGuideList = std::shared_ptr<const QList<RingGuideLabel>>;

// Node labels laid out by earlier frames of one view: for each node, the shortened title and its
// glyph outline in screen pixels, made at one zoom step in one font. Painters are made anew on
// every rebuild, so the view keeps this and hands it to each: a frame at the same zoom step
// reuses the layouts, a changed title or weight lays that label out again, and a changed zoom
// step or font forgets them all.
// A label drawn once, halo and glyphs, in the ink `fill` and `halo` at `scale` device pixels a
// pixel; `origin` is its top left from the label's anchor, in device pixels.
struct LabelImage {
    QImage image;
    QRgb fill = 0, halo = 0;
    double scale = 0;
    QPoint origin;
};

class GraphLabelCache {
public:
    struct Layout {
        QString title; // the title it was made from
        bool strong = false;
        QPainterPath glyphs; // in pixels, anchored at the top centre of the label
        QPainterPath halo;   // the outline of the halo stroked around the glyphs
        LabelImage image;
    };

    // Starts a frame at `zoom` whose labels use `font` (the regular weight): forgets every
    // layout made at another zoom step or in another font.
    void beginFrame(double zoom, const QFont &font);
    // The layout of the node's label, made with `make` when none fits.
    template <class Make> Layout &layout(const QString &nodeId, const QString &title, bool strong, Make &&make) {
        auto it = m_layouts.find(nodeId);
        if (it == m_layouts.end() || it->title != title || it->strong != strong) {
            ++m_made;
            it = m_layouts.insert(nodeId, make());
            it->title = title;
            it->strong = strong;
        }
        return *it;
    }
    qsizetype size() const { return m_layouts.size(); }
    // Layouts made since the cache was created (misses).
    int layoutsMade() const { return m_made; }

private:
    double m_zoom = 0;
    QFont m_font;
    bool m_started = false;
    QHash<QString, Layout> m_layouts;
    int m_made = 0;
};

// Shaded dots drawn by earlier frames of one view, each kept as an image in device pixels: one
// per look (its shading, rim and radius) and quarter-pixel position, so that a frame draws a
// dot by copying it instead of shading every pixel anew. A frame at another scale forgets them
// all, and past a memory bound all go. A frame makes a bounded number: where the dots change
// from frame to frame (a turning sphere), the rest are shaded in place.
class GraphDotImages {
public:
    struct Key {
        QRgb light = 0, mid = 0, dark = 0, rim = 0;
        double radius = 0, rimWidth = 0; // in graph units
        quint8 phaseX = 0, phaseY = 0;   // the position's fraction of a device pixel, in quarters
        bool operator==(const Key &) const = default;
    };
    struct Dot {
        QImage image;
        QPoint origin; // its top left from the whole device pixel the dot is set on
    };

    // Starts a frame at `scale` device pixels a graph unit.
    void beginFrame(double scale);
    // Whether this frame may make another dot.
    bool mayMake() const { return m_madeInFrame < kMadePerFrame; }
    // The kept dot, or nothing.
    const Dot *find(const Key &key) const;
    const Dot &keep(const Key &key, Dot dot);
    qsizetype size() const { return m_dots.size(); }
    // Dots made since the cache was created (misses).
    int dotsMade() const { return m_made; }

private:
    static constexpr int kMadePerFrame = 512;
    double m_scale = 0;
    qsizetype m_bytes = 0;
    int m_madeInFrame = 0;
    QHash<Key, Dot> m_dots;
    int m_made = 0;
};
size_t qHash(const GraphDotImages::Key &key, size_t seed = 0);

// The inputs of one painter, as the view passes them.
struct GraphPainterInputs {
    std::shared_ptr<GraphData> data;
    double zoom = 1;
    QPointF pan;
    std::optional<QString> focusNodeId;
    GraphIdSet neighbourIds;
    double hoverFade = 0;
    ColorScheme colorScheme;
    LabelMode labelMode = LabelMode::important;
    int hubThreshold = 3;
    NodeColorMode colorMode = NodeColorMode::uniform;
    GraphNodeShape nodeShape = GraphNodeShape::dot;
    GraphEdgeStyle edgeStyle = GraphEdgeStyle::followShape;
    QSet<QString> pinnedNodeIds;
    GraphRouteMap bundleRoutes;
    QString searchQuery;
    GraphIdSet searchMatches;
    std::optional<QString> currentMatchId;
    GraphIdSet dimmedNodeIds;
    GraphLayoutMode layoutMode = GraphLayoutMode::network;
    std::optional<QPointF> layoutCenter;
    GraphRingGuideList ringGuides;
    std::optional<double> sphereRadius;
    GraphRouteMap edgeRoutes;
    GraphAlphaMap edgeAlpha;
    GraphLinkSource linkSource = GraphLinkSource::mixed;
    std::optional<QString> selectedInferredKey;
    // Label layouts kept between frames; none lays every label out anew.
    std::shared_ptr<GraphLabelCache> labelCache;
    // Dot images kept between frames; without them a painter keeps its own for its frame.
    std::shared_ptr<GraphDotImages> dotImages;
};

// The title a pill shows: whole up to 22 characters, else its first 21 and "…".
QString pillDisplayTitle(const QString &title);
// The width of a node pill in graph units at the zoom `scale`.
double measurePillWidth(const QString &title, double scale = 1);

// Text colour and halo for text over `background` at opacity `alpha`.
struct LabelInk {
    QColor fill;
    QColor halo;
};
LabelInk labelInk(const QColor &background, double alpha);
// `color` with its HSL lightness moved by `delta`, clamped to 0..1.
QColor adjustBrightness(const QColor &color, double delta);
// The relative luminance of an sRGB colour.
double relativeLuminance(const QColor &color);
// `color` with its alpha replaced by `alpha` (0..1).
QColor withAlpha(QColor color, double alpha);
// The point at `t` of the cubic curve p0, c1, c2, p3.
QPointF cubicAt(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3, double t);

class GraphPainter {
public:
    struct LabelCandidate {
        const GraphNode *node = nullptr;
        int priority = 0;
    };
    struct NodeEmphasis {
        double opacity = 1;
    };

    explicit GraphPainter(GraphPainterInputs inputs);

    const GraphPainterInputs &inputs() const { return m_in; }

    void paint(QPainter &canvas, const QSizeF &size);
    bool shouldRepaint(const GraphPainter &previous) const;

    // Geometry the painter and its tests share. Valid after a paint (pill rectangles).
    NodeEmphasis computeNodeEmphasis(const GraphNode &node) const;
    double effectiveRadius(const GraphNode &node) const;
    double boundaryDist(const GraphNode &node, const QPointF &unit) const;
    // The route trimmed to the two node boundaries, or nothing when it stays inside them.
    std::optional<QList<QPointF>> clipViewPath(const QList<QPointF> &route, const GraphNode &a, const GraphNode &b) const;
    // The offset of a node's label from the node centre, given the labels placed so far.
    QPointF findLabelPosition(const GraphNode &node, const QList<QRectF> &occupied) const;
    // The nodes that get a label, highest priority first.
    QList<LabelCandidate> labelCandidates() const;
    // Rectangles of the labels drawn by the last paint, in graph units.
    const QList<QRectF> &placedLabels() const { return m_placedLabels; }
    const QHash<QString, QRectF> &pillCache() const { return m_pillCache; }

    struct EdgeLook {
        QColor color;
        double opacity = 1;
        double width = 1;
    };
    EdgeLook edgeLook(const GraphNode &a, const GraphNode &b, const QString &key, bool sameGroup) const;
    // The look of an inferred edge with both end nodes: evidence weighting and selection applied.
    EdgeLook inferredLook(const GraphEdge &edge) const;

    QColor nodeColor, nodeCurrentColor, searchMatchColor, edgeCurrentColor;

private:
    bool isMatch(const QString &id) const;
    bool isNeighbour(const QString &id) const;
    bool isDimmed(const QString &id) const;
    bool isFocus(const QString &id) const { return m_in.focusNodeId && *m_in.focusNodeId == id; }
    bool isSelectedMatch(const QString &id) const { return m_in.currentMatchId && *m_in.currentMatchId == id; }

    void buildPillCache();
    void drawRingGuides(QPainter &p) const;
    void drawEdges(QPainter &p) const;
    void drawInferredEdges(QPainter &p) const;
    void drawNodes(QPainter &p) const;
    void drawNode(QPainter &p, const GraphNode &node) const;
    // Fills the shaded dot of radius `r` around `c` with its rim, from a kept image where the
    // view is not turned and the dot is small.
    void drawDot(QPainter &p, const QPointF &c, double r, const QColor (&shade)[3], const QColor &rim,
                 double rimWidth) const;
    void drawPillNode(QPainter &p, const GraphNode &node, const QColor &base, double o) const;
    void drawPinBadge(QPainter &p, const QPointF &at) const;
    void drawLabels(QPainter &p, const QRectF &visible);
    void drawLabel(QPainter &p, const GraphNode &node, const QPointF &offset, double emphasis, const QRectF &visible);
    // The glyph outline of `text` in pixels, placed for `align` around the origin.
    static QPainterPath screenTextPath(const QString &text, const QFont &font, Qt::Alignment align);
    // Fills a pixel outline around the graph point `at` over its halo: the given outline of the
    // halo, else the glyphs stroked. Where the view is not turned, both are drawn once into an
    // image (kept in `kept` while its ink and scale stay) set on whole device pixels.
    void fillScreenText(QPainter &p, const QPointF &at, const QPainterPath &glyphs, const LabelInk &ink,
                        const QPainterPath *halo = nullptr, LabelImage *kept = nullptr) const;
    // Placed label rectangles bucketed by cells, so a placement test looks only at nearby ones.
    class LabelGrid;
    QPointF findLabelPosition(const GraphNode &node, const LabelGrid &grid) const;
    void drawDashedPolyline(QPainter &p, const QList<QPointF> &points, double dash, double gap) const;
    // Text at a fixed on-screen size: `draw` runs in pixel units around the graph point `at`.
    void drawScreenText(QPainter &p, const QPointF &at, const QString &text, const QFont &font, const LabelInk &ink,
                        Qt::Alignment align, double widthPx) const;
    bool edgeEnds(const GraphNode &s, const GraphNode &t, QPointF &start, QPointF &end, QPointF &unit, double &dist) const;

    GraphPainterInputs m_in;
    bool m_isDark = false;
    QHash<QString, QRectF> m_pillCache;
    // The graph area on screen during a paint (empty: draw everything). Edges and nodes wholly
    // outside it are skipped, which changes no pixel.
    QRectF m_visible;
    bool offScreen(const QRectF &bounds) const { return !m_visible.isEmpty() && !m_visible.intersects(bounds); }
    QList<QRectF> m_placedLabels;
    // Where labels and dots are drawn before they are cut out as images: one painter for a
    // frame's many.
    class Scratch {
    public:
        // A drawing of `size` at the image's corner: cleared and clipped to it, with `hints`;
        // `draw` gets the painter, and the drawing is cut out.
        template <class Draw> QImage draw(QSize size, QPainter::RenderHints hints, Draw &&draw);

    private:
        QPainter &begin(QSize size, QPainter::RenderHints hints);
        QImage end(QSize size);
        QImage m_image;
        std::unique_ptr<QPainter> m_painter;
    };
    mutable Scratch m_scratch;
    // The view's dot images, or this painter's own.
    std::shared_ptr<GraphDotImages> m_dots;
};

template <class Draw> QImage GraphPainter::Scratch::draw(QSize size, QPainter::RenderHints hints, Draw &&draw) {
    draw(begin(size, hints));
    return end(size);
}

} // namespace zd
