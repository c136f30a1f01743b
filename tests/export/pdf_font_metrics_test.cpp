/*
 * Checks the metrics read from font files, the clamping of fallback fonts to given ascent and
 * descent values, and the variant of a font whose curly quotes are remapped to narrow glyphs
 * through the GSUB feature pwid. Most tests build a small font with just the tables they need; the
 * last one reads the installed fonts. Results remembered per font object are checked by comparing
 * pointers and by counting parses, so it matters whether two references share one object or merely
 * the same bytes.
 */
#include "export/typography/pdf_font_cache.h"
#include "export/typography/pdf_font_metrics.h"
#include "export/typography/pdf_sfnt.h"
#include "pdf_font_test_fonts.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using test::extension;
using test::gsubTable;
using test::makeTestFont;
using test::quoteFont;
using test::singleSubst;
using test::singleSubstRange;
using test::TestLookup;

// Makes a new font object on each call. Since variants are remembered per object, two calls with
// the same bytes give two separate fonts.
PdfFontRef ttf(const QByteArray &bytes) { return std::make_shared<const PdfTtfFont>(bytes, 0); }

TEST(PdfFontMetrics, AscentAndDescentComeFromHheaOverUnitsPerEm) {
    test::TestFontSpec spec;
    spec.unitsPerEm = 2048;
    spec.ascender = 1900;
    spec.descender = -500;
    spec.advances = {1000};
    const auto metrics = pdfFontAscentDescentEm(ttf(makeTestFont(spec)));
    ASSERT_TRUE(metrics);
    // The values are fractions of the em, about 0.928 and -0.244 here, and the descent keeps its
    // negative sign.
    EXPECT_DOUBLE_EQ(metrics->first, 1900.0 / 2048);
    EXPECT_DOUBLE_EQ(metrics->second, -500.0 / 2048);

    // Built from the same bytes, but the values passed in win over those in the font's own table.
    const PdfFontRef clamped = std::make_shared<const PdfClampedMetricsTtfFont>(makeTestFont(spec), 0, 0.9, -0.3);
    EXPECT_EQ(pdfFontAscentDescentEm(clamped), std::make_optional(std::pair{0.9, -0.3}));
    // A standard font and bytes that can't be parsed both give an empty result instead of zeros,
    // so callers must test for it.
    EXPECT_FALSE(pdfFontAscentDescentEm(std::make_shared<PdfStandardFont>(PdfStandardFont::Face::times)));
    EXPECT_FALSE(pdfFontAscentDescentEm(ttf(QByteArray("not a font at all"))));
}

TEST(PdfFontMetrics, ClampingWrapsOnlyPlainTrueTypeFonts) {
    const QByteArray bytes = makeTestFont(quoteFont({}));
    const PdfFontRef standard = std::make_shared<PdfStandardFont>(PdfStandardFont::Face::helvetica);
    const PdfFontRef already = std::make_shared<const PdfClampedMetricsTtfFont>(bytes, 0, 0.5, -0.1);
    const PdfFontRef plain = ttf(bytes);
    const QList<PdfFontRef> input{standard, already, plain};
    const auto out = pdfClampFallbackMetrics(input, 0.97, -0.24);
    ASSERT_EQ(out.size(), 3);
    // Fonts that aren't plain TrueType, or are clamped already, come through as the same object;
    // the second keeps its own 0.5 and -0.1.
    EXPECT_EQ(out[0], standard);
    EXPECT_EQ(out[1], already);
    ASSERT_NE(out[2], plain);
    // Must hold before the static cast below, which checks nothing itself.
    ASSERT_EQ(out[2]->kind(), PdfFont::Kind::clampedMetrics);
    const auto &wrapped = static_cast<const PdfClampedMetricsTtfFont &>(*out[2]);
    EXPECT_EQ(wrapped.ascentEm(), 0.97);
    EXPECT_EQ(wrapped.descentEm(), -0.24);
    EXPECT_EQ(wrapped.bytes().constData(), bytes.constData()) << "the bytes are shared, not copied";
    EXPECT_EQ(input[2], plain) << "the input list is left as it was";
}

TEST(PdfFontMetrics, ClampedDocumentFontReportsBodyMetricsButZeroForMissingGlyphs) {
    const PdfFontRef clamped = std::make_shared<const PdfClampedMetricsTtfFont>(makeTestFont(quoteFont({})), 0, 0.97, -0.24);
    const auto document = makePdfDocumentFont(clamped);
    ASSERT_TRUE(dynamic_cast<ClampedPdfTtfFont *>(document.get()));
    const auto &a = document->glyphMetrics(U'A');
    EXPECT_EQ(a.ascent, 0.97);
    EXPECT_EQ(a.descent, -0.24);
    // Clamping changes the height only; the advance is still the glyph's own.
    EXPECT_DOUBLE_EQ(a.advanceWidth, 0.6);
    const auto &missing = document->glyphMetrics(U'Z');
    // Compared by address: a character without a glyph gets the shared zero metrics, so the
    // clamped ascent isn't reported for it.
    EXPECT_EQ(&missing, &pdfZeroGlyphMetrics());
    EXPECT_EQ(missing, PdfGlyphMetrics{});

    const auto plain = makePdfDocumentFont(ttf(makeTestFont(quoteFont({}))));
    // The same font without the clamp reports 0.8, which shows that 0.97 above came from the
    // wrapper.
    EXPECT_DOUBLE_EQ(plain->glyphMetrics(U'A').ascent, 0.8);
}

struct RemapCase {
    const char *name;
    QByteArray gsub;
    // Advance of the ordinary quote glyphs in font units: 1000 counts as full width, 300 as narrow
    // already.
    int quoteAdvance;
    QHash<char32_t, quint16> remap;  // empty: no variant
};

// Glyphs 1 to 4 are the ordinary quotes, 5 to 8 their narrow forms, and 9 is as wide as a
// full-width quote. In the range case a delta of 4 turns 1 to 4 into 5 to 8. Where only 2 and 3
// are replaced, by 6 and 9, just the first pair stays. With the lookups listed as 1, 0 the second
// table is asked first, so glyph 3 becomes 8 and not 7.
std::vector<RemapCase> remapCases() {
    const std::vector<uint16_t> quotes{1, 2, 3, 4};
    const std::vector<uint16_t> narrow{5, 6, 7, 8};
    const QHash<char32_t, quint16> allNarrow{{0x2018, 5}, {0x2019, 6}, {0x201C, 7}, {0x201D, 8}};
    // Lookup type 7 is a wrapper that names the type inside it. Type 1 within it is followed,
    // while type 2 is passed over even though its data would read as a single substitution.
    return {
        {"no GSUB table", {}, 1000, {}},
        {"pwid list substitution", gsubTable({{"pwid", {0}}}, {TestLookup{1, {singleSubst(quotes, narrow)}}}), 1000, allNarrow},
        {"pwid delta over a range coverage", gsubTable({{"pwid", {0}}}, {TestLookup{1, {singleSubstRange(1, 4, 4)}}}), 1000,
         allNarrow},
        {"narrow Latin quotes have no variant", gsubTable({{"pwid", {0}}}, {TestLookup{1, {singleSubst(quotes, narrow)}}}),
         300, {}},
        {"another feature than pwid", gsubTable({{"palt", {0}}}, {TestLookup{1, {singleSubst(quotes, narrow)}}}), 1000, {}},
        {"substitutes still full width", gsubTable({{"pwid", {0}}}, {TestLookup{1, {singleSubst(quotes, {9, 9, 9, 9})}}}), 1000,
         {}},
        {"only the narrow substitutes stay",
         gsubTable({{"pwid", {0}}}, {TestLookup{1, {singleSubst({2, 3}, {6, 9})}}}), 1000, {{0x2019, 6}}},
        {"extension wrapping single substitution",
         gsubTable({{"pwid", {0}}}, {TestLookup{7, {extension(1, singleSubst(quotes, narrow))}}}), 1000, allNarrow},
        {"extension wrapping another type",
         gsubTable({{"pwid", {0}}}, {TestLookup{7, {extension(2, singleSubst(quotes, narrow))}}}), 1000, {}},
        {"first lookup in feature order wins",
         gsubTable({{"pwid", {1, 0}}}, {TestLookup{1, {singleSubst({3}, {7})}}, TestLookup{1, {singleSubst({3}, {8})}}}), 1000,
         {{0x201C, 8}}},
        {"lookups of every pwid feature record are used",
         gsubTable({{"pwid", {0}}, {"pwid", {1}}}, {TestLookup{1, {singleSubst({1}, {5})}}, TestLookup{1, {singleSubst({4}, {8})}}}),
         1000, {{0x2018, 5}, {0x201D, 8}}},
    };
}

TEST(PdfFontMetrics, ProportionalQuoteVariants) {
    for (const auto &c : remapCases()) {
        SCOPED_TRACE(c.name);
        const PdfFontRef font = ttf(makeTestFont(quoteFont(c.gsub, c.quoteAdvance)));
        const auto variant = pdfPropQuoteVariant(font);
        if (c.remap.isEmpty()) {
            EXPECT_FALSE(variant);
            continue;
        }
        ASSERT_TRUE(variant);
        EXPECT_EQ(variant->quoteRemap(), c.remap);
        EXPECT_EQ(variant->bytes().constData(), static_cast<const PdfTtfFont &>(*font).bytes().constData());
        // Asking again must give the same object, not an equal one.
        EXPECT_EQ(pdfPropQuoteVariant(font), variant) << "made once per font";
        EXPECT_FALSE(pdfPropQuoteVariant(variant)) << "a variant has no variant of its own";
        // The variant's document font draws the remapped glyphs.
        const auto document = makePdfDocumentFont(variant);
        // Looks the quotes up by character, so the remap has to take effect ahead of the font's
        // own character map.
        for (auto it = c.remap.begin(); it != c.remap.end(); ++it) EXPECT_EQ(document->glyphOf(it.key()), it.value());
    }
}

TEST(PdfFontMetrics, NoVariantIsRememberedWithoutParsingAgain) {
    const std::vector<uint16_t> quotes{1, 2, 3, 4};
    // The pwid table would offer narrow glyphs, but the quotes are just 300 units wide, so the
    // answer is no variant.
    const PdfFontRef latin =
        ttf(makeTestFont(quoteFont(gsubTable({{"pwid", {0}}}, {TestLookup{1, {singleSubst(quotes, {5, 6, 7, 8})}}}), 300)));
    EXPECT_FALSE(pdfPropQuoteVariant(latin));
    // Read after the first query and compared as a difference, so parses made earlier don't
    // matter.
    const int parses = pdfFontParseCount();
    EXPECT_FALSE(pdfPropQuoteVariant(latin));
    EXPECT_EQ(pdfFontParseCount(), parses);
    // A second font object with the same bytes is a font of its own.
    const PdfFontRef again = ttf(static_cast<const PdfTtfFont &>(*latin).bytes());
    EXPECT_FALSE(pdfPropQuoteVariant(again));
    // One parse serves the whole query for the new object; the equal bytes don't save it.
    EXPECT_EQ(pdfFontParseCount(), parses + 1);
}

TEST(PdfFontMetrics, FontWithoutRightQuoteHasNoAdvanceAndNoVariant) {
    auto spec = quoteFont(gsubTable({{"pwid", {0}}}, {TestLookup{1, {singleSubst({1, 3, 4}, {5, 7, 8})}}}));
    // The right single quote is the character whose advance decides whether quotes are full width.
    // Without it no variant is made, although the other three quotes have narrow substitutes.
    spec.cmap.remove(0x2019);
    const PdfFontRef font = ttf(makeTestFont(spec));
    EXPECT_FALSE(pdfGlyphAdvanceEm(font));
    EXPECT_FALSE(pdfPropQuoteVariant(font));
}

TEST(PdfFontMetrics, DamagedSubstitutionTablesGiveNoRemap) {
    const std::vector<uint16_t> quotes{1, 2, 3, 4};
    const QByteArray gsub = gsubTable({{"pwid", {0}}}, {TestLookup{1, {singleSubst(quotes, {5, 6, 7, 8})}}});
    const QByteArray whole = makeTestFont(quoteFont(gsub));
    // Point the lookup list far past the end of the file: every read beyond it abandons the walk.
    QByteArray damaged = whole;
    const int gsubAt = whole.indexOf(gsub);
    ASSERT_GT(gsubAt, 0);
    // Byte 8 of the GSUB header holds the 16-bit offset of the lookup list.
    test::set16(damaged, gsubAt + 8, 0xFFF0);
    const SfntParser parser(damaged);
    // The font as a whole still parses, so the empty remap comes from the damaged table and not
    // from a rejected file.
    ASSERT_TRUE(parser.isValid());
    EXPECT_TRUE(pwidQuoteRemap(parser).isEmpty());
    EXPECT_FALSE(pdfPropQuoteVariant(ttf(damaged)));
    EXPECT_FALSE(pdfPropQuoteVariant(ttf(whole.left(whole.size() / 2))));
    EXPECT_FALSE(pdfPropQuoteVariant(nullptr));
}

TEST(PdfFontMetrics, InstalledCjkFaceHasProportionalQuotesAndInterHasNone) {
    const auto cjk = readPdfFontAsset(QStringLiteral("assets/fonts/NotoSansSC-Regular.ttf"));
    ASSERT_TRUE(cjk) << "Noto Sans CJK (fonts-noto-cjk) is missing";
    // The face index has to travel with the bytes, as a font file can hold several faces; the
    // family name below confirms that the right one was picked.
    const PdfFontRef cjkFont = std::make_shared<const PdfTtfFont>(cjk->bytes, cjk->faceIndex);
    EXPECT_EQ(parserOf(cjkFont)->familyName(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_GE(*pdfGlyphAdvanceEm(cjkFont), kFullWidthQuoteEm);
    const auto variant = pdfPropQuoteVariant(cjkFont);
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->quoteRemap().size(), 4);
    // The substitutes are measured in the original font, since the variant changes which glyph a
    // character maps to and not the glyphs.
    for (const quint16 glyph : variant->quoteRemap()) EXPECT_LT(*parserOf(cjkFont)->advanceEmOf(glyph), kFullWidthQuoteEm);

    const auto inter = readPdfFontAsset(QStringLiteral("assets/fonts/Inter-Regular.ttf"));
    ASSERT_TRUE(inter) << "Inter (fonts-inter) is missing";
    const PdfFontRef interFont = std::make_shared<const PdfTtfFont>(inter->bytes, inter->faceIndex);
    // Inter's right quote is narrow to begin with, so there is nothing to replace.
    EXPECT_LT(*pdfGlyphAdvanceEm(interFont), 0.5);
    EXPECT_FALSE(pdfPropQuoteVariant(interFont));
}

} // namespace
} // namespace zd
