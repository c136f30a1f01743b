/*
 * Renders a stamp impression offscreen and then lays it over the target in one draw, so erasing
 * never reaches what is already painted there. StampPainter::paint derives its measures from the
 * shortest side, draws the frame, then picks one content branch: arc lettering, seal grid, centred
 * label or lone icon. Last it erases seeded dots inside the frame outline. Lettering goes through
 * stampStyle for font and scale, layoutText for measuring and StampText::draw for placing. The
 * branches share one QPainter, so a step that switches to erasing must put the composition mode
 * back before the next step draws.
 */
#include "views/decoration/stamp_painter.h"

#include "core/stickers/sticker_pack.h"
#include "core/typography/body_font.h"
#include "theme/cjk_fallback.h"
#include "ui/common/material_icons.h"
#include "views/decoration/decoration_colors.h"
#include "views/decoration/decoration_paint_support.h"
#include "views/decoration/decoration_sizes.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zd {

namespace {

constexpr double kPi = std::numbers::pi;

// Splits text into user-perceived characters, so a base letter with combining marks or a surrogate
// pair stays one item. toNextBoundary returns -1 past the end, which ends the loop; empty text
// gives an empty list.
QStringList graphemes(const QString &text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        // Zero-length pieces are dropped, so callers may read at(0) of any item.
        if (end > start)
            out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

// Only these three blocks count. Kana, hangul and ideographs beyond the 16-bit range, such as
// U+20000, give false, and a label holding one is not set as a seal.
bool isIdeograph(char32_t cp) {
    return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0xF900 && cp <= 0xFAFF);
}

// A deterministic generator of uniform numbers in [0, 1) (mulberry32).
class StampRandom {
public:
    // The seed fixes the whole sequence, so equal seeds give equal textures.
    explicit StampRandom(quint32 seed) : m_state(seed) {}
    double next() {
        // The arithmetic relies on quint32 wrapping at 2^32; a wider or signed type would give
        // other numbers and change the wear on existing stamps.
        quint32 t = (m_state += 0x6D2B79F5u);
        t = (t ^ (t >> 15)) * (t | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        // Dividing by 2^32 keeps the largest result, 4294967295, just below 1.
        return double(t ^ (t >> 14)) / 4294967296.0;
    }

private:
    quint32 m_state;
};

// Text set in the stamp's lettering, laid out and ready to draw in logical pixels.
struct StampText {
    // Shared because QTextLayout cannot be copied, while StampText is returned by value and kept
    // in a vector.
    std::shared_ptr<QTextLayout> layout;
    // Logical pixels per layout unit; draw scales by it, so the layout itself works in the larger
    // units of the oversampled font.
    double unit = 1;
    QSizeF size; // logical
    void draw(QPainter &p, QPointF topLeft) const {
        p.save();
        p.translate(topLeft);
        p.scale(unit, unit);
        layout->draw(&p, QPointF(0, 0));
        p.restore();
    }
};

// Lays text out in font units and reports its size in logical pixels. A given maxWidth is logical
// too and turns wrapping on; without it the text stays on one line. Centring makes sense only with
// a maxWidth, since an unwrapped line is laid out in a width of 1e6 and would be centred far to
// the right.
StampText layoutText(const QString &text, const QFont &font, double unit, std::optional<double> maxWidth, bool centred) {
    StampText out;
    out.unit = unit;
    out.layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(maxWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    out.layout->setTextOption(option);
    // Converted to layout units because draw multiplies by unit again: a maxWidth of 90 at unit
    // 0.25 is laid out 360 wide.
    const double width = maxWidth ? *maxWidth / unit : 0;
    double y = 0;
    double widest = 0;
    out.layout->beginLayout();
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid())
            break;
        // Unwrapped text still needs a width to be laid out at all.
        line.setLineWidth(maxWidth ? width : 1e6);
        // Lines are stacked by hand, as QTextLayout leaves their positions to the caller; y ends
        // as the total height.
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    out.layout->endLayout();
    if (maxWidth) {
        // Centred lines sit in the full width; the box is that width.
        out.size = QSizeF(width * unit, y * unit);
        (void)widest;
    } else {
        out.size = QSizeF(widest * unit, y * unit);
    }
    return out;
}

// Joins the points in order and closes the outline; no points give an empty path.
QPainterPath polygon(const std::vector<QPointF> &points) {
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

// Thirty-two points 11.25 degrees apart make a full turn, starting at the top. Even ones lie at
// rho and odd ones at 0.86 rho, giving 16 tips: for rho 50 the radius alternates between 50 and
// 43.
QPainterPath starburstPath(QPointF c, double rho) {
    std::vector<QPointF> pts;
    for (int i = 0; i < 32; ++i) {
        const double a = (-90.0 + i * 11.25) * kPi / 180;
        const double r = i % 2 == 0 ? rho : 0.86 * rho;
        pts.emplace_back(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    return polygon(pts);
}

// Starts on the left side under the rounded corner and runs clockwise. For rho 100 the shield is
// 170 wide, its sides fall straight to 18 below the centre, and two curves then meet in a point
// 100 below it.
QPainterPath shieldPath(QPointF c, double rho) {
    const double l = c.x() - 0.85 * rho, r = c.x() + 0.85 * rho, t = c.y() - rho;
    QPainterPath p;
    p.moveTo(l, t + 0.18 * rho);
    p.quadTo(l, t, l + 0.22 * rho, t);
    p.lineTo(r - 0.22 * rho, t);
    p.quadTo(r, t, r, t + 0.18 * rho);
    p.lineTo(r, c.y() + 0.18 * rho);
    p.quadTo(r, c.y() + 0.8 * rho, c.x(), c.y() + rho);
    p.quadTo(l, c.y() + 0.8 * rho, l, c.y() + 0.18 * rho);
    p.closeSubpath();
    return p;
}

QPainterPath circlePath(QPointF c, double rho) {
    QPainterPath p;
    p.addEllipse(c, rho, rho);
    return p;
}

// Measures worked out once per paint in logical pixels: shortest side, centre, border width,
// distance between the two frame lines, their radii, and the lettering colour.
struct Derived {
    double s;
    QPointF c;
    double outerStroke;
    double gap;
    double r;
    double inner;
    QColor ink;
};

// A missing family and both sticker families lead to the filled face; another family name is
// passed through as it stands.
QString iconFamilyFilled(const std::optional<QString> &family) {
    // Solid glyphs: the filled face of the icon font stands for its fill axis at 1.
    if (!family || *family == kStickerOutlinedFamily || *family == kStickerFilledFamily)
        return MaterialIcons::family(true);
    return *family;
}

} // namespace

// The table is built on the first call and kept. An unknown id gives nullopt rather than an empty
// string, so the caller can tell the two apart.
std::optional<QString> stampDefaultLabel(const QString &resourceId) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("stamp-done"), QStringLiteral("DONE")},
        {QStringLiteral("stamp-todo"), QStringLiteral("TO DO")},
        {QStringLiteral("stamp-urgent"), QStringLiteral("URG!")},
        {QStringLiteral("stamp-draft"), QStringLiteral("DRAFT")},
        {QStringLiteral("stamp-info"), QStringLiteral("INFO")},
        {QStringLiteral("stamp-idea"), QStringLiteral("IDEA")},
        {QStringLiteral("stamp-warning"), QStringLiteral("WARN")},
        {QStringLiteral("stamp-read"), QStringLiteral("READ")},
        {QStringLiteral("stamp-label"), QStringLiteral("TAG")},
        {QStringLiteral("stamp-yay"), QStringLiteral("YAY!")},
        {QStringLiteral("stamp-new"), QStringLiteral("NEW")},
        {QStringLiteral("stamp-wow"), QStringLiteral("WOW")},
        {QStringLiteral("stamp-verified"), QStringLiteral("OK")},
        {QStringLiteral("stamp-love"), QStringLiteral("LOVE")},
        {QStringLiteral("stamp-pending"), QStringLiteral("WAIT")},
        {QStringLiteral("stamp-exam"), QStringLiteral("EXAM")},
        {QStringLiteral("stamp-paid"), QStringLiteral("PAID")},
        {QStringLiteral("stamp-due"), QStringLiteral("DUE")},
        {QStringLiteral("stamp-locked"), QStringLiteral("LOCK")},
        {QStringLiteral("stamp-date"), QStringLiteral("DATE")},
        {QStringLiteral("stamp-cn-cang"), QStringLiteral("\u85CF")},
        {QStringLiteral("stamp-cn-zhongyao"), QStringLiteral("\u91CD\u8981")},
        {QStringLiteral("stamp-cn-yue"), QStringLiteral("\u9605")},
        {QStringLiteral("stamp-cn-daiban"), QStringLiteral("\u5F85\u529E")},
        {QStringLiteral("stamp-cn-yiyue"), QStringLiteral("\u5DF2\u9605")},
        {QStringLiteral("stamp-cn-caogao"), QStringLiteral("\u8349\u7A3F")},
        {QStringLiteral("stamp-cn-yuanchuang"), QStringLiteral("\u539F\u521B")},
        {QStringLiteral("stamp-cn-linggan"), QStringLiteral("\u7075\u611F")},
        {QStringLiteral("stamp-cn-yin"), QStringLiteral("\u5370")},
        {QStringLiteral("stamp-cn-daka"), QStringLiteral("\u6253\u5361")},
        {QStringLiteral("stamp-cn-jiayou"), QStringLiteral("\u52A0\u6CB9")},
        {QStringLiteral("stamp-cn-manfen"), QStringLiteral("\u6EE1\u5206")},
        {QStringLiteral("stamp-cn-fuxi"), QStringLiteral("\u590D\u4E60")},
        {QStringLiteral("stamp-cn-kaoshi"), QStringLiteral("\u8003\u8BD5")},
    };
    const auto it = labels.constFind(resourceId);
    if (it == labels.cend())
        return std::nullopt;
    return *it;
}

// Counts perceived characters, not UTF-16 units. Two ideographs pass; a single one fails on the
// count, and "DONE" has four characters but fails on the first letter.
bool isCjkSeal(const QString &label) {
    const QStringList clusters = graphemes(label);
    if (clusters.size() < 2 || clusters.size() > 4)
        return false;
    for (const QString &cluster : clusters) {
        // Only the first code point of a cluster is tested, so a mark or variation selector after
        // an ideograph does not rule it out. A surrogate pair is joined first, as its halves mean
        // nothing alone.
        const char32_t cp = cluster.at(0).isHighSurrogate() && cluster.size() > 1
                                ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                                : cluster.at(0).unicode();
        if (!isIdeograph(cp))
            return false;
    }
    return true;
}

// An explicit position wins for any shape and is not checked here. "arc" takes effect only where
// paint's other conditions for arc lettering hold too.
QString StampPainter::textPosition() const {
    if (textPos)
        return *textPos;
    return isCircleLike() ? QStringLiteral("arc") : QStringLiteral("center");
}

// A missing font counts as condensed. Only the centred label applies this factor; arc and seal
// lettering keep their natural width.
double StampPainter::xScale() const { return !font || *font == QLatin1String("condensed") ? 0.84 : 1.0; }

// The label comes first, so the same label wears alike in any shape or colour, and editing the
// text moves the dots.
quint32 StampPainter::textureSeed() const {
    if (hasLabel())
        return stableTextHash(*text);
    if (shape)
        return stableTextHash(*shape);
    return 7;
}

// Must compare each field that affects the picture. operator== is built on it, so a field left out
// would make different stamps count as equal.
bool StampPainter::shouldRepaint(const StampPainter &o) const {
    return color != o.color || text != o.text || iconCodePoint != o.iconCodePoint || iconFontFamily != o.iconFontFamily ||
           shape != o.shape || font != o.font || textPos != o.textPos || ink != o.ink;
}

// A missing or unknown shape name falls through to the circle. paint calls this with the outer and
// the inner radius, so both frame lines have the same form.
QPainterPath StampPainter::framePath(QPointF c, double rho, double side) const {
    const QString name = shape.value_or(QString());
    if (name == QLatin1String("oval")) {
        QPainterPath p;
        // Wider than high: rho 50 gives 100 by 72.
        p.addEllipse(c, rho, 0.72 * rho);
        return p;
    }
    if (name == QLatin1String("rounded_rect")) {
        QPainterPath p;
        p.addRoundedRect(QRectF(c.x() - rho, c.y() - rho, 2 * rho, 2 * rho), 0.26 * rho, 0.26 * rho);
        return p;
    }
    if (name == QLatin1String("hexagon")) {
        std::vector<QPointF> pts;
        for (int i = 0; i < 6; ++i) {
            // The first corner is at the top, so the hexagon stands on a point.
            const double a = (-90.0 + 60.0 * i) * kPi / 180;
            pts.emplace_back(c.x() + rho * std::cos(a), c.y() + rho * std::sin(a));
        }
        return polygon(pts);
    }
    if (name == QLatin1String("shield"))
        return shieldPath(c, rho);
    if (name == QLatin1String("starburst"))
        return starburstPath(c, rho);
    if (name == QLatin1String("square")) {
        QPainterPath p;
        p.addRect(QRectF(c.x() - rho, c.y() - rho, 2 * rho, 2 * rho));
        return p;
    }
    // No frame is stroked for this shape, and rho is ignored: the full square serves as the
    // intaglio fill and as the clip for the worn ink.
    if (name == QLatin1String("none")) {
        QPainterPath p;
        p.addRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side));
        return p;
    }
    return circlePath(c, rho);
}

// Radii run from 0.012 to 0.052 of the side, so 1.2 to 5.2 on a side of 100. Intaglio gets more
// and stronger dots, having a filled area to wear down.
std::vector<StampPainter::InkDot> StampPainter::textureDots(quint32 seed, const QRectF &rect, double side, bool intaglio) {
    StampRandom random(seed);
    std::vector<InkDot> dots;
    const int count = intaglio ? 26 : 14;
    for (int i = 0; i < count; ++i) {
        // Each dot takes four numbers in this fixed order. Adding, dropping or swapping a draw
        // shifts the sequence and changes the texture of existing stamps.
        const double u1 = random.next(), u2 = random.next(), u3 = random.next(), u4 = random.next();
        InkDot d;
        d.centre = QPointF(rect.left() + u1 * rect.width(), rect.top() + u2 * rect.height());
        d.radius = (u3 * 0.04 + 0.012) * side;
        d.alpha = intaglio ? u4 * 0.24 + 0.10 : u4 * 0.16 + 0.08;
        dots.push_back(d);
    }
    return dots;
}

namespace {

struct StampStyle {
    QFont font;
    double unit;
};

// Builds the lettering font for a logical size z; a missing or unknown name gets the heavy sans
// face. The returned unit belongs to this font and must go with it into layoutText.
StampStyle stampStyle(const std::optional<QString> &fontName, double z) {
    QFont base;
    double spacing = 0.02;
    if (fontName == QLatin1String("serif")) {
        base.setFamily(QStringLiteral("serif"));
        base.setStyleHint(QFont::Serif);
        base.setWeight(QFont::Bold);
        spacing = 0.06;
    } else if (fontName == QLatin1String("mono")) {
        base.setFamily(QStringLiteral("monospace"));
        base.setStyleHint(QFont::Monospace);
        base.setWeight(QFont::ExtraBold);
        spacing = 0.04;
    } else {
        // The bundled families have to be registered before the font asks for one by name.
        registerBodyFontFamilies();
        base.setFamily(kBodySansFamily);
        base.setWeight(QFont::Black);
    }
    OversampledFont f = oversampledFont(base, z);
    // Spacing is a share of z but is set in font units, hence the division: serif at z 30 gives
    // 1.8 logical pixels once draw has scaled it back.
    f.font.setLetterSpacing(QFont::AbsoluteSpacing, spacing * z / f.unit);
    return StampStyle{CjkFallback::withQxCjkFallback(f.font), f.unit};
}

// Draws with the ink colour, or erases (destination-out) for intaglio lettering.
void setTextInk(QPainter &p, const QColor &ink, bool erase) {
    if (erase) {
        // Destination-out looks only at the source's alpha, so an opaque pen of any colour cuts
        // fully through. The mode stays set until the caller resets it.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(QColor(0, 0, 0, 255));
    } else {
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(ink);
    }
}

// Centres the glyph by its laid-out box, not its visible outline. It leaves the composition mode
// alone, so the caller must have it on normal drawing.
void paintGlyph(QPainter &p, const QString &family, char32_t cp, double size, const QColor &color, QPointF centre) {
    QFont base(family);
    const OversampledFont f = oversampledFont(base, size);
    const StampText t = layoutText(MaterialIcons::text(cp), f.font, f.unit, std::nullopt, false);
    p.setPen(color);
    t.draw(p, centre - QPointF(t.size.width() / 2, t.size.height() / 2));
}

} // namespace

void StampPainter::paint(QPainter &painter, const QSizeF &size) const {
    // The finite checks are needed because NaN compares false with everything and would slip past
    // the range tests.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 || size.height() <= 0 ||
        size.width() > 1e5 || size.height() > 1e5)
        return;
    Derived d;
    d.s = std::min(size.width(), size.height());
    d.c = QPointF(size.width() / 2, size.height() / 2);
    d.outerStroke = std::max(2.0, 0.035 * d.s);
    d.gap = std::max(3.0, 0.06 * d.s);
    // The radius is that of the stroke's middle line, leaving half the stroke and one pixel inside
    // the box. For a side of 100: stroke 3.5, gap 6, r 47.25, inner 41.25.
    d.r = d.s / 2 - 1 - d.outerStroke / 2;
    d.inner = d.r - d.gap;
    d.ink = withAlpha(color, 0.92);
    const bool intaglio = isIntaglio();

    // The offscreen layer: made at the painter's device resolution, so the erasing steps
    // only act on the stamp itself.
    double ds = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    // A transform that collapses the plane has determinant 0; there is nothing to see and no
    // usable layer size.
    if (!std::isfinite(ds) || ds <= 0)
        return;
    // Keeps the layer's longer side to about 4096 pixels: a size of 500 at scale 10 drops to
    // 8.192. The final drawImage stretches it back.
    ds = std::min(ds, 4096.0 / std::max(size.width(), size.height()));
    // Rounded up so that a fractional last row or column still has a pixel.
    QImage layer(QSize(int(std::ceil(size.width() * ds)), int(std::ceil(size.height() * ds))),
                 QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // From here on drawing is in logical units, the same as the derived measures.
    p.scale(ds, ds);

    const QPainterPath outer = framePath(d.c, d.r, d.s);
    const QString shapeName = shape.value_or(QString());
    // Frame.
    if (intaglio) {
        // The fill uses the full colour, not the slightly transparent d.ink, and the label is
        // later cut out of it.
        p.fillPath(outer, color);
        if (shapeName != QLatin1String("none")) {
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            // The inner line is cut out of the fill instead of drawn, 2.2 wide on a side of 100.
            QPen cut(QColor(0, 0, 0, 255), std::max(1.4, 0.022 * d.s));
            cut.setJoinStyle(Qt::RoundJoin);
            p.strokePath(framePath(d.c, d.inner, d.s), cut);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    } else if (shapeName != QLatin1String("none")) {
        QPen outerPen(d.ink, d.outerStroke);
        outerPen.setJoinStyle(Qt::RoundJoin);
        QPen innerPen(withAlpha(color, 0.6), std::max(0.8, 0.012 * d.s));
        innerPen.setJoinStyle(Qt::RoundJoin);
        if (shapeName == QLatin1String("starburst")) {
            p.strokePath(starburstPath(d.c, d.r), outerPen);
            // A circle replaces the inner burst and stays clear of the notches: on a side of 100
            // they reach in to about 40.6, while the circle's radius is 37.1.
            p.strokePath(circlePath(d.c, 0.9 * d.inner), innerPen);
        } else {
            p.strokePath(outer, outerPen);
            p.strokePath(framePath(d.c, d.inner, d.s), innerPen);
        }
    }

    // Content.
    const bool label = hasLabel();
    // All conditions must hold; otherwise, for instance below a side of 64, the label falls
    // through to the centred branch.
    if (!intaglio && isCircleLike() && textPosition() == QLatin1String("arc") && d.s >= 64 && label) {
        // Lettering along the top of the circle, reading clockwise, then the emblem.
        const double radius = d.inner - 0.085 * d.s;
        // Uppercased before splitting, since that can change the number of characters: "ß" becomes
        // "SS".
        const QStringList chars = graphemes(text->toUpper());
        const double z = 0.13 * d.s;
        const StampStyle style = stampStyle(font, z);
        const double g = 0.12 * z;
        // All characters are measured before any is drawn, because the starting angle depends on
        // the total length.
        std::vector<StampText> laid;
        double total = 0;
        for (const QString &ch : chars) {
            laid.push_back(layoutText(ch, style.font, style.unit, std::nullopt, false));
            total += laid.back().size.width() + g;
        }
        if (radius > 0) {
            // Arc length over radius is the angle. Starting half of it before the top, at -90
            // degrees, centres the text: length 39.3 on radius 32.75 spans 1.2 radians, so it
            // begins about 34 degrees left of the top.
            double theta = -kPi / 2 - (total / radius) / 2;
            setTextInk(p, d.ink, false);
            for (const StampText &t : laid) {
                const double span = (t.size.width() + g) / radius;
                const double mid = theta + span / 2;
                p.save();
                p.translate(d.c + QPointF(radius * std::cos(mid), radius * std::sin(mid)));
                // At the top mid is -90 degrees and the turn is 0, so that character stands
                // upright; the others lean along the circle.
                p.rotate((mid + kPi / 2) * 180 / kPi);
                t.draw(p, QPointF(-t.size.width() / 2, -t.size.height() / 2));
                p.restore();
                theta += span;
            }
        }
        // The middle is not left empty: without an icon a star takes its place.
        if (iconCodePoint) {
            paintGlyph(p, iconFamilyFilled(iconFontFamily), *iconCodePoint, 0.34 * d.s, d.ink, d.c);
        } else {
            QFont starFont;
            registerBodyFontFamilies();
            starFont.setFamily(kBodySansFamily);
            const OversampledFont f = oversampledFont(CjkFallback::withQxCjkFallback(starFont), 0.26 * d.s);
            const StampText star = layoutText(QString(QChar(0x2605)), f.font, f.unit, std::nullopt, false);
            p.setPen(withAlpha(color, 0.85));
            star.draw(p, d.c - QPointF(star.size.width() / 2, star.size.height() / 2));
        }
    } else if (label && shapeName == QLatin1String("square") && isCjkSeal(*text)) {
        const QStringList chars = graphemes(*text);
        const int n = int(chars.size());
        // Four characters form a two by two grid; two or three stand in one column.
        const int columns = n == 4 ? 2 : 1;
        const int rows = n == 4 ? 2 : n;
        // The fuller direction sets the size: on a side of 100, two or four characters get 30 and
        // three get 20.
        const double z = 0.6 * d.s / std::max(columns, rows);
        const StampStyle style = stampStyle(font, z);
        const double grid = 0.78 * d.s;
        const QPointF origin = d.c - QPointF(grid / 2, grid / 2);
        const double cellW = grid / columns, cellH = grid / rows;
        setTextInk(p, d.ink, intaglio);
        for (int i = 0; i < n; ++i) {
            // Four characters read down the right column first, then the left: indexes 0 and 1 go
            // to column 1, 2 and 3 to column 0.
            const int column = n == 4 ? 1 - i / 2 : 0;
            const int row = n == 4 ? i % 2 : i;
            const StampText t = layoutText(chars[i], style.font, style.unit, std::nullopt, false);
            const QPointF cell = origin + QPointF((column + 0.5) * cellW, (row + 0.5) * cellH);
            t.draw(p, cell - QPointF(t.size.width() / 2, t.size.height() / 2));
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (label) {
        const qsizetype n = graphemes(*text).size();
        // Longer labels get smaller lettering: on a side of 100, up to three characters get 30,
        // four to six get 22 and more get 16.
        const double z = n <= 3 ? 0.30 * d.s : n <= 6 ? 0.22 * d.s : 0.16 * d.s;
        const StampStyle style = stampStyle(font, z);
        const double squeeze = xScale();
        // The wrapping width is enlarged by the squeeze applied below: on a side of 100 a
        // condensed label wraps at about 109.5 and ends up 92 wide.
        const StampText t = layoutText(text->toUpper(), style.font, style.unit, 0.92 * d.s / squeeze, true);
        p.save();
        // Moving to the centre before scaling makes the text shrink towards the middle instead of
        // towards the left edge.
        p.translate(d.c);
        p.scale(squeeze, 1);
        setTextInk(p, d.ink, intaglio);
        t.draw(p, QPointF(-t.size.width() / 2, -t.size.height() / 2));
        p.restore();
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (iconCodePoint) {
        // Reached only without a label, so the stamp is never intaglio here and the icon is drawn,
        // not cut. With neither label nor icon just the frame remains.
        paintGlyph(p, iconFamilyFilled(iconFontFamily), *iconCodePoint, 0.5 * d.s, d.ink, d.c);
    }

    // Worn ink.
    const QRectF whole(QPointF(0, 0), size);
    p.save();
    // Dots are spread over the whole box but bite only inside the outline. The outer half of the
    // border stroke lies beyond this path and stays unworn.
    p.setClipPath(outer);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setPen(Qt::NoPen);
    for (const InkDot &dot : textureDots(textureSeed(), whole, d.s, intaglio)) {
        // The alpha is the share of ink removed, so overlapping dots wear deeper.
        p.setBrush(QColor(0, 0, 0, std::clamp(int(std::lround(dot.alpha * 255)), 0, 255)));
        p.drawEllipse(dot.centre, dot.radius, dot.radius);
    }
    p.restore();
    // Painting on the layer has to be finished before the image is used as a source.
    p.end();

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawing into the logical rectangle undoes the layer's scale, whatever ds was.
    painter.drawImage(whole, layer);
    painter.restore();
}

} // namespace zd
