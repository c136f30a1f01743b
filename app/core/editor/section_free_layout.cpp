/*
 * Computes where the cards of a free section stand: first boxes from measured rectangles or in
 * rows, repair of stored boxes, and the shifts after a card grows, is dropped, resized or adopted.
 * The functions take boxes and heights as values and return new boxes; the one output argument is
 * the optional set in `layoutFreeBoxes`. Stored boxes flow through `layoutFreeBoxes`, which keeps
 * the usable ones and leaves the others to `fillUnplacedCards`. The last part goes the opposite
 * way and turns free positions into columns by horizontal order.
 */
#include "core/editor/section_free_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace zd {

using namespace free_layout;

namespace {

FreeCardBox withX(const FreeCardBox &b, double x) { return FreeCardBox(x, b.y(), b.w(), b.z()); }
FreeCardBox withY(const FreeCardBox &b, double y) { return FreeCardBox(b.x(), y, b.w(), b.z()); }
// False for NaN, infinity, zero and negatives alike, so a height that has not been measured can be
// passed on as 0 and `heightOr` puts the fallback in its place.
bool positive(double v) { return std::isfinite(v) && v > 0; }
double heightOr(double v, double fallback) { return positive(v) ? v : fallback; }
// Strict on both sides: cards that only touch do not overlap. One from 0 to 100 and one starting
// at 100 can stand side by side without pushing each other down.
bool overlapsX(const FreeCardBox &a, const FreeCardBox &b) {
    return a.x() < b.x() + b.w() && b.x() < a.x() + a.w();
}

} // namespace

// Width is settled before x, because the limit for x depends on it. With a `maxWidth` of 500, a
// card at x 400 and 300 wide moves to x 200 if 300 is within the minimum width. y has no upper
// limit, and z passes through unchanged.
FreeCardBox clampFreeCardBox(const FreeCardBox &box, double maxWidth) {
    const double m = (std::isfinite(maxWidth) && maxWidth >= kMinCardWidth) ? maxWidth : kMinCardWidth;
    double w = std::isfinite(box.w()) ? box.w() : kDefaultCardWidth;
    w = std::min(std::max(w, kMinCardWidth), m);
    double x = (std::isfinite(box.x()) && box.x() >= 0) ? box.x() : 0;
    // `m` is never below the minimum width and `w` never above `m`, so this limit cannot be
    // negative.
    x = std::min(x, m - w);
    const double y = (std::isfinite(box.y()) && box.y() >= 0) ? box.y() : 0;
    return FreeCardBox(x, y, w, box.z());
}

// Boxes already placed are returned untouched, even for ids not in `ids`. Example: if the lowest
// placed card ends at 100, the first new card stands at 100 + kStackGap and the next one its
// height and another gap further down. With nothing placed the stack starts at 0.
FreeBoxMap fillUnplacedCards(const QStringList &ids, const FreeBoxMap &placed,
                             const std::function<double(const QString &)> &heightOf, double maxWidth) {
    FreeBoxMap out = placed;
    double bottom = 0;
    for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
        const double h = heightOf ? heightOf(it.key()) : 0;
        bottom = std::max(bottom, it->y() + (positive(h) ? h : 0));
    }
    const double width = clampFreeCardBox(FreeCardBox(0, 0, kDefaultCardWidth), maxWidth).w();
    double next = placed.isEmpty() ? 0 : bottom + kStackGap;
    for (const QString &id : ids) {
        // Looks in `out`, not in `placed`, so an id listed twice is placed just once.
        if (out.contains(id))
            continue;
        out.insert(id, FreeCardBox(0, next, width, 0));
        const double h = heightOf ? heightOf(id) : 0;
        next += (std::isfinite(h) ? h : 0) + kStackGap;
    }
    return out;
}

// Keeps the arrangement of the measured rectangles but moves it so that the leftmost card stands
// at kLeftMargin and the topmost at 0. Then each card is settled vertically against those before
// it, because narrowing can change heights.
FreeBoxMap initialFreeBoxes(const std::vector<std::pair<QString, FreeRect>> &rects,
                            const std::function<std::optional<double>(const QString &)> &preferredWidth,
                            const QHash<QString, double> &measuredHeight,
                            const std::function<bool(const QString &)> &reflows) {
    FreeBoxMap out;
    if (rects.empty())
        return out;
    double minLeft = std::numeric_limits<double>::infinity();
    double minTop = std::numeric_limits<double>::infinity();
    for (const auto &[id, r] : rects) {
        minLeft = std::min(minLeft, r.left);
        minTop = std::min(minTop, r.top);
    }
    struct Card {
        QString id;
        FreeCardBox box;
        // The height expected at the new width; it only serves to find the tops of cards further
        // down and is not returned.
        double estimate;
        std::size_t index;
    };
    std::vector<Card> cards;
    cards.reserve(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto &[id, r] = rects[i];
        double w = r.width;
        if (preferredWidth) {
            const std::optional<double> pref = preferredWidth(id);
            // A preferred width may only narrow a card; one that is wider than the rectangle, zero
            // or not finite is ignored.
            if (pref && std::isfinite(*pref) && *pref > 0 && *pref < r.width)
                w = *pref;
        }
        const bool grows = reflows && reflows(id);
        const bool narrowed = w > 0 && w < r.width;
        const auto mIt = measuredHeight.constFind(id);
        const double m = mIt == measuredHeight.cend() ? 0 : *mIt;
        double estimate;
        // A card 400 wide and 100 high, narrowed to 200, is taken as 200 high if its content
        // reflows and nothing was measured. A measured height replaces that guess. For a card that
        // does not reflow, a measured height is raised to at least the scaled 50, and without one
        // the full 100 stays.
        if (positive(m))
            estimate = grows ? m : std::max(m, narrowed ? r.height * w / r.width : r.height);
        else
            estimate = (grows && narrowed) ? r.height * r.width / w : r.height;
        cards.push_back({id, FreeCardBox(r.left - minLeft + kLeftMargin, r.top - minTop, w, 0), estimate, i});
    }
    // The pass below looks only at earlier cards, so they must come from top to bottom. Cards at
    // the same spot keep their order in `rects`.
    std::stable_sort(cards.begin(), cards.end(), [](const Card &a, const Card &b) {
        if (a.box.y() != b.box.y())
            return a.box.y() < b.box.y();
        return a.box.x() < b.box.x();
    });
    // The earlier cards already have their final tops. A card goes directly under the lowest of
    // those it overlaps sideways, which can also move it up: with A ending at 100, a card below it
    // at 300 rises to 100 + kStackGap. A card that overlaps none keeps its top.
    for (std::size_t i = 0; i < cards.size(); ++i) {
        std::optional<double> top;
        for (std::size_t j = 0; j < i; ++j) {
            if (!overlapsX(cards[i].box, cards[j].box))
                continue;
            const double below = cards[j].box.y() + cards[j].estimate + kStackGap;
            top = top ? std::max(*top, below) : below;
        }
        if (top)
            cards[i].box = withY(cards[i].box, *top);
    }
    for (const Card &c : cards)
        out.insert(c.id, c.box);
    return out;
}

// None means that a row of at least two cards is not possible, because there are too few ids, the
// width is not finite or there is room for fewer than two slots.
std::optional<FreeBoxList> rowFreeBoxes(const QStringList &ids,
                                        const std::function<double(const QString &, double)> &heightAt,
                                        double availableWidth) {
    if (ids.size() < 2 || !std::isfinite(availableWidth))
        return std::nullopt;
    const double fitting = std::floor(availableWidth / kRowSlot);
    // The minimum is taken as doubles and converted afterwards, so a very large width is cut to
    // the card limit before it has to fit an int.
    const int k = static_cast<int>(std::min<double>({double(kMaxCardsPerRow), double(ids.size()), fitting}));
    if (k < 2)
        return std::nullopt;
    // The margin, k cards and k - 1 gaps together use up the available width exactly, so the last
    // card of a full row ends at its right edge.
    const double w = (availableWidth - kLeftMargin - (k - 1) * kRowGap) / k;
    FreeBoxList out;
    out.reserve(std::size_t(ids.size()));
    double top = 0;
    double rowBottom = 0;
    for (int i = 0; i < ids.size(); ++i) {
        const int col = i % k;
        // A row starts under the tallest card of the previous one, not under the card in the same
        // column, so tops line up across a row.
        if (col == 0 && i > 0) {
            top = rowBottom + kStackGap;
            rowBottom = 0;
        }
        const double h = heightOr(heightAt ? heightAt(ids[i], w) : 0, kFallbackHeight);
        rowBottom = std::max(rowBottom, top + h);
        out.emplace_back(ids[i], FreeCardBox(kLeftMargin + col * (w + kRowGap), top, w, 0));
    }
    return out;
}

// Returns only the cards that move, with their new boxes; an empty list means that nothing has to.
// `probe` decides by its y which cards count as below, while `grown` gives the sideways range and
// the new bottom edge.
FreeBoxList pushDownBelow(const FreeCardBox &probe, const FreeBoxList &others, const FreeCardBox &grown,
                          double newHeight) {
    FreeBoxList below;
    for (const auto &entry : others)
        if (entry.second.y() > probe.y() && overlapsX(entry.second, grown))
            below.push_back(entry);
    if (below.empty())
        return {};
    double top = below.front().second.y();
    for (const auto &entry : below)
        top = std::min(top, entry.second.y());
    // All move by the same amount, set by the topmost, so the spaces among them stay. With `grown`
    // at 0, a new height of 200 and the topmost card at 150, the shift is 50 + kStackGap.
    const double shift = grown.y() + heightOr(newHeight, kFallbackHeight) + kStackGap - top;
    // Cards are never pulled up when there is room to spare, and written this way the test also
    // stops a NaN shift.
    if (!(shift > 0))
        return {};
    for (auto &entry : below)
        entry.second = withY(entry.second, entry.second.y() + shift);
    return below;
}

// Changes x only. A drop without a conflict comes back as it is, and so does one for which no free
// place exists, so the result may still lie too near a band.
FreeCardBox keepGripGapOnDrop(const FreeCardBox &dropped, const std::vector<FreeRect> &bands,
                              double availableWidth, double bandHeight, double smallestX) {
    const double w = dropped.w();
    const double y = dropped.y();
    const auto vertical = [&](const FreeRect &b) { return y < b.bottom() && b.top < y + bandHeight; };
    // The tolerance keeps a card that stands exactly one kGripGap from a band from counting as a
    // conflict through rounding. Without it, the candidates below could fail against the very band
    // they were made from.
    const auto conflict = [&](double x) {
        for (const FreeRect &b : bands) {
            if (vertical(b) && x < b.right() + kGripGap - kGripTolerance &&
                b.left < x + w + kGripGap - kGripTolerance)
                return true;
        }
        return false;
    };
    if (!conflict(dropped.x()))
        return dropped;
    const double largestX =
        std::isfinite(availableWidth) ? availableWidth - w : std::numeric_limits<double>::infinity();
    std::optional<double> best;
    for (const FreeRect &b : bands) {
        if (!vertical(b))
            continue;
        // The nearest free places are right beside a band, so just its two sides are tried. Each
        // candidate is checked against all bands, since moving away from one may run into another.
        // The smallest move wins; on a tie the one found first stays.
        for (const double candidate : {b.left - kGripGap - w, b.right() + kGripGap}) {
            if (candidate < smallestX - kGripTolerance || candidate > largestX + kGripTolerance ||
                conflict(candidate))
                continue;
            if (!best || std::abs(candidate - dropped.x()) < std::abs(*best - dropped.x()))
                best = candidate;
        }
    }
    return best ? withX(dropped, *best) : dropped;
}

// Every head gets a box in the result, whatever is stored. Heads whose stored box is absent, not
// finite or too far down are stacked under the rest and reported through `unplaced`.
FreeBoxMap layoutFreeBoxes(const QStringList &heads, const QHash<QString, FreeCardBox> &stored, double maxWidth,
                           QSet<QString> *unplaced) {
    std::vector<std::pair<QString, FreeCardBox>> usable;
    for (const QString &id : heads) {
        auto it = stored.find(id);
        if (it == stored.end())
            continue;
        const FreeCardBox &b = *it;
        if (!std::isfinite(b.x()) || !std::isfinite(b.y()) || !std::isfinite(b.w()))
            continue;
        // Only x and width are capped here; y is judged below by its distance to the cards above,
        // so a long section with cards throughout is not cut off.
        usable.emplace_back(id, FreeCardBox(std::min(b.x(), kLayoutBound), b.y(), std::min(b.w(), kLayoutBound), b.z()));
    }
    std::stable_sort(usable.begin(), usable.end(), [](const auto &a, const auto &b) { return a.second.y() < b.second.y(); });
    FreeBoxMap placed;
    double bottom = 0;
    for (const auto &[id, box] : usable) {
        // Breaking off instead of skipping is right because the boxes are sorted by y: `bottom` no
        // longer grows, so every later card would fail the same test.
        if (box.y() > bottom + kLayoutBound)
            break; // this one and every card further down
        placed.insert(id, box);
        bottom = std::max(bottom, std::max(box.y(), 0.0) + kFallbackHeight);
    }
    // Must run before the fill, after which every head has a box. Ids are added to the set without
    // clearing it first.
    if (unplaced)
        for (const QString &id : heads)
            if (!placed.contains(id))
                unplaced->insert(id);
    return fillUnplacedCards(heads, placed, [](const QString &) { return kFallbackHeight; }, maxWidth);
}

// Example: for a box at x 100 and a band starting at 400 level with its grip strip, the room is
// 300 - kGripGap. Of several such bands the tightest counts; bands that start at or left of the
// box's x are ignored.
double capWidthForGripGap(const FreeCardBox &box, const std::vector<FreeRect> &bands, double gripHeight,
                          double previousWidth) {
    std::optional<double> limit;
    for (const FreeRect &b : bands)
        if (b.bottom() > box.y() && b.top < box.y() + gripHeight && b.left > box.x()) {
            const double room = b.left - kGripGap - box.x();
            limit = limit ? std::min(*limit, room) : room;
        }
    if (!limit || box.w() <= *limit + kGripTolerance)
        return box.w();
    // With less room than the minimum width the gap is given up: the card keeps the smaller of its
    // asked and previous widths, so it does not grow further.
    return *limit >= kMinCardWidth ? *limit : std::min(box.w(), previousWidth);
}

// Halves round away from zero, so 1.5 steps become 2. NaN and infinity come back unchanged.
double snapToGrid(double v) {
    if (!std::isfinite(v))
        return v;
    // Plus zero: a value just below 0 is stored as 0, not as -0.
    return std::round(v / kGridStep) * kGridStep + 0.0;
}

// The new card takes over x, width and z from the one above, so the two line up; an unusable
// height counts as kFallbackHeight.
FreeCardBox placeAdoptedCard(const FreeCardBox &above, double aboveHeight) {
    return FreeCardBox(above.x(), above.y() + heightOr(aboveHeight, kFallbackHeight) + kStackGap, above.w(),
                       above.z());
}

// An editor width of 800 gives 752 with the wider padding and 760 without. The result is not
// limited from below, so a very small width gives a negative one.
double freeSectionFitContentWidth(bool widerPadding, double editorWidth) {
    return widerPadding ? editorWidth - 32 - 16 : editorWidth - 24 - 16;
}

} // namespace zd

#include "core/editor/section_columns.h"

namespace zd {

// Only the order of the card centres counts, not the distances between them: five heads in two
// columns give three and two, even if four stand close together on the left. Heads without a box
// come last, in their given order.
std::vector<QStringList> chunkByX(const QStringList &heads, const FreeBoxMap &boxes, int count) {
    struct Placed {
        QString id;
        double centre, y;
        qsizetype index;
    };
    std::vector<Placed> placed;
    QStringList unplaced;
    for (qsizetype i = 0; i < heads.size(); ++i) {
        const auto it = boxes.constFind(heads[i]);
        if (it == boxes.cend())
            unplaced << heads[i];
        else
            placed.push_back({heads[i], it->x() + it->w() / 2, it->y(), i});
    }
    // The index as the last criterion leaves no two entries equal, so the result is the same each
    // time although `std::sort` is not stable.
    std::sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        if (a.centre != b.centre)
            return a.centre < b.centre;
        if (a.y != b.y)
            return a.y < b.y;
        return a.index < b.index;
    });
    QStringList ordered;
    for (const Placed &p : placed)
        ordered << p.id;
    ordered << unplaced;
    return chunkIntoColumns(ordered, count);
}

// Distributes cards by their heads and puts the members in afterwards, so a card is never split
// between columns. The columns are therefore even in cards, not in members.
std::vector<QStringList> chunkCardsByX(const CardRuns &runs, const FreeBoxMap &boxes, int count) {
    QStringList heads;
    QHash<QString, QStringList> members;
    for (const auto &[head, ids] : runs) {
        heads << head;
        members.insert(head, ids);
    }
    std::vector<QStringList> out = chunkByX(heads, boxes, count);
    for (QStringList &column : out) {
        QStringList expanded;
        // Just the ids of the run are added; the head itself appears only because its run lists
        // it.
        for (const QString &head : column)
            expanded << members.value(head);
        column = expanded;
    }
    return out;
}

} // namespace zd
