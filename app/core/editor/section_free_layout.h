#pragma once
// Geometry of free sections: where cards go on the board, how their boxes are repaired, and how
// they move when a neighbour grows or is dropped. All units are storage units; every function is
// pure and replaces non-finite inputs by the documented fallbacks instead of failing.
#include "core/editor/section_model.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

namespace free_layout {
inline constexpr double kMinCardWidth = 160;
inline constexpr double kDefaultCardWidth = 320;
inline constexpr double kStackGap = 8;
inline constexpr double kLeftMargin = 40;
inline constexpr double kRowGap = 40;
inline constexpr double kRowSlot = 200;
inline constexpr int kMaxCardsPerRow = 3;
inline constexpr double kFallbackHeight = 40;
inline constexpr double kGridStep = 8;
inline constexpr double kGripGap = 40;
inline constexpr double kGripTolerance = 0.01;
// Largest x and w a board is laid out with, and how far below the cards above it a card may
// start before it counts as unplaced.
inline constexpr double kLayoutBound = 4000;
} // namespace free_layout

// An axis-aligned rectangle (a card's place in the reading column, or a grip band).
struct FreeRect {
    double left = 0, top = 0, width = 0, height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

using FreeBoxMap = QHash<QString, FreeCardBox>;
using FreeBoxList = std::vector<std::pair<QString, FreeCardBox>>;

// The box moved and sized into a region whose width is `maxWidth` (below 160 or not finite: 160).
FreeCardBox clampFreeCardBox(const FreeCardBox &box, double maxWidth);

// Boxes for every card of `ids`: the placed ones unchanged, the others stacked below them.
FreeBoxMap fillUnplacedCards(const QStringList &ids, const FreeBoxMap &placed,
                             const std::function<double(const QString &)> &heightOf, double maxWidth);

// First boxes of a section turning free, from the cards' rectangles in the reading column
// (in card order). `preferredWidth` may answer none; `measuredHeight` 0 or less means unmeasured.
FreeBoxMap initialFreeBoxes(const std::vector<std::pair<QString, FreeRect>> &rects,
                            const std::function<std::optional<double>(const QString &)> &preferredWidth,
                            const QHash<QString, double> &measuredHeight,
                            const std::function<bool(const QString &)> &reflows);

// Cards side by side, up to three a row, or none when fewer than two cards or two slots fit.
std::optional<FreeBoxList> rowFreeBoxes(const QStringList &ids,
                                        const std::function<double(const QString &, double)> &heightAt,
                                        double availableWidth);

// The cards below a grown card moved down as one block so they clear its new bottom; only the
// moved boxes are returned.
FreeBoxList pushDownBelow(const FreeCardBox &probe, const FreeBoxList &others, const FreeCardBox &grown,
                          double newHeight);

// A dropped box moved sideways (to the nearest free side) when it would crowd another card's grip.
FreeCardBox keepGripGapOnDrop(const FreeCardBox &dropped, const std::vector<FreeRect> &bands,
                              double availableWidth, double bandHeight, double smallestX);

// The boxes a board is laid out with, one per head: the stored box with x and w above the bound
// taken as the bound; a head with no box, a non-finite coordinate, or a top more than the bound
// below the bottom of the cards above it (each counted 40 high) stacks below the others. The
// stored records stay as they are until the user moves the card.
// `unplaced`, when given, receives the heads that got a stacked box.
FreeBoxMap layoutFreeBoxes(const QStringList &heads, const QHash<QString, FreeCardBox> &stored, double maxWidth,
                           QSet<QString> *unplaced = nullptr);

// The width a resized card may take: it stops 40 short of a card band to its right that its grip
// height meets; when that leaves less than 160 it may shrink but not grow past `previousWidth`.
double capWidthForGripGap(const FreeCardBox &box, const std::vector<FreeRect> &bands, double gripHeight,
                          double previousWidth);

double snapToGrid(double v);

// The box of a card split off `above`, directly below it.
FreeCardBox placeAdoptedCard(const FreeCardBox &above, double aboveHeight);

double freeSectionFitContentWidth(bool widerPadding, double editorWidth);

} // namespace zd

namespace zd {

// Card heads ordered by the centre of their boxes (then by y, then input order; heads without a
// box last), chunked into `count` columns.
std::vector<QStringList> chunkByX(const QStringList &heads, const FreeBoxMap &boxes, int count);
// The same for whole cards: each head replaced by all member ids of its card.
std::vector<QStringList> chunkCardsByX(const CardRuns &runs, const FreeBoxMap &boxes, int count);

} // namespace zd
