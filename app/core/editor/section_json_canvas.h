#pragma once
// A free section as a JSON Canvas document: one text node per card at the card's box, one
// edge per connector between two exported cards, and the cards' Markdown cleaned of the
// markup other canvas tools do not read. Pure: the editor collects the inputs.
#include "core/canvas/canvas_data.h"
#include "core/editor/section_free_layout.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace zd {

struct SectionCanvasInput {
    // The section's attributes with connectors already on card heads.
    Json attrs = Json::object();
    FreeBoxMap boxes;
    // Card head ids in card order.
    QStringList cardIds;
    QHash<QString, QString> colors;
    QHash<QString, QString> frames;
    // Laid-out heights in storage units; a card without one (or with one that is not a finite
    // number above 0) is written 40 high.
    QHash<QString, double> heights;
    QHash<QString, QString> texts;
};

// The cards with a box, in order, and the connectors whose two ends are among them.
CanvasData sectionToCanvasData(const SectionCanvasInput &input);
// The JSON Canvas object of that document. Raises FormatError for a coordinate the format
// cannot hold.
Json sectionToJsonCanvas(const SectionCanvasInput &input);
// Highlight marks turned into "==text==", span tags removed (their text stays).
QString jsonCanvasNodeText(const QString &markdown);

} // namespace zd
