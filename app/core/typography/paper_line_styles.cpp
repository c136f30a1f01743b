/*
 * Draws one straight line in a named style and supplies the style and language choices for the
 * settings. drawLineByStyle normalizes the stored name to an id, measures the line as a Segment
 * and hands it to a helper for that style. The helpers work in distances along the segment and
 * offsets across it, so they serve lines in any direction. They set pen and brush freely and rely
 * on drawLineByStyle to save and restore the painter around them. Only the blurred shadow goes
 * through a temporary image.
 */
#include "core/typography/paper_line_styles.h"

#include <QHash>
#include <QImage>
#include <QLineF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <random>

namespace zd {

TranslationSet translationSetFor(const QString &localeName) {
    // Only the start is compared, so "zh_CN" and "zh_TW" share one set; any language not listed
    // falls back to English.
    if (localeName.startsWith(QStringLiteral("zh"))) return TranslationSet::chinese;
    if (localeName.startsWith(QStringLiteral("de"))) return TranslationSet::german;
    if (localeName.startsWith(QStringLiteral("fr"))) return TranslationSet::french;
    return TranslationSet::english;
}

TranslationSet currentTranslationSet() { return translationSetFor(QLocale().name()); }

// Replaces the colour's own alpha rather than scaling it. Opacity is clamped first, then rounded:
// 0.25 gives 63.75, stored as 64.
QColor withOpacitySet(const QColor &color, double opacity) {
    QColor c = color;
    c.setAlpha(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)));
    return c;
}

namespace {

struct StyleLabel {
    const char *id;
    const char16_t *zh;
    const char *en;
    const char16_t *de;
};

// Table order is the order of the returned labels. Each id needs a branch in drawLineByStyle,
// apart from "solid": an id without one is drawn as a solid line.
const StyleLabel kStyles[] = {
    {"none", u"无", "None", u"Keine"},
    {"solid", u"实线", "Solid", u"Durchgezogen"},
    {"dashed", u"虚线", "Dashed", u"Gestrichelt"},
    {"dotted", u"点线", "Dotted", u"Gepunktet"},
    {"dashdot", u"点划线", "Dash-Dot", u"Strich-Punkt"},
    {"dashdot2", u"双点划线", "Dash-Dot-Dot", u"Strich-Punkt-Punkt"},
    {"double", u"双线", "Double", u"Doppelt"},
    {"wavy", u"波浪线", "Wavy", u"Wellenlinie"},
    {"zigzag", u"锯齿线", "Zigzag", u"Zickzack"},
    {"ruled", u"规则线", "Ruled", u"Liniert"},
    {"dottedlight", u"轻点线", "Light Dotted", u"Leicht gepunktet"},
    {"softwave", u"柔波", "Soft Wave", u"Sanfte Welle"},
    {"doublethin", u"细双线", "Double Thin", u"Dünne Doppellinie"},
    {"embossed", u"浮雕线", "Embossed", u"Geprägt"},
    {"shadow", u"阴影线", "Shadow", u"Schatten"},
    {"rail", u"轨道线", "Rail", u"Schiene"},
    {"hair", u"发丝线", "Hairline", u"Haarlinie"},
    {"dashfade", u"渐隐虚线", "Fading Dash", u"Verblassende Striche"},
    {"sketch", u"手绘线", "Sketch", u"Skizze"},
};

// Maps Chinese style names to ids, several names sometimes sharing one id. Built on first use and
// then shared.
const QHash<QString, QString> &storedNames() {
    static const QHash<QString, QString> names = {
        {QStringLiteral("无"), QStringLiteral("none")},         {QStringLiteral("实线"), QStringLiteral("solid")},
        {QStringLiteral("虚线"), QStringLiteral("dashed")},     {QStringLiteral("点线"), QStringLiteral("dotted")},
        {QStringLiteral("点划线"), QStringLiteral("dashdot")},  {QStringLiteral("双点划线"), QStringLiteral("dashdot2")},
        {QStringLiteral("双点划"), QStringLiteral("dashdot2")}, {QStringLiteral("双线"), QStringLiteral("double")},
        {QStringLiteral("细双线"), QStringLiteral("doublethin")}, {QStringLiteral("波浪线"), QStringLiteral("wavy")},
        {QStringLiteral("柔波"), QStringLiteral("softwave")},   {QStringLiteral("柔波线"), QStringLiteral("softwave")},
        {QStringLiteral("锯齿线"), QStringLiteral("zigzag")},   {QStringLiteral("横格纸"), QStringLiteral("ruled")},
        {QStringLiteral("横格线"), QStringLiteral("ruled")},    {QStringLiteral("轻点线"), QStringLiteral("dottedlight")},
        {QStringLiteral("浮雕线"), QStringLiteral("embossed")}, {QStringLiteral("阴影线"), QStringLiteral("shadow")},
        {QStringLiteral("轨道线"), QStringLiteral("rail")},     {QStringLiteral("发丝线"), QStringLiteral("hair")},
        {QStringLiteral("渐隐虚线"), QStringLiteral("dashfade")}, {QStringLiteral("手绘线"), QStringLiteral("sketch")},
    };
    return names;
}

// The geometry of one segment: points at a distance along it, displaced along its normal.
struct Segment {
    QPointF from, to, d, n;
    double length = 0;
    Segment(QPointF a, QPointF b) : from(a), to(b) {
        const QPointF v = b - a;
        length = std::hypot(v.x(), v.y());
        // For a zero length d and n stay zero, which avoids the division and makes at() return the
        // start point.
        if (length > 0) d = v / length;
        // The direction turned by a quarter: for a line running right, d is (1, 0) and n is (0,
        // 1), so a positive offset lies below it on screen.
        n = QPointF(-d.y(), d.x());
    }
    QPointF at(double t, double offset = 0) const { return from + d * t + n * offset; }
};

// Round caps reach half the pen width beyond each end, which narrows the visible gaps between
// dashes.
QPen basePen(const QColor &color, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
    QPen pen(color, width);
    pen.setCapStyle(cap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void strokeLine(QPainter &p, const QPen &pen, QPointF a, QPointF b) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QLineF(a, b));
}

// Draws an outline with no fill, so the pen width adds to the size: radius 0.6 with a pen of width
// 1 reaches out to 1.1.
void strokeCircle(QPainter &p, const QPen &pen, QPointF c, double r) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
}

// Starts a stroke at each multiple of the period and cuts the last one at the end. With 8 on,
// period 14 and length 20, the strokes run 0 to 8 and 14 to 20.
void dash(QPainter &p, const Segment &s, const QPen &pen, double on, double period) {
    if (!(s.length > 0)) return;
    for (int k = 0; k * period < s.length; ++k) {
        const double a = k * period;
        strokeLine(p, pen, s.at(a), s.at(std::min(a + on, s.length)));
    }
}

void dots(QPainter &p, const Segment &s, const QPen &pen, double size, double step) {
    if (!(s.length > 0)) return;
    // The tiny tolerance keeps the dot at the far end when rounding leaves the length just short
    // of a multiple: length 12 with step 6 gives dots at 0, 6 and 12.
    for (int k = 0; k * step <= s.length + 1e-9; ++k) strokeCircle(p, pen, s.at(k * step), size / 2);
}

// Walks a repeating list of lengths in which even positions are drawn and odd ones are gaps. The
// list must not be empty, and its sum must be positive or the walk would never reach the end. {10,
// 6, 2, 6} draws a dash from 0 to 10, a dot at 16, and starts again at 24.
void pattern(QPainter &p, const Segment &s, const QPen &pen, const std::vector<double> &list, double width) {
    if (!(s.length > 0)) return;
    double t = 0;
    for (size_t i = 0; t < s.length; ++i) {
        const double e = list[i % list.size()];
        if (i % list.size() % 2 == 0) {
            // Lengths up to 3 become a dot centred on the start of the element; its radius follows
            // the line width, not the listed length.
            if (e > 3)
                strokeLine(p, pen, s.at(t), s.at(std::min(t + e, s.length)));
            else
                strokeCircle(p, pen, s.at(t), std::max(1.2, 0.6 * width));
        }
        t += e;
    }
}

// The gap is measured between the centres of the two strokes, so the clear space is smaller by one
// pen width.
void doubleLine(QPainter &p, const Segment &s, const QPen &pen, double gap) {
    if (!(s.length > 0)) return;
    strokeLine(p, pen, s.at(0, gap / 2), s.at(s.length, gap / 2));
    strokeLine(p, pen, s.at(0, -gap / 2), s.at(s.length, -gap / 2));
}

void strokePath(QPainter &p, const QPen &pen, const QPainterPath &path) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void wave(QPainter &p, const Segment &s, const QPen &pen, double amplitude, double wavelength) {
    if (!(s.length > 0)) return;
    QPainterPath path(s.from);
    // Samples the sine every 4 units, so a wavelength of 24 is made of six straight pieces and one
    // of 36 of nine. The closing lineTo brings the path back to the axis at the exact end.
    for (int k = 0; k * 4.0 <= s.length + 1e-9; ++k) {
        const double t = k * 4.0;
        path.lineTo(s.at(t, amplitude * std::sin(2 * M_PI * t / wavelength)));
    }
    path.lineTo(s.to);
    strokePath(p, pen, path);
}

void zigzag(QPainter &p, const Segment &s, const QPen &pen, double amplitude) {
    if (!(s.length > 0)) return;
    QPainterPath path(s.from);
    double sign = 1;
    for (double t = 12;; t += 12) {
        // The last corner is pulled back to the end but keeps its sideways offset. Length 30 gives
        // corners at 12, 24 and 30, on alternating sides.
        const double at = std::min(t, s.length);
        path.lineTo(s.at(at, sign * amplitude));
        sign = -sign;
        if (at >= s.length) break;
    }
    strokePath(p, pen, path);
}

void fadingDash(QPainter &p, const Segment &s, const QColor &color, double width) {
    if (!(s.length > 0)) return;
    for (int k = 0; k * 16.0 < s.length; ++k) {
        const double a = k * 16.0;
        const double t = std::clamp(a / s.length, 0.0, 1.0);
        QColor c = color;
        // Alpha depends on where the dash starts. On a length of 160 the last dash starts at 144,
        // so t is 0.9 and alpha is 0.37 * 255, rounded to 94.
        c.setAlpha(int(std::lround((1 - 0.7 * t) * 255)));
        // Flat caps keep the dash at 10 and the gap at 6.
        strokeLine(p, basePen(c, width, Qt::FlatCap), s.at(a), s.at(std::min(a + 10, s.length)));
    }
}

void sketch(QPainter &p, const Segment &s, const QColor &color, double width) {
    if (!(s.length > 0)) return;
    const double sum = s.from.x() + s.from.y() + s.to.x() + s.to.y();
    // Seeding from the end points gives the same line the same wobble on each repaint, so it does
    // not flicker. The step through long long gives a negative sum a defined wrap into the
    // unsigned seed.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(static_cast<long long>(std::trunc(sum))));
    // Scales the 32-bit result by 2 to the power 32 into 0 up to, but not including, 1.
    const auto next = [&rng] { return double(rng()) / 4294967296.0; };
    for (int stroke = 0; stroke < 3; ++stroke) {
        // The width is drawn before the ten offsets; changing the order or number of draws changes
        // the look of existing lines.
        const double strokeWidth = width * (0.8 + 0.4 * next());
        QPainterPath path(s.from);
        // Offsets stay within one line width on either side. The start is exact, while the end may
        // be displaced.
        for (int j = 1; j <= 10; ++j) path.lineTo(s.at(j / 10.0 * s.length, (next() - 0.5) * 2 * width));
        QColor c = color;
        // One strong stroke, then two faint ones over it.
        c.setAlpha(stroke == 0 ? 230 : 102);
        strokePath(p, basePen(c, strokeWidth), path);
    }
}

// A blurred copy of a straight line, drawn through an image: the painter has no blur.
void blurredLine(QPainter &p, QPointF a, QPointF b, const QColor &color, double width, double sigma) {
    // Leaves room for three sigma of blur plus the stroke, so the glow is not cut off: sigma 1.5
    // and width 1 give 6.
    const int margin = int(std::ceil(sigma * 3 + width));
    const QRectF bounds = QRectF(a, b).normalized().adjusted(-margin, -margin, margin, margin);
    // Working at the device's pixel ratio keeps the result sharp on dense screens; without a
    // device it is 1.
    const double scale = std::max(1.0, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    QImage image((bounds.size() * scale).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(scale, scale);
        // Lets the line be drawn with its page coordinates although the image begins at the corner
        // of the bounds.
        ip.translate(-bounds.topLeft());
        strokeLine(ip, basePen(color, width), a, b);
    }
    // Separable Gaussian over the premultiplied channels.
    const double s = sigma * scale;
    // Sigma is in image pixels here. At scale 1 a sigma of 1.5 gives radius 5 and a kernel of 11
    // weights.
    const int radius = int(std::ceil(s * 3));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double total = 0;
    for (int i = -radius; i <= radius; ++i) total += kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * s * s));
    // Weights must add up to 1, or the blur would change the overall opacity.
    for (double &k : kernel) k /= total;
    const int w = image.width(), h = image.height();
    std::vector<double> buffer(size_t(w * h * 4));
    // One direction per call: two passes of 11 samples replace 121 per pixel. Results go to the
    // buffer first, because neighbouring pixels still need the unblurred values.
    auto pass = [&](bool horizontal) {
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                double acc[4] = {0, 0, 0, 0};
                for (int i = -radius; i <= radius; ++i) {
                    // Beyond the border the nearest edge pixel is repeated.
                    const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                    const QRgb px = horizontal ? line[sx] : reinterpret_cast<const QRgb *>(image.constScanLine(sy))[sx];
                    const double k = kernel[size_t(i + radius)];
                    acc[0] += k * qAlpha(px);
                    acc[1] += k * qRed(px);
                    acc[2] += k * qGreen(px);
                    acc[3] += k * qBlue(px);
                }
                for (int c = 0; c < 4; ++c) buffer[size_t((y * w + x) * 4 + c)] = acc[c];
            }
        }
        for (int y = 0; y < h; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const double *v = &buffer[size_t((y * w + x) * 4)];
                // The channels are already multiplied by alpha and are stored back as they are,
                // with alpha, held first in the buffer, moved to its place.
                line[x] = qRgba(int(std::lround(v[1])), int(std::lround(v[2])), int(std::lround(v[3])), int(std::lround(v[0])));
            }
        }
    };
    pass(true);
    pass(false);
    // Makes drawImage place the enlarged image at its logical size.
    image.setDevicePixelRatio(scale);
    p.drawImage(bounds.topLeft(), image);
}

} // namespace

// Texts that are no known Chinese name pass through trimmed and in lower case, so ids stay valid
// and unknown names reach the solid fallback.
QString normalizeLineStyle(const QString &style) {
    const QString key = style.trimmed().toLower();
    return storedNames().value(key, key);
}

LabelList getLineStyleLabels(TranslationSet set) {
    LabelList labels;
    labels.reserve(std::size(kStyles));
    for (const StyleLabel &s : kStyles) {
        QString label;
        switch (set) {
        case TranslationSet::chinese: label = QString::fromUtf16(s.zh); break;
        case TranslationSet::english:
        case TranslationSet::french: label = QString::fromUtf8(s.en); break;
        case TranslationSet::german: label = QString::fromUtf16(s.de); break;
        }
        labels.emplace_back(QString::fromLatin1(s.id), label);
    }
    return labels;
}

void drawLineByStyle(QPainter &painter, QPointF from, QPointF to, const QColor &color, const QString &style,
                     double width) {
    const QString id = normalizeLineStyle(style);
    const Segment s(from, to);
    const double w = width;
    const QPen base = basePen(color, w);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The empty branch is needed: without it "none" would fall through to the solid line at the
    // end.
    if (id == QLatin1String("none")) {
    } else if (id == QLatin1String("hair")) {
        strokeLine(painter, basePen(color, std::max(0.6, 0.5 * w)), from, to);
    } else if (id == QLatin1String("dashed")) {
        dash(painter, s, base, 8, 14);
    } else if (id == QLatin1String("dotted")) {
        dots(painter, s, base, std::max(1.2, w), 6);
    } else if (id == QLatin1String("dashdot")) {
        pattern(painter, s, base, {10, 6, 2, 6}, w);
    } else if (id == QLatin1String("dashdot2")) {
        pattern(painter, s, base, {10, 6, 2, 6, 2, 6}, w);
    } else if (id == QLatin1String("double")) {
        // At width 1 the gap is 2.0, which leaves one unit clear between the strokes.
        doubleLine(painter, s, base, std::max(2.0, 1.6 * w));
    } else if (id == QLatin1String("doublethin")) {
        doubleLine(painter, s, basePen(color, std::max(0.5, 0.6 * w)), std::max(2.0, 1.6 * w));
    } else if (id == QLatin1String("wavy")) {
        wave(painter, s, base, std::max(1.0, 1.2 * w), 24);
    } else if (id == QLatin1String("softwave")) {
        wave(painter, s, base, std::max(0.8, w), 36);
    } else if (id == QLatin1String("zigzag")) {
        zigzag(painter, s, base, std::max(1.2, 1.8 * w));
    } else if (id == QLatin1String("ruled")) {
        strokeLine(painter, basePen(withOpacitySet(color, 0.9), w), from, to);
    } else if (id == QLatin1String("dottedlight")) {
        dots(painter, s, basePen(withOpacitySet(color, 0.6), w), std::max(1.0, 0.9 * w), 7);
    } else if (id == QLatin1String("embossed")) {
        const double e = std::max(0.6, 0.8 * w);
        // Painted back to front: blurred shadow to the lower right, the line itself, then a white
        // highlight to the upper left. Another order would let the shadow dull the line.
        blurredLine(painter, from + QPointF(e, e), to + QPointF(e, e), withOpacitySet(Qt::black, 0.25), w, 1.5);
        strokeLine(painter, basePen(withOpacitySet(color, 0.75), w), from, to);
        strokeLine(painter, basePen(withOpacitySet(Qt::white, 0.8), w), from - QPointF(e, e), to - QPointF(e, e));
    } else if (id == QLatin1String("shadow")) {
        blurredLine(painter, from + QPointF(1, 1), to + QPointF(1, 1), withOpacitySet(Qt::black, 0.25), w, 1.5);
        strokeLine(painter, base, from, to);
    } else if (id == QLatin1String("rail")) {
        // Flat caps end both rails squarely at the end points.
        doubleLine(painter, s, basePen(color, std::max(0.8, 0.75 * w), Qt::FlatCap), std::max(2.0, 1.4 * w));
    } else if (id == QLatin1String("dashfade")) {
        fadingDash(painter, s, color, w);
    } else if (id == QLatin1String("sketch")) {
        sketch(painter, s, color, w);
    } else {
        // Takes "solid" as well as any unrecognized name.
        strokeLine(painter, base, from, to);
    }
    painter.restore();
}

} // namespace zd
