/*
 * Writes minimal OpenType files as big-endian bytes, so that a test can state a font's glyphs and
 * substitutions as plain numbers. The substitution builders return subtables, gsubTable wraps them
 * in lookups and features, and makeTestFont takes that table through TestFontSpec and lays out the
 * whole file. Offsets come from the sizes of the parts built so far. Input is not checked: glyph
 * order, tag length and 16-bit limits are up to the caller.
 */
#pragma once
// Small font files made in memory for the font tests: a character map, advances, line metrics
// and an optional GSUB table, each just as large as the case needs.
#include <QByteArray>
#include <QList>
#include <QMap>

#include <cstdint>
#include <utility>
#include <vector>

namespace zd::test {

// Keeps the low 16 bits, high byte first, so a negative value comes out in two's complement: -200
// gives FF 38.
inline void put16(QByteArray &b, int v) {
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}
inline void put32(QByteArray &b, uint32_t v) {
    put16(b, int(v >> 16));
    put16(b, int(v & 0xFFFF));
}
// Overwrites two existing bytes, so at + 1 must lie inside the array.
inline void set16(QByteArray &b, int at, int v) {
    b[at] = char((v >> 8) & 0xFF);
    b[at + 1] = char(v & 0xFF);
}

// Single substitution, format 1 (delta) or 2 (list), over a format-1 coverage of `glyphs`.
inline QByteArray singleSubst(const std::vector<uint16_t> &glyphs, const std::vector<uint16_t> &substitutes,
                              int delta = 0, bool format1 = false) {
    QByteArray s;
    put16(s, format1 ? 1 : 2);
    // The coverage follows three 16-bit fields, and in format 2 the substitutes as well: four of
    // them put it at 6 + 8 = 14.
    const int coverageAt = format1 ? 6 : 6 + 2 * int(substitutes.size());
    put16(s, coverageAt);
    if (format1) {
        put16(s, delta);
    } else {
        put16(s, int(substitutes.size()));
        for (auto g : substitutes) put16(s, g);
    }
    put16(s, 1);
    put16(s, int(glyphs.size()));
    // Written in the order given, though OpenType wants coverage glyphs ascending. In format 2 the
    // n-th substitute belongs to the n-th glyph.
    for (auto g : glyphs) put16(s, g);
    return s;
}

// The same with a format-2 (range) coverage of one range.
inline QByteArray singleSubstRange(uint16_t first, uint16_t last, int delta) {
    QByteArray s;
    put16(s, 1);
    put16(s, 6);
    put16(s, delta);
    put16(s, 2);
    put16(s, 1);
    put16(s, first);
    put16(s, last);
    // The coverage index of `first`. With delta 4, a range of 1 to 4 becomes 5 to 8.
    put16(s, 0);
    return s;
}

// An extension subtable (lookup type 7) wrapping a subtable of `type`.
inline QByteArray extension(int type, const QByteArray &inner) {
    QByteArray s;
    put16(s, 1);
    put16(s, type);
    // The inner subtable begins right after these 8 bytes. Its own offsets count from its own
    // start, so they stay valid.
    put32(s, 8);
    s.append(inner);
    return s;
}

struct TestLookup {
    int type;
    QList<QByteArray> subtables;
};

inline QByteArray gsubTable(const QList<std::pair<QByteArray, std::vector<uint16_t>>> &features,
                            const QList<TestLookup> &lookups) {
    QByteArray featureList;
    put16(featureList, int(features.size()));
    QByteArray tables;
    // Feature tables follow the count and the 6-byte records. With two features the first table is
    // at 14; holding one lookup index it takes 6 bytes, so the second is at 20.
    const int tablesAt = 2 + 6 * int(features.size());
    for (const auto &[tag, indices] : features) {
        featureList.append(tag.left(4));
        put16(featureList, tablesAt + int(tables.size()));
        put16(tables, 0);
        put16(tables, int(indices.size()));
        for (auto i : indices) put16(tables, i);
    }
    featureList.append(tables);

    QByteArray lookupList;
    put16(lookupList, int(lookups.size()));
    QByteArray bodies;
    const int bodiesAt = 2 + 2 * int(lookups.size());
    for (const auto &lookup : lookups) {
        put16(lookupList, bodiesAt + int(bodies.size()));
        QByteArray body;
        put16(body, lookup.type);
        put16(body, 0);
        put16(body, int(lookup.subtables.size()));
        int at = 6 + 2 * int(lookup.subtables.size());
        QByteArray subs;
        for (const auto &sub : lookup.subtables) {
            // Counted from the start of this lookup, not of the list.
            put16(body, at + int(subs.size()));
            subs.append(sub);
        }
        body.append(subs);
        bodies.append(body);
    }
    lookupList.append(bodies);

    QByteArray g;
    put32(g, 0x00010000);
    put16(g, 10);                              // script list
    put16(g, 12);                              // feature list
    put16(g, 12 + int(featureList.size()));    // lookup list
    put16(g, 0);                               // the empty script list
    g.append(featureList);
    g.append(lookupList);
    return g;
}

// The number of advances is also the glyph count written to the font. QMap keeps the code points
// ascending, as the character map groups need.
struct TestFontSpec {
    int unitsPerEm = 1000;
    int ascender = 800;
    int descender = -200;
    QMap<char32_t, uint16_t> cmap;     // code point -> glyph
    std::vector<uint16_t> advances;    // per glyph, glyph 0 first
    QByteArray gsub;                   // empty: no GSUB table
};

// A font file with the tables the PDF font code reads.
inline QByteArray makeTestFont(const TestFontSpec &spec) {
    QByteArray head(54, '\0');
    set16(head, 18, spec.unitsPerEm);
    QByteArray hhea(36, '\0');
    set16(hhea, 4, spec.ascender);
    set16(hhea, 6, spec.descender);
    set16(hhea, 34, int(spec.advances.size()));
    QByteArray maxp;
    put32(maxp, 0x00005000);
    put16(maxp, int(spec.advances.size()));
    QByteArray hmtx;
    for (auto a : spec.advances) {
        put16(hmtx, a);
        put16(hmtx, 0);
    }
    QByteArray cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 10);
    put32(cmap, 12);
    put16(cmap, 12);
    put16(cmap, 0);
    put32(cmap, 16 + 12 * uint32_t(spec.cmap.size()));
    put32(cmap, 0);
    put32(cmap, uint32_t(spec.cmap.size()));
    for (auto it = spec.cmap.begin(); it != spec.cmap.end(); ++it) {
        put32(cmap, it.key());
        put32(cmap, it.key());
        put32(cmap, it.value());
    }
    QList<std::pair<QByteArray, QByteArray>> tables{
        {"cmap", cmap}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}};
    // Directory entries go in ascending tag order, and capitals sort before small letters, so this
    // one goes first.
    if (!spec.gsub.isEmpty()) tables.prepend({"GSUB", spec.gsub});
    QByteArray out;
    put32(out, 0x00010000);
    put16(out, int(tables.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    int offset = 12 + 16 * int(tables.size());
    QByteArray data;
    for (const auto &[tag, table] : tables) {
        out.append(tag);
        put32(out, 0);
        // The directory records the unpadded length, while the padding keeps every table on a
        // multiple of four. Five tables put the first at 12 + 80 = 92.
        put32(out, uint32_t(offset + data.size()));
        put32(out, uint32_t(table.size()));
        QByteArray padded = table;
        while (padded.size() % 4) padded.append('\0');
        data.append(padded);
    }
    out.append(data);
    return out;
}

// Glyphs of the quote fonts: 1-4 the full-width quotes, 5-8 narrow alternates, 9 a wide one.
inline TestFontSpec quoteFont(QByteArray gsub, int quoteAdvance = 1000) {
    TestFontSpec spec;
    // Glyphs 5 to 9 have no code point, so only a substitution can reach them.
    spec.cmap = {{0x2018, 1}, {0x2019, 2}, {0x201C, 3}, {0x201D, 4}, {U'A', 10}};
    spec.advances = {500, uint16_t(quoteAdvance), uint16_t(quoteAdvance), uint16_t(quoteAdvance),
                     uint16_t(quoteAdvance), 300, 300, 300, 300, 900, 600};
    spec.gsub = std::move(gsub);
    return spec;
}

} // namespace zd::test
