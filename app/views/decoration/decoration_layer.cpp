/*
 * Places a note's decorations over the editor's viewport, paints them and turns presses, drags,
 * wheel turns and keys on them into callbacks. The decorations themselves are read from the
 * inputs, which setInputs replaces; the layer holds only view state such as the selected, dragged,
 * edited and previewed ids. The hub is relayout(): it rebuilds the placed boxes in paint order and
 * then derives handles, toolbar, inline editor and input region from them, and painting and
 * pointer hits read those same boxes. Code that changes the selection or the edited id must
 * therefore call relayout(), and reportSelection() after a selection change.
 */
#include "views/decoration/decoration_layer.h"

#include "core/decorations/decoration_clipboard.h"
#include "l10n/localization_scope.h"
#include "core/editor/wys_controller.h"
#include "views/decoration/decoration_anchor_resolver.h"
#include "views/decoration/decoration_handle_overlay.h"
#include "views/decoration/decoration_selection_toolbar.h"
#include "views/decoration/decoration_colors.h"
#include "core/stickers/sticker_decorations.h"
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/decoration_visual.h"
#include "views/decoration/tape_ribbon_painter.h"
#include "views/decoration/sticky_note_inline_editor.h"

#include "folivane/editor/pausable_value_notifier.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPainter>
#include <QSet>
#include <QToolTip>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Measured between the releases of two taps on the same decoration.
constexpr qint64 kDoubleTapMs = 300;
constexpr int kHintDelayMs = 400;
// Room kept around a drawing for lock rings and soft edges.
constexpr double kPaintMargin = 4.0;

// Either modifier counts, so the same shortcuts work whichever of the two the platform reports for
// its command key.
bool commandHeld(Qt::KeyboardModifiers m) { return m.testFlag(Qt::ControlModifier) || m.testFlag(Qt::MetaModifier); }

QString keyLabel(const QKeyEvent *e) {
    const QString text = QKeySequence(e->key()).toString();
    return text.isEmpty() ? QString::number(e->key()) : text;
}

} // namespace

// The helpers are children of the layer and are created before the first relayout(), which uses
// them without a null check for the handles. Parent and application are both filtered: the parent
// for its size, the application to see presses that land outside the layer.
DecorationLayer::DecorationLayer(DecorationLayerInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("decorationLayer"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Focus is given on purpose (a tap on a decoration), never by a press passing through.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    m_clock.start();
    m_handles = new DecorationHandleOverlay(this);
    m_handles->hide();
    m_painter = new DecorationPainter(m_inputs.images, this);
    m_painter->setPage(m_inputs.paperColorHex, m_inputs.noteId);
    // A user image finished loading.
    connect(m_painter, &DecorationPainter::repaintNeeded, this, qOverload<>(&QWidget::update));
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setInterval(kHintDelayMs);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] {
        // The pointer may have left the decoration since the timer was started, in which case
        // there is no hint to show.
        if (!m_hintId)
            return;
        QToolTip::showText(QCursor::pos(),
                           S::current().decoration_export_position_may_be_off(),
                           this);
    });
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    qApp->installEventFilter(this);
    rebuildPaintOrder();
    bindViewport();
    relayout();
    // One more placement after the first frame, once the editor has laid out.
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired())
            relayout();
    });
    reportSelection();
}

// The listener and the queued calls capture this. They hold a weak reference to m_alive and do
// nothing once it has expired, so new deferred callbacks need the same guard.
DecorationLayer::~DecorationLayer() {
    *m_alive = false;
    qApp->removeEventFilter(this);
    unbindViewport();
}

// Moves the viewport listener to the controller in the inputs. With an unchanged controller
// nothing happens, so setInputs may call this each time without piling up listeners.
void DecorationLayer::bindViewport() {
    if (m_boundController == m_inputs.controller)
        return;
    unbindViewport();
    m_boundController = m_inputs.controller;
    if (!m_boundController)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_viewportListener = m_boundController->viewportChange().addListener([this, alive] {
        if (!alive.expired())
            scheduleRelayout();
    });
}

// The listener id belongs to the controller it was registered with, so it is removed there before
// both fields are cleared. Calling this while unbound does nothing.
void DecorationLayer::unbindViewport() {
    if (m_boundController && m_viewportListener)
        m_boundController->viewportChange().removeListener(m_viewportListener);
    m_boundController = nullptr;
    m_viewportListener = 0;
}

// Places at once, so the boxes follow the scroll in the same turn, and once more from the event
// loop when the editor has handled the change. Ten scroll changes in one turn give ten direct
// placements but a single queued one.
void DecorationLayer::scheduleRelayout() {
    // Scrolling reruns only the placement; coalesced to one per turn of the event loop.
    relayout();
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired())
            return;
        m_relayoutQueued = false;
        relayout();
    });
}

// View state survives new inputs as long as its decoration is still in the list; ids that are gone
// are dropped before anything is placed. A pending press is not checked here: the move and release
// handlers look its decoration up again and stop when it is missing.
void DecorationLayer::setInputs(DecorationLayerInputs inputs) {
    m_inputs = std::move(inputs);
    const auto present = [this](const std::optional<QString> &id) {
        return id && std::any_of(m_inputs.decorations.begin(), m_inputs.decorations.end(),
                                 [&](const Decoration &d) { return d.id == *id; });
    };
    if (m_selectedId && !present(m_selectedId))
        m_selectedId.reset();
    if (m_draggingId && !present(m_draggingId))
        m_draggingId.reset();
    if (m_editingId && !present(m_editingId)) {
        m_editingId.reset();
    }
    rebuildPaintOrder();
    bindViewport();
    relayout();
    reportSelection();
}

// The sorted copy is made when inputs arrive and not on each scroll. The painter is also told
// which ids still exist, so that what it keeps for removed decorations can go.
void DecorationLayer::rebuildPaintOrder() {
    m_paintOrder = decorationsInPaintOrder(m_inputs.decorations);
    if (m_painter) {
        m_painter->setPage(m_inputs.paperColorHex, m_inputs.noteId);
        QSet<QString> ids;
        for (const Decoration &d : m_inputs.decorations)
            ids.insert(d.id);
        m_painter->retainOnly(ids);
    }
}

void DecorationLayer::select(const std::optional<QString> &id) {
    // An id not in the current inputs clears the selection, so a newly added decoration can be
    // selected only after setInputs has delivered it.
    m_selectedId = id && decorationById(*id) ? id : std::nullopt;
    relayout();
    reportSelection();
}

// A stamp preview changes what is drawn but not the box, so a repaint is enough. The polaroid
// preview below can change the placed scale and needs a relayout.
void DecorationLayer::setStampPreview(const std::optional<QString> &id, DecorationPreview preview) {
    m_stampPreviewId = id;
    m_stampPreview = std::move(preview);
    update();
}

void DecorationLayer::setPolaroidPreview(const std::optional<QString> &id, DecorationPreview preview) {
    m_polaroidPreviewId = id;
    m_polaroidPreview = std::move(preview);
    relayout();
}

// Reports only the change between some and no selection: going from one decoration to another is
// silent. The call is deferred, so the owner's reaction never runs inside the event or setInputs
// call that caused it.
void DecorationLayer::reportSelection() {
    const bool has = m_selectedId.has_value();
    if (m_lastReportedHasSelection == has)
        return;
    m_lastReportedHasSelection = has;
    std::weak_ptr<bool> alive = m_alive;
    // The value is captured at the time of the change, so on and off within one turn arrive as two
    // calls in that order, not as the final state twice.
    QTimer::singleShot(0, this, [this, alive, has] {
        if (alive.expired() || !isVisible())
            return;
        if (m_inputs.callbacks.onSelectionChange)
            m_inputs.callbacks.onSelectionChange(has);
    });
}

// ---- geometry

double DecorationLayer::scroll() const { return m_inputs.controller ? m_inputs.controller->geometry().scrollOffset() : 0.0; }

// A free anchor is a position in the document: with dy 500, a top inset of 40 and a scroll of 300
// it lands at y 240. Other anchors depend on a block's rectangle and have no position without a
// controller. The result is the top-left corner of the unscaled box.
std::optional<QPointF> DecorationLayer::resolveViewportTopLeft(const Decoration &d) const {
    if (d.anchor.rel == AnchorRelation::free)
        return QPointF(d.anchor.dx, d.anchor.dy + m_inputs.topInset - scroll());
    if (!m_inputs.controller)
        return std::nullopt;
    return DecorationAnchorResolver::forController(*m_inputs.controller, m_inputs.topInset).viewportPointFromAnchor(d.anchor);
}

QSizeF DecorationLayer::baseSizeForDecoration(const Decoration &d) { return decorationBaseSizeForExport(d); }

// The scaled box grows around the centre of the unscaled one. With the corner at x 10, a base
// width of 100 and a total factor of 2, the box starts at -40 and is 200 wide; its centre stays at
// 60. Rotation is not in the rectangle; callers pass the angle to the hit tests separately.
std::optional<QRectF> DecorationLayer::decorationRect(const Decoration &d) const {
    const std::optional<QPointF> p = resolveViewportTopLeft(d);
    if (!p || !std::isfinite(p->x()) || !std::isfinite(p->y()))
        return std::nullopt;
    const QSizeF base = baseSizeForDecoration(d);
    const double k = d.transform.scale() * m_inputs.layerScale;
    const double w = base.width(), h = base.height();
    return QRectF(p->x() - (w * k - w) / 2, p->y() - (h * k - h) / 2, w * k, h * k);
}

// The pointer leads into m_placed and is dead after the next relayout(), so copy what must outlast
// it.
const DecorationLayer::Placed *DecorationLayer::placedFor(const QString &id) const {
    for (const Placed &p : m_placed)
        if (p.decoration.id == id)
            return &p;
    return nullptr;
}

std::optional<Decoration> DecorationLayer::decorationById(const QString &id) const {
    for (const Decoration &d : m_inputs.decorations)
        if (d.id == id)
            return d;
    return std::nullopt;
}

// Walks the placed boxes from last painted to first, so the topmost decoration wins. Locked ones
// are passed over and let the press reach what lies beneath; the one being edited is left to its
// inline editor.
std::optional<Decoration> DecorationLayer::interactiveAt(const QPointF &point) const {
    for (auto it = m_placed.crbegin(); it != m_placed.crend(); ++it) {
        if (it->decoration.locked || it->decoration.id == m_editingId)
            continue;
        if (decorationRotatedBoxContains(it->rect, point, it->decoration.transform.rotation()))
            return it->decoration;
    }
    return std::nullopt;
}

// Picks the next decoration in the stack under a point, for taps with Alt. Unlike interactiveAt()
// it counts locked decorations too, so those can be selected this way. With fewer than two under
// the point there is nothing to cycle and the tap is handled as usual.
std::optional<Decoration> DecorationLayer::cyclePickAt(const std::optional<QPointF> &point) const {
    if (!point)
        return std::nullopt;
    QList<Decoration> candidates;
    for (const Decoration &d : m_inputs.decorations) {
        const std::optional<QRectF> r = decorationRect(d);
        if (r && decorationRotatedBoxContains(*r, *point, d.transform.rotation()))
            candidates.append(d);
    }
    if (candidates.size() < 2)
        return std::nullopt;
    // Highest first; the stable sort keeps list order among equal values, so repeated taps walk
    // the same sequence.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Decoration &a, const Decoration &b) {
        return a.transform.zIndex() > b.transform.zIndex();
    });
    // With A above B above C, a selected A gives B, B gives C, and C wraps to A. When the
    // selection is not among them the top one is taken.
    for (qsizetype i = 0; i < candidates.size(); ++i)
        if (m_selectedId && candidates[i].id == *m_selectedId)
            return candidates[(i + 1) % candidates.size()];
    return candidates.first();
}

bool DecorationLayer::isPressInSelectedInteractiveZone(const QPointF &layerPoint) const {
    if (!m_selectedId)
        return false;
    const std::optional<Decoration> d = decorationById(*m_selectedId);
    if (!d)
        return false;
    const std::optional<QRectF> r = decorationRect(*d);
    if (!r)
        return false;
    // The point is turned back by the decoration's angle, so an upright rectangle can be tested.
    // The margin is 24 at the sides and bottom and 48 at the top, where the rotate handle stands
    // off the edge.
    const QPointF p = decorationRotatePoint(layerPoint, *r, -d->transform.rotation());
    return r->adjusted(-24, -48, 24, 24).contains(p);
}

bool DecorationLayer::isVisuallyInsideCanvasBlock(const Decoration &d) const {
    // True for a decoration anchored after a canvas block with a negative dy, which pulls it back
    // up over the block. This drives both the drawn hint and the delayed tooltip.
    if (d.anchor.rel != AnchorRelation::after || d.anchor.dy >= 0 || !d.anchor.blockId || !m_inputs.controller)
        return false;
    const std::optional<QString> type = m_inputs.controller->geometry().blockTypeOf(*d.anchor.blockId);
    return type == QStringLiteral("canvas") || type == QStringLiteral("ink_canvas");
}

// A hidden overlay counts as none, so callers need not check visibility themselves.
DecorationHandleOverlay *DecorationLayer::handleOverlay() const {
    return m_handles && !m_handles->isHidden() ? m_handles : nullptr;
}

// ---- placement

void DecorationLayer::relayout() {
    // All placements are rebuilt from scratch, which invalidates earlier placedFor() pointers.
    m_placed.clear();
    // The scroll offset is read once per placement, each block's rectangle once per decoration.
    const double s = scroll();
    std::optional<DecorationAnchorResolver> resolver;
    if (m_inputs.controller) {
        // The resolver gets the scroll value read above and not the controller's live one, so all
        // decorations of this pass share one offset.
        const WysController *c = m_inputs.controller;
        DecorationAnchorResolver::Providers p;
        p.inset = [inset = m_inputs.topInset] { return inset; };
        p.blockRect = [c](const QString &id, bool up) { return c->geometry().getBlockRect(id, up); };
        p.scrollOffset = [s] { return s; };
        resolver.emplace(std::move(p));
    }
    for (const Decoration &d : m_paintOrder) {
        std::optional<QPointF> at;
        if (d.anchor.rel == AnchorRelation::free)
            at = QPointF(d.anchor.dx, d.anchor.dy + m_inputs.topInset - s);
        else if (resolver)
            at = resolver->viewportPointFromAnchor(d.anchor);
        // A decoration without a usable position gets no entry. It is then neither painted nor
        // hit, and if it is selected its handles and toolbar are hidden, while the selection
        // itself stays.
        if (!at || !std::isfinite(at->x()) || !std::isfinite(at->y()))
            continue;
        const QSizeF base = baseSizeForDecoration(d);
        double k = d.transform.scale() * m_inputs.layerScale;
        const double w = base.width(), h = base.height();
        Placed placed{d, QRectF(at->x() - (w * k - w) / 2, at->y() - (h * k - h) / 2, w * k, h * k), k};
        // While a frame change is only previewed, the stored scale still belongs to the stored
        // look. The factor is converted to keep the visible width: a plain image at factor 2 is 72
        // wide, and with the frame on it gets 0.75, which times 96 is 72 again.
        if (m_polaroidPreviewId == d.id && m_polaroidPreview.polaroidFrameOn) {
            const bool stored = decorationExtraString(d.extras, "render") == QStringLiteral("polaroid");
            if (*m_polaroidPreview.polaroidFrameOn != stored)
                placed.k = k * (stored ? 96.0 : 36.0) / (*m_polaroidPreview.polaroidFrameOn ? 96.0 : 36.0);
        }
        m_placed.append(std::move(placed));
    }
    // The region comes last because it is composed from the handles, editor and toolbar as they
    // now stand.
    syncHandles();
    syncInlineEditor();
    updateInputRegion();
    // Above every view the editor adds to its viewport later (embedded blocks).
    if (parentWidget() && !parentWidget()->children().isEmpty() && parentWidget()->children().last() != this)
        raise();
    update();
}

void DecorationLayer::syncHandles() {
    // During a drag of the decoration, and while it is edited, there are no handles and no
    // toolbar.
    const Placed *sel = m_selectedId && !m_draggingId ? placedFor(*m_selectedId) : nullptr;
    if (!sel || sel->decoration.id == m_editingId) {
        // A gesture in flight keeps its overlay until it ends.
        if (m_handles->state().activeHandle() == SelectionHandle::none)
            m_handles->hide();
        syncToolbar(nullptr, QRectF());
        return;
    }
    const Decoration d = sel->decoration;
    const QString id = d.id;
    DecorationHandleInputs in;
    in.rect = sel->rect;
    in.scale = d.transform.scale();
    in.rotation = d.transform.rotation();
    in.colorHex = m_inputs.paperColorHex;
    // The decoration is looked up again on each call, so the new scale is laid over its latest
    // transform and a rotation or opacity changed meanwhile is kept. If it has been removed, the
    // call does nothing.
    in.onScale = [this, id](double scale) {
        const std::optional<Decoration> cur = decorationById(id);
        if (cur && m_inputs.callbacks.onTransformUpdate)
            m_inputs.callbacks.onTransformUpdate(*cur, cur->transform.copyWith({.scale = scale}));
    };
    in.onRotate = [this, id](double rotation) {
        const std::optional<Decoration> cur = decorationById(id);
        if (cur && m_inputs.callbacks.onTransformUpdate)
            m_inputs.callbacks.onTransformUpdate(*cur, cur->transform.copyWith({.rotation = rotation}));
    };
    in.onEnd = [this, id] {
        const std::optional<Decoration> cur = decorationById(id);
        if (cur && m_inputs.callbacks.onTransformEnd)
            m_inputs.callbacks.onTransformEnd(*cur);
    };
    // The overlay covers the whole layer, so both share one coordinate system and the placed
    // rectangle can be passed on unconverted.
    m_handles->setGeometry(rect());
    m_handles->setInputs(std::move(in));
    m_handles->show();
    m_handles->raise();
    syncToolbar(&d, sel->rect);
}

DecorationSelectionToolbar *DecorationLayer::selectionToolbar() const {
    return m_toolbar && !m_toolbar->isHidden() ? m_toolbar.data() : nullptr;
}

// Builds, refreshes or removes the toolbar for the selection; null removes it. It runs on each
// placement, so the inputs are rebuilt each time and handed to the existing toolbar, whose open
// panels belong to one decoration.
void DecorationLayer::syncToolbar(const Decoration *selected, const QRectF &rect) {
    if (!selected) {
        if (m_toolbar) {
            // It may be its own button's click that ends it.
            DecorationSelectionToolbar *old = std::exchange(m_toolbar, nullptr);
            // Through its focus proxy the toolbar counts as focused while the layer is: hiding or
            // deleting it with the proxy still set would take the keyboard from the layer.
            old->setFocusProxy(nullptr);
            old->hide();
            old->deleteLater();
        }
        m_toolbarFor.clear();
        return;
    }
    // Copied because the callbacks below capture it by value and run long after this call, when
    // the placement it came from is gone.
    const Decoration d = *selected;
    const QString id = d.id;
    const DecorationExtras &x = d.extras;
    const auto extra = [&x](const char *key) { return decorationExtraString(x, key); };
    const bool sticky = d.kind == DecorationKind::stickyNote;
    const bool stamp = extra("render") == QStringLiteral("stamp");
    const bool user = d.kind == DecorationKind::sticker && d.resourceId.startsWith(QLatin1String("user-"));
    const bool imageLike = extra("render") == QStringLiteral("asset") || d.resourceId.startsWith(QLatin1String("user-"));
    std::weak_ptr<bool> alive = m_alive;
    // The decoration now in the list, else the one the toolbar was built with.
    const auto current = [this, d] { return decorationById(d.id).value_or(d); };

    DecorationSelectionToolbarInputs in;
    // The toolbar is placed against the upright box around the turned decoration, so it keeps
    // clear of rotated corners too.
    in.targetRect = decorationRotatedBounds(rect, d.transform.rotation());
    in.viewportSize = QSizeF(size());
    in.paperColorHex = m_inputs.paperColorHex;
    in.isAnchored = d.anchor.rel != AnchorRelation::free;
    in.showEdit = sticky || stamp || user;
    in.onDelete = [this, alive, current] {
        if (alive.expired())
            return;
        if (m_inputs.callbacks.onDelete)
            m_inputs.callbacks.onDelete(current());
        // The owner may tear the layer down while handling the deletion, so the guard is tested
        // again before any member is touched.
        if (alive.expired())
            return;
        m_selectedId.reset();
        relayout();
        reportSelection();
    };
    // Left unset when the owner cannot duplicate, so the toolbar can tell that the action is
    // missing.
    if (m_inputs.callbacks.onDuplicate)
        in.onDuplicate = [this, alive, current] {
            if (!alive.expired())
                duplicate(current());
        };
    in.onColorPicked = [this, alive, current](const DecorationColorPickResult &r) {
        if (!alive.expired())
            handleColorPicked(current(), r);
    };
    in.colorPurpose = sticky ? DecorationColorPurpose::stickyBg : DecorationColorPurpose::stickerTint;
    in.onToggleAnchor = [this, alive, current](bool anchored) {
        if (!alive.expired() && m_inputs.callbacks.onAnchorModeToggle)
            m_inputs.callbacks.onAnchorModeToggle(current(), anchored);
    };
    in.currentOpacity = d.transform.opacity();
    in.onOpacityChanged = [this, alive, current](double opacity) {
        if (alive.expired() || !m_inputs.callbacks.onTransformUpdate)
            return;
        const Decoration cur = current();
        m_inputs.callbacks.onTransformUpdate(cur, cur.transform.copyWith({.opacity = opacity}));
    };
    in.onOpacityChangeEnd = [this, alive, current] {
        if (!alive.expired() && m_inputs.callbacks.onTransformEnd)
            m_inputs.callbacks.onTransformEnd(current());
    };
    in.onBringForward = [this, alive, current](bool shift) {
        if (!alive.expired() && m_inputs.callbacks.onLayerOrderChange)
            m_inputs.callbacks.onLayerOrderChange(current(), shift ? DecorationZOrderOp::toFront : DecorationZOrderOp::forward);
    };
    in.onSendBackward = [this, alive, current](bool shift) {
        if (!alive.expired() && m_inputs.callbacks.onLayerOrderChange)
            m_inputs.callbacks.onLayerOrderChange(current(), shift ? DecorationZOrderOp::toBack : DecorationZOrderOp::backward);
    };
    in.tintColorHex = extra("tint_color");
    in.bgColorHex = extra("bg_color");
    in.textColorHex = extra("text_color");
    in.isIconSticker = isIconSticker(d);
    in.stickerOutline = decorationStickerIsOutline(x);
    in.onStickerStyleChanged = [this, alive, current](bool outline) {
        if (alive.expired() || !m_inputs.callbacks.onExtrasUpdate)
            return;
        const Decoration cur = current();
        m_inputs.callbacks.onExtrasUpdate(cur, decorationExtrasWithStickerStyle(cur.extras, outline), std::nullopt);
    };
    if (sticky)
        in.onEdit = [this, alive, current] {
            if (!alive.expired())
                openInlineEditor(current());
        };
    in.isStamp = stamp;
    in.stampText = extra("text");
    in.stampShape = extra("stamp_shape");
    in.stampFont = extra("stamp_font");
    in.stampTextPos = extra("stamp_text_pos");
    in.stampInk = extra("stamp_ink");
    if (stamp) {
        in.onStampApply = [this, alive, d](const StampEditValues &v) {
            if (!alive.expired())
                handleStampEdit(d, v);
        };
        in.onStampPreview = [this, alive, d](const StampEditValues &v) {
            if (!alive.expired())
                handleStampLivePreview(d, v);
        };
        in.onStampPreviewClear = [this, alive] {
            if (!alive.expired())
                clearStampPreview();
        };
    }
    in.onTextOverlayActiveChanged = m_inputs.callbacks.onTextOverlayActiveChanged;
    in.canPolaroid = user;
    in.polaroidCaption = extra("text");
    in.isPolaroid = extra("render") == QStringLiteral("polaroid");
    // photo_filter wins when both keys are present; applying an edit writes the same value to
    // both.
    in.polaroidFilter = extra("photo_filter") ? extra("photo_filter") : extra("polaroid_filter");
    if (user) {
        in.onPolaroidApply = [this, alive, d](const PolaroidEditValues &v) {
            if (!alive.expired())
                handlePolaroidEdit(d, v);
        };
        in.onPolaroidPreview = [this, alive, d](const PolaroidEditValues &v) {
            if (!alive.expired())
                handlePolaroidLivePreview(d, v);
        };
        in.onPolaroidPreviewClear = [this, alive] {
            if (!alive.expired())
                clearPolaroidPreview();
        };
    }
    in.showAnchorToggle = true;
    in.showColorButton = !user;
    in.colorButtonIsFilter = imageLike;

    // Another decoration has been selected: the old toolbar is taken down first, so the branch
    // below builds a new one.
    if (m_toolbar && m_toolbarFor != id)
        syncToolbar(nullptr, QRectF());
    if (!m_toolbar) {
        // A fresh toolbar (all panels closed) for each newly selected decoration.
        m_toolbar = new DecorationSelectionToolbar(std::move(in), this);
        m_toolbarFor = id;
        // A press on the toolbar leaves the keyboard with the layer, not with the editor below.
        m_toolbar->setFocusPolicy(Qt::ClickFocus);
        m_toolbar->setFocusProxy(this);
        // Opening or closing a toolbar panel changes the area that must take the pointer, without
        // any relayout.
        connect(m_toolbar, &DecorationSelectionToolbar::inputRegionChanged, this, [this, alive] {
            if (!alive.expired())
                updateInputRegion();
        });
        m_toolbar->show();
    } else {
        m_toolbar->setInputs(std::move(in));
    }
    m_toolbar->raise();
}

// The purpose of the pick chooses the key to write, and an empty colour removes that key, which
// returns the decoration to its default. The other extras are carried over; extras that are
// missing or not an object start as an empty one.
void DecorationLayer::handleColorPicked(const Decoration &d, const DecorationColorPickResult &result) {
    if (!isVisible() || !m_inputs.callbacks.onExtrasUpdate)
        return;
    Json extras = d.extras && d.extras->is_object() ? *d.extras : Json::object();
    const std::string key = decorationColorExtraKey(result.purpose).toStdString();
    if (result.hex.isEmpty())
        extras.erase(key);
    else
        extras[key] = result.hex.toStdString();
    m_inputs.callbacks.onExtrasUpdate(d, makeDecorationExtras(std::move(extras)), std::nullopt);
}

// Collects the values being tried out without storing them. Each call may carry only some fields,
// and those are merged into what was previewed before: a shape followed by a font shows both. A
// preview left from another decoration is thrown away first.
void DecorationLayer::handleStampLivePreview(const Decoration &d, const StampEditValues &v) {
    if (!isVisible())
        return;
    if (m_stampPreviewId != d.id)
        m_stampPreview = DecorationPreview();
    m_stampPreviewId = d.id;
    if (v.text)
        m_stampPreview.stampText = v.text;
    if (v.shape)
        m_stampPreview.stampShape = v.shape;
    if (v.font)
        m_stampPreview.stampFont = v.font;
    if (v.pos)
        m_stampPreview.stampTextPos = v.pos;
    if (v.ink)
        m_stampPreview.stampInk = v.ink;
    update();
}

// Stores the stamp values. Fields without a value keep what the extras held, whereas a present but
// empty text is written as empty.
void DecorationLayer::handleStampEdit(const Decoration &d, const StampEditValues &v) {
    if (!isVisible())
        return;
    Json extras = d.extras && d.extras->is_object() ? *d.extras : Json::object();
    const auto put = [&extras](const char *key, const std::optional<QString> &value) {
        if (value)
            extras[key] = value->toStdString();
    };
    put("text", v.text);
    put("stamp_shape", v.shape);
    put("stamp_font", v.font);
    put("stamp_text_pos", v.pos);
    put("stamp_ink", v.ink);
    // The preview goes before the owner is told; left in place, it would still cover the stored
    // values at the next paint.
    clearStampPreview();
    if (m_inputs.callbacks.onExtrasUpdate)
        m_inputs.callbacks.onExtrasUpdate(d, makeDecorationExtras(std::move(extras)), std::nullopt);
}

void DecorationLayer::clearStampPreview() {
    if (!m_stampPreviewId)
        return;
    m_stampPreviewId.reset();
    m_stampPreview = DecorationPreview();
    update();
}

// Merges partial values as the stamp preview does, but places anew because switching the frame
// changes the factor in the placed box.
void DecorationLayer::handlePolaroidLivePreview(const Decoration &d, const PolaroidEditValues &v) {
    if (!isVisible())
        return;
    if (m_polaroidPreviewId != d.id)
        m_polaroidPreview = DecorationPreview();
    m_polaroidPreviewId = d.id;
    if (v.caption)
        m_polaroidPreview.polaroidCaption = v.caption;
    if (v.filter)
        m_polaroidPreview.polaroidFilter = v.filter;
    if (v.frameOn)
        m_polaroidPreview.polaroidFrameOn = v.frameOn;
    relayout();
}

void DecorationLayer::handlePolaroidEdit(const Decoration &passed, const PolaroidEditValues &v) {
    if (!isVisible())
        return;
    // The passed decoration may be older than the list, so the edit is built on the current one
    // and falls back to the passed copy if that is gone.
    const Decoration current = decorationById(passed.id).value_or(passed);
    Json extras = current.extras && current.extras->is_object() ? *current.extras : Json::object();
    if (v.caption)
        extras["text"] = v.caption->toStdString();
    // The frame is the value "polaroid" under render; turning it off drops the key altogether.
    if (v.frameOn) {
        if (*v.frameOn)
            extras["render"] = "polaroid";
        else
            extras.erase("render");
    }
    if (v.filter) {
        extras["photo_filter"] = v.filter->toStdString();
        extras["polaroid_filter"] = v.filter->toStdString();
    }
    std::optional<DecorationTransform> transform;
    // Read from the unchanged extras, since the copy being edited may already hold the new frame
    // state. The scale is adjusted only on a real change: a framed picture at 0.75 is 72 wide and
    // becomes a plain one at 2, again 72 wide. Applying the same state twice leaves the scale
    // alone.
    const bool stored = decorationExtraString(current.extras, "render") == QStringLiteral("polaroid");
    // The card is 96 wide and the plain image 36: the visual keeps its width.
    if (v.frameOn && *v.frameOn != stored)
        transform = current.transform.copyWith({.scale = current.transform.scale() * (stored ? 96.0 : 36.0) / (*v.frameOn ? 96.0 : 36.0)});
    clearPolaroidPreview();
    // Extras and scale go out in one call, so the owner never holds the new look with the old
    // scale.
    if (m_inputs.callbacks.onExtrasUpdate)
        m_inputs.callbacks.onExtrasUpdate(current, makeDecorationExtras(std::move(extras)), transform);
}

void DecorationLayer::clearPolaroidPreview() {
    if (!m_polaroidPreviewId)
        return;
    m_polaroidPreviewId.reset();
    m_polaroidPreview = DecorationPreview();
    relayout();
}

// Only sets the state; relayout() then creates the editor widget. The selection is dropped so that
// handles and toolbar do not stand over the text being typed.
void DecorationLayer::openInlineEditor(const Decoration &d) {
    m_editingId = d.id;
    m_selectedId.reset();
    relayout();
    reportSelection();
}

// Called from within the editor's own commit and cancel callbacks, hence the deferred deletion.
// The pointer is cleared before relayout(), which then finds neither an edited id nor an editor.
void DecorationLayer::endInlineEdit() {
    m_editingId.reset();
    if (m_inlineEditor)
        m_inlineEditor->deleteLater();
    m_inlineEditor = nullptr;
    relayout();
}

void DecorationLayer::syncInlineEditor() {
    // The editor exists only for a placed sticky note. When the note is removed or cannot be
    // placed, the widget is closed here without a commit or cancel call.
    const Placed *p = m_editingId ? placedFor(*m_editingId) : nullptr;
    if (!p || p->decoration.kind != DecorationKind::stickyNote) {
        if (m_inlineEditor) {
            m_inlineEditor->deleteLater();
            m_inlineEditor = nullptr;
        }
        return;
    }
    auto *editor = qobject_cast<StickyNoteInlineEditor *>(m_inlineEditor.data());
    if (!editor) {
        const Decoration d = p->decoration;
        const QString id = d.id;
        std::weak_ptr<bool> alive = m_alive;
        // The pane stores the edit or drops it; either way the editor closes here.
        auto onCommit = [this, alive, id](const QString &text) {
            if (alive.expired())
                return;
            // Only the id is held, so the owner receives the note as it is at commit time. If the
            // note is gone the text is dropped.
            const std::optional<Decoration> cur = decorationById(id);
            if (cur && m_inputs.callbacks.onStickyNoteCommit)
                m_inputs.callbacks.onStickyNoteCommit(*cur, text);
            // The callback may have destroyed the layer or moved editing to another note. Only an
            // edit still on this note is ended, so a newer one stays open.
            if (!alive.expired() && m_editingId == id)
                endInlineEdit();
        };
        auto onCancel = [this, alive, id] {
            if (alive.expired())
                return;
            const std::optional<Decoration> cur = decorationById(id);
            if (cur && m_inputs.callbacks.onStickyNoteCancel)
                m_inputs.callbacks.onStickyNoteCancel(*cur);
            if (!alive.expired() && m_editingId == id)
                endInlineEdit();
        };
        // Created once per edit. Later placements take the other branch and only pass on the note
        // and the scale, so scrolling does not cost the user the keyboard focus.
        editor = new StickyNoteInlineEditor(d, std::move(onCommit), std::move(onCancel), m_inputs.layerScale, this);
        editor->setObjectName(QStringLiteral("edit-") + id);
        m_inlineEditor = editor;
        // Lets eventFilter() see the editor grow or move and refresh the input region.
        editor->installEventFilter(this);
        editor->show();
        editor->field()->setFocus(Qt::OtherFocusReason);
    } else {
        editor->setDecoration(p->decoration);
        editor->setScale(m_inputs.layerScale);
    }
    // At the visual top-left of the note, unturned.
    editor->move(p->rect.topLeft().toPoint());
    editor->raise();
}

// Computes the area where the layer exists for painting and pointer alike: the decorations, the
// handles, the editor and the toolbar. Elsewhere the mask lets the pointer through to the editor
// below.
void DecorationLayer::updateInputRegion() {
    // Unions taken pairwise: adding box after box to one region costs the square of their
    // number when they are spread over the page.
    QList<QRegion> parts;
    parts.reserve(m_placed.size());
    for (const Placed &p : m_placed) {
        const QRectF bounds = decorationRotatedBounds(p.rect, p.decoration.transform.rotation());
        // The mask also clips painting, so each box is widened by the margin and rounded outwards.
        // Decorations scrolled out of view become empty after the cut with the layer's rectangle
        // and add nothing.
        const QRect box = bounds.adjusted(-kPaintMargin, -kPaintMargin, kPaintMargin, kPaintMargin).toAlignedRect() & rect();
        if (!box.isEmpty())
            parts.append(QRegion(box));
    }
    while (parts.size() > 1) {
        QList<QRegion> next;
        next.reserve((parts.size() + 1) / 2);
        // Five regions become three, then two, then one; an odd last one is carried over
        // unchanged.
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            next.append(parts[i].united(parts[i + 1]));
        if (parts.size() % 2)
            next.append(parts.last());
        parts = std::move(next);
    }
    QRegion region = parts.isEmpty() ? QRegion() : parts.first();
    if (handleOverlay())
        region += m_handles->handleRegion();
    if (m_inlineEditor)
        region += m_inlineEditor->geometry();
    // The toolbar gives its region in its own coordinates, so it is shifted by its position in the
    // layer.
    if (m_toolbar && !m_toolbar->isHidden())
        region += m_toolbar->inputRegion().translated(m_toolbar->pos());
    region &= rect();
    if (region.isEmpty()) {
        // Nothing to draw or take: the pointer passes to the editor everywhere.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        clearMask();
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setMask(region);
}

// ---- painting

void DecorationLayer::paintEvent(QPaintEvent *) {
    // Draws in placement order, so later decorations cover earlier ones. Previews are laid over
    // the stored values here and are never written back.
    if (m_placed.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Placed &placed : m_placed) {
        const Decoration &d = placed.decoration;
        if (d.id == m_editingId && d.kind == DecorationKind::stickyNote)
            continue; // the inline editor stands in its place
        DecorationLivePreview preview;
        if (m_stampPreviewId == d.id) {
            preview.text = m_stampPreview.stampText;
            preview.stampShape = m_stampPreview.stampShape;
            preview.stampFont = m_stampPreview.stampFont;
            preview.stampTextPos = m_stampPreview.stampTextPos;
            preview.stampInk = m_stampPreview.stampInk;
        }
        // Without a frame value the stored look stays. With the frame switched off, render is set
        // to an empty string, which still overrides the stored one, unlike a missing value.
        if (m_polaroidPreviewId == d.id) {
            if (m_polaroidPreview.polaroidFrameOn)
                preview.render = *m_polaroidPreview.polaroidFrameOn ? QStringLiteral("polaroid") : QString();
            // The caption wins over the stamp text.
            if (m_polaroidPreview.polaroidCaption)
                preview.text = m_polaroidPreview.polaroidCaption;
            if (m_polaroidPreview.polaroidFilter)
                preview.photoFilter = m_polaroidPreview.polaroidFilter;
        }
        // Limits the drag opacity and the turn for the canvas hint to this one decoration.
        p.save();
        if (m_draggingId == d.id && !d.locked)
            p.setOpacity(0.7);
        // Anchored so that the visual's centre is the placed box's centre at the drawing scale.
        const QSizeF base = baseSizeForDecoration(d);
        // The painter gets the decoration with its own scale, so only the rest of the placed
        // factor is passed: scale 2 placed at 3 leaves 1.5. This also carries a previewed frame's
        // correction. A scale of 0 cannot be divided by and falls back to the layer scale.
        const double scale = d.transform.scale();
        const double hostScale = scale != 0.0 ? placed.k / scale : m_inputs.layerScale;
        const QPointF anchor = placed.rect.center() - QPointF(base.width() / 2, base.height() / 2);
        m_painter->paint(p, d, anchor, hostScale, preview);
        if (isVisuallyInsideCanvasBlock(d)) {
            // Moves the origin to the top-left corner of the turned box: to the centre, turn, then
            // back by half the size. The hint can then be painted as if the box were upright at
            // 0,0.
            const QPointF c = placed.rect.center();
            p.translate(c);
            p.rotate(d.transform.rotation() * 180.0 / M_PI);
            p.translate(-placed.rect.width() / 2, -placed.rect.height() / 2);
            LegacyCanvasHintPainter().paint(p, placed.rect.size());
        }
        p.restore();
    }
}

// ---- pointer

void DecorationLayer::updateHoverCursor(const QPointF &point) {
    // The cursor follows what a press would hit, so locked decorations leave it alone. The move
    // cursor appears over the selected decoration only.
    const std::optional<Decoration> d = interactiveAt(point);
    if (m_draggingId)
        setCursor(Qt::ClosedHandCursor);
    else if (d && d->id == m_selectedId)
        setCursor(Qt::SizeAllCursor);
    else
        unsetCursor();
    std::optional<QString> hint;
    // The hint looks at the topmost box under the pointer, locked ones included. The search stops
    // there even if it has no hint, so a covered decoration shows none.
    for (auto it = m_placed.crbegin(); it != m_placed.crend(); ++it)
        if (decorationRotatedBoxContains(it->rect, point, it->decoration.transform.rotation())) {
            if (isVisuallyInsideCanvasBlock(it->decoration))
                hint = it->decoration.id;
            break;
        }
    // The delay starts only when the hinted decoration changes; moving about within one does not
    // restart it.
    if (hint != m_hintId) {
        m_hintId = hint;
        if (hint)
            m_hintTimer.start();
        else {
            m_hintTimer.stop();
            QToolTip::hideText();
        }
    }
}

// Only remembers the press. Whether it is a tap or a drag is decided by the moves and the release,
// so the selection does not change yet.
void DecorationLayer::mousePressEvent(QMouseEvent *event) {
    const QPointF pos = event->position();
    const std::optional<Decoration> d = event->button() == Qt::LeftButton ? interactiveAt(pos) : std::nullopt;
    if (!d) {
        // Not ours: the editor below takes it.
        event->ignore();
        return;
    }
    m_pressId = d->id;
    m_pressPoint = pos;
    m_lastDragPoint = pos;
    m_panning = false;
    m_lastTapDownPoint = pos;
    event->accept();
}

void DecorationLayer::mouseMoveEvent(QMouseEvent *event) {
    const QPointF pos = event->position();
    if (!m_pressId) {
        // Hover only: the move goes on to the editor as well.
        updateHoverCursor(pos);
        event->ignore();
        return;
    }
    // The decoration may have been removed while the button was held; the press is then forgotten.
    const std::optional<Decoration> d = decorationById(*m_pressId);
    if (!d) {
        m_pressId.reset();
        return;
    }
    if (!m_panning) {
        // Small jitters stay a tap until the platform's drag distance is reached, counted as
        // horizontal plus vertical travel.
        if ((pos - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_panning = true;
        if (m_inputs.callbacks.onDragStart)
            m_inputs.callbacks.onDragStart(*d);
        m_draggingId = d->id;
        // The selection is cleared for the length of the drag and set again on release.
        m_selectedId.reset();
        setCursor(Qt::ClosedHandCursor);
        // The distance used up by the threshold is not lost: pressed at x 10 and first recognised
        // at x 22, the first update carries 12.
        m_lastDragPoint = m_pressPoint;
        relayout();
        reportSelection();
    }
    // Screen deltas are already in layer coordinates, whatever the decoration's turn.
    const QPointF delta = pos - m_lastDragPoint;
    m_lastDragPoint = pos;
    if (!delta.isNull() && m_inputs.callbacks.onDragUpdate) {
        // Starting the drag may have brought new inputs, so the decoration is fetched again to
        // give the owner its latest position.
        const std::optional<Decoration> cur = decorationById(d->id);
        m_inputs.callbacks.onDragUpdate(cur.value_or(*d), delta);
    }
}

void DecorationLayer::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressId) {
        event->ignore();
        return;
    }
    // The press is cleared before any callback runs, so a nested event does not see it as still
    // held.
    const QString id = *std::exchange(m_pressId, std::nullopt);
    const std::optional<Decoration> d = decorationById(id);
    if (!d)
        return;
    if (m_panning) {
        m_panning = false;
        m_draggingId.reset();
        // The dropped decoration becomes the selected one and is placed with its handles before
        // the owner hears of the end; the callback then gets it as the list holds it.
        m_selectedId = id;
        relayout();
        reportSelection();
        updateHoverCursor(event->position());
        if (m_inputs.callbacks.onDragEnd) {
            const std::optional<Decoration> cur = decorationById(id);
            m_inputs.callbacks.onDragEnd(cur.value_or(*d));
        }
        return;
    }
    // A tap.
    if (event->modifiers().testFlag(Qt::AltModifier)) {
        // If cycling finds no other decoration, the tap goes on below as an ordinary one.
        if (const std::optional<Decoration> picked = cyclePickAt(m_lastTapDownPoint); picked && picked->id != m_selectedId) {
            m_selectedId = picked->id;
            setFocus(Qt::MouseFocusReason);
            relayout();
            reportSelection();
            return;
        }
    }
    // Releases at 1000 and 1250 ms are 250 apart and open the editor. Removing the entry then
    // makes a third tap the first of a new pair. Times are kept per id, so quick taps on two notes
    // do not combine.
    const qint64 now = m_clock.elapsed();
    if (d->kind == DecorationKind::stickyNote && !d->locked && m_lastTapAt.contains(id) &&
        now - m_lastTapAt.value(id) <= kDoubleTapMs) {
        m_lastTapAt.remove(id);
        openInlineEditor(*d);
        return;
    }
    m_lastTapAt.insert(id, now);
    m_selectedId = id;
    // The layer refuses focus by click, so it is taken here; delete, duplicate and escape work
    // only while the layer has it.
    setFocus(Qt::MouseFocusReason);
    relayout();
    reportSelection();
    updateHoverCursor(event->position());
}

void DecorationLayer::wheelEvent(QWheelEvent *event) {
    // Over empty space, or without a handler, the event is passed on so that it can scroll as
    // usual.
    if (!interactiveAt(event->position()) || !m_inputs.callbacks.onWheel) {
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    // Positive means scrolling down, the reverse of Qt's sign. A touchpad's pixel delta is used as
    // it is; a mouse notch of 120 counts as 48, so one notch down gives 48.
    const double dy = !pixels.isNull() ? -pixels.y() : -event->angleDelta().y() / 120.0 * 48.0;
    m_inputs.callbacks.onWheel(dy);
    event->accept();
}

// Watches the inline editor, the parent and the whole application. It returns false on each path,
// so it observes events and never consumes them.
bool DecorationLayer::eventFilter(QObject *watched, QEvent *event) {
    if (m_inlineEditor && watched == m_inlineEditor.data() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // The note grows while the user types: the region that takes the pointer follows.
        updateInputRegion();
        return false;
    }
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && m_selectedId) {
        // The application filter also sees presses delivered to objects that are not widgets, such
        // as the window handle; those are skipped.
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !w->isWidgetType() || !isVisible())
            return false;
        // Presses the layer or its handles take are inside; everything else is outside the
        // selection unless it lands in the selected decoration's zone.
        if (w == this || isAncestorOf(w))
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The pressed widget can lie anywhere in the application, so the position is converted
        // through global coordinates.
        const QPointF local = mapFromGlobal(mouse->globalPosition());
        if (rect().contains(local.toPoint()) && (interactiveAt(local) ||
                                                 (handleOverlay() && m_handles->state().effectiveHitHandle(local) !=
                                                                          SelectionHandle::none)))
            return false;
        // A press near the selected decoration keeps the selection even though the widget below
        // receives it. Anything farther off deselects, and the press still reaches its target.
        if (!isPressInSelectedInteractiveZone(local)) {
            m_selectedId.reset();
            relayout();
            reportSelection();
        }
    }
    return false;
}

void DecorationLayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The region is cut to the layer's rectangle, so it has to be rebuilt for the new size.
    relayout();
}

// ---- keys

bool DecorationLayer::event(QEvent *e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // The keys the layer handles come to it before any shortcut of the window.
        auto *key = static_cast<QKeyEvent *>(e);
        const bool cmd = commandHeld(key->modifiers());
        const bool ours = (cmd && (key->key() == Qt::Key_V || key->key() == Qt::Key_C || key->key() == Qt::Key_D)) ||
                          key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace ||
                          key->key() == Qt::Key_Escape;
        // Accepting this event makes Qt deliver the key as an ordinary press, which then reaches
        // handleKey(). Without focus the window's own shortcuts keep these keys.
        if (ours && hasFocus()) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void DecorationLayer::keyPressEvent(QKeyEvent *event) {
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

// Returns true when the key was used, and otherwise lets the caller pass it on. The checks run
// from least to most demanding: paste needs neither selection nor focus, copy needs a selection,
// and the rest need both.
bool DecorationLayer::handleKey(QKeyEvent *event) {
    const bool cmd = commandHeld(event->modifiers());
    const bool focused = hasFocus();
    qDebug().noquote() << QStringLiteral("[Deco][KeyEvent] key=%1, ctrl=%2, hasFocus=%3, selected=%4, clipboardHasContent=%5")
                              .arg(keyLabel(event), cmd ? "true" : "false", focused ? "true" : "false",
                                   m_selectedId.value_or(QStringLiteral("null")),
                                   DecorationClipboard::instance().hasContent() ? "true" : "false");
    if (cmd && event->key() == Qt::Key_V) {
        const std::optional<Decoration> pasted = DecorationClipboard::instance().tryPaste();
        // With nothing to paste here the key stays unused, so an ordinary text paste can still
        // take it.
        if (!pasted)
            return false;
        if (m_inputs.callbacks.onPaste)
            m_inputs.callbacks.onPaste(*pasted);
        return true;
    }
    const std::optional<Decoration> selected = m_selectedId ? decorationById(*m_selectedId) : std::nullopt;
    if (!selected)
        return false;
    if (cmd && event->key() == Qt::Key_C) {
        DecorationClipboard::instance().copy(*selected);
        return true;
    }
    if (!focused)
        return false;
    // Combinations with Shift or Alt are left for others.
    if (cmd && event->key() == Qt::Key_D && !event->modifiers().testFlag(Qt::ShiftModifier) &&
        !event->modifiers().testFlag(Qt::AltModifier)) {
        duplicateSelected();
        return true;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The owner gets the copy fetched above, so it stays valid even if the callback replaces
        // the inputs.
        if (m_inputs.callbacks.onDelete)
            m_inputs.callbacks.onDelete(*selected);
        m_selectedId.reset();
        relayout();
        reportSelection();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        m_selectedId.reset();
        relayout();
        reportSelection();
        return true;
    }
    return false;
}

void DecorationLayer::duplicateSelected() {
    if (const std::optional<Decoration> d = m_selectedId ? decorationById(*m_selectedId) : std::nullopt)
        duplicate(*d);
}

void DecorationLayer::duplicate(const Decoration &decoration) {
    // Works from the decoration now in the list, so one deleted meanwhile is not brought back. It
    // may be listed but not placed; the offset is then computed without bounds.
    const std::optional<Decoration> d = decorationById(decoration.id);
    const Placed *p = d ? placedFor(d->id) : nullptr;
    if (!d || !m_inputs.callbacks.onDuplicate)
        return;
    std::optional<QRectF> bounds;
    if (p)
        bounds = decorationRotatedBounds(p->rect, d->transform.rotation());
    const QPointF offset = decorationDuplicateOffset(bounds, QSizeF(size()));
    std::weak_ptr<bool> alive = m_alive;
    // The owner creates the copy asynchronously and answers with its id, or with none when it made
    // no copy. The layer may be gone or hidden by then, and the selection is left alone in those
    // cases.
    auto task = m_inputs.callbacks.onDuplicate(*d, offset);
    QCoro::connect(std::move(task), this, [this, alive](const std::optional<QString> &id) {
        if (alive.expired() || !id || !isVisible())
            return;
        // Works only if the inputs already hold the new decoration; otherwise select() clears the
        // selection. Focus follows so that the copy can be deleted or duplicated again from the
        // keyboard.
        select(*id);
        setFocus(Qt::OtherFocusReason);
    });
}

} // namespace zd
