/*
 * Derives the sizes, spacing and colours of an export's text blocks from a theme and writes them
 * out as a stylesheet. fromTheme fills a map from the base font size, the body line height and the
 * colour scheme; fields it does not set keep their defaults. toCSS then turns the map into rules
 * without changing it. Text sizes come out in pt, borders and padding in px, and the colours of
 * code, quotes, tables and rules are fallbacks behind CSS variables.
 */
#include "export/theme/block_style_map.h"

#include "core/typography/block_rhythm.h"

namespace zd {

// A number outside 2 to 6 gives h1, so 0 or 7 is no error. The reference points into this object
// and lives only as long as it does.
const TextBlockStyle &HeadingBlockStyle::level(int n) const {
    switch (n) {
    case 2: return h2;
    case 3: return h3;
    case 4: return h4;
    case 5: return h5;
    case 6: return h6;
    default: return h1;
    }
}

BlockStyleMap BlockStyleMap::fromTheme(const ExportTheme &theme, std::optional<bool> noteFirstLineIndent) {
    const double b = theme.typeScale.base;
    const double h = theme.baseLineHeight;
    const ExportColorScheme &c = theme.colors;
    BlockStyleMap map;
    map.paragraph.fontSize = b;
    map.paragraph.lineHeight = h;
    map.paragraph.fontWeight = 400;
    // Only an explicit true sets the indent; none and false both leave the field at its default.
    // The indent is two font sizes wide, so a base of 12 gives 24 pt.
    if (noteFirstLineIndent.value_or(false))
        map.paragraph.firstLineIndent = 2 * b;
    map.paragraph.color = c.text;

    // Pointers into the map let one loop fill all six levels. This array and lineHeights are both
    // indexed by n - 1 and have to keep the same order and length.
    TextBlockStyle *levels[] = {&map.headings.h1, &map.headings.h2, &map.headings.h3,
                                &map.headings.h4, &map.headings.h5, &map.headings.h6};
    // The three largest levels have fixed line heights; levels 4 to 6 follow the body text.
    const double lineHeights[] = {1.25, 1.3, 1.35, h, h, h};
    for (int n = 1; n <= 6; ++n) {
        TextBlockStyle &s = *levels[n - 1];
        s.fontSize = b * unifiedHeadingRatio(n);
        s.lineHeight = lineHeights[n - 1];
        s.fontWeight = headingWeightValue(n);
        // In em, so the tightening grows with the heading: at 24 pt, -0.02 takes 0.48 pt from each
        // gap. toCSS leaves the zero of the other levels out.
        s.letterSpacing = n == 1 ? -0.02 : n == 2 ? -0.01 : 0.0;
        // The lowest level gets its own ink, worked out from the heading and background colours.
        s.color = n == 6 ? exportSecondaryHeadingInk(c.heading, c.background) : c.heading;
    }

    map.code.fontSize = 0.95 * b;
    map.code.lineHeight = 1.4;
    map.code.fontFamily = QStringLiteral("JetBrains Mono");
    // Fixed colours, not taken from the theme. The first byte is alpha, so FF makes them opaque.
    map.code.background = QColor::fromRgba(0xFFFAFAFA);
    map.code.borderColor = QColor::fromRgba(0xFFE0E0E0);
    map.code.borderWidth = 0.5;
    map.code.borderRadius = 4.0;
    // b * h * 0.5 is half a body line: a base of 12 with line height 1.5 gives 9.
    map.code.padding = {12.0, b * h * 0.5, 12.0, b * h * 0.5};

    map.quote.fontSize = b;
    map.quote.lineHeight = h;
    map.quote.borderColor = QColor::fromRgba(0xFFBDBDBD);
    map.quote.borderWidth = 3.0;
    map.quote.paddingLeft = 16.0;

    map.table.headerBackground = QColor::fromRgba(0xFFF5F5F5);
    map.table.headerFontWeight = 700;
    map.table.borderColor = c.tableBorder;
    map.table.borderWidth = 1.0;
    map.table.cellPaddingHorizontal = 8.0;
    map.table.cellPaddingVertical = 4.0;
    map.table.altRowBackground = c.tableAlt;

    map.list.indent = 18.0;
    map.list.itemSpacing = 0;

    map.hr.thickness = 1.0;
    map.hr.color = c.divider;
    // Rule and margins together fill one and a half body lines. With base 12 and line height 1.5
    // that is 27, so each margin is (27 - 1) / 2 = 13. The 1 is the thickness set above and has to
    // change with it.
    map.hr.marginTop = map.hr.marginBottom = (b * h * 1.5 - 1) / 2;
    return map;
}

// Each channel is padded to two digits, without which a small value would shorten the code: 10, 0,
// 255 gives #0a00ff. Alpha is dropped.
QString exportCssColor(const QColor &color) {
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toLower();
}

QString BlockStyleMap::toCSS() const {
    const auto r = exportRealText;
    QString css;
    auto line = [&css](const QString &text) {
        css += text;
        css += QLatin1Char('\n');
    };
    line(QStringLiteral("p {"));
    line(QStringLiteral("  font-size: ") + r(paragraph.fontSize) + QStringLiteral("pt;"));
    line(QStringLiteral("  line-height: ") + r(paragraph.lineHeight) + QStringLiteral(";"));
    line(QStringLiteral("  margin-bottom: ") + r(paragraph.marginBottom) + QStringLiteral("pt;"));
    // Without a value no text-indent is written, so the paragraph takes whatever it inherits.
    if (paragraph.firstLineIndent)
        line(QStringLiteral("  text-indent: ") + r(*paragraph.firstLineIndent) + QStringLiteral("pt;"));
    line(QStringLiteral("}"));
    for (int n = 1; n <= 6; ++n) {
        const TextBlockStyle &s = headings.level(n);
        line(QStringLiteral("h%1 {").arg(n));
        line(QStringLiteral("  font-size: ") + r(s.fontSize) + QStringLiteral("pt;"));
        line(QStringLiteral("  line-height: ") + r(s.lineHeight) + QStringLiteral(";"));
        line(QStringLiteral("  font-weight: %1;").arg(s.fontWeight));
        if (s.letterSpacing && *s.letterSpacing != 0)
            line(QStringLiteral("  letter-spacing: ") + r(*s.letterSpacing) + QStringLiteral("em;"));
        // Only h6 gets a colour here; the other levels take theirs from the styles around them.
        if (n == 6)
            line(QStringLiteral("  color: ") + exportCssColor(s.color) + QStringLiteral(";"));
        line(QStringLiteral("  margin-top: ") + r(s.marginTop) + QStringLiteral("pt;"));
        line(QStringLiteral("  margin-bottom: ") + r(s.marginBottom) + QStringLiteral("pt;"));
        line(QStringLiteral("}"));
    }
    line(QStringLiteral("pre {"));
    line(QStringLiteral("  font-size: ") + r(code.fontSize) + QStringLiteral("pt;"));
    line(QStringLiteral("  line-height: ") + r(code.lineHeight) + QStringLiteral(";"));
    line(QStringLiteral("  font-family: ") + code.fontFamily + QStringLiteral(", monospace;"));
    // The map's colour applies only where the page does not define the variable, so a page can
    // recolour code blocks without new rules.
    line(QStringLiteral("  background-color: var(--color-code-bg, ") + exportCssColor(code.background) + QStringLiteral(");"));
    line(QStringLiteral("  border: ") + r(code.borderWidth) + QStringLiteral("px solid var(--color-code-border, ") +
         exportCssColor(code.borderColor) + QStringLiteral(");"));
    line(QStringLiteral("  border-radius: ") + r(code.borderRadius) + QStringLiteral("px;"));
    line(QStringLiteral("  padding: ") + r(code.padding.top) + QStringLiteral("px ") + r(code.padding.right) +
         QStringLiteral("px ") + r(code.padding.bottom) + QStringLiteral("px ") + r(code.padding.left) + QStringLiteral("px;"));
    line(QStringLiteral("  margin: ") + r(code.marginTop) + QStringLiteral("pt 0 ") + r(code.marginBottom) + QStringLiteral("pt 0;"));
    line(QStringLiteral("}"));
    line(QStringLiteral("blockquote {"));
    line(QStringLiteral("  font-size: ") + r(quote.fontSize) + QStringLiteral("pt;"));
    line(QStringLiteral("  line-height: ") + r(quote.lineHeight) + QStringLiteral(";"));
    line(QStringLiteral("  border-left: ") + r(quote.borderWidth) + QStringLiteral("px solid var(--color-quote-border, ") +
         exportCssColor(quote.borderColor) + QStringLiteral(");"));
    line(QStringLiteral("  padding-left: ") + r(quote.paddingLeft) + QStringLiteral("px;"));
    line(QStringLiteral("  margin: ") + r(quote.marginTop) + QStringLiteral("pt 0 ") + r(quote.marginBottom) + QStringLiteral("pt 0;"));
    line(QStringLiteral("}"));
    line(QStringLiteral("table {"));
    // Neighbouring cells share one line; otherwise the border that each th and td gets below would
    // show twice.
    line(QStringLiteral("  border-collapse: collapse;"));
    line(QStringLiteral("  width: 100%;"));
    line(QStringLiteral("  margin: ") + r(table.marginTop) + QStringLiteral("pt 0 ") + r(table.marginBottom) + QStringLiteral("pt 0;"));
    line(QStringLiteral("}"));
    line(QStringLiteral("th {"));
    line(QStringLiteral("  background-color: var(--color-table-header, ") + exportCssColor(table.headerBackground) +
         QStringLiteral(");"));
    line(QStringLiteral("  font-weight: 700;"));
    line(QStringLiteral("}"));
    line(QStringLiteral("th, td {"));
    line(QStringLiteral("  border: ") + r(table.borderWidth) + QStringLiteral("px solid var(--color-table-border, ") +
         exportCssColor(table.borderColor) + QStringLiteral(");"));
    // With two values CSS reads the first as top and bottom and the second as left and right,
    // hence vertical before horizontal: 4px 8px from fromTheme.
    line(QStringLiteral("  padding: ") + r(table.cellPaddingVertical) + QStringLiteral("px ") +
         r(table.cellPaddingHorizontal) + QStringLiteral("px;"));
    line(QStringLiteral("}"));
    // Rows are counted from one within their parent, so the second, fourth and so on are tinted.
    line(QStringLiteral("tr:nth-child(even) {"));
    line(QStringLiteral("  background-color: var(--color-table-alt, ") + exportCssColor(table.altRowBackground) +
         QStringLiteral(");"));
    line(QStringLiteral("}"));
    line(QStringLiteral("ul, ol {"));
    line(QStringLiteral("  padding-left: ") + r(list.indent) + QStringLiteral("px;"));
    line(QStringLiteral("  margin: ") + r(list.marginTop) + QStringLiteral("pt 0 ") + r(list.marginBottom) + QStringLiteral("pt 0;"));
    line(QStringLiteral("}"));
    line(QStringLiteral("li {"));
    line(QStringLiteral("  margin-bottom: ") + r(list.itemSpacing) + QStringLiteral("px;"));
    line(QStringLiteral("}"));
    line(QStringLiteral("hr {"));
    // Clears the browser's own border and has to come before border-top, which it would otherwise
    // wipe out.
    line(QStringLiteral("  border: none;"));
    line(QStringLiteral("  border-top: ") + r(hr.thickness) + QStringLiteral("px solid var(--color-divider, ") +
         exportCssColor(hr.color) + QStringLiteral(");"));
    line(QStringLiteral("  margin: ") + r(hr.marginTop) + QStringLiteral("pt 0 ") + r(hr.marginBottom) + QStringLiteral("pt 0;"));
    line(QStringLiteral("}"));
    return css;
}

} // namespace zd
