#pragma once
// Styled text of the vector PDF export: a tree of text spans whose styles inherit what they
// leave unset, and the rich-text element that lays it out into lines (breaking at spaces, span
// boundaries and between CJK characters) and, in its continuing form, splits over pages line by
// line. Links in the text are recorded as clickable areas while painting.
//
// Also the vertical rhythm of the export's text: per font, the line spacing that turns the
// font's natural line box into a wanted line pitch.
#include "export/renderers/pdf_page_flow.h"
#include "export/renderers/pdf_split_elements.h"
#include "export/typography/pdf_font.h"

#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

enum class PdfTextDecoration { none, underline, lineThrough, both };

// A span's style; an unset attribute comes from the span that contains it.
struct PdfSpanStyle {
    PdfFontRef face;
    std::optional<QList<PdfFontRef>> fallbacks;
    std::optional<double> fontSize;       // points
    std::optional<bool> bold;             // the weight asked of the face's family
    std::optional<bool> italic;           // italic font style
    std::optional<QColor> color;
    std::optional<double> letterSpacing;  // points
    std::optional<double> lineSpacing;    // points of extra space between lines
    std::optional<double> wordSpacing;    // points
    std::optional<QColor> background;
    std::optional<PdfTextDecoration> decoration;

    // This style with every unset attribute taken from `parent`.
    PdfSpanStyle over(const PdfSpanStyle &parent) const;
    bool operator==(const PdfSpanStyle &) const = default;
};

struct PdfTextSpan {
    QString text;
    PdfSpanStyle style;
    std::optional<QString> link;  // the target of a clickable span (inherited by its children)
    std::vector<PdfTextSpan> children;

    // All text of the span and its children, in order.
    QString plainText() const;
};

struct PdfRichTextOptions {
    Qt::Alignment align = Qt::AlignLeft;
    bool justify = false;
    double firstLineIndent = 0;   // points, first line only
    bool continues = false;       // may continue line by line on the next page
    double opacity = 1;
    // With it, a line taller than a whole fresh page is placed alone there, overflowing.
    PdfPageSpaceRef space;
    // The colour of text whose style sets none.
    QColor defaultColor = QColor(0, 0, 0);
};

// The rich-text element. Every line is its natural height (the tallest font on it) plus the
// root style's line spacing, half of which stands above the line and half below, so a block of
// n lines is n line pitches tall wherever a page cuts it. Lines are laid out on first layout at
// a width and kept for that width; a very long text is laid out in pieces so it never holds
// one huge layout.
class PdfRichText : public PdfElement {
public:
    PdfRichText(PdfTextSpan root, PdfRichTextOptions options = {});
    ~PdfRichText() override;

    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return m_options.continues; }
    bool moreRemains() const override;
    PdfPlace *savePlace() override { return m_options.continues ? &m_place : nullptr; }
    void continueAfter(const PdfPlace &record) override;
    void applyPlace(const PdfPlace &record) override;

    // The same text in the form that continues over pages (sharing the laid-out lines).
    std::shared_ptr<PdfRichText> continuing(PdfPageSpaceRef space) const;

    struct Data;

private:
    PdfRichText(std::shared_ptr<Data> data, PdfRichTextOptions options);
    void ensureLines(double width);

    std::shared_ptr<Data> m_data;
    PdfRichTextOptions m_options;
    PdfRowStack::Place m_place;
};

// --- Vertical rhythm ---

// Middle of the font's line box above the baseline, in em ((ascent + descent) / 2); 0 when not
// finite. Cached per font object.
double pdfLineBoxMidEm(const PdfFontRef &font);
// Natural line height of the font in em (ascent − descent); 1 when not finite or not above 0.
double pdfNaturalLineHeightEm(const PdfFontRef &font);
// Points of space between lines that make lines `factor` × `fontSize` tall; 0 when negative.
double pdfLineSpacingFor(const PdfFontRef &font, double fontSize, double factor);
// Ascent of a TrueType font over its units per em; 0.9 for any other font.
double pdfAscentEm(const PdfFontRef &font);

} // namespace zd
