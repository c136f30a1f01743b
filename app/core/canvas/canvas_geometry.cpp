/*
 * Works out how large a canvas's content appears and which zoom and pan show it inside a view.
 * Node rectangles are in canvas units, and multiplying by the zoom gives screen pixels. The raw
 * bounds ignore labels, while the visual bounds widen boxes for their text and so depend on the
 * zoom. The fit takes its first zoom from the raw bounds, checks it against the visual ones, and
 * lowers it where labels need more room.
 */
#include "core/canvas/canvas_geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zd {

double canvasClampZoom(double zoom) {
    // NaN needs its own answer because std::clamp would hand it back unchanged; infinities simply
    // land on a limit.
    if (std::isnan(zoom))
        return 1;
    return std::clamp(zoom, kCanvasMinZoom, kCanvasMaxZoom);
}

QString canvasNodeLabel(const CanvasNode &node) {
    // The id stands in only for an absent title: a title that is present but blank gives an empty
    // label.
    if (node.type == QLatin1String("note_ref"))
        return node.targetTitle.value_or(node.targetNoteId.value_or(QString())).trimmed();
    if (node.type == QLatin1String("text")) {
        const QString text = node.text.value_or(QString());
        // The first line only: look at no more of a long text than that line.
        qsizetype start = 0;
        // Leading blank lines are skipped before the line end is sought, so "\n\n Plan\nmore"
        // gives "Plan" rather than nothing.
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start);
        return (lineEnd < 0 ? text.mid(start) : text.mid(start, lineEnd - start)).trimmed();
    }
    return QString();
}

namespace {

// Keeps broken nodes out of the unions: an infinite one would stretch them without limit, and a
// NaN taken from the first node would stick, since comparisons with it are false.
bool finiteNode(const CanvasNode &n) {
    return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.width) && std::isfinite(n.height);
}

} // namespace

QRectF canvasVisualBounds(const CanvasNode &node, double zoom, const CanvasLabelWidth &labelWidth) {
    const QRectF own(node.x, node.y, node.width, node.height);
    const QString shape = node.shape.value_or(QStringLiteral("rounded"));
    const bool textLike = node.type == QLatin1String("text") || node.type == QLatin1String("note_ref");
    const bool boxy = shape == QLatin1String("rect") || shape == QLatin1String("rounded");
    // Written as !(zoom > 0) so that NaN is refused along with zero and negatives, before the
    // divisions by zoom below.
    if (!textLike || !boxy || !(zoom > 0) || !std::isfinite(zoom))
        return own;
    const QString label = canvasNodeLabel(node);
    if (label.isEmpty())
        return own;
    // The minimum sizes hold in screen pixels, so a small zoom enlarges the box in canvas units:
    // height 120 at zoom 0.1 is 12 px, raised to 20 px, which is 200 units. The top-left corner
    // stays put, so growth goes right and down.
    const double h = std::max(node.height * zoom, 20.0);
    double w = node.width * zoom;
    const double l = labelWidth ? labelWidth(label) : 0;
    w = std::max(w, l + 22.4);
    return QRectF(QPointF(node.x, node.y), QPointF(node.x + w / zoom, node.y + h / zoom));
}

QRectF canvasContentVisualBounds(const CanvasData &data, double zoom, const CanvasLabelWidth &labelWidth) {
    bool any = false;
    double l = 0, t = 0, r = 0, b = 0;
    for (const CanvasNode &n : data.nodes) {
        if (!finiteNode(n))
            continue;
        const QRectF v = canvasVisualBounds(n, zoom, labelWidth);
        if (!any) {
            l = v.left(), t = v.top(), r = v.right(), b = v.bottom();
            any = true;
        } else {
            l = std::min(l, v.left()), t = std::min(t, v.top());
            r = std::max(r, v.right()), b = std::max(b, v.bottom());
        }
    }
    return any ? QRectF(QPointF(l, t), QPointF(r, b)) : QRectF();
}

std::optional<QRectF> canvasRawBounds(const CanvasData &data) {
    bool any = false;
    double l = 0, t = 0, r = 0, b = 0;
    for (const CanvasNode &n : data.nodes) {
        if (!finiteNode(n))
            continue;
        if (!any) {
            l = n.x, t = n.y, r = n.x + n.width, b = n.y + n.height;
            any = true;
        } else {
            l = std::min(l, n.x), t = std::min(t, n.y);
            r = std::max(r, n.x + n.width), b = std::max(b, n.y + n.height);
        }
    }
    if (!any)
        return std::nullopt;
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// For an even count this is the upper of the two middle heights: 40 and 100 give 100. Zero means
// there was no finite height.
double medianNodeHeight(const CanvasData &data) {
    std::vector<double> heights;
    heights.reserve(size_t(data.nodes.size()));
    for (const CanvasNode &n : data.nodes)
        if (std::isfinite(n.height))
            heights.push_back(n.height);
    if (heights.empty())
        return 0;
    const size_t mid = heights.size() / 2;
    std::nth_element(heights.begin(), heights.begin() + qsizetype(mid), heights.end());
    return heights[mid];
}

double canvasReadableFloorZoom(double z, double m, double maxZoom) {
    if (!(m > 0))
        return z;
    // The zoom at which a node of height m shows 30 px tall, such as 0.25 for 120, within the
    // limits. The inner max keeps the upper bound from falling below the lower, which std::clamp
    // requires.
    const double floor = std::clamp(30 / m, kCanvasMinZoom, std::max(kCanvasMinZoom, maxZoom));
    return std::max(z, floor);
}

std::optional<CanvasFit> computeCanvasFit(const CanvasData &data, const CanvasFitOptions &o,
                                          const CanvasLabelWidth &labelWidth) {
    if (data.nodes.isEmpty())
        return std::nullopt;
    const double aw = std::max(1.0, o.viewSize.width() - o.insets.left() - o.insets.right());
    const double ah = std::max(1.0, o.viewSize.height() - o.insets.top() - o.insets.bottom());
    const std::optional<QRectF> raw = canvasRawBounds(data);
    if (!raw || !(raw->width() > 0) || !(raw->height() > 0))
        return std::nullopt;
    const double maxZoom = std::clamp(std::isnan(o.maxZoom) ? 1.0 : o.maxZoom, kCanvasMinZoom, kCanvasMaxZoom);
    const double padding = std::isfinite(o.padding) ? o.padding : 0;
    const auto clampZ = [&](double v) { return std::isnan(v) ? kCanvasMinZoom : std::clamp(v, kCanvasMinZoom, maxZoom); };
    // The tighter axis decides: 1000 px less 50 px padding on both sides, over content 1800 wide,
    // allows 0.5.
    double z = std::min(clampZ((aw - 2 * padding) / raw->width()), clampZ((ah - 2 * padding) / raw->height()));
    // Bounds are measured anew for each zoom because labels do not shrink with it. The half pixel
    // of slack absorbs rounding.
    const auto fits = [&](double t) {
        const QRectF r = canvasContentVisualBounds(data, t, labelWidth);
        return r.width() * t <= aw - 2 * padding + 0.5 && r.height() * t <= ah - 2 * padding + 0.5;
    };
    const double median = medianNodeHeight(data);
    // Lower end of the search, capped at z so that it can only reduce the zoom.
    const double f = std::clamp(median > 0 ? 30 / median : kCanvasMinZoom, kCanvasMinZoom, std::max(kCanvasMinZoom, z));
    if (!fits(z)) {
        if (fits(f)) {
            double low = f;
            double high = z;
            // Bisection keeps low fitting and high not fitting, so taking low at the end gives a
            // zoom that fits.
            for (int i = 0; i < 24; ++i) {
                const double mid = (low + high) / 2;
                if (fits(mid))
                    low = mid;
                else
                    high = mid;
            }
            z = low;
        } else {
            // Even the floor is too large, so the content is left to overflow.
            z = f;
        }
    }
    // This may raise z past what fits, hence the fresh check before choosing the centre.
    if (o.minReadableNodePx)
        z = canvasReadableFloorZoom(z, median, maxZoom);
    const QPointF c = fits(z) ? canvasContentVisualBounds(data, z, labelWidth).center() : raw->center();
    CanvasFit out;
    out.zoom = z;
    // A canvas point p appears at p * z + pan, so this puts c in the middle of the area inside the
    // insets.
    out.panOffset = QPointF(o.insets.left() + aw / 2 - c.x() * z, o.insets.top() + ah / 2 - c.y() * z);
    return out;
}

const QStringList &canvasPalette() {
    static const QStringList palette = {
        QStringLiteral("#FFFFFF"), QStringLiteral("#F5F5F5"), QStringLiteral("#FFCDD2"), QStringLiteral("#FFE0B2"),
        QStringLiteral("#FFF9C4"), QStringLiteral("#C8E6C9"), QStringLiteral("#BBDEFB"), QStringLiteral("#E1BEE7"),
        QStringLiteral("#757575"), QStringLiteral("#EF9A9A"), QStringLiteral("#FFAB91"), QStringLiteral("#FFE082"),
        QStringLiteral("#A5D6A7"), QStringLiteral("#90CAF9"), QStringLiteral("#9FA8DA"), QStringLiteral("#CE93D8")};
    return palette;
}

} // namespace zd
