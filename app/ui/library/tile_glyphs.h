#pragma once
// Draws the tiles' icons. With the Material Symbols Outlined font installed the glyph is
// drawn from it by code point (a filled face is used for filled glyphs when present);
// without it each glyph the tiles use is drawn as a small vector figure of the same idea.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStaticText>

class QPainter;
class QString;

namespace zd {

// Whether the icon font can be drawn (see ui/common/material_icons.h).
bool tileIconFontAvailable();
// A line of plain text laid out once in the font a painter draws it with, and again only
// when the painter's font or its device's resolution differs (fonts compare equal across
// resolutions). Its height is the font's line without leading, as the painter centres a line.
class PreparedTileLine {
public:
    // Lays `text` out for `painter` (its font set) unless laid out for them already; one
    // object holds one text.
    void prepare(const QString &text, const QPainter &painter);
    double width() const { return m_width; }
    double height() const { return m_height; }
    void draw(QPainter &painter, const QPointF &topLeft) const;

private:
    QFont m_font;
    int m_dpi = -1;
    QStaticText m_text;
    double m_width = 0;
    double m_height = 0;
};
void paintTileGlyph(QPainter &painter, const QRectF &box, char32_t glyph, const QColor &color, bool filled,
                    bool rightToLeft = false);

} // namespace zd
