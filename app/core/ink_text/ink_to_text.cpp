/*
 * Merges recognised ink lines and typed text boxes into one list in reading order, picks the block
 * a line belongs to by a vote of its strokes, and splits texts into paragraphs. The functions keep
 * no state, and each works on its arguments alone.
 */
#include "core/ink_text/ink_to_text.h"

#include "core/ink_text/ink_text_service.h"

#include <algorithm>

namespace zd {

QList<InkToTextItem> buildInkToTextItems(const QList<std::shared_ptr<const TextBoxEntity>> &textBoxes,
                                         const QList<InkTextLine> &lines, const QList<StrokeEntityPtr> &strokes) {
    QList<InkToTextItem> items;
    for (const InkTextLine &line : lines) {
        const QString text = line.text.trimmed();
        if (text.isEmpty())
            continue;
        items.append({text, line.box.top(), line.box.left(), InkTextService::strokesUnderLine(line.box, strokes), std::nullopt});
    }
    for (const auto &box : textBoxes) {
        if (!box)
            continue;
        const QString text = box->text().trimmed();
        if (text.isEmpty())
            continue;
        // Only the ends are trimmed, so a box may keep inner line breaks; inkToTextParagraphs
        // splits such text.
        items.append({text, box->bbox().top, box->bbox().left, {}, box->id()});
    }
    // Tops are compared exactly, so a piece at top 10, left 50 precedes one at top 10.5, left 5.
    // Full ties keep insertion order, ink before boxes.
    std::stable_sort(items.begin(), items.end(), [](const InkToTextItem &a, const InkToTextItem &b) {
        if (a.top != b.top)
            return a.top < b.top;
        return a.left < b.left;
    });
    return items;
}

std::optional<QString> anchorBlockForLine(const QList<qint64> &strokeIds, const QHash<qint64, QString> &blockOfStroke) {
    // QHash iterates in no fixed order, so this list records first appearance to settle ties:
    // strokes voting B, A, A give A, while B, A gives B.
    QStringList order;
    QHash<QString, int> counts;
    for (qint64 id : strokeIds) {
        const auto it = blockOfStroke.constFind(id);
        if (it == blockOfStroke.cend())
            continue;
        if (!counts.contains(*it))
            order << *it;
        ++counts[*it];
    }
    if (order.isEmpty())
        return std::nullopt;
    QString best = order.first();
    for (const QString &block : order)
        if (counts.value(block) > counts.value(best))
            best = block;
    return best;
}

QStringList inkToTextParagraphs(const QStringList &texts) {
    QStringList out;
    for (const QString &text : texts)
        for (const QString &piece : text.split(QLatin1Char('\n'))) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                out << trimmed;
        }
    return out;
}

} // namespace zd
