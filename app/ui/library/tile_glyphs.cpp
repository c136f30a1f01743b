/*
 * Paints a tile's icon by code point, from the icon font when it is available and otherwise as a
 * vector figure scaled from a 24-unit grid. On the font path an unmirrored glyph is laid out as
 * static text and kept in a process-wide cache, while a mirrored one is drawn as ordinary text.
 * The caches are plain statics without locking, so painting has to stay on one thread.
 */
#include "ui/library/tile_glyphs.h"

#include "ui/common/material_icons.h"
#include "ui/library/note_tile_content.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextOption>

namespace zd {

namespace {

QPainterPath circlePath(const QRectF &r) {
    QPainterPath p;
    p.addEllipse(r);
    return p;
}

// Figures on a 24-unit grid, like the font's own glyphs.
void drawFigure(QPainter &p, char32_t glyph, const QColor &color, bool filled) {
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case TileGlyph::kindNote: { // a page with lines
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(14, 3);
        page.lineTo(19, 8);
        page.lineTo(19, 21);
        page.lineTo(6, 21);
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 16), QPointF(16, 16));
        break;
    }
    case TileGlyph::kindTask: { // check circle (also the completed status)
        if (filled) {
            // The tick is widened to an outline 2.2 units thick and cut out of the disc, so the
            // row's background shows through it and no second colour is needed.
            QPainterPath check;
            check.moveTo(7.5, 12.5);
            check.lineTo(10.5, 15.5);
            check.lineTo(16.5, 9);
            QPainterPathStroker stroker;
            stroker.setWidth(2.2);
            stroker.setCapStyle(Qt::RoundCap);
            stroker.setJoinStyle(Qt::RoundJoin);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(circlePath(QRectF(2, 2, 20, 20)).subtracted(stroker.createStroke(check)));
        } else {
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        }
        break;
    }
    case TileGlyph::kindProject: // dashboard
        p.drawRect(QRectF(4, 4, 7, 9));
        p.drawRect(QRectF(13, 4, 7, 5));
        p.drawRect(QRectF(13, 11, 7, 9));
        p.drawRect(QRectF(4, 15, 7, 5));
        break;
    case TileGlyph::kindMeeting: { // two speech bubbles
        QPainterPath a;
        a.addRoundedRect(QRectF(3, 3, 13, 10), 2, 2);
        p.drawPath(a);
        p.drawPolyline(QPolygonF({QPointF(7, 13), QPointF(5, 16), QPointF(10, 13)}));
        // The second bubble is an open outline that starts at (18, 8) and stops at (9, 15), just
        // clear of the first bubble, so the two do not cross.
        p.drawPolyline(QPolygonF({QPointF(18, 8), QPointF(21, 8), QPointF(21, 18), QPointF(19, 18), QPointF(19, 21),
                                  QPointF(16, 18), QPointF(9, 18), QPointF(9, 15)}));
        break;
    }
    case TileGlyph::kindReference: { // open book
        QPainterPath book;
        book.moveTo(12, 7);
        book.cubicTo(9, 5, 5, 5, 2, 6);
        book.lineTo(2, 19);
        book.cubicTo(5, 18, 9, 18, 12, 20);
        book.cubicTo(15, 18, 19, 18, 22, 19);
        book.lineTo(22, 6);
        book.cubicTo(19, 5, 15, 5, 12, 7);
        book.lineTo(12, 20);
        p.drawPath(book);
        break;
    }
    case TileGlyph::kindJournal: // calendar with a pen stroke
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        p.drawLine(QPointF(10, 18), QPointF(16, 13));
        break;
    case TileGlyph::slideDeck: { // screen with a play triangle
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(10, 8.5), QPointF(15.5, 12), QPointF(10, 15.5)}));
        break;
    }
    case TileGlyph::taskInProgress: { // circle with a filled wedge
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Qt takes angles in sixteenths of a degree, anticlockwise from three o'clock: the wedge
        // starts at twelve and sweeps 150 degrees clockwise, to five o'clock.
        p.drawPie(QRectF(6.5, 6.5, 11, 11), 90 * 16, -150 * 16);
        break;
    }
    case TileGlyph::taskOpen:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        break;
    case TileGlyph::pinned: { // push pin
        QPainterPath pin;
        pin.moveTo(8, 3);
        pin.lineTo(16, 3);
        pin.lineTo(15, 5);
        pin.lineTo(15, 11);
        pin.lineTo(18, 14);
        pin.lineTo(6, 14);
        pin.lineTo(9, 11);
        pin.lineTo(9, 5);
        pin.closeSubpath();
        // With the body filled, the outline thins to 1 unit so the pin does not grow heavy; the
        // needle below goes back to the 2-unit pen in both cases.
        if (filled) {
            p.setBrush(color);
            p.setPen(QPen(color, 1.0));
        }
        p.drawPath(pin);
        p.setPen(pen);
        p.drawLine(QPointF(12, 14), QPointF(12, 21));
        break;
    }
    case TileGlyph::lock: { // padlock
        // The shackle is the upper half of an ellipse. Its ends lie at y 8, and the two short
        // lines carry them down to the body at y 10.
        p.drawArc(QRectF(7.5, 3, 9, 10), 0, 180 * 16);
        p.drawLine(QPointF(7.5, 8), QPointF(7.5, 10));
        p.drawLine(QPointF(16.5, 8), QPointF(16.5, 10));
        if (filled) {
            QPainterPath body;
            body.addRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
            // Subtracting the keyhole keeps it transparent, whatever fill the row has.
            QPainterPath hole;
            hole.addEllipse(QPointF(12, 15.5), 1.6, 1.6);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(body.subtracted(hole));
        } else {
            p.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
        }
        break;
    }
    case TileGlyph::hidden: { // eye crossed out
        QPainterPath eye;
        eye.moveTo(2, 12);
        eye.cubicTo(6, 5, 18, 5, 22, 12);
        eye.cubicTo(18, 19, 6, 19, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawLine(QPointF(4, 3), QPointF(20, 21));
        break;
    }
    // A code point without a figure of its own gets a plain ring, so its place in the tile is not
    // left empty.
    default:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        break;
    }
}

} // namespace

bool tileIconFontAvailable() { return MaterialIcons::available(); }

namespace {

// The icon fonts the tiles draw with, kept so that each row's glyph reuses the font and its
// resolved face instead of making and resolving a new font; made again when the family a
// size and fill resolve to changes (the faces registered anew).
const QFont &tileIconFont(int pixelSize, bool filled) {
    struct Kept {
        QString family;
        QFont font;
    };
    static QHash<quint64, Kept> kept;
    const QString family = MaterialIcons::family(filled);
    // The fill is bit 0 and the size lies above it: 16 pixels gives 33 when filled and 32 when
    // not.
    const quint64 key = (quint64(quint32(pixelSize)) << 1) | quint64(filled);
    auto it = kept.find(key);
    if (it == kept.end() || it->family != family)
        it = kept.insert(key, Kept{family, MaterialIcons::font(pixelSize, filled)});
    // The reference points into the hash and is good only until the next insertion, so a caller
    // should use it at once.
    return it->font;
}

QHash<quint64, PreparedTileLine> &preparedGlyphs() {
    // The glyphs laid out, for every glyph, size and face drawn; emptied as the application
    // ends, while the font engines the texts hold still exist.
    static QHash<quint64, PreparedTileLine> *kept = [] {
        // Registered once, on the first use. The hash itself is not deleted, so no static
        // destructor runs over the texts after the application object has gone.
        qAddPostRoutine([] { preparedGlyphs().clear(); });
        return new QHash<quint64, PreparedTileLine>;
    }();
    return *kept;
}

} // namespace

void PreparedTileLine::prepare(const QString &text, const QPainter &painter) {
    const QFont &font = painter.font();
    // A painter without a device counts as 0, which differs from the initial -1, so the first call
    // lays the text out even if the fonts compare equal.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    // The text is not part of the test: calling again with another text but the same font and
    // resolution keeps the first one.
    if (dpi == m_dpi && font == m_font)
        return;
    m_font = font;
    m_dpi = dpi;
    m_text = QStaticText(text);
    m_text.setTextFormat(Qt::PlainText);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    m_text.setTextOption(option);
    m_text.prepare(QTransform(), font);
    const QFontMetricsF metrics(font);
    m_width = m_text.size().width();
    m_height = metrics.ascent() + metrics.descent();
}

void PreparedTileLine::draw(QPainter &painter, const QPointF &topLeft) const { painter.drawStaticText(topLeft, m_text); }

void paintTileGlyph(QPainter &painter, const QRectF &box, char32_t glyph, const QColor &color, bool filled,
                    bool rightToLeft) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool mirrored = rightToLeft && TileGlyph::mirrored(glyph);
    if (mirrored) {
        // Moving by twice the centre and then flipping maps x to 2c - x, so the box lands on
        // itself: for a box from 10 to 26 the centre is 18, and 10 goes to 26.
        painter.translate(box.center().x() * 2, 0);
        painter.scale(-1, 1);
    }
    if (tileIconFontAvailable()) {
        // The size follows the height of the box alone, and a fraction is dropped: 16.8 gives 16.
        const int pixelSize = int(box.height());
        painter.setFont(tileIconFont(pixelSize, filled));
        painter.setPen(color);
        if (mirrored) {
            const char32_t cp[1] = {glyph};
            painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(cp, 1));
        } else {
            // Centred in the box as a centred line of it is.
            const quint64 key = (quint64(glyph) << 32) | (quint64(quint32(pixelSize) & 0x7fffffff) << 1) | quint64(filled);
            // The key holds the glyph in its upper half, then the size, then the fill in bit 0.
            // The font family is left out: a new family changes the painter's font, and prepare
            // then lays the text out again in the same entry.
            PreparedTileLine &prepared = preparedGlyphs()[key];
            const char32_t cp[1] = {glyph};
            prepared.prepare(QString::fromUcs4(cp, 1), painter);
            prepared.draw(painter, box.center() - QPointF(prepared.width(), prepared.height()) / 2.0);
        }
    } else {
        // From here one unit is 1/24 of the box, and pen widths scale along: in a 12-pixel box the
        // 2-unit pen draws 1 pixel wide.
        painter.translate(box.topLeft());
        painter.scale(box.width() / 24.0, box.height() / 24.0);
        drawFigure(painter, glyph, color, filled);
    }
    painter.restore();
}

} // namespace zd
