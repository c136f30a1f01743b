/*
 * Paints page backgrounds in two layers: an opaque or tinted fill with the marks of the paper
 * kind, then the ruled rows for the kinds that have them. The order matters, because the grid,
 * Cornell and to-do painters fill the whole page and would cover rows drawn earlier. Two entry
 * points choose the painters, one for a configurable page and one for the ink canvas. Both raise
 * the line spacing to at least 20, while the row and grid painters accept any spacing and draw no
 * repeated lines when it is not positive. Lines, though not dots, go through drawLineByStyle.
 */
#include "core/typography/paper_background.h"

#include <QPainter>

#include <cmath>

namespace zd {

namespace {

// Brings the remainder into 0 up to m for a positive m. fmod keeps the sign of a, so -5 with m 30
// gives -5, which becomes 25.
double positiveMod(double a, double m) {
    const double r = std::fmod(a, m);
    return r < 0 ? r + m : r;
}

void fill(QPainter &painter, const QSizeF &size, const QColor &color) { painter.fillRect(QRectF(QPointF(0, 0), size), color); }

struct PaperLabel {
    const char *id;
    const char16_t *zh;
    const char *en;
    const char16_t *de;
};

// The ids are the texts the paint functions compare against. "blank" and "line" have no painter of
// their own: both get the plain fill, and "line" then gets its rows.
const PaperLabel kPapers[] = {
    {"blank", u"空白", "Blank", u"Leer"},           {"line", u"横线", "Lined", u"Liniert"},
    {"grid", u"方格", "Grid", u"Kariert"},          {"dotgrid", u"点阵", "Dot Grid", u"Punktraster"},
    {"cornell", u"康奈尔", "Cornell", u"Cornell"},  {"todo", u"清单", "Todo List", u"Aufgabenliste"},
    {"cream", u"奶油纸", "Cream", u"Creme"},        {"kraft", u"牛皮纸", "Kraft", u"Kraftpapier"},
};

} // namespace

// An empty text must be caught before hex, which would turn it into full transparency and hide the
// lines.
QColor lineColorOf(const QString &lineColorHex) {
    return lineColorHex.isEmpty() ? withOpacitySet(Qt::black, 0.1) : hex(lineColorHex);
}

QColor hex(const QString &text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (digits.isEmpty()) return QColor(0, 0, 0, 0);
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok || (digits.size() != 6 && digits.size() != 8)) return QColor::fromRgba(0xFFFFFFFF);
    // Six digits carry no alpha, so it is set to FF here; with eight the first two are the alpha,
    // as in 80FF0000 for half-transparent red.
    return QColor::fromRgba(digits.size() == 6 ? (0xFF000000u | value) : value);
}

LabelList getPaperLabels(TranslationSet set) {
    LabelList labels;
    for (const PaperLabel &p : kPapers) {
        QString label;
        switch (set) {
        case TranslationSet::chinese: label = QString::fromUtf16(p.zh); break;
        case TranslationSet::english:
        // French has no column in the table and shows the English labels.
        case TranslationSet::french: label = QString::fromUtf8(p.en); break;
        case TranslationSet::german: label = QString::fromUtf16(p.de); break;
        }
        labels.emplace_back(QString::fromLatin1(p.id), label);
    }
    return labels;
}

void CanvasRowsPainter::paint(QPainter &painter, const QSizeF &size) const {
    // Written as a negation so that NaN is refused too; a spacing of 0 would never let the loop
    // below end.
    if (!(spacing > 0)) return;
    // The phase shifts the rows up by less than one spacing. With spacing 30, phase 70 and no
    // first line, the rows start at 30 - 10 = 20, then 50 and 80. A small first line can make the
    // start negative, and that row is skipped.
    for (double y = firstLine.value_or(spacing) - positiveMod(phase, spacing); y <= size.height(); y += spacing)
        if (y >= 0) drawLineByStyle(painter, QPointF(0, y), QPointF(size.width(), y), color, lineStyle, 1);
}

void GridPaperPainter::paint(QPainter &painter, const QSizeF &size) const {
    fill(painter, size, paperColor);
    if (!(spacing > 0)) return;
    // The phase moves only the horizontal rows; columns stay at multiples of the spacing.
    const double y0 = spacing - positiveMod(phase, spacing);
    if (type == GridType::dots) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(lineColor);
        for (double x = spacing; x < size.width(); x += spacing)
            for (double y = y0; y < size.height(); y += spacing) painter.drawEllipse(QPointF(x, y), 1.0, 1.0);
        painter.restore();
        return;
    }
    for (double x = spacing; x <= size.width(); x += spacing)
        drawLineByStyle(painter, QPointF(x, 0), QPointF(x, size.height()), lineColor, lineStyle, 1);
    if (type == GridType::verticalOnly) return;
    for (double y = y0; y <= size.height(); y += spacing)
        drawLineByStyle(painter, QPointF(0, y), QPointF(size.width(), y), lineColor, lineStyle, 1);
}

void CornellPaperPainter::paint(QPainter &painter, const QSizeF &size) const {
    fill(painter, size, paperColor);
    const double cue = 0.25 * size.width();
    drawLineByStyle(painter, QPointF(cue, 0), QPointF(cue, size.height()), lineColor, QStringLiteral("solid"), 1.5);
    if (!(spacing > 0)) return;
    const int rows = int(std::floor(size.height() / spacing));
    // The lower line sits two rows above the last full row. A height of 300 with spacing 30 gives
    // 10 rows and lines at 60 and 240. With 4 rows both lines would coincide, and with fewer they
    // would swap places.
    if (rows <= 4) return;
    for (const double y : {2 * spacing, (rows - 2) * spacing})
        drawLineByStyle(painter, QPointF(0, y), QPointF(size.width(), y), lineColor, QStringLiteral("solid"), 1.6);
}

void TodoPaperPainter::paint(QPainter &painter, const QSizeF &size) const {
    fill(painter, size, paperColor);
    drawLineByStyle(painter, QPointF(24, 0), QPointF(24, size.height()), withOpacitySet(lineColor, 0.3),
                    QStringLiteral("solid"), 1);
}

// Turns the header height from document into view coordinates. Padding 16, header 100 and scroll
// 40 give 76; once scrolled past, the result stays at 0.
double LinedBgPainter::clipTop() const {
    const double skip = skipDocTop && skipDocTop->value() ? *skipDocTop->value() : 0.0;
    return skip > 0 ? std::max(0.0, topPadding + skip - scrollOffset) : 0.0;
}

void LinedBgPainter::paint(QPainter &painter, const QSizeF &size) const {
    if (!(lineHeight > 0)) return;
    const double c = clipTop();
    const double r = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // A line one unit wide covers whole device pixels when centred on a pixel at an odd ratio, but
    // on a pixel edge at an even one.
    const double half = int(std::lround(r)) % 2 == 1 ? 0.5 : 0.0;
    double y = baseline + topPadding + belowBaseline - scrollOffset;
    // Jumps over the rows scrolled off the top instead of looping through them: -95 with line
    // height 30 becomes -5, so at most one row above the page is left to step over.
    if (y < 0) y += std::floor(-y / lineHeight) * lineHeight;
    painter.save();
    painter.setClipRect(QRectF(0, c, size.width(), std::max(0.0, size.height() - c)), Qt::IntersectClip);
    for (; y < size.height(); y += lineHeight) {
        if (y < c) continue;
        // Snaps in device pixels, then goes back to logical units: 23.4 becomes 23.5 at ratio 1,
        // and also at ratio 2, through 47 / 2.
        const double py = (std::round(y * r) + half) / r;
        drawLineByStyle(painter, QPointF(0, py), QPointF(size.width(), py), color, lineStyle, 1);
    }
    painter.restore();
}

bool PaperRows::stylePaintsRows(const QString &paperStyle) {
    return paperStyle == QLatin1String("line") || paperStyle == QLatin1String("cornell") ||
           paperStyle == QLatin1String("todo");
}

void PaperRows::paint(QPainter &painter, const QSizeF &size) const {
    if (!stylePaintsRows(paperStyle)) return;
    // The spacing is used as given, without the minimum of 20 that PaperBackground applies.
    CanvasRowsPainter{lineColorOf(lineColorHex), lineStyle, spacing, 0, firstLine}.paint(painter, size);
}

void PaperBackground::paint(QPainter &painter, const QSizeF &size) const {
    const QColor paper = hex(paperColorHex);
    const QColor line = lineColorOf(lineColorHex);
    const double spacing = std::max(20.0, lineSpacing);
    if (paperStyle == QLatin1String("grid"))
        GridPaperPainter{paper, line, lineStyle, verticalGridOnly ? GridType::verticalOnly : GridType::full, spacing, phase}
            .paint(painter, size);
    else if (paperStyle == QLatin1String("dotgrid"))
        GridPaperPainter{paper, line, lineStyle, GridType::dots, spacing, phase}.paint(painter, size);
    else if (paperStyle == QLatin1String("cornell"))
        CornellPaperPainter{paper, line, lineStyle, spacing}.paint(painter, size);
    else if (paperStyle == QLatin1String("todo") && todoMargin)
        TodoPaperPainter{paper, line, spacing}.paint(painter, size);
    else if (paperStyle == QLatin1String("cream"))
        fill(painter, size, kCreamPaper);
    else if (paperStyle == QLatin1String("kraft"))
        fill(painter, size, kKraftPaper);
    else
        fill(painter, size, paper);
    // Rows are left out unless asked for, so they can be drawn apart through PaperRows.
    if (paintsRows && PaperRows::stylePaintsRows(paperStyle))
        CanvasRowsPainter{line, lineStyle, spacing, phase, spacing}.paint(painter, size);
}

// Differs from PaperBackground in that nothing scrolls (phase 0), the grid is full, and the to-do
// margin and the rows are drawn without being asked for.
void paintInkCanvasPaper(QPainter &painter, const QSizeF &size, const QString &lineColorHex, const QString &lineStyle,
                         const QColor &paperColor, const QString &paperStyle, double lineSpacing) {
    const QColor line = lineColorOf(lineColorHex);
    const double spacing = std::max(20.0, lineSpacing);
    const QColor background = paperStyle == QLatin1String("kraft")   ? kKraftPaper
                              : paperStyle == QLatin1String("cream") ? kCreamPaper
                                                                     : paperColor;
    if (paperStyle == QLatin1String("grid"))
        GridPaperPainter{background, line, lineStyle, GridType::full, spacing, 0}.paint(painter, size);
    else if (paperStyle == QLatin1String("dotgrid"))
        GridPaperPainter{background, line, lineStyle, GridType::dots, spacing, 0}.paint(painter, size);
    else if (paperStyle == QLatin1String("cornell"))
        CornellPaperPainter{background, line, lineStyle, spacing}.paint(painter, size);
    else if (paperStyle == QLatin1String("todo"))
        TodoPaperPainter{background, line, spacing}.paint(painter, size);
    else
        fill(painter, size, background);
    if (PaperRows::stylePaintsRows(paperStyle))
        CanvasRowsPainter{line, lineStyle, spacing, 0, spacing}.paint(painter, size);
}

} // namespace zd
