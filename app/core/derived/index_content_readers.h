#pragma once
// What the derived index reads of two block payloads owned by other areas: a canvas (its
// note cards, texts and edges) and a slide deck (its texts). Both readers are lenient in
// the way the indexing needs: an unreadable canvas is empty, an unreadable deck is refused.
#include "utils/json_util.h"

#include <QList>
#include <QString>
#include <optional>

namespace zd {

struct IndexCanvasNode {
    QString id;
    QString type = QStringLiteral("text");
    std::optional<QString> text;
    std::optional<QString> label;
    std::optional<QString> targetNoteId;
    std::optional<QString> targetTitle;
};

struct IndexCanvasEdge {
    QString id;
    QString from;
    QString to;
    std::optional<QString> label;
};

struct IndexCanvas {
    QList<IndexCanvasNode> nodes;
    QList<IndexCanvasEdge> edges;
    // The canvas of a "canvas_data" object; an empty canvas when it cannot be read.
    static IndexCanvas tryFromJson(const Json &canvasData);
};

// The searchable text of a deck's "deck_data" object, each piece followed by a line feed;
// raises FormatError when the deck cannot be read.
QString deckIndexText(const Json &deckData);

} // namespace zd
