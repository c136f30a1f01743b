/*
 * Turns mouse and key events over free sections into one gesture at a time: moving a card,
 * changing its width or drawing a connector. A press is hit-tested in document coordinates and
 * fills `m_gesture`; moves change only the live override or preview in the layout. The release
 * works out the result, ends the gesture through `cancel` and only then calls the host's store
 * callbacks. Boxes are reckoned in storage units, hits and previews in document units, with the
 * region converting between them.
 */
#include "views/editor/free_card_mover.h"

#include "core/editor/section_free_layout.h"
#include "views/editor/free_layout_board.h"
#include "views/editor/free_region_queries.h"
#include "views/editor/editor_hover_cursor.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace zd {

namespace {

// Null when the section is not in the layout or its region is of another kind. The row group owns
// the spec, so the pointer must not be kept past a new layout.
const FreeLayoutSpec *specOf(const folivane::SingleColumnDocumentLayout &layout, const QString &sectionId) {
    for (const folivane::LayoutRowGroup &g : layout.rowGroups())
        if (g.id == sectionId) return dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get());
    return nullptr;
}

} // namespace

namespace {

// The topmost card (the one painted last) whose part, as `partOf` gives it from the card's
// rectangle, holds the offset; overviews are shown to be looked at and take nothing.
std::optional<std::pair<QString, QString>> cardPartAt(const folivane::FolivaneView &view, QPointF p,
                                                      const std::function<QRectF(const QRectF &)> &partOf) {
    const auto &layout = const_cast<folivane::FolivaneView &>(view).documentLayout();
    for (const folivane::LayoutRowGroup &g : layout.rowGroups()) {
        const auto *spec = dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get());
        if (!spec || spec->overview) continue;
        const auto geometry = layout.freeRegionGeometry(g.id);
        if (!geometry) continue;
        std::vector<const folivane::FreeRegionCard *> order;
        for (const folivane::FreeRegionCard &c : spec->cards) order.push_back(&c);
        const QString active = spec->activeCardId ? spec->activeCardId() : QString();
        std::stable_sort(order.begin(), order.end(), [&](const auto *a, const auto *b) {
            // The active card sorts above the rest whatever its z: active with z 1 beats inactive
            // with z 5. The stable sort leaves cards of equal z in list order, so the later one is
            // on top.
            return std::make_pair(a->id == active, a->z) < std::make_pair(b->id == active, b->z);
        });
        // Walks from the top down, so the first hit is the topmost; cards without a rectangle in
        // the geometry are passed over.
        for (auto it = order.crbegin(); it != order.crend(); ++it) {
            const auto r = geometry->cardRects.constFind((*it)->id);
            if (r != geometry->cardRects.cend() && partOf(*r).contains(p)) return std::make_pair(g.id, (*it)->id);
        }
    }
    return std::nullopt;
}

} // namespace

// The band lies outside the card: for a left edge at 100 it runs from x 76 to 100. Only bands
// compete here, so the body of another card lying over a band does not block it.
std::optional<std::pair<QString, QString>> FreeCardMover::gripAt(const folivane::FolivaneView &view, QPointF p) {
    return cardPartAt(view, p, [](const QRectF &r) {
        return QRectF(r.left() - kFreeGripBandWidth, r.top(), kFreeGripBandWidth, kFreeGripBandHeight);
    });
}

std::optional<FreeCardMover::Port> FreeCardMover::portAt(const folivane::FolivaneView &view, QPointF p) {
    const auto &layout = const_cast<folivane::FolivaneView &>(view).documentLayout();
    for (const folivane::LayoutRowGroup &g : layout.rowGroups()) {
        const auto *spec = dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get());
        if (!spec || spec->overview) continue;
        const auto geometry = layout.freeRegionGeometry(g.id);
        if (!geometry) continue;
        // Only the hovered card and the card holding the caret show their ports.
        QStringList candidates;
        if (!geometry->hoveredCardId.isEmpty()) candidates << geometry->hoveredCardId;
        if (spec->activeCardId && geometry->cardRects.contains(spec->activeCardId())) candidates << spec->activeCardId();
        for (const QString &card : candidates) {
            const QRectF r = geometry->cardRects.value(card);
            // The first port within reach is taken, not the nearest. On a card 20 by 20 the
            // middles of the top and right sides are about 14 apart, so a point between them can
            // reach both, and the order of `kConnectionSides` decides.
            for (ConnectionSide side : kConnectionSides) {
                const QPointF m = sideMiddle(r, side);
                if (std::hypot(m.x() - p.x(), m.y() - p.y()) <= kFreePortHitRadius) return Port{g.id, card, side};
            }
        }
    }
    return std::nullopt;
}

std::optional<std::pair<QString, ConnectorSnap>> FreeCardMover::connectTargetAt(const folivane::FolivaneView &view, const QString &section,
                                                                               const QString &fromCard, QPointF q) {
    const auto &layout = const_cast<folivane::FolivaneView &>(view).documentLayout();
    const auto geometry = layout.freeRegionGeometry(section);
    const FreeLayoutSpec *spec = specOf(layout, section);
    if (!geometry || !spec || !geometry->cardRects.contains(fromCard)) return std::nullopt;
    const QRectF source = geometry->cardRects.value(fromCard);
    // The card under the end first, then the one whose snap point is nearest.
    if (const auto under = cardPartAt(view, q, [](const QRectF &r) { return r; }); under && under->first == section && under->second != fromCard)
        if (auto snap = snapConnection(source, q, geometry->cardRects.value(under->second))) return std::make_pair(under->second, *snap);
    // Reached also when the card under the end gives no snap, so that card can still lose to a
    // neighbour but never blocks the search.
    std::optional<std::pair<QString, ConnectorSnap>> best;
    double bestDistance = 0;
    for (const folivane::FreeRegionCard &c : spec->cards) {
        if (c.id == fromCard || !geometry->cardRects.contains(c.id)) continue;
        const auto snap = snapConnection(source, q, geometry->cardRects.value(c.id));
        if (!snap) continue;
        const double d = std::hypot(snap->point.x() - q.x(), snap->point.y() - q.y());
        // The strict comparison keeps the earlier card in the list when two snap points are
        // equally near.
        if (!best || d < bestDistance) {
            best = std::make_pair(c.id, *snap);
            bestDistance = d;
        }
    }
    return best;
}

// The strip lies inside the card along its full height: with the right edge at 300 it covers x 294
// to 300.
std::optional<std::pair<QString, QString>> FreeCardMover::resizeHandleAt(const folivane::FolivaneView &view, QPointF p) {
    return cardPartAt(view, p, [](const QRectF &r) {
        return QRectF(r.right() - kFreeResizeStripWidth, r.top(), kFreeResizeStripWidth, r.height());
    });
}

// Runs while the constructor sets up its members, where the cursor may be null; the empty pointer
// then counts as expired.
std::weak_ptr<const bool> FreeCardMover::cursorLife(EditorHoverCursorController *cursor) {
    return cursor ? cursor->life() : std::weak_ptr<const bool>();
}

// The expiry test must come before `disposed()`, which would otherwise be called on a controller
// that is already gone.
EditorHoverCursorController *FreeCardMover::liveCursor() const {
    return m_cursor && !m_cursorLife.expired() && !m_cursor->disposed() ? m_cursor : nullptr;
}

FreeCardMover::~FreeCardMover() {
    if (auto *cursor = liveCursor()) {
        cursor->hold(this, std::nullopt);
        // The cursor is cleared only if it still shows the shape set here, so one set by someone
        // else stays.
        if (m_hoverShape && cursor->value() == m_hoverShape) cursor->set(std::nullopt);
    }
}

void FreeCardMover::showHover(std::optional<Qt::CursorShape> shape) {
    auto *cursor = liveCursor();
    if (!cursor || shape == m_hoverShape) return;
    // Only a cursor this mover set is taken back.
    if (shape || cursor->value() == m_hoverShape) cursor->set(shape);
    // Forgotten even when the controller was left alone: if another owner replaced the open hand,
    // leaving the grip keeps their cursor and this mover drops its claim.
    m_hoverShape = shape;
}

// The common end of each gesture, successful releases included, so callers copy what they need
// first. Does nothing without a gesture.
void FreeCardMover::cancel(folivane::FolivaneView &view) {
    if (!m_gesture) return;
    // Tells the hand-off that the move ended without a drop. A release that may drop clears
    // `handedOff` beforehand to keep this call from going out.
    if (m_gesture->handedOff && m_handOff) m_handOff->onCardDragOutside(m_gesture->section, m_gesture->card, std::nullopt, {});
    view.documentLayout().setFreeCardOverride(m_gesture->section, m_gesture->card, std::nullopt);
    view.documentLayout().setFreeConnectPreview(m_gesture->section, std::nullopt);
    if (auto *cursor = liveCursor()) cursor->hold(this, std::nullopt);
    // Comes last because the calls above read the section and card from the gesture.
    m_gesture.reset();
}

// Returns true only for events that belong to a gesture; hover moves and focus changes return
// false so that others can still act on them.
bool FreeCardMover::handle(QEvent *event, folivane::FolivaneView &view) {
    const auto type = event->type();
    // Escape is taken only while a gesture runs; otherwise it is left to the rest of the editor.
    if (type == QEvent::KeyPress && m_gesture && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancel(view);
        return true;
    }
    if (type == QEvent::FocusOut || type == QEvent::WindowDeactivate) {
        cancel(view);
        return false;
    }
    // Also guards the cast below, which holds only for mouse events.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    auto &layout = view.documentLayout();
    const QPointF doc = view.viewportToDocument(mouse->position());
    if (type == QEvent::MouseButtonPress) {
        if (m_gesture || mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::NoModifier) return false;
        // Grips go first, then ports, then width handles, since a port on the right side overlaps
        // the handle. With that side at x 300 and its middle at y 100, a press at (298, 105) is
        // 5.4 away and draws a connector, while (298, 140) resizes.
        auto grip = gripAt(view, doc);
        if (!grip)
            if (const auto port = portAt(view, doc)) {
                // The box and storage fields keep their defaults, as the connector branch returns
                // before they would be read.
                Gesture connecting;
                connecting.section = port->section;
                connecting.card = port->card;
                connecting.downGlobal = mouse->globalPosition();
                connecting.connectFrom = port->side;
                m_gesture = connecting;
                if (auto *cursor = liveCursor()) cursor->hold(this, Qt::CrossCursor);
                return true;
            }
        // Must be read before the next line, which puts a width handle hit into the same variable.
        const bool resizing = !grip;
        if (!grip) grip = resizeHandleAt(view, doc);
        if (!grip) return false;
        const auto region = FreeRegionQueries(layout).regionOf(grip->first);
        const FreeLayoutSpec *spec = specOf(layout, grip->first);
        if (!region || !spec) return false;
        const QRectF shown = region->geometry().cardRects.value(grip->second);
        // The gesture starts from where the card is shown, not from its stored place, so the card
        // does not jump at the first move when the two differ.
        const QPointF at = region->toStorage(shown.topLeft());
        const FreeCardBox stored = spec->cardBoxes.value(grip->second, FreeCardBox(0, 0, free_layout::kDefaultCardWidth));
        const folivane::FreeRegionGeometry &g = region->geometry();
        const QPointF regionTopLeft = region->toStorage(g.region.topLeft()), regionBottomRight = region->toStorage(g.region.bottomRight());
        // Filled by position, so a field added among these members of `Gesture` would shift the
        // values. The region's rectangle is fixed here for the whole gesture.
        m_gesture = Gesture{grip->first, grip->second, FreeCardBox(at.x(), at.y(), stored.w(), stored.z()),
                            region->toStorage(doc), mouse->globalPosition(),
                            QRectF(regionTopLeft, regionBottomRight), false, false, resizing};
        // A default box does not count as stored; without these values the release falls back to
        // the fitted box.
        if (spec->cardBoxes.contains(grip->second) && !spec->unplacedCards.contains(grip->second)) {
            m_gesture->storedWidth = stored.w();
            m_gesture->storedPlace = QPointF(stored.x(), stored.y());
        }
        if (auto *cursor = liveCursor()) cursor->hold(this, resizing ? Qt::SizeHorCursor : Qt::ClosedHandCursor);
        return true;
    }
    // The hover tests run in the same order as those of a press, so the cursor shows what a press
    // there would start.
    if (!m_gesture) {
        if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton)
            showHover(gripAt(view, doc)             ? std::optional(Qt::OpenHandCursor)
                      : portAt(view, doc)         ? std::optional(Qt::CrossCursor)
                      : resizeHandleAt(view, doc) ? std::optional(Qt::SizeHorCursor)
                                                  : std::nullopt);
        return false;
    }
    // Looked up again for each event, because the layout may have changed since the press; if the
    // section is gone, the gesture ends.
    const auto region = FreeRegionQueries(layout).regionOf(m_gesture->section);
    if (!region) {
        cancel(view);
        return true;
    }
    // Tested for moves only: in a release event the released button is already missing from
    // `buttons()`.
    if (type == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton)) {
        // The release went elsewhere (another window took the pointer): nothing moves.
        cancel(view);
        return false;
    }
    Gesture &gesture = *m_gesture;
    if (gesture.connectFrom) {
        const auto geometry = layout.freeRegionGeometry(gesture.section);
        if (!geometry || !geometry->cardRects.contains(gesture.card)) {
            cancel(view);
            return true;
        }
        // Worked out alike for moves and the release, so the preview ends on the card the
        // connector will be stored for.
        const auto target = connectTargetAt(view, gesture.section, gesture.card, doc);
        if (type == QEvent::MouseMove) {
            const QPointF start = sideMiddle(geometry->cardRects.value(gesture.card), *gesture.connectFrom);
            layout.setFreeConnectPreview(gesture.section, QLineF(start, target ? target->second.point : doc));
            return true;
        }
        // A copy, because `cancel` resets `m_gesture` and `gesture` refers into it.
        const Gesture done = gesture;
        cancel(view);
        if (target && target->first != done.card && m_connect) m_connect(done.section, done.card, target->first);
        return true;
    }
    // Once set this stays set, so a card dragged away and back is not a click. The length is the
    // sum of both axes: 2 right and 2 down makes 4 and already counts as travel.
    if ((mouse->globalPosition() - gesture.downGlobal).manhattanLength() >= kFreeCardClickRadius) gesture.travelled = true;
    // In storage units and taken from document points, so it also covers scrolling under a still
    // pointer.
    const QPointF delta = region->toStorage(doc) - gesture.downStorage;
    if (gesture.resizing) {
        const FreeCardBox wider = gesture.startBox.copyWith({.w = gesture.startBox.w() + delta.x()});
        if (type == QEvent::MouseMove) {
            // Kept within the limits but not snapped, so the edge follows the pointer smoothly;
            // the grid applies at the release.
            const FreeCardBox live = region->withGripRoom(clampFreeCardBox(wider, region->availableWidth()));
            layout.setFreeCardOverride(gesture.section, gesture.card, QRectF(live.x(), live.y(), live.w(), 0));
            return true;
        }
        const Gesture done = gesture;
        cancel(view);
        // A press on the handle without travel stores nothing, so a stray click cannot snap the
        // width.
        if (!done.travelled) return true;
        // Clamped after snapping, since rounding to the grid could carry the width past the limit.
        FreeCardBox fitted = clampFreeCardBox(wider.copyWith({.w = snapToGrid(wider.w())}), region->availableWidth());
        // The width is checked against other cards from the stored place where there is one, as
        // the start box holds the shown place. Only the width is handed to the host.
        if (done.storedPlace) fitted = fitted.copyWith({.x = done.storedPlace->x(), .y = done.storedPlace->y()});
        const double w = capWidthForGripGap(fitted, region->otherCardBands(done.card), region->gripBandStorageHeight(done.card),
                                            done.storedWidth.value_or(fitted.w()));
        if (m_storeWidth) m_storeWidth(done.section, done.card, w);
        return true;
    }
    const FreeCardBox raw = gesture.startBox.copyWith({.x = gesture.startBox.x() + delta.x(), .y = gesture.startBox.y() + delta.y()});
    // A card whose height is not known is taken to be as high as its grip band, so that it still
    // has a centre to test.
    const double h = region->cardStorageHeightOf(gesture.card).value_or(kFreeGripBandHeight);
    const QPointF centre(raw.x() + raw.w() / 2, raw.y() + h / 2);
    const QRectF &r = gesture.regionStorage;
    // The slack applies at the bottom only: with the region ending at y 600, a centre at 680 is
    // inside and one at 681 is outside, while the other sides allow nothing.
    gesture.outside = centre.x() < r.left() || centre.x() > r.right() || centre.y() < r.top() ||
                      centre.y() > r.bottom() + kFreeCardBelowSlack;
    if (type == QEvent::MouseMove) {
        // Off the board the block drag carries the card; back on it, the board has it again.
        if (m_handOff && (gesture.outside || gesture.handedOff)) {
            // The old value let this branch run once more on the way back in, which sends the
            // hand-off a single "none"; later moves inside the board skip it.
            gesture.handedOff = gesture.outside;
            // Where the pointer held the card, from its corner: a press at (90, 60) on a card at
            // (100, 50) gives (-10, 10), negative in x because the grip is left of the card.
            const QPointF grab = gesture.downStorage - QPointF(gesture.startBox.x(), gesture.startBox.y());
            m_handOff->onCardDragOutside(gesture.section, gesture.card,
                                          gesture.outside ? std::optional(mouse->globalPosition()) : std::nullopt, grab);
        }
        // While the card is off the board its override is dropped, so the board shows it at its
        // laid out place.
        if (gesture.outside)
            layout.setFreeCardOverride(gesture.section, gesture.card, std::nullopt);
        else {
            const FreeCardBox live = region->withGripRoom(clampFreeCardBox(raw, region->availableWidth()));
            layout.setFreeCardOverride(gesture.section, gesture.card, QRectF(live.x(), live.y(), live.w(), 0));
        }
        return true;
    }
    // Release.
    const Gesture done = gesture;
    // Cleared before `cancel`, which would otherwise report the card as back just before it is
    // dropped; `done` keeps the old value.
    gesture.handedOff = false;
    cancel(view);
    // `outside` was worked out again from the release point while `handedOff` comes from the last
    // move. If they differ, the card was let go back inside: the hand-off is told so and nothing
    // is stored.
    if (done.handedOff && m_handOff) {
        // Let go off the board: the block drag drops the card into the flow.
        if (done.outside) m_handOff->onCardDropOutside();
        else m_handOff->onCardDragOutside(done.section, done.card, std::nullopt, {});
        return true;
    }
    if (!done.travelled && m_onGripClick) m_onGripClick(done.section, done.card, done.downGlobal.toPoint());
    // Without a hand-off, a card let go off the board stays where it was, and a click stores no
    // box.
    if (done.outside || !done.travelled) return true;
    const FreeCardBox snapped(snapToGrid(raw.x()), snapToGrid(raw.y()), raw.w(), raw.z());
    // Snapping comes first and the limits have the last word: clamp to the width, make room for
    // the card's grip, then keep the gap to other grips. Another order could undo an earlier step.
    const FreeCardBox landed = region->keepGripGap(region->withGripRoom(clampFreeCardBox(snapped, region->availableWidth())), done.card);
    if (m_store) m_store(done.section, done.card, landed);
    return true;
}

} // namespace zd
