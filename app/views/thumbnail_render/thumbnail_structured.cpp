// Structured blocks of the page thumbnail: the embedded canvas in miniature, ink canvases,
// diagrams, display math, note references, collapsible blocks and the locked image.
#include "views/thumbnail_render/thumbnail_renderer_impl.h"

#include "core/canvas/canvas_data.h"
#include "core/canvas/canvas_shape_path.h"
#include "core/canvas/edge_geometry.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/typography/paper_background.h"
#include "l10n/localization_scope.h"
#include "theme/cjk_fallback.h"
#include "theme/colors.h"
#include "utils/errors.h"
#include "views/ink_canvas/ink_canvas_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Material Symbols code points.
constexpr char16_t kThumbLockIcon = 0xE899;
constexpr char16_t kThumbDiagramIcon = 0xE97A;
constexpr char16_t kThumbQuoteIcon = 0xE244;
// The two arrows tell an expanded collapsible block from a closed one.
constexpr char16_t kThumbArrowDown = 0xE5C5;
constexpr char16_t kThumbArrowRight = 0xE5DF;

// QFont needs a pixel size above 0, hence the lower bound after rounding.
QFont thumbIconFont(double size) {
    QFont font(QStringLiteral("Material Symbols Outlined"));
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

// A square picture with the glyph centred in it. The closure is run later, so it captures its
// values by copy.
ThumbBoxPtr thumbIcon(char16_t codePoint, double size, const QColor &color) {
    return std::make_unique<ThumbPicture>(size, size, [codePoint, size, color](QPainter &p, const QRectF &rect) {
        p.setFont(thumbIconFont(size));
        p.setPen(color);
        p.drawText(rect, Qt::AlignCenter, QString(QChar(codePoint)));
    });
}

// Colour text of canvas nodes and edges: trimmed, one "#" dropped, six digits made opaque,
// the rest read as AARRGGBB; the default when it does not parse.
QColor thumbCanvasColor(const std::optional<QString> &text, const QColor &fallback) {
    if (!text)
        return fallback;
    QString t = text->trimmed();
    if (t.startsWith(QLatin1Char('#')))
        t.remove(0, 1);
    // "#FF0000" becomes "FFFF0000", opaque red, while the eight digits "80FF0000" keep their own
    // alpha.
    if (t.size() == 6)
        t.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 16);
    // The text is parsed into 64 bits so that a value too big for a colour is noticed here instead
    // of being cut down by the cast.
    if (!ok || t.isEmpty() || v > 0xFFFFFFFFull)
        return fallback;
    return QColor::fromRgba(QRgb(quint32(v)));
}

// Moves the paper's lightness a little toward the middle so that cards stand out: 0.96 becomes
// 0.91 on light paper, 0.10 becomes 0.18 on dark paper. Hue, saturation and alpha stay those of
// the paper.
QColor thumbCardBackground(const QColor &paper) {
    QColor c = paper.toHsl();
    const double l = c.lightnessF();
    const double next = std::clamp(l >= 0.5 ? l - 0.05 : l + 0.08, 0.02, 0.99);
    return QColor::fromHslF(c.hslHueF(), c.hslSaturationF(), float(next), paper.alphaF());
}

// The squared comparison puts the border at a luminance of about 0.337, since 0.387 squared is
// 0.15. A fill of luminance 0.2 gives 0.0625 and is dark; white gives about 1.1 and is light. The
// mini painter picks its label ink by this.
bool thumbFillIsDark(const QColor &fill) {
    const double l = luminanceOf(fill) + 0.05;
    return l * l <= 0.15;
}

// Chooses the label by node type. Note references and web embeds prefer their stored title and
// fall back to text or address when it is missing or empty; image nodes have no text, though a
// badge can still give them a label.
QString thumbNodeLabel(const CanvasNode &node) {
    QString text;
    if (node.type == QLatin1String("text"))
        text = node.text.value_or(QString());
    else if (node.type == QLatin1String("group"))
        text = node.label.value_or(QString());
    else if (node.type == QLatin1String("note_ref"))
        text = node.targetTitle && !node.targetTitle->isEmpty() ? *node.targetTitle : node.text.value_or(QString());
    else if (node.type == QLatin1String("image"))
        text.clear();
    else if (node.type == QLatin1String("web_embed"))
        text = node.embedTitle && !node.embedTitle->isEmpty() ? *node.embedTitle : node.url.value_or(QString());
    else
        text = node.text && !node.text->isEmpty() ? *node.text : node.label.value_or(QString());
    text = text.trimmed();
    // The badge is put in front after trimming, so a node without text shows the badge alone, with
    // no trailing space.
    if (node.emojiBadge && !node.emojiBadge->isEmpty())
        text = text.isEmpty() ? *node.emojiBadge : *node.emojiBadge + QLatin1Char(' ') + text;
    return text;
}

// Builds the outline in canvas units; the caller's painter transform does the scaling. Names are
// compared in lower case, and a missing or unknown shape becomes a rectangle with corners of 12.
QPainterPath thumbNodeOutline(const CanvasNode &node) {
    const QRectF r = node.bounds();
    const QString shape = node.shape.value_or(QStringLiteral("rounded")).toLower();
    QPainterPath path;
    if (shape == QLatin1String("circle")) {
        path.addEllipse(r);
    } else if (shape == QLatin1String("diamond")) {
        path.moveTo(r.center().x(), r.top());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.center().x(), r.bottom());
        path.lineTo(r.left(), r.center().y());
        path.closeSubpath();
    } else if (shape == QLatin1String("capsule")) {
        // Half the shorter side makes the short ends full half circles: a 100 by 40 node gets a
        // radius of 20.
        const double radius = std::min(r.width(), r.height()) / 2;
        path.addRoundedRect(r, radius, radius);
    } else if (shape == QLatin1String("hexagon")) {
        // The hexagon points up and down. With height 80 its slanted parts take 20 at the top and
        // 20 at the bottom, leaving upright sides of 40.
        const double q = r.height() / 4;
        path.moveTo(r.left(), r.top() + q);
        path.lineTo(r.center().x(), r.top());
        path.lineTo(r.right(), r.top() + q);
        path.lineTo(r.right(), r.bottom() - q);
        path.lineTo(r.center().x(), r.bottom());
        path.lineTo(r.left(), r.bottom() - q);
        path.closeSubpath();
    } else if (shape == QLatin1String("rect")) {
        path.addRect(r);
    } else {
        path.addRoundedRect(r, 12, 12);
    }
    return path;
}

// Lays a text out centred or at the left on at most `maxLines` lines of `width`, the last
// cut with "…", and draws it with its top left at `topLeft`; answers the laid-out size.
QSizeF thumbDrawLines(QPainter *painter, const QString &text, const QFont &font, const QColor &color, double width,
                      int maxLines, double lineHeight, Qt::Alignment align, const QPointF &topLeft, bool measureOnly) {
    QTextLayout layout(text, font);
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF fm(font);
    const double ellipsis = fm.horizontalAdvance(QStringLiteral("…"));
    layout.beginLayout();
    double y = 0;
    bool cut = false;
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the next test, because a QTextLine does not know how much
        // text it holds until then.
        line.setLineWidth(std::max(1.0, width));
        // True for the last allowed line when text is left over. Setting the width again breaks
        // the line anew, so at width 100 with an ellipsis of 8 the text gets 92.
        if (i == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            cut = true;
            line.setLineWidth(std::max(1.0, width - ellipsis));
        }
        // Lines advance by lineHeight whatever the font's own height is, and the glyphs are
        // centred within that step.
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout.endLayout();
    // A measuring call lays the text out in full but stops short of drawing, which is why it may
    // pass a null painter.
    if (!measureOnly && painter) {
        painter->setPen(color);
        layout.draw(painter, topLeft);
        if (cut && layout.lineCount() > 0) {
            const QTextLine last = layout.lineAt(layout.lineCount() - 1);
            painter->setFont(font);
            painter->drawText(QPointF(topLeft.x() + last.x() + last.naturalTextWidth(),
                                      topLeft.y() + last.position().y() + last.ascent()),
                              QStringLiteral("…"));
        }
    }
    // The width is the one that was asked for; just the height, lines times lineHeight, depends on
    // the text.
    return {width, y};
}

// The miniature of an embedded canvas: nodes and edges scaled into the frame.
struct ThumbCanvasMiniPainter {
    QList<CanvasNode> nodes;
    QList<CanvasEdge> edges;
    // Used for edges that name no style of their own; if this is missing too, "bezier" is used.
    std::optional<QString> defaultEdgeStyle;
    QColor paper;
    QColor text;
    std::optional<QString> fontFamily;

    // Fits the bounds of all nodes into the view, draws the edges with their labels, and then the
    // nodes on top. After the transforms below, coordinates are canvas units; widths that should
    // stay constant on the page are divided by the scale.
    void paint(QPainter &p, const QRectF &view) const {
        QRectF bounds;
        for (const CanvasNode &n : nodes)
            bounds = bounds.isNull() ? n.bounds() : bounds.united(n.bounds());
        // Bounds with no width or height would lead to a division by zero in the scale.
        if (nodes.isEmpty() || !(bounds.width() > 0) || !(bounds.height() > 0))
            return;
        // The margin is 5% of the shorter side: bounds of 1000 by 400 grow by 20 on each side to
        // 1040 by 440.
        const double grow = 0.05 * std::min(bounds.width(), bounds.height());
        bounds.adjust(-grow, -grow, grow, grow);
        // The tighter direction decides. For 1040 by 440 in a view of 520 by 110 the ratios are
        // 0.5 and 0.25, so 0.25 is used and the drawing keeps its proportions.
        const double s = std::min(view.width() / bounds.width(), view.height() / bounds.height());
        if (!(s > 0) || !std::isfinite(s))
            return;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        // The three transforms act on a point in reverse order: the centre of the bounds moves to
        // the origin, is scaled there, and then lands on the centre of the view.
        p.translate(view.center());
        p.scale(s, s);
        p.translate(-bounds.center());

        // The pointers refer to the painter's own node list, which paint() does not change. If two
        // nodes share an id, the later one wins.
        QHash<QString, const CanvasNode *> byId;
        for (const CanvasNode &n : nodes)
            byId.insert(n.id, &n);
        const QColor edgeDefault = thumbWithOpacity(text, 0.5);
        for (const CanvasEdge &e : edges) {
            const CanvasNode *from = byId.value(e.fromNode, nullptr);
            const CanvasNode *to = byId.value(e.toNode, nullptr);
            // An edge with an end that names no node has nowhere to attach and is left out.
            if (!from || !to)
                continue;
            // A stored side is used if its name is known; otherwise the side is worked out from
            // how the two nodes lie to each other.
            const ConnectionSide fromSide = e.fromSide ? connectionSideFromName(*e.fromSide).value_or(
                                                             EdgeGeometry::autoSide(from->bounds(), to->bounds()))
                                                       : EdgeGeometry::autoSide(from->bounds(), to->bounds());
            // The same choice seen from the target, hence the swapped bounds.
            const ConnectionSide toSide = e.toSide ? connectionSideFromName(*e.toSide).value_or(
                                                         EdgeGeometry::autoSide(to->bounds(), from->bounds()))
                                                   : EdgeGeometry::autoSide(to->bounds(), from->bounds());
            // The ends sit on the node's shape and not just on its bounding box, which matters for
            // circles and diamonds.
            const QPointF a = CanvasShapePath::connectionPointOnShape(from->shape, from->bounds(), fromSide);
            const QPointF b = CanvasShapePath::connectionPointOnShape(to->shape, to->bounds(), toSide);
            const QColor color = e.color ? thumbCanvasColor(e.color, edgeDefault) : edgeDefault;
            // The straight line drawn when no curve can be built takes the edge's own colour.
            p.setPen(QPen(color, 1.5 / s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPainterPath path;
            bool curved = true;
            try {
                // The edge's own style comes first, then the canvas default, then "bezier".
                path = EdgeGeometry::buildEdgeCurve(a, fromSide, b, toSide,
                                                    e.style.value_or(defaultEdgeStyle.value_or(QStringLiteral("bezier"))), 0,
                                                    e.waypoints)
                           .path;
            } catch (const std::exception &error) {
                // A curve that cannot be built is logged and drawn as a straight line, so one bad
                // edge does not cost the whole miniature.
                DiagnosticLog::instance().record(QStringLiteral("[Thumbnail] canvas edge %1 drawn straight: %2")
                                                     .arg(e.id, QString::fromUtf8(error.what())));
                curved = false;
            }
            if (!curved || path.isEmpty()) {
                p.drawLine(a, b);
                // The straight fallback ends here, so such an edge carries no label.
                continue;
            }
            p.drawPath(path);
            const QString label = e.label.value_or(QString()).trimmed();
            if (label.isEmpty())
                continue;
            // Flattening the curve to a polygon gives a path along which lengths can be measured;
            // the first contour is the one used to place the label.
            const QList<QPolygonF> contours = path.toSubpathPolygons();
            if (contours.isEmpty())
                continue;
            QPainterPath first;
            first.addPolygon(contours.first());
            // A contour without length has no direction to read and no point at 40% of the way.
            if (!(first.length() > 0))
                continue;
            // Places the label at 40% of the drawn length. The conversion is needed because the
            // calls below take a fraction of the path, not a distance.
            const double t = first.percentAtLength(first.length() * 0.4);
            QPointF at = first.pointAtPercent(t);
            // Qt measures this angle counter-clockwise, while y grows downward on the page, so the
            // sine is negated to get the direction of travel.
            const double angle = first.angleAtPercent(t) * M_PI / 180;
            const QPointF dir(std::cos(angle), -std::sin(angle));
            // Shifts the label 6 units at right angles to the edge: for one running right, the
            // direction is (1, 0) and the shift is (0, 6), just below the line.
            at += QPointF(-dir.y(), dir.x()) * 6;
            QFont font = CjkFallback::withQxCjkFallback([this] {
                QFont f;
                if (fontFamily)
                    f.setFamily(*fontFamily);
                f.setPixelSize(14);
                f.setWeight(QFont::Medium);
                return f;
            }());
            const QFontMetricsF fm(font);
            // The limit of 200 is in canvas units, before scaling.
            const QString shown = fm.elidedText(label, Qt::ElideRight, 200);
            const QSizeF size(fm.horizontalAdvance(shown), 14 * 1.1);
            // A box centred on the label point with 3 to spare on the left and right and 1.5 above
            // and below: text 40 wide gives 46 by 18.4.
            const QRectF box(at.x() - (size.width() + 6) / 2, at.y() - (size.height() + 3) / 2, size.width() + 6,
                             size.height() + 3);
            p.setPen(Qt::NoPen);
            // Nearly opaque paper behind the text keeps it readable where lines run beneath it.
            p.setBrush(thumbWithOpacity(paper, 0.9));
            p.drawRoundedRect(box, 3, 3);
            p.setFont(font);
            // Drops the alpha, so the label of a translucent edge is still drawn at full strength.
            p.setPen(QColor(color.red(), color.green(), color.blue()));
            p.drawText(box, Qt::AlignCenter, shown);
        }

        std::vector<const CanvasNode *> ordered;
        for (const CanvasNode &n : nodes)
            ordered.push_back(&n);
        // Lower zIndex is painted first, and nodes with equal values keep their list order.
        // Sorting pointers leaves the node list itself untouched, as this const method requires.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const CanvasNode *a, const CanvasNode *b) { return a->zIndex < b->zIndex; });
        const QColor cardBackground = thumbCardBackground(paper);
        for (const CanvasNode *n : ordered) {
            const bool group = n->type == QLatin1String("group");
            QColor fill, border;
            if (group) {
                // A group without a colour uses a fixed blue-grey; one whose colour text does not
                // parse uses the card background.
                const QColor groupColor = n->color ? thumbCanvasColor(n->color, cardBackground) : QColor(0x90, 0xA4, 0xAE);
                // Mixes 12% of the group's colour into the paper: a channel of 1.0 in the paper
                // and 0.5 in the group gives 0.94. The result is opaque, so the group hides the
                // edges beneath it.
                fill = QColor::fromRgbF(paper.redF() + (groupColor.redF() - paper.redF()) * 0.12f,
                                        paper.greenF() + (groupColor.greenF() - paper.greenF()) * 0.12f,
                                        paper.blueF() + (groupColor.blueF() - paper.blueF()) * 0.12f);
                border = thumbWithOpacity(groupColor, 0.35);
            } else {
                fill = n->color ? thumbCanvasColor(n->color, cardBackground) : cardBackground;
                border = thumbWithOpacity(text, 0.35);
            }
            const QPainterPath outline = thumbNodeOutline(*n);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPath(outline);
            // At scale 0.25 the pen is 4 canvas units wide, which comes out as 1 on the page.
            p.setPen(QPen(border, 1 / s));
            p.setBrush(Qt::NoBrush);
            p.drawPath(outline);
            const QString label = thumbNodeLabel(*n);
            if (label.isEmpty())
                continue;
            QFont font;
            if (fontFamily)
                font.setFamily(*fontFamily);
            // The font follows the node's height within limits: 60 gives 13.2, rounded to 13
            // pixels, while 20 is raised to 10 and 200 held at 28. These are canvas units and
            // shrink with the miniature.
            const double size = std::clamp(0.22 * n->height, 10.0, 28.0);
            font.setPixelSize(std::max(1, qRound(size)));
            font.setWeight(group ? QFont::DemiBold : QFont::Medium);
            font = CjkFallback::withQxCjkFallback(font);
            // Judged by the fill really painted, so for a group it is the mixed colour that
            // counts.
            const QColor ink = thumbFillIsDark(fill) ? QColor(0xF5, 0xF5, 0xF5) : QColor(0x1A, 0x1A, 0x1A);
            // Leaves 4 units on either side, and never less than 1 for very narrow nodes.
            const double width = std::max(1.0, n->width - 8);
            if (group) {
                // A group's label goes to its top left corner, where it needs no measuring.
                thumbDrawLines(&p, label, font, ink, width, 2, size * 1.2, Qt::AlignLeft, n->bounds().topLeft() + QPointF(10, 8),
                               false);
            } else {
                // Measured first because the height depends on the number of lines. A single line
                // at size 13.2 is 15.84 high, so in a node of height 60 it starts 22.08 below the
                // top.
                const QSizeF laid = thumbDrawLines(nullptr, label, font, ink, width, 2, size * 1.2, Qt::AlignHCenter, {}, true);
                const QPointF topLeft(n->x + 4, n->y + (n->height - laid.height()) / 2);
                thumbDrawLines(&p, label, font, ink, width, 2, size * 1.2, Qt::AlignHCenter, topLeft, false);
            }
        }
        p.restore();
    }
};

// Wraps a painter in a rounded frame. The returned closure owns copies of all it needs, so it may
// outlive the call.
ThumbPaint thumbFramedPaint(QColor border, double radius, ThumbPaint inside, QColor fill = Qt::transparent) {
    return [border, radius, inside = std::move(inside), fill](QPainter &p, const QRectF &rect) {
        QPainterPath clip;
        clip.addRoundedRect(rect, radius, radius);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.save();
        // Intersecting keeps a clip that is already set on the painter; replacing it would let the
        // content spill past that clip.
        p.setClipPath(clip, Qt::IntersectClip);
        if (fill.alpha() > 0)
            p.fillRect(rect, fill);
        // The inner painter may be empty, as for an ink canvas that has not been loaded; fill and
        // border are then drawn alone.
        if (inside)
            inside(p, rect);
        p.restore();
        p.setPen(QPen(border, 0.5));
        p.setBrush(Qt::NoBrush);
        // Comes after the content and outside its clip, so the content cannot cover the border.
        // The inset is half the 0.5 pen width.
        p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    };
}

} // namespace

// Parses the stored canvas and draws it in miniature at a height of 110. Data that is missing, not
// an object or rejected by the parser gives the general placeholder; a canvas without nodes gives
// the one for empty canvases.
ThumbBoxPtr ThumbStructuredDrawer::canvas(const Json &content) const {
    const auto it = content.find("canvas_data");
    if (it == content.end() || !it->is_object())
        return d.placeholder(S::current().thumbnail_render_canvas_placeholder());
    CanvasData data;
    // The exception is caught here so that one damaged block does not stop the rest of the page
    // from being drawn.
    try {
        data = CanvasData::fromJson(*it);
    } catch (const std::exception &error) {
        DiagnosticLog::instance().record(
            QStringLiteral("[Thumbnail] canvas block not drawn: %1").arg(QString::fromUtf8(error.what())));
        return d.placeholder(S::current().thumbnail_render_canvas_placeholder());
    }
    if (data.nodes.isEmpty())
        return d.placeholder(S::current().thumbnail_render_canvas_empty());
    ThumbCanvasMiniPainter mini{data.nodes, data.edges, data.viewport.defaultEdgeStyle, d.in.paperColor, d.in.textColor,
                                d.in.fontFamily};
    // The closure takes the miniature by value because the parsed data ends with this call.
    return std::make_unique<ThumbPicture>(
        std::nullopt, 110.0,
        thumbFramedPaint(d.ink(0.18), 4, [mini](QPainter &p, const QRectF &rect) { mini.paint(p, rect); }, d.ink(0.04)));
}

// Has three outcomes, all 110 high: a lock icon for a locked result, the bare paper when there is
// no id or no loaded result, and the drawing itself otherwise.
ThumbBoxPtr ThumbStructuredDrawer::inkCanvas(const std::optional<QString> &id, const Json &attrs) const {
    const QColor paper = d.in.paperColor;
    const QColor border = d.ink(0.18);
    // Points into the render inputs and is read during this call only; the closures below do not
    // capture it.
    const InkLoadResult *result = id ? [&]() -> const InkLoadResult * {
        const auto found = d.in.inkData.constFind(*id);
        return found == d.in.inkData.constEnd() ? nullptr : &*found;
    }()
                                     : nullptr;
    if (result && std::holds_alternative<InkLoadResultLocked>(*result)) {
        const QColor icon = d.ink(0.4);
        return std::make_unique<ThumbPicture>(std::nullopt, 110.0, thumbFramedPaint(border, 4, [icon](QPainter &p, const QRectF &rect) {
                                                  p.setFont(thumbIconFont(22));
                                                  p.setPen(icon);
                                                  p.drawText(rect, Qt::AlignCenter, QString(QChar(kThumbLockIcon)));
                                              }, paper));
    }
    const auto *loaded = result ? std::get_if<InkLoadResultLoaded>(result) : nullptr;
    if (!loaded)
        return std::make_unique<ThumbPicture>(std::nullopt, 110.0, thumbFramedPaint(border, 4, {}, paper));

    const double canvasWidth = thumbNumber(attrs, "width").value_or(2000);
    const double canvasHeight = thumbNumber(attrs, "height").value_or(1500);
    QString paperStyle = thumbTextOr(attrs, "paperStyle");
    // The "bg" setting counts only when no paper style is given. Its "lines" maps to the style
    // "line", and a missing or unknown value gives "dotgrid".
    if (paperStyle.isEmpty()) {
        const QString bg = thumbTextOr(attrs, "bg");
        paperStyle = bg == QLatin1String("grid")    ? QStringLiteral("grid")
                     : bg == QLatin1String("lines") ? QStringLiteral("line")
                     : bg == QLatin1String("blank") ? QStringLiteral("blank")
                                                    : QStringLiteral("dotgrid");
    }
    PaperBackground background;
    background.paperStyle = paperStyle;
    background.lineColorHex = thumbTextOr(attrs, "lineColorHex");
    background.lineStyle = thumbTextOr(attrs, "lineStyle", QStringLiteral("solid"));
    background.lineSpacing = thumbNumber(attrs, "lineHeight").value_or(28);
    background.todoMargin = true;
    background.paintsRows = true;
    InkCanvasPainter::Options options;
    options.extraEntities = loaded->extraEntities;
    if (const auto layers = attrs.find("layers"); layers != attrs.end() && layers->is_array()) {
        // The order of the array becomes the layer order handed to the painter. Entries that are
        // not objects or have no numeric id are skipped.
        for (const Json &layer : *layers) {
            if (!layer.is_object())
                continue;
            const std::optional<double> layerId = thumbNumber(layer, "id");
            if (!layerId)
                continue;
            // A layer without the setting is shown; one that has it is shown only for a boolean
            // true, so the number 1 or a text hides it.
            const auto visible = layer.find("visible");
            if (visible != layer.end() && !(visible->is_boolean() && visible->get<bool>()))
                continue;
            options.layerOrder.append(int(*layerId));
            // A missing opacity counts as 1, and values outside 0 to 1 are pulled back to the
            // nearer end.
            options.layerOpacity.insert(int(*layerId), std::clamp(thumbNumber(layer, "opacity").value_or(1), 0.0, 1.0));
        }
    }
    // The defaults also replace a stored size of zero or less, which would break the division in
    // the scale below.
    const QSizeF size(canvasWidth > 0 ? canvasWidth : 2000, canvasHeight > 0 ? canvasHeight : 1500);
    // Shared ownership lets copies of the closure use one painter and keeps it alive as long as
    // one of them exists.
    auto painter = std::make_shared<InkCanvasPainter>(loaded->strokes, size, paper, options);
    return std::make_unique<ThumbPicture>(
        std::nullopt, 110.0, thumbFramedPaint(border, 4, [painter, background, size](QPainter &p, const QRectF &rect) {
            // Fits the whole canvas and centres it: 2000 by 1500 in a frame of 300 by 110 gives
            // about 0.073, a drawing about 147 wide with empty paper on both sides.
            const double scale = std::min(rect.width() / size.width(), rect.height() / size.height());
            p.save();
            p.translate(rect.center() - QPointF(size.width() * scale / 2, size.height() * scale / 2));
            p.scale(scale, scale);
            // Strokes that run past the canvas edge are cut there instead of spreading into the
            // empty sides.
            p.setClipRect(QRectF(QPointF(), size), Qt::IntersectClip);
            // The paper pattern has to be painted before the strokes, or it would lie over them.
            background.paint(p, size);
            painter->paint(p, size);
            p.restore();
        }));
}

// Uses the prepared picture of the diagram if there is one for this id. Otherwise it shows the
// language name above the first lines of the source, and a block without source takes up no space.
ThumbBoxPtr ThumbStructuredDrawer::diagram(const std::optional<QString> &id, const Json &content,
                                                     const Json &attrs) const {
    if (id) {
        const auto found = d.in.diagramImages.constFind(*id);
        if (found != d.in.diagramImages.constEnd() && !found->isNull()) {
            // Copying a QImage shares its pixels, so the closure can hold the picture cheaply.
            const QImage picture = *found;
            // Takes the pixel ratio into account: 800 by 400 pixels at ratio 2 count as 400 by
            // 200.
            const QSizeF size = picture.deviceIndependentSize();
            // A picture without height is treated as square to avoid dividing by zero.
            const double aspect = size.height() > 0 ? size.width() / size.height() : 1;
            const QColor border = d.ink(0.12);
            return std::make_unique<ThumbAspectPicture>(
                aspect,
                [picture, border](QPainter &p, const QRectF &rect) {
                    QPainterPath clip;
                    clip.addRoundedRect(rect, 4, 4);
                    p.save();
                    p.setClipPath(clip, Qt::IntersectClip);
                    thumbPaintContain(p, picture, rect);
                    p.restore();
                    p.setRenderHint(QPainter::Antialiasing, true);
                    p.setPen(QPen(border, 0.5));
                    p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
                },
                140.0);
        }
    }
    const QString code = thumbTextOr(content, "text").trimmed();
    if (code.isEmpty())
        return std::make_unique<ThumbSpace>(0, 0);
    const QString language = thumbTextOr(attrs, "language", QStringLiteral("mermaid"));
    std::vector<ThumbRow::Cell> head;
    head.push_back({thumbIcon(kThumbDiagramIcon, 10, d.ink(0.55)), 10.0, 4.0});
    ThumbTextOptions one;
    one.maxLines = 1;
    head.push_back({std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{language.left(200), {}, std::nullopt, {}}},
                                                d.plainStyle(9, d.ink(0.55), 500, 1.2), one),
                    std::nullopt, 0});
    folivane::TextStyle codeStyle = d.plainStyle(9.5, d.ink(0.78), 400, 1.3);
    codeStyle.fontFamily = QStringLiteral("monospace");
    ThumbTextOptions four;
    four.maxLines = 4;
    std::vector<ThumbColumn::Item> items;
    items.push_back({std::make_unique<ThumbRow>(std::move(head), ThumbRow::VAlign::center), 0, 0});
    // The source is cut to what four lines can show before layout, so a long diagram costs no more
    // than a short one.
    items.push_back({std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{code.left(d.textBudget(4, 9.5)), {}, std::nullopt, {}}},
                                                 codeStyle, four),
                     4, 0});
    ThumbFrame::Look look;
    // The 2 is the width of the bar painted at the left; the text keeps its 8 units of space
    // beside it.
    look.left = 8 + 2;
    look.right = 8;
    look.top = look.bottom = 6;
    const QColor fill = d.ink(0.05), bar = d.ink(0.3);
    look.background = [fill, bar](QPainter &p, const QRectF &rect) {
        QPainterPath path;
        path.addRoundedRect(rect, 4, 4);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(path, fill);
        p.save();
        // The clip makes the bar follow the rounded corners on the left.
        p.setClipPath(path);
        p.fillRect(QRectF(rect.topLeft(), QSizeF(2, rect.height())), bar);
        p.restore();
    };
    return std::make_unique<ThumbFrame>(std::make_unique<ThumbColumn>(std::move(items)), look);
}

// Draws the formula as a picture when a formula source is given and can supply one; otherwise up
// to two lines of the LaTeX text in monospace. An empty formula takes up no space.
ThumbBoxPtr ThumbStructuredDrawer::mathBlock(const Json &content) const {
    const QString latex = thumbTextOr(content, "text").trimmed();
    if (latex.isEmpty())
        return std::make_unique<ThumbSpace>(0, 0);
    if (d.in.formulas) {
        if (const std::optional<ThumbnailFormula> f = d.in.formulas->formula(latex, true, d.ink(0.88), 12)) {
            const ThumbnailFormula formula = *f;
            return std::make_unique<ThumbPicture>(std::nullopt, formula.size.height(), [formula](QPainter &p, const QRectF &rect) {
                // A formula wider than the room is cropped on the right, not shrunk. With a
                // formula 400 wide, an image of 800 pixels and room for 300, the first 600 pixels
                // are drawn at 300. The lower bound of 1 in the source rectangle guards the
                // division.
                const double w = std::min(formula.size.width(), rect.width());
                p.drawImage(QRectF(rect.center().x() - w / 2, rect.top(), w, formula.size.height()), formula.image,
                            QRectF(0, 0, formula.image.width() * w / std::max(1.0, formula.size.width()), formula.image.height()));
            });
        }
    }
    folivane::TextStyle style = d.plainStyle(10, d.ink(0.6), 400, 1.3);
    style.fontFamily = QStringLiteral("monospace");
    ThumbTextOptions two;
    two.maxLines = 2;
    return std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{latex.left(d.textBudget(2, 10)), {}, std::nullopt, {}}}, style,
                                       two);
}

// Builds the formula, its error text or an empty space, and wraps it in two frames: an inner one
// with padding and the cell's key, and an outer one for the margins.
ThumbBoxPtr ThumbStructuredDrawer::lockedMath(const std::optional<QString> &id, const Json &content,
                                                        const Json &attrs) const {
    const double m = d.lockedFontSize() * 1.2;
    const double unit = d.r.ruleUnit();
    const QString latex = thumbTextOr(content, "text").trimmed();
    const QString align = thumbTextOr(attrs, "align");
    // Anything but "left" or "right", a missing value included, is centred.
    const Qt::Alignment horizontal = align == QLatin1String("left")    ? Qt::AlignLeft
                                     : align == QLatin1String("right") ? Qt::AlignRight
                                                                       : Qt::AlignHCenter;
    ThumbBoxPtr formulaBox;
    if (latex.isEmpty()) {
        // An empty formula still holds a height of 18, unlike in mathBlock(), where it vanishes.
        formulaBox = std::make_unique<ThumbSpace>(18);
    } else if (const std::optional<ThumbnailFormula> f =
                   d.in.formulas ? d.in.formulas->formula(latex, true, d.in.textColor, m) : std::nullopt) {
        const ThumbnailFormula formula = *f;
        formulaBox = std::make_unique<ThumbPicture>(
            std::nullopt, formula.size.height(), [formula, horizontal](QPainter &p, const QRectF &rect) {
                p.save();
                // The formula keeps its full size, so the clip is what holds it inside the block.
                // Centred at 400 wide in a room of 300, it starts 50 to the left and loses 50 at
                // each end.
                p.setClipRect(rect, Qt::IntersectClip);
                double x = rect.left();
                if (horizontal == Qt::AlignHCenter)
                    x = rect.center().x() - formula.size.width() / 2;
                else if (horizontal == Qt::AlignRight)
                    x = rect.right() - formula.size.width();
                p.drawImage(QRectF(QPointF(x, rect.top()), formula.size), formula.image);
                p.restore();
            });
    } else {
        // Prefers the message from the formula source and falls back to the LaTeX text when there
        // is no message or no source.
        const QString error = d.in.formulas ? d.in.formulas->error(latex, true).value_or(latex) : latex;
        ThumbTextOptions options;
        options.align = horizontal;
        // One unwrapped line without an ellipsis: an overlong message is simply cut off.
        options.noWrap = true;
        options.maxLines = 1;
        options.ellipsis = false;
        formulaBox = std::make_unique<ThumbText>(
            std::vector<ThumbTextPiece>{{(QStringLiteral("LaTeX: ") + error).left(2000), {}, std::nullopt, {}}},
            d.plainStyle(0.7 * m, d.in.textColor, 400, 1.3), options);
    }
    ThumbFrame::Look padding;
    padding.left = padding.right = unit * 0.5;
    padding.top = padding.bottom = 2;
    padding.childAlign = Qt::AlignLeft | Qt::AlignVCenter;
    // The key names the block's cell "#cell00"; without an id the frame stays without a key.
    auto padded = std::make_unique<ThumbFrame>(std::move(formulaBox), padding,
                                               id ? QStringLiteral("block:") + *id + QStringLiteral("#cell00") : QString());
    // The margin is a frame of its own so that the keyed box inside does not include it. On lined
    // paper it is 0; otherwise a rule unit of 24 gives 12 above and below.
    ThumbFrame::Look margin;
    margin.top = margin.bottom = d.in.lined ? 0 : unit * 0.5;
    return std::make_unique<ThumbFrame>(std::move(padded), margin);
}

// Shows the title on one line and the preview on up to two beside a quote icon. The block's own
// text stands in when both are missing, and with nothing at all to show the block takes up no
// space.
ThumbBoxPtr ThumbStructuredDrawer::refBlock(const Json &content, const Json &attrs) const {
    const QString title = thumbTextOr(attrs, "target_title").trimmed();
    const QString preview = thumbTextOr(attrs, "ref_preview").trimmed();
    const QString body = thumbTextOr(content, "text").trimmed();
    if (title.isEmpty() && preview.isEmpty() && body.isEmpty())
        return std::make_unique<ThumbSpace>(0, 0);
    std::vector<ThumbColumn::Item> lines;
    // Captures by reference, which is fine because the lambda is used within this call and not
    // stored.
    auto text = [&](const QString &t, const folivane::TextStyle &style, int maxLines) {
        ThumbTextOptions options;
        options.maxLines = maxLines;
        return std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{t.left(d.textBudget(maxLines, 10)), {}, std::nullopt, {}}},
                                           style, options);
    };
    if (!title.isEmpty())
        lines.push_back({text(title, d.plainStyle(11, d.ink(0.85), 600, 1.3), 1), 0, 0});
    if (!preview.isEmpty())
        lines.push_back({text(preview, d.plainStyle(10, d.ink(0.65), 400, 1.3, true), 2), 0, 0});
    if (title.isEmpty() && preview.isEmpty())
        lines.push_back({text(body, d.plainStyle(11, d.ink(0.8), 400, 1.3, true), 2), 0, 0});
    std::vector<ThumbRow::Cell> row;
    row.push_back({thumbIcon(kThumbQuoteIcon, 11, d.ink(0.5)), 11.0, 4.0});
    row.push_back({std::make_unique<ThumbColumn>(std::move(lines)), std::nullopt, 0});
    ThumbFrame::Look look;
    // The 2.5 is the width of the painted bar, to which 8 units of space are added.
    look.left = 8 + 2.5;
    look.right = 6;
    look.top = look.bottom = 4;
    const QColor fill = d.ink(0.05), bar = d.ink(0.45);
    look.background = [fill, bar](QPainter &p, const QRectF &rect) {
        QPainterPath path;
        path.addRoundedRect(rect, 2, 2);
        // A strip of 4 over the left edge covers the rounded corners there, leaving them square
        // while the right ones stay round.
        path.addRect(QRectF(rect.topLeft(), QSizeF(4, rect.height())));
        p.setRenderHint(QPainter::Antialiasing, true);
        // The rounded box and the strip overlap, and the path's default odd-even rule would leave
        // that overlap unfilled. Simplifying merges them into one outline first.
        p.fillPath(path.simplified(), fill);
        p.fillRect(QRectF(rect.topLeft(), QSizeF(2.5, rect.height())), bar);
    };
    return std::make_unique<ThumbFrame>(std::make_unique<ThumbRow>(std::move(row)), look);
}

// Draws just the title row. The expanded state picks the arrow and nothing more; the blocks inside
// are not drawn here in either state.
ThumbBoxPtr ThumbStructuredDrawer::collapsible(const Json &content, const Json &attrs) const {
    QString title = thumbTextOr(thumbMap(content, "title"), "text").trimmed();
    if (title.isEmpty())
        title = S::current().thumbnail_render_collapsible_untitled();
    const auto expandedIt = attrs.find("expanded");
    // Only a boolean true counts as expanded; a missing value, a number or a text shows the closed
    // arrow.
    const bool expanded = expandedIt != attrs.end() && expandedIt->is_boolean() && expandedIt->get<bool>();
    std::vector<ThumbRow::Cell> row;
    row.push_back({thumbIcon(expanded ? kThumbArrowDown : kThumbArrowRight, 14, d.ink(0.65)), 14.0, 2.0});
    ThumbTextOptions one;
    one.maxLines = 1;
    one.noWrap = true;
    row.push_back({std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{title.left(500), {}, std::nullopt, {}}},
                                               d.plainStyle(11, d.ink(0.88), 500, 1.3), one),
                   std::nullopt, 0});
    ThumbFrame::Look look;
    look.left = look.right = 8;
    look.top = look.bottom = 5;
    const QColor fill = d.ink(0.04);
    look.background = [fill](QPainter &p, const QRectF &rect) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect, 4, 4);
    };
    return std::make_unique<ThumbFrame>(std::make_unique<ThumbRow>(std::move(row), ThumbRow::VAlign::center), look);
}

namespace {

// The locked image: the editor's image frame, sized when the width is known.
class ThumbLockedImage final : public ThumbBox {
public:
    ThumbLockedImage(QImage image, std::optional<double> widthAttr, QString align)
        : m_image(std::move(image)), m_widthAttr(widthAttr), m_align(std::move(align)) {}

    // Finds the frame from three cases: a width set on the block, a tall image, or an image at its
    // natural size. The frame is then aligned within the available width. Must run before paint(),
    // which draws into the frame stored here.
    QSizeF layout(double maxWidth) override {
        // An unbounded width becomes "no limit", so the steps below need not compute with
        // infinity.
        const std::optional<double> m = std::isfinite(maxWidth) ? std::optional<double>(std::max(0.0, maxWidth)) : std::nullopt;
        const double p = m_image.width(), q = m_image.height();
        const double ratio = q > 0 ? p / q : 1;
        double frameWidth = 0, height = 0;
        if (q <= 0) {
            frameWidth = m_widthAttr.value_or(m.value_or(0));
            height = 0;
        } else if (m_widthAttr) {
            // The set width is held to the room: 600 asked for and 400 available gives 400, and an
            // image of 1200 by 800 is then about 266.7 high.
            const double v = m ? std::min(*m_widthAttr, *m) : *m_widthAttr;
            height = v / ratio;
            frameWidth = v;
            // The height may not pass 800. An image of 500 by 1000 at width 600 would be 1200
            // high, so it becomes 400 by 800.
            if (height > 800) {
                height = 800;
                frameWidth = 800 * ratio;
                if (m && frameWidth > *m) {
                    frameWidth = *m;
                    height = *m / ratio;
                }
            }
        } else if (q > 800) {
            // A tall image without a set width is brought to height 800: 1000 by 1600 becomes 500
            // by 800. If just 300 is available, the width decides and the result is 300 by 480.
            height = 800;
            frameWidth = 800 * ratio;
            if (m && frameWidth > *m) {
                frameWidth = *m;
                height = *m / ratio;
            }
        } else {
            // Never enlarges the image, and leaves 2 units on each side. An image of 300 by 200 in
            // a room of 200 gets an inner width of 196, a frame of 200 and a height of about
            // 130.7.
            const double inner = m ? std::min(p, std::max(*m - 4, 0.0)) : p;
            frameWidth = inner + 4;
            height = inner / ratio;
        }
        // The box takes the full available width even for a small image; this gives the alignment
        // below its room to move the frame.
        const double width = m.value_or(frameWidth);
        double x = 0;
        if (m_align == QLatin1String("center"))
            x = (width - frameWidth) / 2;
        else if (m_align == QLatin1String("right"))
            x = width - frameWidth;
        // The extra 4 in height are the 2 above and 2 below that paint() takes off again.
        m_frame = QRectF(x, 0, frameWidth, height + 4);
        m_size = QSizeF(width, height + 4);
        return m_size;
    }
    void paint(QPainter &painter, const QPointF &topLeft) const override {
        thumbPaintContain(painter, m_image, m_frame.translated(topLeft).adjusted(2, 2, -2, -2));
    }
    QRectF frame() const { return m_frame; }

private:
    QImage m_image;
    std::optional<double> m_widthAttr;
    QString m_align;
    // Relative to the box's own top left corner; empty until layout() has run.
    QRectF m_frame;
};

} // namespace

// Looks the picture up by resource id. Without an id, or when the picture is missing or null,
// image() draws the block instead, so ThumbLockedImage always starts with a non-null picture.
ThumbBoxPtr ThumbStructuredDrawer::lockedImage(const Json &content, const Json &attrs) const {
    const std::optional<QString> id = thumbText(content, "resource_id");
    const auto found = id ? d.in.images.constFind(*id) : d.in.images.constEnd();
    if (found == d.in.images.constEnd() || found->isNull())
        return d.image(content, std::nullopt);
    std::optional<double> width = thumbNumber(attrs, "width");
    // A width of zero or less counts as not set, and the image then follows its own size.
    if (width && !(*width > 0))
        width.reset();
    return std::make_unique<ThumbLockedImage>(*found, width, thumbTextOr(attrs, "align"));
}

} // namespace zd
