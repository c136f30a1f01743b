/*
 * Reads line metrics, glyph advances and quote substitutions out of font bytes, and wraps them as
 * the per-document fonts that the layout measures with. The functions here that need font tables
 * go through parserOf, which keeps one parser per font object in a weak cache; a second cache of
 * the same type keeps the proportional-quote variants. Cache access is guarded by a mutex inside
 * each cache, while the document fonts fill their own metric tables without a lock. Failure is
 * reported as none, null, an empty map or the shared zero metrics rather than by exceptions.
 */
#include "export/typography/pdf_font_metrics.h"

#include "export/typography/pdf_sfnt.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <map>
#include <set>
#include <vector>

namespace zd {

QString PdfStandardFont::baseName() const {
    switch (m_face) {
    case Face::times: return QStringLiteral("Times-Roman");
    case Face::helvetica: return QStringLiteral("Helvetica");
    case Face::courier: return QStringLiteral("Courier");
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return {};
}

namespace {

constexpr char32_t kQuotes[] = {0x2018, 0x2019, 0x201C, 0x201D};

std::atomic<int> g_parseCount{0};

// Caches keyed by font object that never keep a font alive: each entry holds a weak reference
// to its font and is dropped (and its slot reused) once the font is gone.
template <typename Value> class WeakFontCache {
public:
    // The cached value, when the font has one; `found` says whether there was an entry.
    std::optional<Value> find(const PdfFontRef &font) {
        // The outer optional says whether an entry exists. The value inside may itself be a null
        // pointer, which is still a hit.
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.find(font.get());
        if (it == m_entries.end()) return std::nullopt;
        if (it->second.owner.expired() || it->second.owner.lock() != font) {
            m_entries.erase(it);  // an address reused by a new font
            return std::nullopt;
        }
        return it->second.value;
    }
    void store(const PdfFontRef &font, Value value) {
        QMutexLocker lock(&m_mutex);
        // Each store sweeps out every entry whose font is gone, so dead entries do not pile up.
        // The sweep walks the whole map, which suits a cache that is written once per font.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.owner.expired()) it = m_entries.erase(it);
            else ++it;
        }
        // Plain assignment replaces whatever an earlier font at the same address left behind.
        m_entries[font.get()] = Entry{font, std::move(value)};
    }

private:
    struct Entry {
        std::weak_ptr<const PdfFont> owner;
        Value value;
    };
    QMutex m_mutex;
    std::map<const PdfFont *, Entry> m_entries;
};

WeakFontCache<std::shared_ptr<const SfntParser>> &parsers() {
    // A function-local static is built on first use, so the cache exists whichever caller comes
    // first.
    static WeakFontCache<std::shared_ptr<const SfntParser>> cache;
    return cache;
}

// A null pointer is the marker of a font without a variant.
WeakFontCache<std::shared_ptr<const PdfPropQuoteTtfFont>> &variants() {
    static WeakFontCache<std::shared_ptr<const PdfPropQuoteTtfFont>> cache;
    return cache;
}

// Coverage index of `glyph` in the coverage table at `c`, or none.
std::optional<int> coverageIndex(const SfntParser &p, int64_t c, uint16_t glyph, bool &damaged) {
    // None with `damaged` untouched means the glyph is not covered; none with `damaged` set means
    // a read ran past the file. The flag is never cleared here, so the caller must pass it in as
    // false.
    const auto format = p.u16(c);
    const auto count = p.u16(c + 2);
    if (!format || !count) {
        damaged = true;
        return std::nullopt;
    }
    // Format 1 is a plain list of glyphs, and the position in the list is the coverage index.
    if (*format == 1) {
        for (int i = 0; i < *count; ++i) {
            const auto g = p.u16(c + 4 + 2 * int64_t(i));
            if (!g) {
                damaged = true;
                return std::nullopt;
            }
            if (*g == glyph) return i;
        }
        return std::nullopt;
    }
    // Format 2 holds ranges of six bytes: first glyph, last glyph and the coverage index of the
    // first. With a range 100 to 110 that starts at index 5, glyph 103 gets 5 + 3 = 8.
    if (*format == 2) {
        for (int i = 0; i < *count; ++i) {
            const int64_t rec = c + 4 + 6 * int64_t(i);
            const auto start = p.u16(rec);
            const auto end = p.u16(rec + 2);
            const auto startIndex = p.u16(rec + 4);
            if (!start || !end || !startIndex) {
                damaged = true;
                return std::nullopt;
            }
            if (*start <= glyph && glyph <= *end) return *startIndex + (glyph - *start);
        }
    }
    return std::nullopt;
}

// Applies one single-substitution subtable to the quote glyphs; false when a read ran past
// the end of the file.
bool applySingleSubstitution(const SfntParser &p, int64_t s, const std::vector<std::pair<uint16_t, char32_t>> &quotes,
                             QHash<char32_t, quint16> &out) {
    const auto format = p.u16(s);
    const auto coverageOffset = p.u16(s + 2);
    if (!format || !coverageOffset) return false;
    // The coverage offset counts from the start of the subtable, not of the lookup or the file.
    const int64_t c = s + *coverageOffset;
    for (const auto &[glyph, cp] : quotes) {
        bool damaged = false;
        const auto index = coverageIndex(p, c, glyph, damaged);
        // One bad read gives up the whole subtable, whereas a glyph that is merely not covered
        // leaves the other quotes to be tried.
        if (damaged) return false;
        if (!index) continue;
        uint16_t replacement = 0;
        if (*format == 1) {
            const auto delta = p.s16(s + 4);
            if (!delta) return false;
            // Format 1 adds one signed delta to every covered glyph, modulo 65536: glyph 10 with
            // delta -20 gives -10, which the mask turns into 65526.
            replacement = static_cast<uint16_t>((int(glyph) + *delta) & 0xFFFF);
        } else if (*format == 2) {
            const auto count = p.u16(s + 4);
            if (!count) return false;
            // A coverage index beyond the replacement list means no substitution for this quote;
            // it does not count as damage.
            if (*index >= *count) continue;
            const auto g = p.u16(s + 6 + 2 * int64_t(*index));
            if (!g) return false;
            replacement = *g;
        } else {
            continue;
        }
        // The first substitution found for a quote wins, so the order in which lookups and
        // subtables are visited decides the result.
        if (!out.contains(cp)) out.insert(cp, replacement);
    }
    return true;
}

} // namespace

std::optional<std::pair<double, double>> pdfFontAscentDescentEm(const PdfFontRef &font) {
    if (!font || !font->isTrueType()) return std::nullopt;
    // Must come before the parser is asked: the bytes of a clamped font still carry the face's own
    // metrics, not the stored ones.
    if (font->kind() == PdfFont::Kind::clampedMetrics) {
        const auto &clamped = static_cast<const PdfClampedMetricsTtfFont &>(*font);
        return std::pair{clamped.ascentEm(), clamped.descentEm()};
    }
    const auto parser = parserOf(font);
    if (!parser || !parser->isValid()) return std::nullopt;
    // Units become em: an ascender of 1069 and a descender of -293 at 1000 units per em give 1.069
    // and -0.293. The division is defined because a valid parser has a nonzero units per em.
    return std::pair{double(parser->ascender()) / parser->unitsPerEm(),
                     double(parser->descender()) / parser->unitsPerEm()};
}

QList<PdfFontRef> pdfClampFallbackMetrics(const QList<PdfFontRef> &fonts, double ascentEm, double descentEm) {
    QList<PdfFontRef> out;
    out.reserve(fonts.size());
    for (const auto &font : fonts) {
        // Null entries pass through too, so the result has the same length and positions as the
        // input.
        if (!font || !font->isTrueType() || font->kind() == PdfFont::Kind::clampedMetrics) {
            out.append(font);
            continue;
        }
        const auto &ttf = static_cast<const PdfTtfFont &>(*font);
        out.append(std::make_shared<PdfClampedMetricsTtfFont>(ttf.bytes(), ttf.faceIndex(), ascentEm, descentEm));
    }
    return out;
}

std::shared_ptr<const SfntParser> parserOf(const PdfFontRef &font) {
    if (!font || !font->isTrueType()) return nullptr;
    if (auto cached = parsers().find(font)) return *cached;
    const auto &ttf = static_cast<const PdfTtfFont &>(*font);
    // A file that cannot be read still yields a parser object, and that one is cached as well.
    // Callers therefore test isValid() besides the pointer.
    auto parser = std::make_shared<const SfntParser>(ttf.bytes(), ttf.faceIndex());
    ++g_parseCount;
    parsers().store(font, parser);
    return parser;
}

int pdfFontParseCount() { return g_parseCount.load(); }

std::optional<double> pdfGlyphAdvanceEm(const PdfFontRef &font) {
    const auto parser = parserOf(font);
    if (!parser || !parser->isValid()) return std::nullopt;
    const uint16_t glyph = parser->glyphOf(0x2019);
    // Glyph 0 is the missing glyph, so its advance would say nothing about the quote.
    if (glyph == 0) return std::nullopt;
    return parser->advanceEmOf(glyph);
}

// Walks from the feature list to the lookups named by "pwid", then runs their subtables over the
// quote glyphs. Scripts and languages are not consulted: every "pwid" record in the font counts. A
// read past the end returns an empty map and drops what was gathered so far, so a damaged table
// never yields a partial remap.
QHash<char32_t, quint16> pwidQuoteRemap(const SfntParser &p) {
    QHash<char32_t, quint16> out;
    const auto gsub = p.table("GSUB");
    if (!gsub) return out;
    const int64_t g = gsub->first;
    const auto featureListOffset = p.u16(g + 6);
    const auto lookupListOffset = p.u16(g + 8);
    if (!featureListOffset || !lookupListOffset) return {};
    // Offsets in this table are relative to the structure that holds them: both lists to the table
    // start, a feature to the feature list, a lookup to the lookup list and a subtable to its
    // lookup.
    const int64_t f = g + *featureListOffset;
    const int64_t l = g + *lookupListOffset;

    std::vector<uint16_t> lookups;
    std::set<uint16_t> seen;
    const auto featureCount = p.u16(f);
    if (!featureCount) return {};
    for (int i = 0; i < *featureCount; ++i) {
        const int64_t rec = f + 2 + 6 * int64_t(i);
        // The tag is compared on the raw bytes, without the bounds check of u16, so the whole
        // six-byte record has to be checked first.
        if (rec + 6 > p.bytes().size()) return {};
        if (std::memcmp(p.bytes().constData() + rec, "pwid", 4) != 0) continue;
        const auto off = p.u16(rec + 4);
        if (!off) return {};
        const int64_t t = f + *off;
        const auto count = p.u16(t + 2);
        if (!count) return {};
        for (int j = 0; j < *count; ++j) {
            const auto index = p.u16(t + 4 + 2 * int64_t(j));
            if (!index) return {};
            // Several feature records may name the same lookup; it is kept once, at its first
            // place.
            if (seen.insert(*index).second) lookups.push_back(*index);
        }
    }
    if (lookups.empty()) return out;

    // Quotes that the font does not map are left out, since substituting glyph 0 would invent a
    // mapping.
    std::vector<std::pair<uint16_t, char32_t>> quotes;
    for (const char32_t cp : kQuotes)
        if (const uint16_t glyph = p.glyphOf(cp)) quotes.emplace_back(glyph, cp);

    // Every lookup gets the original quote glyphs, so the output of one is not fed to the next.
    for (const uint16_t k : lookups) {
        const auto lookupOffset = p.u16(l + 2 + 2 * int64_t(k));
        if (!lookupOffset) return {};
        const int64_t lookup = l + *lookupOffset;
        const auto type = p.u16(lookup);
        const auto subCount = p.u16(lookup + 4);
        if (!type || !subCount) return {};
        for (int j = 0; j < *subCount; ++j) {
            const auto subOffset = p.u16(lookup + 6 + 2 * int64_t(j));
            if (!subOffset) return {};
            const int64_t s = lookup + *subOffset;
            if (*type == 1) {
                if (!applySingleSubstitution(p, s, quotes, out)) return {};
            } else if (*type == 7) {
                // Type 7 is an extension: it wraps a subtable of another type behind a 32-bit
                // offset, counted from the wrapper's own start. Only wrapped single substitutions
                // are followed.
                const auto format = p.u16(s);
                const auto extType = p.u16(s + 2);
                const auto extOffset = p.u32(s + 4);
                if (!format || !extType || !extOffset) return {};
                if (*format == 1 && *extType == 1 && !applySingleSubstitution(p, s + *extOffset, quotes, out))
                    return {};
            }
        }
    }
    // Drops replacements that would not help: one of 500 units at 1000 per em (0.5) stays, one of
    // 1000 units (1.0) goes, and so does one whose advance cannot be read.
    for (auto it = out.begin(); it != out.end();) {
        const auto advance = p.advanceEmOf(it.value());
        if (!advance || *advance >= kFullWidthQuoteEm) it = out.erase(it);
        else ++it;
    }
    return out;
}

std::shared_ptr<const PdfPropQuoteTtfFont> pdfPropQuoteVariant(const PdfFontRef &font) {
    // A variant has no variant of its own, so asking again for one gives null instead of a second
    // wrapping.
    if (!font || font->kind() == PdfFont::Kind::propQuote) return nullptr;
    if (auto cached = variants().find(font)) return *cached;
    std::shared_ptr<const PdfPropQuoteTtfFont> variant;
    if (const auto parser = parserOf(font); parser && parser->isValid()) {
        // The advance of U+2019 stands for all four quotes in deciding whether the face has wide
        // ones.
        const auto advance = pdfGlyphAdvanceEm(font);
        if (advance && *advance >= kFullWidthQuoteEm) {
            auto remap = pwidQuoteRemap(*parser);
            if (!remap.isEmpty()) {
                // The cast holds because parserOf returns a parser only for a TrueType font.
                const auto &ttf = static_cast<const PdfTtfFont &>(*font);
                variant = std::make_shared<const PdfPropQuoteTtfFont>(ttf.bytes(), ttf.faceIndex(), std::move(remap));
            }
        }
    }
    // Null is stored too, so a font without a variant is not searched again.
    variants().store(font, variant);
    return variant;
}

const PdfGlyphMetrics &pdfZeroGlyphMetrics() {
    // The address matters as well as the value: the clamped font recognises a missing glyph by
    // comparing with this very object.
    static const PdfGlyphMetrics zero;
    return zero;
}

// m_font is declared before m_parser, so it is already set when parserOf reads it. Swapping the
// two members would pass an unset pointer.
PdfTtfDocumentFont::PdfTtfDocumentFont(std::shared_ptr<const PdfTtfFont> font)
    : m_font(std::move(font)), m_parser(parserOf(m_font)) {
    if (m_font && m_font->kind() == PdfFont::Kind::propQuote)
        m_remap = static_cast<const PdfPropQuoteTtfFont &>(*m_font).quoteRemap();
}

uint16_t PdfTtfDocumentFont::glyphOf(char32_t codePoint) const {
    if (const auto it = m_remap.constFind(codePoint); it != m_remap.constEnd()) return it.value();
    return m_parser && m_parser->isValid() ? m_parser->glyphOf(codePoint) : 0;
}

const PdfGlyphMetrics &PdfTtfDocumentFont::glyphMetrics(char32_t codePoint) const {
    if (const auto it = m_metrics.constFind(codePoint); it != m_metrics.constEnd()) return it.value();
    const uint16_t glyph = glyphOf(codePoint);
    // Misses are not stored in m_metrics; they return the shared object, whose address tells them
    // from a real glyph.
    if (glyph == 0 || !m_parser) return pdfZeroGlyphMetrics();
    const auto advance = m_parser->advanceEmOf(glyph);
    if (!advance) return pdfZeroGlyphMetrics();
    // The glyph's box is its advance box between the face's ascender and descender.
    PdfGlyphMetrics m;
    const double upem = m_parser->unitsPerEm();
    m.ascent = m_parser->ascender() / upem;
    m.descent = m_parser->descender() / upem;
    m.top = m.ascent;
    m.bottom = m.descent;
    m.left = 0;
    m.right = *advance;
    m.advanceWidth = *advance;
    m.leftBearing = 0;
    // The reference points into the hash, and a later insertion may move the entries. Copy the
    // values before asking for another character.
    return *m_metrics.insert(codePoint, m);
}

// The pointer is copied into the base, not moved, because both members after it still read from
// it.
ClampedPdfTtfFont::ClampedPdfTtfFont(std::shared_ptr<const PdfClampedMetricsTtfFont> font)
    : PdfTtfDocumentFont(font), m_ascentEm(font->ascentEm()), m_descentEm(font->descentEm()) {}

const PdfGlyphMetrics &ClampedPdfTtfFont::glyphMetrics(char32_t codePoint) const {
    const PdfGlyphMetrics &plain = PdfTtfDocumentFont::glyphMetrics(codePoint);
    // A missing glyph must stay all zero; giving it the stored ascent and descent would make it
    // add height to a line.
    if (&plain == &pdfZeroGlyphMetrics()) return plain;
    if (const auto it = m_clamped.constFind(codePoint); it != m_clamped.constEnd()) return it.value();
    // Only ascent and descent change. With a face ascent of 1.16 and a stored one of 0.9, ascent
    // becomes 0.9 while top stays 1.16, and the advance is untouched.
    PdfGlyphMetrics m = plain;
    m.ascent = m_ascentEm;
    m.descent = m_descentEm;
    return *m_clamped.insert(codePoint, m);
}

std::unique_ptr<PdfTtfDocumentFont> makePdfDocumentFont(const PdfFontRef &font) {
    if (!font || !font->isTrueType()) return nullptr;
    // Only the clamped kind needs its own class; the proportional-quote kind is served by the
    // plain one, whose constructor picks up the remap.
    if (font->kind() == PdfFont::Kind::clampedMetrics)
        return std::make_unique<ClampedPdfTtfFont>(std::static_pointer_cast<const PdfClampedMetricsTtfFont>(font));
    return std::make_unique<PdfTtfDocumentFont>(std::static_pointer_cast<const PdfTtfFont>(font));
}

} // namespace zd
