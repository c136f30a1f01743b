#pragma once
// A read-only view of one face of a TrueType or OpenType font file (or of a collection): the
// tables the PDF export reads for metrics, the character map and substitutions. Every read is
// bounds-checked; a damaged file gives an invalid parser or empty answers, never a crash.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zd {

class SfntParser {
public:
    // Parses face `faceIndex` of `bytes` (a plain font file or a "ttcf" collection). The bytes
    // are shared, not copied.
    SfntParser(QByteArray bytes, int faceIndex = 0);

    bool isValid() const { return m_valid; }
    const QByteArray &bytes() const { return m_bytes; }

    // Offset and length of a table in the file, or none.
    std::optional<std::pair<uint32_t, uint32_t>> table(const char tag[4]) const;

    int unitsPerEm() const { return m_unitsPerEm; }
    int ascender() const { return m_ascender; }
    int descender() const { return m_descender; }
    int numGlyphs() const { return m_numGlyphs; }

    // Glyph of a code point from the Unicode character map; 0 (none) when unmapped.
    uint16_t glyphOf(char32_t codePoint) const;
    // Horizontal advance of a glyph in font units; none for a glyph the font does not have.
    std::optional<int> advanceOf(uint16_t glyph) const;
    // Advance in em of a glyph; none without metrics.
    std::optional<double> advanceEmOf(uint16_t glyph) const;
    // The face's family name (typographic family when present, else the legacy one).
    QString familyName() const;

    // Big-endian reads relative to the start of the file; none past the end.
    std::optional<uint16_t> u16(int64_t offset) const;
    std::optional<int16_t> s16(int64_t offset) const;
    std::optional<uint32_t> u32(int64_t offset) const;

private:
    struct TableEntry {
        char tag[4];
        uint32_t offset;
        uint32_t length;
    };
    void parse(int faceIndex);
    void parseCmap();
    uint16_t glyphFormat4(uint32_t sub, char32_t cp) const;
    uint16_t glyphFormat12(uint32_t sub, char32_t cp) const;

    QByteArray m_bytes;
    bool m_valid = false;
    std::vector<TableEntry> m_tables;
    int m_unitsPerEm = 0;
    int m_ascender = 0;
    int m_descender = 0;
    int m_numGlyphs = 0;
    int m_numHMetrics = 0;
    uint32_t m_hmtx = 0;
    uint32_t m_hmtxLength = 0;
    uint32_t m_cmapFormat4 = 0;  // subtable offsets in the file, 0 = absent
    uint32_t m_cmapFormat12 = 0;
};

} // namespace zd
