#pragma once
// Plain text and simple stacks for the vector PDF export: a text laid out into lines at the
// content width (one row per line, so it continues over pages line by line), and a column of
// elements that is placed whole. Text is measured at 72 dots per inch, so its units are the
// points the page flow works in.
#include "export/renderers/pdf_page_flow.h"
#include "export/renderers/pdf_split_elements.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>
#include <vector>

namespace zd {

struct PdfTextStyle {
    QFont font;                     // from pdfQtFont, point size as drawn
    QColor color = QColor(0, 0, 0); // the writer's default text colour
    double lineHeight = 0;          // factor of the font size; 0: the font's own line height
    double extraLineSpacing = 0;    // points added below every line
    Qt::Alignment align = Qt::AlignLeft;
    double indent = 0;              // points from the start of the line box
    double firstLineIndent = 0;     // points more on the first line
};

// The font as it measures at 72 dots per inch (the PDF writer's resolution).
QFont pdfPointFont(const QFont &font);

// The natural width of a single-line text in points.
double pdfTextWidth(const QFont &font, const QString &text);

// The text broken into lines at `width`; new lines in it start new lines. Painted lines keep
// their own height; an empty text gives one empty line.
std::shared_ptr<PdfRowStack> pdfTextLines(const QString &text, const PdfTextStyle &style, double width,
                                          PdfPageSpaceRef space);

// The height a text takes at `width` without being split.
double pdfTextHeight(const QString &text, const PdfTextStyle &style, double width);

// Children one below the other, each at the start (or centred), placed whole.
class PdfStack : public PdfElement {
public:
    explicit PdfStack(std::vector<PdfElementRef> children, bool centred = false)
        : children(std::move(children)), centred(centred) {}
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;

    std::vector<PdfElementRef> children;
    bool centred;
};

// An empty box of a fixed height.
PdfElementRef pdfSpacer(double height);

} // namespace zd
