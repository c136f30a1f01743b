/*
 * Breaks plain text into lines once, in points, and hands the result to the page flow as rows of
 * known height. Both text functions measure through layOut, so pdfTextHeight returns the sum of
 * the rows pdfTextLines makes for the same text, style and width. The row painter shares ownership
 * of the finished layout and draws single lines from it later, without laying out again. PdfStack
 * places ready-made elements instead, and its layout must run before its paint, which relies on
 * the boxes set there.
 */
#include "export/renderers/pdf_text_elements.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// A device of 72 dots per inch to measure text on: 2835 dots per metre reads back as 72.
QPaintDevice *pointDevice() {
    // Made on the first call and kept until the process ends, so the pointer stays valid for later
    // callers.
    static QImage *device = [] {
        auto *image = new QImage(1, 1, QImage::Format_ARGB32);
        image->setDotsPerMeterX(2835);
        image->setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

struct LaidOutText {
    QTextLayout layout;
    std::vector<double> heights;
    std::vector<double> ascentOffsets;
};

std::shared_ptr<LaidOutText> layOut(const QString &text, const PdfTextStyle &style, double width) {
    auto laid = std::make_shared<LaidOutText>();
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    laid->layout.setText(shown);
    laid->layout.setFont(pdfPointFont(style.font));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(style.align);
    laid->layout.setTextOption(option);
    laid->layout.setCacheEnabled(true);
    const double lineWidth = std::max(1.0, width - style.indent);
    laid->layout.beginLayout();
    double y = 0;
    bool first = true;
    for (QTextLine line = laid->layout.createLine(); line.isValid(); line = laid->layout.createLine()) {
        const double indent = first ? style.firstLineIndent : 0;
        line.setLineWidth(std::max(1.0, lineWidth - indent));
        // Lines stay at y 0 of the layout because the row painter adds the top of the row;
        // stacking them here too would shift them twice.
        line.setPosition(QPointF(style.indent + indent, 0));
        const double natural = line.height();
        const double wanted = style.lineHeight > 0 ? style.font.pointSizeF() * style.lineHeight : natural;
        // With a 10 point font, lineHeight 1.5 and a natural height of 12, the row is 15 high and
        // its text starts 1.5 lower, in the middle. extraLineSpacing is left out of that offset,
        // so it falls below the text.
        const double h = std::max(natural, wanted) + style.extraLineSpacing;
        laid->heights.push_back(h);
        laid->ascentOffsets.push_back((std::max(natural, wanted) - natural) / 2);
        y += h;
        first = false;
    }
    laid->layout.endLayout();
    // A layout without lines still yields one row, for which the painter's lineCount check draws
    // nothing.
    if (laid->heights.empty()) {
        const QFontMetricsF metrics(laid->layout.font(), pointDevice());
        laid->heights.push_back(metrics.height() + style.extraLineSpacing);
        laid->ascentOffsets.push_back(0);
    }
    return laid;
}

} // namespace

QFont pdfPointFont(const QFont &font) { return QFont(font, pointDevice()); }

double pdfTextWidth(const QFont &font, const QString &text) {
    return QFontMetricsF(pdfPointFont(font), pointDevice()).horizontalAdvance(text);
}

std::shared_ptr<PdfRowStack> pdfTextLines(const QString &text, const PdfTextStyle &style, double width,
                                          PdfPageSpaceRef space) {
    std::shared_ptr<LaidOutText> laid = layOut(text, style, width);
    const QColor color = style.color;
    PdfRowStack::RowPainter painter = [laid, color](PdfFlowContext &ctx, const QRectF &rect, int row) {
        if (!ctx.painter || row >= laid->layout.lineCount()) return;
        ctx.painter->save();
        ctx.painter->setPen(color);
        laid->layout.lineAt(row).draw(ctx.painter, QPointF(rect.x(), rect.y() + laid->ascentOffsets[size_t(row)]));
        ctx.painter->restore();
    };
    std::function<double(int)> fresh;
    if (space) fresh = [space](int page) { return space->freshAvail(page); };
    return std::make_shared<PdfRowStack>(laid->heights, std::move(painter), std::move(fresh));
}

double pdfTextHeight(const QString &text, const PdfTextStyle &style, double width) {
    const std::shared_ptr<LaidOutText> laid = layOut(text, style, width);
    double h = 0;
    for (double row : laid->heights) h += row;
    return h;
}

void PdfStack::layout(PdfFlowContext &ctx, const PdfConstraints &c) {
    const PdfConstraints childC{0, c.maxWidth, 0, kPdfUnbounded};
    double y = 0, width = 0;
    for (const PdfElementRef &child : children) {
        child->layout(ctx, childC);
        child->box.y = y;
        y += child->box.height;
        width = std::max(width, child->box.width);
    }
    // Centring needs the final width, so x is set in a second pass: a child of 50 in a box of 200
    // gets x 75. With unbounded width the widest child decides.
    box.width = c.constrainWidth(c.maxWidth == kPdfUnbounded ? width : c.maxWidth);
    for (const PdfElementRef &child : children) child->box.x = centred ? (box.width - child->box.width) / 2 : 0;
    box.height = std::max(y, c.minHeight);
}

void PdfStack::paint(PdfFlowContext &ctx) {
    for (const PdfElementRef &child : children) paintAt(ctx, *child, box);
}

PdfElementRef pdfSpacer(double height) { return std::make_shared<PdfFixedBox>(height, PdfFixedBox::Painter{}, 0); }

} // namespace zd
