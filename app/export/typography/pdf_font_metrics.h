#pragma once
// Metric adapters of the PDF fonts: ascent and descent of a face, fallback lists clamped to the
// body font's line metrics, glyph metrics of a clamped document font, and the proportional-quote
// variant of a CJK face whose curly quotes are full width (found through its "pwid" feature).
#include "export/typography/pdf_font.h"

#include <QHash>
#include <QList>

#include <memory>
#include <optional>
#include <utility>

namespace zd {

class SfntParser;

// Glyph metrics in em as the PDF layout measures them (top and ascent upward).
struct PdfGlyphMetrics {
    double left = 0, top = 0, right = 0, bottom = 0;
    double ascent = 0, descent = 0;
    double advanceWidth = 0, leftBearing = 0;
    bool operator==(const PdfGlyphMetrics &) const = default;
};

// A quote glyph this wide (in em) or wider counts as full width.
inline constexpr double kFullWidthQuoteEm = 0.75;

// The ascender and descender of the face's "hhea" table over its units per em; the stored pair
// for a clamped font; none for a standard font or unreadable tables.
std::optional<std::pair<double, double>> pdfFontAscentDescentEm(const PdfFontRef &font);

// A new list, same order: every TrueType font not clamped yet becomes a clamped one with the
// same bytes and the given metrics; standard and already clamped fonts stay as they are.
QList<PdfFontRef> pdfClampFallbackMetrics(const QList<PdfFontRef> &fonts, double ascentEm, double descentEm);

// The parsed file of a TrueType font, made once per font object and kept while the font lives;
// none for a standard font.
std::shared_ptr<const SfntParser> parserOf(const PdfFontRef &font);

// Advance in em of the glyph the font maps U+2019 to; none without that glyph or its metrics.
std::optional<double> pdfGlyphAdvanceEm(const PdfFontRef &font);

// The font's proportional-quote variant, made once per font; none when its quotes are narrow
// already, it has no usable "pwid" substitution, or it is not TrueType.
std::shared_ptr<const PdfPropQuoteTtfFont> pdfPropQuoteVariant(const PdfFontRef &font);

// The "pwid" substitutions of the four curly quotes, kept only where the new glyph is narrower
// than full width. Empty for a font without them or with damaged tables.
QHash<char32_t, quint16> pwidQuoteRemap(const SfntParser &parser);

// The document font the PDF writer makes of a TrueType description for one document.
class PdfTtfDocumentFont {
public:
    explicit PdfTtfDocumentFont(std::shared_ptr<const PdfTtfFont> font);
    virtual ~PdfTtfDocumentFont() = default;
    // Glyph of a character: the remapped quote glyph of a proportional-quote font, else the
    // character map's.
    uint16_t glyphOf(char32_t codePoint) const;
    // The metrics of the character's glyph; the shared all-zero metrics when the font lacks it.
    virtual const PdfGlyphMetrics &glyphMetrics(char32_t codePoint) const;
    const std::shared_ptr<const PdfTtfFont> &font() const { return m_font; }

protected:
    std::shared_ptr<const PdfTtfFont> m_font;
    std::shared_ptr<const SfntParser> m_parser;
    QHash<char32_t, quint16> m_remap;
    mutable QHash<char32_t, PdfGlyphMetrics> m_metrics;
};

// The document font of a clamped description: its glyphs report the stored ascent and descent.
class ClampedPdfTtfFont : public PdfTtfDocumentFont {
public:
    explicit ClampedPdfTtfFont(std::shared_ptr<const PdfClampedMetricsTtfFont> font);
    const PdfGlyphMetrics &glyphMetrics(char32_t codePoint) const override;
    double ascentEm() const { return m_ascentEm; }
    double descentEm() const { return m_descentEm; }

private:
    double m_ascentEm;
    double m_descentEm;
    mutable QHash<char32_t, PdfGlyphMetrics> m_clamped;
};

// The shared all-zero metrics of a missing glyph.
const PdfGlyphMetrics &pdfZeroGlyphMetrics();

// Makes the document font of a TrueType description, of its own kind for a clamped one.
std::unique_ptr<PdfTtfDocumentFont> makePdfDocumentFont(const PdfFontRef &font);

// How many times a font file was parsed by `parserOf` in this process (for tests of the cache).
int pdfFontParseCount();

} // namespace zd
