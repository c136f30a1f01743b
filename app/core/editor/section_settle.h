#pragma once
// The first boxes of cards that were plain blocks a moment ago, worked out from where those
// blocks stood on screen: a row grid when the blocks form groups, else stacked where they were.
// A card's real height is known only once it is laid out at its new width, so the inputs are
// kept and the boxes can be worked out again with measured heights. Ids and numbers only.
#include "core/editor/section_free_layout.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class FreeSettle {
public:
    FreeSettle(QStringList cards, QHash<QString, FreeRect> rects, QHash<QString, std::optional<double>> preferredWidths,
               QSet<QString> reflowing, std::optional<double> rowWidth)
        : m_cards(std::move(cards)), m_rects(std::move(rects)), m_preferredWidths(std::move(preferredWidths)),
          m_reflowing(std::move(reflowing)), m_rowWidth(rowWidth) {}

    // The row grid when a row width is set and the grid fits, else the stacked boxes. A measured
    // height above 0 wins over the estimate from the card's old rectangle.
    FreeBoxMap layout(const QHash<QString, double> &measured = {}) const;
    FreeBoxMap stacked(const QHash<QString, double> &measured) const;
    // The estimated height of a card at a width.
    double heightAt(const QString &id, double width, const QHash<QString, double> &measured) const;

    const QStringList &cards() const { return m_cards; }
    std::optional<double> rowWidth() const { return m_rowWidth; }
    QHash<QString, double> lastHeights;

private:
    QStringList m_cards;
    QHash<QString, FreeRect> m_rects;
    QHash<QString, std::optional<double>> m_preferredWidths;
    QSet<QString> m_reflowing;
    std::optional<double> m_rowWidth;
};

// The row width of first boxes: the rectangles' span, narrowed to what a wide section fits in a
// layout `layoutWidth` wide (unbounded before the first layout); none without rectangles.
std::optional<double> settleRowWidth(const std::vector<FreeRect> &rects, double layoutWidth);

class RichDocEditorState;

// A new free section's first boxes were worked out before its cards had real heights; when
// the board reports them, the cards are moved down to where those heights put them. Settling
// lasts 1500 ms from the section turning free, and ends for good once the user has moved a card.
class FreeSectionSettling {
public:
    static constexpr qint64 kSettleWindowMs = 1500;
    explicit FreeSectionSettling(RichDocEditorState &state) : m_state(state) {}
    // Whether the section still waits for height reports.
    bool pending(const QString &sectionId) const;
    // `heights`: card id -> measured height in storage units. New tops go in as one batch
    // without an undo step of its own; the heights are kept, so a later report settles again.
    void settleFreeSection(const QString &sectionId, const QHash<QString, double> &heights);

private:
    RichDocEditorState &m_state;
};

} // namespace zd
