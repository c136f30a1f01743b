/*
 * Describes a document's paper and paints it as a layer behind the text. documentPaper() derives
 * one row height and gives it to both the background and the ruled rows, so the two stay in step;
 * paperUnderlayBuilder() copies the description into a new layer. build() stores the size that
 * paint() falls back on when the painter has no clip.
 */
#include "views/paper/paper_underlay.h"

#include <QPainter>

namespace zd {

PaperUnderlay::PaperUnderlay(EditorPaper paper) : m_paper(std::move(paper)) {}

void PaperUnderlay::build(folivane::VisualDocumentLayout *, const QSizeF &size) { m_size = size; }

void PaperUnderlay::paint(QPainter &painter) const {
    // The band being repainted, in document coordinates; the whole document without a clip.
    QRectF band = painter.hasClipping() ? painter.clipBoundingRect() : QRectF(QPointF(0, 0), m_size);
    band.setLeft(0); // vertical grid lines keep to the document's own columns
    if (band.isEmpty()) return;
    painter.save();
    // Both painters draw from the origin, so the painter moves to the band and the band's top goes
    // along as phase and scroll offset. A band starting at 500 thus continues the document's rows
    // and does not begin them anew.
    painter.translate(band.topLeft());
    PaperBackground background = m_paper.background;
    background.phase = band.top();
    background.paint(painter, band.size());
    if (m_paper.rows) {
        LinedBgPainter rows = *m_paper.rows;
        rows.scrollOffset = band.top();
        if (painter.device()) rows.devicePixelRatio = painter.device()->devicePixelRatioF();
        rows.paint(painter, band.size());
    }
    painter.restore();
}

EditorPaper documentPaper(const QString &paperStyle, const QString &paperColorHex, const QString &lineColorHex,
                          const QString &lineStyle, bool lined, double fontSize, double lineHeight, double topPadding,
                          std::shared_ptr<HeightNotifier> headerHeight) {
    EditorPaper paper;
    const QString style = paperStyle.isEmpty() ? QStringLiteral("blank") : paperStyle;
    paper.background.paperStyle = style;
    paper.background.paperColorHex = paperColorHex;
    paper.background.lineColorHex = lineColorHex;
    paper.background.lineStyle = lineStyle;
    paper.background.todoMargin = style == QLatin1String("todo");
    const double row = fontSize * lineHeight;
    paper.background.lineSpacing = row;
    const bool ruled = lined || style == QLatin1String("grid") || PaperRows::stylePaintsRows(style);
    // A row height of 0 gives no ruled rows, whatever the style.
    if (ruled && row > 0) {
        // The grid's rows are the text's rows; the background draws only its columns.
        paper.background.verticalGridOnly = true;
        LinedBgPainter rows;
        rows.lineHeight = row;
        // The baseline sits a quarter row above the row's bottom, at most 4: a row of 24 gives 20,
        // a row of 12 gives 9.
        rows.baseline = row - std::min(4.0, row / 4);
        rows.topPadding = topPadding;
        rows.color = lineColorOf(lineColorHex);
        rows.lineStyle = lineStyle.isEmpty() ? QStringLiteral("solid") : lineStyle;
        rows.skipDocTop = std::move(headerHeight);
        paper.rows = rows;
    }
    return paper;
}

folivane::FolivaneLayerBuilder paperUnderlayBuilder(EditorPaper paper) {
    return [paper = std::move(paper)](folivane::FolivaneContext &) -> std::unique_ptr<folivane::ContentLayer> {
        return std::make_unique<PaperUnderlay>(paper);
    };
}

} // namespace zd
