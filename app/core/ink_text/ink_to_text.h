#pragma once
// A recognised selection of ink turned into text: the pieces in reading order, the block a
// line of page ink belongs to, and edited texts as paragraphs.
#include "core/ink/ink_line_segmenter.h"
#include "core/ink/text_box_entity.h"
#include "core/ink_text/ink_text_bridge.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace zd {

struct InkToTextItem {
    QString text; // trimmed, never empty
    double top = 0;
    double left = 0;
    QList<qint64> strokeIds;        // the strokes it was read from; empty for a text box
    std::optional<qint64> textBoxId; // the text box it comes from
    bool operator==(const InkToTextItem &) const = default;
};

QList<InkToTextItem> buildInkToTextItems(const QList<std::shared_ptr<const TextBoxEntity>> &textBoxes,
                                         const QList<InkTextLine> &lines, const QList<StrokeEntityPtr> &strokes);
// The block most of the anchored strokes point to (the first met on a tie); none when no
// stroke is anchored.
std::optional<QString> anchorBlockForLine(const QList<qint64> &strokeIds, const QHash<qint64, QString> &blockOfStroke);
// Every non-empty trimmed line of the texts, in order.
QStringList inkToTextParagraphs(const QStringList &texts);

} // namespace zd
