/*
 * Draws the decorations stored in a canvas, lets the user scale and rotate selected ones by
 * handles, and edits sticky notes in place. The JSON records in the canvas state are the one
 * source: methods parse them when needed and write changes back into the record. Painting and hit
 * testing share visibleDecorations() and the two handle-centre functions, so a handle is grabbed
 * where it is drawn. Edits end in report(), while a handle drag redraws on each change and
 * notifies once on release. The note editor follows editingStickyNoteId through syncEditor(),
 * which runs after the canvas repaints.
 */
#include "views/canvas/canvas_decoration_layer.h"

#include "theme/colors.h"
#include "utils/errors.h"
#include "views/canvas/infinite_canvas_widget.h"
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/decoration_image_source.h"
#include "views/decoration/decoration_visual.h"
#include "views/decoration/sticky_note_inline_editor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSet>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace zd {

namespace {

// Radius around a handle's centre in screen pixels, so handles are as easy to grab at any zoom.
constexpr double kHandleHit = 9;

// Angles grow clockwise on screen because y points down: (10, 0) turned by a quarter about the
// origin becomes (0, 10), which is below it.
QPointF rotated(QPointF p, QPointF centre, double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    const QPointF d = p - centre;
    return centre + QPointF(d.x() * c - d.y() * s, d.x() * s + d.y() * c);
}

// An infinite width would get through both the empty check and the overlap test in
// visibleDecorations(), so such rectangles are sorted out first.
bool finiteRect(const QRectF &r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The ids whose unreadable record was reported once already.
QSet<QString> &reportedUnreadable() {
    // One set for all layers, kept as long as the program runs. Decorations are parsed again on
    // every paint, and without it a bad record would warn each time.
    static QSet<QString> ids;
    return ids;
}

} // namespace

CanvasDecorationLayer::CanvasDecorationLayer(InfiniteCanvasWidget &view)
    : QObject(&view), m_view(view), m_painter(new DecorationPainter(&DecorationImageSource::standard(), this)) {
    // As a filter on the view, this layer sees mouse events before the canvas handles them and can
    // take those that belong to a handle.
    m_view.installEventFilter(this);
    // A picture that finished loading shows at once.
    connect(m_painter, &DecorationPainter::repaintNeeded, &m_view, qOverload<>(&QWidget::update));
    // Hooking into the repaint lets the editor follow panning, zooming and changes of the edited
    // id without calls from each of those places.
    connect(&m_view, &InfiniteCanvasWidget::repainted, this, [this] { syncEditor(); });
}

CanvasDecorationLayer::~CanvasDecorationLayer() = default;

InfiniteCanvasWidgetState &CanvasDecorationLayer::state() const { return m_view.state(); }

// Closes a finished change: redraw first, then tell the canvas's listeners. A running drag calls
// the two separately.
void CanvasDecorationLayer::report() {
    state().setState();
    state().notifyCanvasChanged();
}

// Unreadable records are left out here but stay stored, so positions in this list may differ from
// those in the store; use indexOf() for the latter.
QList<Decoration> CanvasDecorationLayer::decorations() const {
    const CanvasDecorations &stored = state().data().decorations;
    QList<Decoration> out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        try {
            // Caught per record, so one bad decoration does not hide the others.
            out.append(Decoration::fromJson(stored.at(i).get()));
        } catch (const std::exception &e) {
            const QString id = stored.idAt(i);
            if (!reportedUnreadable().contains(id)) {
                reportedUnreadable().insert(id);
                qWarning().noquote() << QStringLiteral("[CanvasDecorations] decoration %1 is kept as stored, undrawn: %2")
                                            .arg(id, errorMessage(e));
            }
        }
    }
    return out;
}

// An absent id and an unreadable record both give nullopt, without a warning.
std::optional<Decoration> CanvasDecorationLayer::decorationById(const QString &id) const {
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    try {
        return Decoration::fromJson(state().data().decorations.at(i).get());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Compares ids without parsing the records, so it also finds unreadable ones. With duplicate ids
// the first wins.
qsizetype CanvasDecorationLayer::indexOf(const QString &id) const {
    const CanvasDecorations &stored = state().data().decorations;
    for (qsizetype i = 0; i < stored.size(); ++i)
        if (stored.idAt(i) == id)
            return i;
    return -1;
}

// The anchor is the top-left corner and scaling grows right and down from it; rotation is not
// included. Anchor (10, 20), base 100 x 50 and scale 2 give a 200 x 100 rectangle at (10, 20).
QRectF CanvasDecorationLayer::decorationCanvasBounds(const Decoration &d) {
    const QSizeF base = decorationBaseSizeForExport(d);
    const double s = d.transform.scale();
    return QRectF(QPointF(d.anchor.dx, d.anchor.dy), QSizeF(base.width() * s, base.height() * s));
}

// Puts the decoration in the middle of the viewport, whatever anchor it came with, and makes it
// the sole selection.
void CanvasDecorationLayer::addCanvasDecoration(const Decoration &decoration) {
    InfiniteCanvasWidgetState &s = state();
    const double scale = decorationInitialScale(decoration, s.viewSize.width(), s.zoom);
    const DecorationTransform transform = decoration.transform.copyWith({.scale = scale});
    const QSizeF base = decorationBaseSizeForExport(decoration);
    // Takes the scale from the transform that will be stored, so the centring below matches the
    // size drawn later.
    const QSizeF size(base.width() * transform.scale(), base.height() * transform.scale());
    QString id = decoration.id;
    if (id.isEmpty()) {
        using namespace std::chrono;
        // A decoration without an id gets one from the clock in microseconds, since selection,
        // lookup and updates all go by id.
        id = QStringLiteral("cdeco-") +
             QString::number(qint64(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()));
    }
    const QPointF centre = s.viewportCenterInCanvas();
    DecorationAnchor anchor;
    anchor.rel = AnchorRelation::free;
    // The anchor is a corner, so half the size is taken off: centre (500, 300) and size 200 x 100
    // give (400, 250).
    anchor.dx = centre.x() - size.width() / 2;
    anchor.dy = centre.y() - size.height() / 2;
    const Decoration placed = decoration.copyWith({.id = id, .anchor = anchor, .transform = transform});
    s.data().decorations.append(SharedJson(placed.toJson()));
    s.selectedNodeIds.clear();
    s.selectedEdgeIds.clear();
    s.selectedDecorationIds.clear();
    s.selectedDecorationIds.insert(id);
    report();
}

// Merges the decoration into its stored record and reports the change; returns false, changing
// nothing, when the id is not stored.
bool CanvasDecorationLayer::updateDecoration(const Decoration &decoration) {
    const qsizetype i = indexOf(decoration.id);
    if (i < 0)
        return false;
    CanvasDecorations &stored = state().data().decorations;
    // The record's keys this build does not read stay where they were.
    Json record = stored.at(i).get();
    const Json known = decoration.toJson();
    // Keys can be set on an object only, so a record of another JSON type is replaced by an empty
    // one.
    if (!record.is_object())
        record = Json::object();
    for (const auto &[key, value] : known.items())
        record[key] = value;
    // The loop above adds and overwrites but does not remove, so cleared extras have to be erased
    // by hand or the old ones would come back.
    if (!decoration.extras)
        record.erase("extras");
    stored.replace(i, SharedJson(std::move(record)));
    report();
    return true;
}

// Returns false when the decoration is absent or unreadable, or when resolveLayerZIndex() yields
// no new index.
bool CanvasDecorationLayer::changeDecorationLayer(const QString &id, DecorationZOrderOp op) {
    const std::optional<Decoration> target = decorationById(id);
    if (!target)
        return false;
    const std::optional<qint64> z = resolveLayerZIndex(decorations(), op, *target);
    if (!z)
        return false;
    return updateDecoration(target->copyWith({.transform = target->transform.copyWith({.zIndex = *z})}));
}

// An empty hex means back to the default: the key is removed rather than stored empty.
void CanvasDecorationLayer::onCanvasDecoColorPicked(const Decoration &decoration, const DecorationColorPickResult &result) {
    Json extras = decoration.extras && decoration.extras->is_object() ? *decoration.extras : Json::object();
    const std::string key = decorationColorExtraKey(result.purpose).toStdString();
    if (result.hex.isEmpty())
        extras.erase(key);
    else
        extras[key] = result.hex.toStdString();
    // Empty extras are dropped altogether, which makes updateDecoration() erase the key from the
    // record.
    if (extras.empty())
        updateDecoration(decoration.copyWith({.clearExtras = true}));
    else
        updateDecoration(decoration.copyWith({.extras = makeDecorationExtras(std::move(extras))}));
}

// Sets just the state; the repaint that follows lets syncEditor() create the editor. Clearing the
// selection removes the frame and handles around the note.
void CanvasDecorationLayer::enterStickyNoteEdit(const Decoration &decoration) {
    state().setState([&] {
        state().editingStickyNoteId = decoration.id;
        state().selectedDecorationIds.clear();
    });
}

void CanvasDecorationLayer::commitStickyNoteEdit(const Decoration &decoration, const QString &text) {
    // The note as stored now (its place may have changed while it was edited).
    const Decoration current = decorationById(decoration.id).value_or(decoration);
    Json extras = current.extras && current.extras->is_object() ? *current.extras : Json::object();
    extras["text"] = text.toStdString();
    updateDecoration(current.copyWith({.extras = makeDecorationExtras(std::move(extras))}));
    // The text is stored in any case, but edit mode ends only if this note is still the edited
    // one: a late commit must not close an editor opened on another note meanwhile.
    if (m_view.isVisible() && state().editingStickyNoteId == decoration.id)
        state().setState([&] { state().editingStickyNoteId.reset(); });
}

// Leaves the stored note as it was; the editor itself goes away in the next syncEditor().
void CanvasDecorationLayer::cancelStickyNoteEdit() {
    if (m_view.isVisible())
        state().setState([&] { state().editingStickyNoteId.reset(); });
}

// Handles show on an editable canvas and in a preview, even a read-only one, but not during
// export.
bool CanvasDecorationLayer::handlesActive() const {
    const InfiniteCanvasWidgetState &s = state();
    return (!s.isReadOnly() || s.host().preview) && !s.exportMode;
}

// Returns the decorations in or near the viewport in paint order, each with its unrotated
// rectangle in screen coordinates.
QList<CanvasDecorationLayer::Placed> CanvasDecorationLayer::visibleDecorations() const {
    const InfiniteCanvasWidgetState &s = state();
    QList<Placed> out;
    // Written as a negation so that a NaN zoom is refused too; the zoom is a divisor below.
    if (s.data().decorations.isEmpty() || !(s.zoom > 0))
        return out;
    const QRectF view(s.screenToCanvas(QPointF(0, 0)), s.viewSize / s.zoom);
    // A rotated decoration can reach beyond its unrotated bounds, so the margin gives some slack
    // before it is skipped.
    const QRectF visible = view.adjusted(-kVisibleMargin, -kVisibleMargin, kVisibleMargin, kVisibleMargin);
    for (const Decoration &d : decorationsInPaintOrder(decorations())) {
        const QRectF r = decorationCanvasBounds(d);
        if (!finiteRect(r) || r.isEmpty())
            continue;
        // Touching edges do not count as overlapping.
        if (!(r.left() < visible.right() && r.right() > visible.left() && r.top() < visible.bottom() &&
              r.bottom() > visible.top()))
            continue;
        // Canvas to screen: a 200 x 100 rectangle at zoom 0.5 becomes 100 x 50.
        out.append(Placed{d, QRectF(s.canvasToScreen(r.topLeft()), r.size() * s.zoom)});
    }
    return out;
}

// The handle sits on the bottom-right corner and turns with the decoration about its centre.
QPointF CanvasDecorationLayer::scaleHandleCenter(const QRectF &screen, double rotation) {
    return rotated(screen.bottomRight(), screen.center(), rotation);
}

// The knob hangs a fixed number of screen pixels above the top edge, independent of zoom, and
// turns along.
QPointF CanvasDecorationLayer::rotateHandleCenter(const QRectF &screen, double rotation) {
    return rotated(QPointF(screen.center().x(), screen.top() - kRotateKnobGap), screen.center(), rotation);
}

void CanvasDecorationLayer::paint(QPainter &painter) {
    InfiniteCanvasWidgetState &s = state();
    const QColor paper = s.paperColor();
    const QList<Placed> placed = visibleDecorations();
    m_painter->setPage(s.host().paperColor.isEmpty() ? std::nullopt : std::optional<QString>(s.host().paperColor),
                       s.host().noteId);
    QSet<QString> shown;
    for (const Placed &item : placed) {
        const Decoration &d = item.decoration;
        // Added before the check for the edited note, so retainOnly() below gets that note's id as
        // well.
        shown.insert(d.id);
        // The note being edited shows as its editor.
        if (s.editingStickyNoteId == d.id && d.kind == DecorationKind::stickyNote && m_editor)
            continue;
        // The shared painter grows the base box about its centre: anchored so that its centre
        // is the centre of the decoration's rectangle on the canvas, it fills that rectangle.
        const QSizeF base = decorationBaseSizeForExport(d);
        // With a 100 x 50 base and a screen rectangle centred on (300, 200), the anchor is (250,
        // 175).
        const QPointF anchor = item.screen.center() - QPointF(base.width() / 2, base.height() / 2);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        m_painter->paint(painter, d, anchor, s.zoom);
        painter.restore();
    }
    m_painter->retainOnly(shown);
    if (!handlesActive())
        return;
    const QColor accent = s.accentColor();
    // A second pass after all pictures, so that a frame is not hidden by a decoration painted
    // later.
    for (const Placed &item : placed) {
        if (!s.selectedDecorationIds.contains(item.decoration.id))
            continue;
        const QRectF &r = item.screen;
        const double rot = item.decoration.transform.rotation();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        // From here the origin is the decoration's centre and the axes turn with it, so the frame
        // is a plain rectangle 3 px outside the edges. QPainter::rotate() takes degrees, the
        // transform holds radians.
        painter.translate(r.center());
        painter.rotate(qRadiansToDegrees(rot));
        const QRectF frame(-r.width() / 2 - 3, -r.height() / 2 - 3, r.width() + 6, r.height() + 6);
        painter.setPen(QPen(accent, 1.5, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
        // Ends at the point that rotateHandleCenter() works out in screen coordinates, so the line
        // meets the knob.
        painter.drawLine(QPointF(0, frame.top()), QPointF(0, -r.height() / 2 - kRotateKnobGap));
        painter.restore();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(paper);
        // The painter is back in screen coordinates and these centres are already rotated, so the
        // scale handle's square itself stays upright.
        const QPointF sc = scaleHandleCenter(r, rot), rc = rotateHandleCenter(r, rot);
        painter.drawRect(QRectF(sc - QPointF(kHandleSize / 2, kHandleSize / 2), QSizeF(kHandleSize, kHandleSize)));
        painter.drawEllipse(rc, kHandleSize / 2, kHandleSize / 2);
        painter.restore();
    }
}

// Brings the editor in line with the state: removes one that no longer fits, creates a missing
// one, or moves the present one.
void CanvasDecorationLayer::syncEditor() {
    InfiniteCanvasWidgetState &s = state();
    const std::optional<QString> editing = s.editingStickyNoteId;
    const std::optional<Decoration> d = editing ? decorationById(*editing) : std::nullopt;
    // A note that was deleted or can't be read gives no decoration, so its editor goes as well.
    const bool wanted = d && d->kind == DecorationKind::stickyNote && !s.exportMode;
    // A note left by a click elsewhere stays until its text is handed over after the frame:
    // the press's own redraw must not take the edit away.
    if (m_editor && (!wanted || m_editorId != *editing || (m_editor->closed() && !m_editor->commitPending()))) {
        StickyNoteInlineEditor *old = m_editor;
        // The pointer is cleared first, so that anything hide() sets off finds no editor here.
        // deleteLater() keeps the object alive until control is back in the event loop, in case
        // one of its own calls is still running.
        m_editor = nullptr;
        m_editorId.clear();
        old->hide();
        old->deleteLater();
    }
    if (!wanted)
        return;
    const QRectF r = QRectF(s.canvasToScreen(decorationCanvasBounds(*d).topLeft()), decorationCanvasBounds(*d).size() * s.zoom);
    if (!m_editor) {
        const QString id = d->id;
        // The editor belongs to the view and not to this layer, so its callbacks may come after
        // the layer is gone; the QPointer catches that.
        const QPointer<CanvasDecorationLayer> self(this);
        m_editor = new StickyNoteInlineEditor(
            *d,
            [self, id](const QString &text) {
                if (!self)
                    return;
                // Reads the note afresh by id; if it was deleted while being edited, the text is
                // dropped.
                if (const auto now = self->decorationById(id))
                    self->commitStickyNoteEdit(*now, text);
            },
            [self] {
                if (self)
                    self->cancelStickyNoteEdit();
            },
            s.zoom, &m_view);
        m_editorId = id;
        m_editor->setObjectName(QStringLiteral("canvas-deco-edit-") + id);
        m_editor->show();
        m_editor->placeCentredOn(r.center());
        m_editor->raise();
    } else {
        // The same editor is kept while the canvas pans or zooms, and with it the text being
        // typed.
        m_editor->setScale(s.zoom);
        m_editor->placeCentredOn(r.center());
    }
}

// Runs the handle drag from press to release. Returning true keeps an event from the canvas, so a
// press on a handle does not also act on what lies below; anything else passes through.
bool CanvasDecorationLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched != &m_view)
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF at = mouse->position();
    InfiniteCanvasWidgetState &s = state();
    // Parsing and JSON access can throw, and an exception must not travel out into Qt's event
    // delivery.
    try {
        if (type == QEvent::MouseButtonPress) {
            if (mouse->button() != Qt::LeftButton || !handlesActive() || s.selectedDecorationIds.isEmpty())
                return false;
            for (const Placed &item : visibleDecorations()) {
                if (!s.selectedDecorationIds.contains(item.decoration.id))
                    continue;
                const double rot = item.decoration.transform.rotation();
                const bool onScale = QLineF(at, scaleHandleCenter(item.screen, rot)).length() <= kHandleHit;
                const bool onRotate = QLineF(at, rotateHandleCenter(item.screen, rot)).length() <= kHandleHit;
                if (!onScale && !onRotate)
                    continue;
                // Scaling wins when the point lies within reach of both handles, as it can on a
                // small decoration.
                m_drag = onScale ? Drag::scale : Drag::rotate;
                m_dragId = item.decoration.id;
                m_dragChanged = false;
                // Every move is worked out from these starting values and not from the previous
                // move, so rounding does not add up over a long drag.
                m_startScale = item.decoration.transform.scale();
                m_startRotation = rot;
                m_dragCentre = item.screen.center();
                // Scaling keeps the top-left corner: the distance from it measures the scale.
                m_startDistance = std::max(1.0, QLineF(item.screen.topLeft(), at).length());
                m_startAngle = std::atan2(at.y() - m_dragCentre.y(), at.x() - m_dragCentre.x());
                return true;
            }
            return false;
        }
        if (m_drag == Drag::none)
            return false;
        // Looked up on each event, since the decoration may vanish during the drag; moves then do
        // nothing here, and the release still ends the drag.
        const std::optional<Decoration> d = decorationById(m_dragId);
        if (type == QEvent::MouseMove && d) {
            DecorationTransform t = d->transform;
            if (m_drag == Drag::scale) {
                const QPointF topLeft = s.canvasToScreen(QPointF(d->anchor.dx, d->anchor.dy));
                const double distance = QLineF(topLeft, at).length();
                // The scale grows with the distance from the corner: starting at scale 1.5 and
                // distance 100, a pointer 200 away asks for scale 3.
                t = t.copyWith({.scale = m_startScale * distance / m_startDistance});
            } else {
                const double angle = std::atan2(at.y() - m_dragCentre.y(), at.x() - m_dragCentre.x());
                // Adds the angle swept since the press: from rotation 0.5, moving from angle 0 to
                // 0.25 gives 0.75. The handle does not jump when grabbed off its centre.
                t = t.copyWith({.rotation = m_startRotation + angle - m_startAngle});
            }
            const qsizetype i = indexOf(m_dragId);
            // An unchanged transform writes nothing, so a click on a handle without movement does
            // not count as a change.
            if (i >= 0 && !(t == d->transform)) {
                // Shown as it goes, reported once when the handle is let go.
                Json record = s.data().decorations.at(i).get();
                // Replaces the transform alone; the record's other keys stay as stored.
                record["transform"] = t.toJson();
                s.data().decorations.replace(i, SharedJson(std::move(record)));
                m_dragChanged = true;
                s.setState();
            }
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            // Remembered before the reset, so the drag is already over when listeners hear of the
            // change.
            const bool changed = m_dragChanged;
            m_drag = Drag::none;
            m_dragId.clear();
            m_dragChanged = false;
            if (changed)
                s.notifyCanvasChanged();
            return true;
        }
    } catch (const std::exception &e) {
        // A failed drag is given up, and the event goes on to the canvas.
        qWarning().noquote() << QStringLiteral("[CanvasDecorations] a handle drag failed: %1").arg(errorMessage(e));
        m_drag = Drag::none;
    }
    return false;
}

} // namespace zd
