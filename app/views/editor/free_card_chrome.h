#pragma once
// The chrome of one card of a free section: its fill, border and frame by look and state, and
// the room it keeps between its edge and its content.
#include "views/editor/free_layout_board.h"

#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>

namespace zd {

struct FreeCardChromeInput {
    QString cardId;
    SpatialAppearance appearance = SpatialAppearance::quiet;
    QColor paper = Qt::white, ink = Qt::black, accent = Qt::black;
    std::optional<QString> color, frame, shape;
    bool hovered = false;
    bool active = false;
    bool regionRevealed = false;
};

struct FreeCardInsets {
    double left = 0, top = 0, right = 0, bottom = 0, fraction = 0;
    bool operator==(const FreeCardInsets &) const = default;
};

// Shaped cards keep their shape's inset; others 10, 6, 6, 6, or only the 6 on the right for a
// quiet card without a look of its own. `width` is the card's width.
FreeCardInsets freeCardInsets(const FreeCardChromeInput &card, double width);

// How strongly the grip left of the card shows: hovered 0.9, holding the caret 0.7, in a
// region that shows its chrome 0.55, else hidden.
double freeCardGripOpacity(const FreeCardChromeInput &card);

// Paints the card's chrome in `rect` (the card's box on screen), its grip mark included.
void paintFreeCardChrome(QPainter &painter, const QRectF &rect, const FreeCardChromeInput &card);

} // namespace zd
