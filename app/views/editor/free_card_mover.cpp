#include "views/editor/free_card_mover.h"

#include "core/editor/section_free_layout.h"
#include "views/editor/free_layout_spec.h"
#include "views/editor/free_region_queries.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace zd {

namespace {

const FreeLayoutSpec *specOf(const folivane::SingleColumnDocumentLayout &layout, const QString &sectionId) {
    for (const folivane::LayoutRowGroup &g : layout.rowGroups())
        if (g.id == sectionId) return dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get());
    return nullptr;
}

} // namespace

std::optional<std::pair<QString, QString>> FreeCardMover::gripAt(const folivane::FolivaneView &view, QPointF p) {
    const auto &layout = const_cast<folivane::FolivaneView &>(view).documentLayout();
    for (const folivane::LayoutRowGroup &g : layout.rowGroups()) {
        const auto *spec = dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get());
        // An overview is shown scaled down to be looked at; its cards are not moved there.
        if (!spec || spec->overview) continue;
        const auto geometry = layout.freeRegionGeometry(g.id);
        if (!geometry) continue;
        // The topmost card first: the one painted last.
        for (auto it = spec->cards.crbegin(); it != spec->cards.crend(); ++it) {
            const auto r = geometry->cardRects.constFind(it->id);
            if (r == geometry->cardRects.cend()) continue;
            const QRectF band(r->left() - kFreeGripBandWidth, r->top(), kFreeGripBandWidth, kFreeGripBandHeight);
            if (band.contains(p)) return std::make_pair(g.id, it->id);
        }
    }
    return std::nullopt;
}

void FreeCardMover::cancel(folivane::FolivaneView &view) {
    if (!m_gesture) return;
    view.documentLayout().setFreeCardOverride(m_gesture->section, m_gesture->card, std::nullopt);
    view.viewport()->unsetCursor();
    m_gesture.reset();
}

bool FreeCardMover::handle(QEvent *event, folivane::FolivaneView &view) {
    const auto type = event->type();
    if (type == QEvent::KeyPress && m_gesture && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancel(view);
        return true;
    }
    if (type == QEvent::FocusOut || type == QEvent::WindowDeactivate) {
        cancel(view);
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    auto &layout = view.documentLayout();
    const QPointF doc = view.viewportToDocument(mouse->position());
    if (type == QEvent::MouseButtonPress) {
        if (m_gesture || mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::NoModifier) return false;
        const auto grip = gripAt(view, doc);
        if (!grip) return false;
        const auto region = FreeRegionQueries(layout).regionOf(grip->first);
        const FreeLayoutSpec *spec = specOf(layout, grip->first);
        if (!region || !spec) return false;
        const QRectF shown = region->geometry().cardRects.value(grip->second);
        const QPointF at = region->toStorage(shown.topLeft());
        const FreeCardBox stored = spec->cardBoxes.value(grip->second, FreeCardBox(0, 0, free_layout::kDefaultCardWidth));
        const folivane::FreeRegionGeometry &g = region->geometry();
        const QPointF regionTopLeft = region->toStorage(g.region.topLeft()), regionBottomRight = region->toStorage(g.region.bottomRight());
        m_gesture = Gesture{grip->first, grip->second, FreeCardBox(at.x(), at.y(), stored.w(), stored.z()),
                            region->toStorage(doc), mouse->globalPosition(),
                            QRectF(regionTopLeft, regionBottomRight), false, false};
        view.viewport()->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    if (!m_gesture) return false;
    const auto region = FreeRegionQueries(layout).regionOf(m_gesture->section);
    if (!region) {
        cancel(view);
        return true;
    }
    if (type == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton)) {
        // The release went elsewhere (another window took the pointer): nothing moves.
        cancel(view);
        return false;
    }
    Gesture &gesture = *m_gesture;
    if ((mouse->globalPosition() - gesture.downGlobal).manhattanLength() >= kFreeCardClickRadius) gesture.travelled = true;
    const QPointF delta = region->toStorage(doc) - gesture.downStorage;
    const FreeCardBox raw = gesture.startBox.copyWith({.x = gesture.startBox.x() + delta.x(), .y = gesture.startBox.y() + delta.y()});
    const double h = region->cardStorageHeightOf(gesture.card).value_or(kFreeGripBandHeight);
    const QPointF centre(raw.x() + raw.w() / 2, raw.y() + h / 2);
    const QRectF &r = gesture.regionStorage;
    gesture.outside = centre.x() < r.left() || centre.x() > r.right() || centre.y() < r.top() ||
                      centre.y() > r.bottom() + kFreeCardBelowSlack;
    if (type == QEvent::MouseMove) {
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
    cancel(view);
    if (done.outside || !done.travelled) return true;
    const FreeCardBox snapped(snapToGrid(raw.x()), snapToGrid(raw.y()), raw.w(), raw.z());
    const FreeCardBox landed = region->keepGripGap(region->withGripRoom(clampFreeCardBox(snapped, region->availableWidth())), done.card);
    if (m_store) m_store(done.section, done.card, landed);
    return true;
}

} // namespace zd
