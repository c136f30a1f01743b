/*
 * Parses a TrueType or OpenType file held in memory, enough to map characters to glyphs, measure
 * advances and read the family name. The constructor reads the table directory, the global metrics
 * and the character map in that order, and sets the valid flag last, so an early return leaves the
 * object invalid. Numbers are read big-endian through bounds-checked helpers that return none past
 * the end. Lookups run from character to glyph to advance, with glyph 0 for a missing character.
 */
#include "export/typography/pdf_sfnt.h"

#include <cstring>

namespace zd {

SfntParser::SfntParser(QByteArray bytes, int faceIndex) : m_bytes(std::move(bytes)) { parse(faceIndex); }

std::optional<uint16_t> SfntParser::u16(int64_t offset) const {
    if (offset < 0 || offset + 2 > m_bytes.size()) return std::nullopt;
    // Read as unsigned, because a plain char may be signed and would spoil the shifts. Bytes 0x01
    // 0x02 give 258.
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.constData()) + offset;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

std::optional<int16_t> SfntParser::s16(int64_t offset) const {
    const auto v = u16(offset);
    if (!v) return std::nullopt;
    // Reinterprets the same 16 bits: 0xFF38 gives -200.
    return static_cast<int16_t>(*v);
}

std::optional<uint32_t> SfntParser::u32(int64_t offset) const {
    if (offset < 0 || offset + 4 > m_bytes.size()) return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.constData()) + offset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void SfntParser::parse(int faceIndex) {
    int64_t dir = 0;
    // A collection starts with a list of directory offsets at byte 12, four bytes per face, so
    // face 2 is read at byte 20. A plain file has face 0 only.
    if (m_bytes.startsWith("ttcf")) {
        const auto count = u32(8);
        if (!count || faceIndex < 0 || uint32_t(faceIndex) >= *count) return;
        const auto off = u32(12 + 4 * int64_t(faceIndex));
        if (!off) return;
        dir = *off;
    } else if (faceIndex != 0) {
        return;
    }
    const auto numTables = u16(dir + 4);
    if (!numTables) return;
    for (int i = 0; i < *numTables; ++i) {
        const int64_t rec = dir + 12 + 16 * int64_t(i);
        const auto off = u32(rec + 8);
        const auto len = u32(rec + 12);
        // A directory cut short ends the parse with the object invalid.
        if (!off || !len) return;
        if (int64_t(*off) + int64_t(*len) > m_bytes.size()) continue;  // a table past the end is left out
        TableEntry e{};
        // The reads further along this record succeeded, so its four tag bytes lie inside the
        // file.
        std::memcpy(e.tag, m_bytes.constData() + rec, 4);
        e.offset = *off;
        e.length = *len;
        m_tables.push_back(e);
    }
    const auto head = table("head");
    const auto hhea = table("hhea");
    if (!head || !hhea) return;
    const auto upem = u16(head->first + 18);
    const auto asc = s16(hhea->first + 4);
    const auto desc = s16(hhea->first + 6);
    const auto nhm = u16(hhea->first + 34);
    // Units per em is a divisor later on, so zero is refused along with missing values.
    if (!upem || *upem == 0 || !asc || !desc || !nhm) return;
    m_unitsPerEm = *upem;
    m_ascender = *asc;
    m_descender = *desc;
    m_numHMetrics = *nhm;
    // Zero stands for an unknown glyph count and turns off the range check in advanceOf.
    if (const auto maxp = table("maxp")) m_numGlyphs = u16(maxp->first + 4).value_or(0);
    if (const auto hmtx = table("hmtx")) {
        m_hmtx = hmtx->first;
        m_hmtxLength = hmtx->second;
    }
    // The outcome is not checked: a face without a usable character map is still valid for its
    // metrics, and glyphOf then gives 0.
    parseCmap();
    m_valid = true;
}

// Compares exactly four bytes, so the tag must have four characters. The result is the offset from
// the start of the file, then the length.
std::optional<std::pair<uint32_t, uint32_t>> SfntParser::table(const char tag[4]) const {
    for (const auto &t : m_tables)
        if (std::memcmp(t.tag, tag, 4) == 0) return std::pair{t.offset, t.length};
    return std::nullopt;
}

void SfntParser::parseCmap() {
    const auto cmap = table("cmap");
    if (!cmap) return;
    const uint32_t base = cmap->first;
    const auto count = u16(base + 2);
    if (!count) return;
    for (int i = 0; i < *count; ++i) {
        const int64_t rec = base + 4 + 8 * int64_t(i);
        const auto platform = u16(rec);
        const auto encoding = u16(rec + 2);
        const auto off = u32(rec + 4);
        if (!platform || !encoding || !off) return;
        const bool unicode = *platform == 0 || (*platform == 3 && (*encoding == 1 || *encoding == 10));
        if (!unicode) continue;
        const uint32_t sub = base + *off;
        const auto format = u16(sub);
        if (!format) continue;
        // The first subtable of each format is kept; offset 0 means none was found.
        if (*format == 4 && !m_cmapFormat4) m_cmapFormat4 = sub;
        if (*format == 12 && !m_cmapFormat12) m_cmapFormat12 = sub;
    }
}

uint16_t SfntParser::glyphFormat4(uint32_t sub, char32_t cp) const {
    if (cp > 0xFFFF) return 0;
    const auto segX2 = u16(sub + 6);
    if (!segX2) return 0;
    const int segCount = *segX2 / 2;
    const int64_t ends = sub + 14;
    // The extra 2 skips a padding word after the end codes. With 3 segments the ends lie at sub +
    // 14, starts at + 22, deltas at + 28 and range offsets at + 34.
    const int64_t starts = ends + 2 * int64_t(segCount) + 2;
    const int64_t deltas = starts + 2 * int64_t(segCount);
    const int64_t ranges = deltas + 2 * int64_t(segCount);
    // Binary search over the segment ends.
    int lo = 0, hi = segCount - 1;
    // Finds the first segment whose end is not below the character. A character beyond them all
    // lands on the last segment and is rejected by the range test that follows.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const auto end = u16(ends + 2 * mid);
        if (!end) return 0;
        if (*end < cp) lo = mid + 1;
        else hi = mid;
    }
    const auto end = u16(ends + 2 * lo);
    const auto start = u16(starts + 2 * lo);
    const auto delta = u16(deltas + 2 * lo);
    const auto range = u16(ranges + 2 * lo);
    if (!end || !start || !delta || !range || cp < *start || cp > *end) return 0;
    // The sum wraps at 16 bits: character 65 with delta 65508 gives 65573, masked to glyph 37.
    if (*range == 0) return static_cast<uint16_t>((cp + *delta) & 0xFFFF);
    // The range offset counts from the position of its own entry, hence the entry's address in the
    // sum.
    const int64_t at = ranges + 2 * lo + *range + 2 * int64_t(cp - *start);
    const auto g = u16(at);
    // A zero in the glyph array means missing, so the delta must not be added to it.
    if (!g || *g == 0) return 0;
    return static_cast<uint16_t>((*g + *delta) & 0xFFFF);
}

uint16_t SfntParser::glyphFormat12(uint32_t sub, char32_t cp) const {
    const auto groups = u32(sub + 12);
    if (!groups) return 0;
    uint32_t lo = 0, hi = *groups;
    // The search range excludes hi. A group from 0x4E00 to 0x4E10 with start glyph 500 maps 0x4E03
    // to 503.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int64_t rec = sub + 16 + 12 * int64_t(mid);
        const auto startCode = u32(rec);
        const auto endCode = u32(rec + 4);
        const auto startGlyph = u32(rec + 8);
        if (!startCode || !endCode || !startGlyph) return 0;
        if (cp < *startCode) hi = mid;
        else if (cp > *endCode) lo = mid + 1;
        else return static_cast<uint16_t>(*startGlyph + (cp - *startCode));
    }
    return 0;
}

uint16_t SfntParser::glyphOf(char32_t codePoint) const {
    // Format 12 decides alone when present; a character it lacks is not looked up in format 4.
    if (m_cmapFormat12) return glyphFormat12(m_cmapFormat12, codePoint);
    if (m_cmapFormat4) return glyphFormat4(m_cmapFormat4, codePoint);
    return 0;
}

std::optional<int> SfntParser::advanceOf(uint16_t glyph) const {
    if (!m_hmtx || m_numHMetrics == 0) return std::nullopt;
    if (m_numGlyphs > 0 && glyph >= m_numGlyphs) return std::nullopt;
    // Glyphs past the last full metric share its advance: with 10 metrics, glyph 25 uses index 9,
    // read 36 bytes into the table.
    const int index = glyph < m_numHMetrics ? glyph : m_numHMetrics - 1;
    if (uint32_t(4 * index + 2) > m_hmtxLength) return std::nullopt;
    const auto adv = u16(int64_t(m_hmtx) + 4 * index);
    if (!adv) return std::nullopt;
    return int(*adv);
}

std::optional<double> SfntParser::advanceEmOf(uint16_t glyph) const {
    const auto adv = advanceOf(glyph);
    if (!adv || m_unitsPerEm == 0) return std::nullopt;
    return double(*adv) / m_unitsPerEm;
}

QString SfntParser::familyName() const {
    const auto name = table("name");
    if (!name) return {};
    const int64_t base = name->first;
    const auto count = u16(base + 2);
    const auto strings = u16(base + 4);
    if (!count || !strings) return {};
    QString legacy;
    for (int i = 0; i < *count; ++i) {
        const int64_t rec = base + 6 + 12 * int64_t(i);
        const auto platform = u16(rec);
        const auto nameId = u16(rec + 6);
        const auto length = u16(rec + 8);
        const auto off = u16(rec + 10);
        const auto language = u16(rec + 4);
        // Leaves the loop instead of returning, so a name found before the cut is still used.
        if (!platform || !nameId || !length || !off || !language) break;
        // Takes only Windows names in US English: ID 16, the typographic family, wins at once,
        // while the first ID 1 is kept until the loop ends.
        if (*platform != 3 || *language != 0x409 || (*nameId != 1 && *nameId != 16)) continue;
        const int64_t at = base + *strings + *off;
        if (at + *length > m_bytes.size()) continue;
        QString text;
        // The text is big-endian UTF-16, and a stray odd byte at the end is ignored. The length
        // check above guarantees that every u16 here has a value.
        for (int k = 0; k + 1 < *length; k += 2) text.append(QChar(*u16(at + k)));
        if (*nameId == 16) return text;
        if (legacy.isEmpty()) legacy = text;
    }
    return legacy;
}

} // namespace zd
