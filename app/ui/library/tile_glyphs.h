#pragma once
// Draws the tiles' icons. With the Material Symbols Outlined font installed the glyph is
// drawn from it by code point (a filled face is used for filled glyphs when present);
// without it each glyph the tiles use is drawn as a small vector figure of the same idea.
#include <QColor>
#include <QRectF>

class QFont;
class QPainter;
class QStaticText;
class QString;

namespace zd {

// Whether the icon font can be drawn (see ui/common/material_icons.h).
bool tileIconFontAvailable();
// `text` laid out once on one line, as plain text, in `font` (the painter's font once set:
// the painter lays a prepared text out again in any other).
QStaticText preparedTileLine(const QString &text, const QFont &font);
void paintTileGlyph(QPainter &painter, const QRectF &box, char32_t glyph, const QColor &color, bool filled,
                    bool rightToLeft = false);

} // namespace zd
