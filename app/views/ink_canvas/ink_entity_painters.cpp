/*
 * Turns ink entities into paint, with one stateless painter per kind looked up through
 * `entityPainterFor`. Each painter casts the entity to its own type, draws nothing if the cast or
 * a validity check fails, maps the stored colour through the context and restores the painter's
 * state afterwards. Plain strokes take the same route, wrapped as an entity by `paintInkStroke`.
 * Pencil strokes add a grain of dots over a faint outline, and larger dots are blurred in a
 * separate device-pixel image. Much of the remaining code limits work to what the canvas can show.
 */
#include "views/ink_canvas/ink_entity_painters.h"

#include "core/ink/ink_bounds.h"
#include "core/ink/ink_pen_look.h"
#include "theme/cjk_fallback.h"
#include "theme/colors.h"
#include "views/ink_canvas/ink_offscreen_layer.h"
#include "views/ink_canvas/ink_pencil_grain.h"
#include "views/ink_canvas/ink_stroke_outline.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPolygonF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

namespace zd {

namespace {

// Replaces the alpha rather than multiplying it, so callers pass the finished product.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// Separable Gaussian blur of a premultiplied image, in place.
void gaussianBlur(QImage &image, double sigma) {
    // Written as a negation so that a NaN sigma also returns.
    if (!(sigma > 0) || image.isNull())
        return;
    // The kernel reaches three sigmas each way: sigma 2 gives radius 6 and 13 weights.
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Weights that sum to 1 keep evenly coloured areas unchanged.
    for (double &k : kernel)
        k /= sum;
    const int w = image.width(), h = image.height();
    // One buffer, long enough for the longer side with four channels per pixel, serves both rows
    // and columns.
    std::vector<double> line(size_t(std::max(w, h)) * 4);
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto pixel = [&](int i) -> QRgb & {
                const int x = horizontal ? i : o, y = horizontal ? o : i;
                return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
            };
            for (int i = 0; i < inner; ++i) {
                double a = 0, r = 0, g = 0, b = 0;
                for (int k = -radius; k <= radius; ++k) {
                    // Beyond the ends of a line the border pixel is repeated.
                    const int j = std::clamp(i + k, 0, inner - 1);
                    const QRgb p = pixel(j);
                    const double f = kernel[size_t(k + radius)];
                    // Averaging the channels directly is right because they are premultiplied:
                    // transparent pixels add no colour of their own.
                    a += qAlpha(p) * f;
                    r += qRed(p) * f;
                    g += qGreen(p) * f;
                    b += qBlue(p) * f;
                }
                line[size_t(i) * 4] = a;
                line[size_t(i) * 4 + 1] = r;
                line[size_t(i) * 4 + 2] = g;
                line[size_t(i) * 4 + 3] = b;
            }
            // Written back only once the whole line is done, since neighbouring pixels still need
            // the unblurred values.
            for (int i = 0; i < inner; ++i)
                pixel(i) = qRgba(int(line[size_t(i) * 4 + 1] + 0.5), int(line[size_t(i) * 4 + 2] + 0.5),
                                 int(line[size_t(i) * 4 + 3] + 0.5), int(line[size_t(i) * 4] + 0.5));
        }
    };
    // The second pass blurs the result of the first. For radius 6 that takes 26 samples per pixel,
    // where a square kernel would take 169.
    pass(true);
    pass(false);
}

void drawGrain(QPainter &canvas, const InkPencilGrain &grain, const QColor &color) {
    const double rho = grain.dotRadius;
    // With round caps each point becomes a disc as wide as the pen, hence twice the radius.
    QPen pen(color, 2 * rho, Qt::SolidLine, Qt::RoundCap);
    // Dots up to one canvas pixel across are drawn directly, without blur.
    if (rho <= 0.5) {
        canvas.setPen(pen);
        canvas.drawPoints(grain.dots.constData(), int(grain.dots.size()));
        return;
    }
    // Blurred dots: drawn into an image over the part of the grain that can show, blurred
    // there, then placed.
    const QTransform device = canvas.deviceTransform();
    // The root of the determinant is the mean scale and is unaffected by rotation. Sigma is half
    // the dot radius in device pixels: radius 2 at scale 2 gives sigma 2.
    const double scale = std::sqrt(std::abs(device.determinant()));
    const double sigma = 0.5 * rho * scale;
    QRectF bounds = QPolygonF(grain.dots).boundingRect();
    // The bounds cover only the dots' centres, so they grow by the radius, by three sigmas of blur
    // and by one spare unit: for radius 2 that is 2 + 3 + 1 = 6.
    const double pad = rho + 3 * 0.5 * rho + 1;
    bounds.adjust(-pad, -pad, pad, pad);
    QRectF reach = device.mapRect(bounds);
    if (const auto reachable = InkOffscreenLayer::reachableDeviceRect(canvas))
        reach = reach.intersected(*reachable);
    else
        reach = reach.intersected(QRectF(-4096, -4096, 8192, 8192));
    const QRect area = reach.toAlignedRect();
    if (area.isEmpty())
        return;
    // The image extends past the shown area so that dots just outside it can blur in; sigma 2
    // gives a margin of 7.
    const int margin = int(std::ceil(3 * sigma)) + 1;
    const QRect padded = area.adjusted(-margin, -margin, margin, margin);
    QImage image(padded.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Device coordinates are shifted so that the padded area's corner is pixel 0 of the image.
        p.setTransform(device * QTransform::fromTranslate(-padded.left(), -padded.top()));
        p.setPen(pen);
        p.drawPoints(grain.dots.constData(), int(grain.dots.size()));
    }
    gaussianBlur(image, sigma);
    canvas.save();
    bool invertible = false;
    // The device transform is the painter's own transform followed by the rest of the mapping,
    // such as an offset of the target. This product is the inverse of that rest, so once set,
    // coordinates are device pixels: an offset of 10 gives a shift of -10.
    const QTransform toDevice = device.inverted(&invertible) * canvas.transform();
    canvas.setTransform(invertible ? toDevice : QTransform());
    canvas.drawImage(QPointF(padded.topLeft()), image);
    canvas.restore();
}

void paintPencilStroke(QPainter &canvas, const InkStroke &stroke, const QPainterPath &outline, const QColor &color) {
    const double a = color.alphaF();
    const double alpha = pkStrokeAlpha(stroke);
    canvas.setPen(Qt::NoPen);
    // A weak wash under the grain: an opaque colour with a stroke alpha of 0.5 gives 0.075 here
    // and 0.3 for the dots.
    canvas.setBrush(withAlpha(color, a * alpha * 0.15));
    canvas.drawPath(outline);
    const std::optional<QRectF> reachable = InkOffscreenLayer::reachableRect(canvas);
    if (reachable && reachable->isEmpty())
        return;
    // Stamps just outside still reach in through the blur.
    const InkPencilGrain grain =
        pencilGrainDots(stroke, reachable ? std::optional<QRectF>(reachable->adjusted(-4, -4, 4, 4)) : std::nullopt);
    if (grain.dots.isEmpty())
        return;
    drawGrain(canvas, grain, withAlpha(color, a * alpha * 0.6));
}

bool isFinitePoint(const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

} // namespace

QColor EntityPaintContext::displayColor(quint32 argb) const {
    const QColor c = QColor::fromRgba(argb);
    return colorTransform ? colorTransform(c) : c;
}

void StrokeEntityPainter::paintEntity(QPainter &canvas, const InkEntity &entity,
                                      const EntityPaintContext &context) const {
    const auto *strokeEntity = dynamic_cast<const StrokeEntity *>(&entity);
    if (!strokeEntity)
        return;
    const InkStroke stroke = strokeEntity->toStroke();
    // Checked before the outline is built, so no geometry is worked out from NaN or infinite
    // values.
    if (!isFiniteStroke(stroke))
        return;
    const std::optional<QPainterPath> outline = strokeOutlinePath(stroke, InkOffscreenLayer::reachableRect(canvas));
    if (!outline)
        return;
    const QColor color = context.displayColor(stroke.color);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    if (stroke.tool == InkTool::pencil) {
        paintPencilStroke(canvas, stroke, *outline, color);
    } else {
        canvas.setPen(Qt::NoPen);
        // The colour's own alpha and the stroke's alpha multiply. The outline is filled in one go,
        // so a translucent stroke does not darken where it crosses itself.
        canvas.setBrush(withAlpha(color, color.alphaF() * pkStrokeAlpha(stroke)));
        canvas.drawPath(*outline);
    }
    canvas.restore();
}

void ShapeFillEntityPainter::paintEntity(QPainter &canvas, const InkEntity &entity,
                                         const EntityPaintContext &context) const {
    const auto *fill = dynamic_cast<const ShapeFillEntity *>(&entity);
    if (!fill)
        return;
    const auto &vertices = fill->vertices();
    if (vertices.size() < 3 || !isUsableInkEntity(*fill))
        return;
    // Division rounded up, so the number of vertices kept never exceeds the limit: up to the limit
    // the stride is 1, and one vertex more makes it 2.
    const qsizetype stride = (vertices.size() + kInkMaxPaintedFillVertices - 1) / kInkMaxPaintedFillVertices;
    QPolygonF polygon;
    polygon.reserve(vertices.size() / stride + 1);
    for (qsizetype i = 0; i < vertices.size(); i += stride) {
        const QPointF p(vertices[i].x(), vertices[i].y());
        // One bad vertex among those kept drops the whole fill instead of distorting its shape.
        if (!isFinitePoint(p))
            return;
        polygon.append(p);
    }
    QPainterPath path;
    path.addPolygon(polygon);
    // Closing the path gives the rim its last edge, from the final vertex back to the first.
    path.closeSubpath();
    const QColor color = context.displayColor(quint32(fill->color()));
    auto fillAndRim = [&](QPainter &p, const QColor &c) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
        // The pen is centred on the edge, so the rim reaches 3 units outwards and overlaps the
        // fill by 3 inwards.
        p.setPen(QPen(c, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    };
    canvas.save();
    if (color.alphaF() >= 0.999) {
        fillAndRim(canvas, color);
    } else {
        // Drawn directly, a translucent colour would be laid twice where rim and fill overlap:
        // alpha 0.5 would become 0.75 there. So both are drawn opaque offscreen and faded
        // together. The 8 units of room hold the 3 that the rim sticks out.
        const double opacity = std::clamp(std::round(double(color.alphaF()) * 255), 0.0, 255.0) / 255.0;
        InkOffscreenLayer layer(canvas, path.boundingRect().adjusted(-8, -8, 8, 8), opacity);
        if (QPainter *p = layer.painter())
            fillAndRim(*p, withAlpha(color, 1));
        layer.end();
    }
    canvas.restore();
}

void TextBoxEntityPainter::paintEntity(QPainter &canvas, const InkEntity &entity,
                                       const EntityPaintContext &context) const {
    const auto *box = dynamic_cast<const TextBoxEntity *>(&entity);
    if (!box)
        return;
    const QRectF bbox = box->bbox().toRectF();
    const double fontSize = box->fontSize();
    const double rotation = box->rotation();
    if (box->text().isEmpty() || !(bbox.width() > 0) || !(bbox.height() > 0))
        return;
    if (!isUsableInkEntity(*box) || !std::isfinite(bbox.width()) || !std::isfinite(bbox.height()) ||
        !std::isfinite(rotation) || !(fontSize > 0))
        return;
    // From here on the capped size counts, for the glyphs and for the line height.
    const double size = *inkPaintedFontSize(fontSize);
    QFont font;
    if (box->fontFamily() && !box->fontFamily()->isEmpty())
        font.setFamily(*box->fontFamily());
    // Pixel sizes are whole and at least 1, while the line height keeps the fraction: 16.4 gives a
    // 16 pixel font on lines of 20.5.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(resolveFontWeight(box->fontWeight())));
    font.setItalic(box->italic());
    font = CjkFallback::withQxCjkFallback(font);
    // 1 centres, 2 aligns right, and any other value aligns left.
    const Qt::Alignment align = box->textAlign() == 1   ? Qt::AlignHCenter
                                : box->textAlign() == 2 ? Qt::AlignRight
                                                        : Qt::AlignLeft;
    const double lineHeight = size * 1.25;
    const QColor color = context.displayColor(quint32(box->color()));

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::TextAntialiasing);
    if (rotation != 0) {
        const QPointF centre = bbox.center();
        canvas.translate(centre);
        // The stored angle is in radians and QPainter expects degrees. Moving the centre to the
        // origin and back turns the box about its own middle.
        canvas.rotate(rotation * 180 / M_PI);
        canvas.translate(-centre);
    }
    // Set after the rotation, so the clip turns with the box.
    canvas.setClipRect(bbox, Qt::IntersectClip);
    canvas.setPen(color);
    // Lines past the box's height, or past what the canvas shows, are cut off by the
    // clip: they are not laid out.
    double shownHeight = bbox.height();
    if (const auto reachable = InkOffscreenLayer::reachableRect(canvas))
        shownHeight = std::min(shownHeight, reachable->bottom() - bbox.top() + lineHeight);
    const QFontMetricsF metrics(font);
    // Centres the font's ascent and descent within the line: 15 + 4 in a line of 20 leaves 0.5
    // above. It is negative for a font taller than the line.
    const double leading = (lineHeight - (metrics.ascent() + metrics.descent())) / 2;
    // Runs on across paragraphs, so each one starts below the last line of the one before.
    double y = 0;
    const QStringList paragraphs = box->text().split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        if (y >= shownHeight)
            break;
        QTextLayout layout(paragraph, font);
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        while (y < shownHeight) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(bbox.width());
            line.setPosition(QPointF(0, y + leading));
            y += lineHeight;
        }
        layout.endLayout();
        layout.draw(&canvas, bbox.topLeft());
        // A blank paragraph that produced no line still takes up one line's height; if it did
        // produce one, the loop has already counted it.
        if (paragraph.isEmpty() && layout.lineCount() == 0)
            y += lineHeight;
    }
    canvas.restore();
}

// The painters are created on first use and shared by all callers, so they must stay free of
// state. An unknown kind gives null, which callers have to check.
const EntityPainter *entityPainterFor(InkEntityKind kind) {
    static const StrokeEntityPainter stroke;
    static const ShapeFillEntityPainter shapeFill;
    static const TextBoxEntityPainter textBox;
    static const QHash<int, const EntityPainter *> painters{{int(InkEntityKind::stroke), &stroke},
                                                            {int(InkEntityKind::shapeFill), &shapeFill},
                                                            {int(InkEntityKind::textBox), &textBox}};
    return painters.value(int(kind), nullptr);
}

void paintInkStroke(QPainter &canvas, const InkStroke &stroke,
                    const std::function<QColor(const QColor &)> &colorTransform) {
    const EntityPainter *painter = entityPainterFor(InkEntityKind::stroke);
    if (!painter)
        return;
    EntityPaintContext context;
    context.colorTransform = colorTransform;
    painter->paintEntity(canvas, *StrokeEntity::fromStroke(stroke), context);
}

// None for zero, negative, NaN or infinite sizes; larger sizes are cut to the limit.
std::optional<double> inkPaintedFontSize(double stored) {
    if (!std::isfinite(stored) || !(stored > 0))
        return std::nullopt;
    return std::min(stored, kInkMaxPaintedFontSize);
}

std::function<QColor(const QColor &)> inkColorTransform(bool night) {
    // An empty function stands for day colours; `displayColor` then returns the stored colour
    // unchanged.
    if (!night)
        return {};
    return [](const QColor &c) { return nightInkColor(c); };
}

int resolveFontWeight(int weight) {
    const int w = std::clamp(weight, 100, 900);
    if (w >= 850)
        return 900;
    // Rounds to the nearest hundred, halves upwards: 449 gives 400, 450 gives 500 and 849 gives
    // 800. Below 150 no step matches and the result is 100.
    for (int step = 800; step >= 200; step -= 100)
        if (w >= step - 50)
            return step;
    return 100;
}

} // namespace zd
