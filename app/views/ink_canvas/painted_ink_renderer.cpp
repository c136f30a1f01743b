/*
 * Keeps one ink drawing on screen as a widget and switches it between a still picture and an
 * editor. A change of mode, tool or load phase goes through setState, which rearranges the child
 * widgets, repaints and emits stateChanged. The painted surface holds no drawing data: it reads
 * strokes, transform and live stroke from the state at each paint. While editing, a stroke
 * collector or a select overlay may wrap that surface, and the two must hand it over one after the
 * other. Loading is asynchronous, so input is collected only once the phase is ready, and after
 * dispose setState has no effect.
 */
#include "views/ink_canvas/painted_ink_renderer.h"

#include "views/ink_canvas/canvas_ink_convert.h"
#include "views/ink_canvas/ink_canvas_painter.h"
#include "views/ink_canvas/ink_select_overlay.h"
#include "views/ink_canvas/ink_stroke_collector.h"
#include "views/ink_canvas/painted_ink_selection_host.h"

#include "core/ink/ink_selection.h"

#include "core/typography/paper_background.h"
#include "l10n/localization_scope.h"
#include "services/saving/ink_stroke_store.h"
#include "theme/colors.h"
#include "utils/detached_task.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// The int form is the key type of m_toolPrefs.
int toolKey(InkTool tool) { return int(tool); }

} // namespace

// The painted canvas: paper, ink, the live stroke and the eraser cursor under the view
// transform, and the block's texts. It takes no pointer input of its own.
class InkCanvasSurface final : public QWidget {
public:
    explicit InkCanvasSurface(PaintedInkRendererState *owner) : QWidget(owner), m_owner(owner) {
        // Mouse events go to the widget beneath, which is the state or the wrapper that currently
        // holds the surface.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Pixels outside the rounded paper are left unpainted, so whatever lies behind the block
        // shows there.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintCanvas(QPainter &painter);
    void paintCentredText(QPainter &painter, const QString &text, QColor color, double size, double dy = 0,
                          int weight = QFont::Normal);
    // Kept apart from parentWidget(), which is a wrapper rather than the state while the surface
    // is wrapped.
    PaintedInkRendererState *m_owner;
};

// The surface class is complete only in this source, so others that know just its forward
// declaration repaint it through this function.
void repaintInkCanvasSurface(InkCanvasSurface *surface) { surface->update(); }

// ---------------------------------------------------------------------------------------

PaintedInkRendererState::PaintedInkRendererState(PaintedInkRendererInputs inputs, QWidget *parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    // Moves also arrive with no button held.
    setMouseTracking(true);
    // Tools without an entry here, such as the erasers and select, get a default InkToolPref from
    // toolPref.
    m_toolPrefs = {
        {toolKey(InkTool::pen), {0xFF111111, 2.5}},      {toolKey(InkTool::pencil), {0xFF2C2C2C, 2.2}},
        {toolKey(InkTool::marker), {0xFF3478F6, 7.0}},   {toolKey(InkTool::highlighter), {0xFFFFEB3B, 15.0}},
        {toolKey(InkTool::fill), {0x80FFCC00, 0.0}},     {toolKey(InkTool::text), {0xFF111111, 18.0}},
    };
    // The host must exist first because the selection is built on a reference to it. The member
    // order in the class also destroys the selection before the host.
    m_selectHost = std::make_unique<PaintedInkSelectHost>(*this);
    m_selection = std::make_unique<InkSelection>(*m_selectHost);
    m_surface = new InkCanvasSurface(this);
    connect(&m_liveStroke, &InkActiveStrokeNotifier::changed, this, [this] {
        // Only the live stroke's layer repaints, not the block.
        if (!m_surface)
            return;
        // A cleared or empty stroke has no bounds to repaint, so the whole surface is updated and
        // the last live stroke disappears.
        if (const auto &stroke = m_liveStroke.value(); stroke && !stroke->points.isEmpty()) {
            // The bounds are in canvas units and are mapped to widget pixels, then widened by 2.
            // At scale 2 without offset, bounds from 10 to 20 become 20 to 40 and the repaint
            // covers 18 to 42.
            const QRectF growth = ActiveStrokePainter::growthBounds(*stroke);
            m_surface->update(m_xform.mapRect(growth).toAlignedRect().adjusted(-2, -2, 2, 2));
        } else {
            m_surface->update();
        }
    });
    // The previous cursor position is not known here, so a full update is what removes the cursor
    // from its old place.
    connect(&m_eraserCursor, &InkPointerPositionNotifier::changed, this, [this] {
        if (m_surface)
            m_surface->update();
    });
    placeChildren();
    publishContentRect();
    // The load runs once per state; its result is dropped when the state is gone by then.
    runDetachedTask(loadInitial(), QStringLiteral("[InkCanvas] loading the drawing"));
    if (m_in.registerBlockMenu) {
        // The registered opener is held outside this widget and may be called after it is gone,
        // hence the guarded pointer.
        QPointer<PaintedInkRendererState> self(this);
        m_in.registerBlockMenu([self](QPointF global) {
            if (self)
                self->showInkContextMenuAt(global);
        });
    }
    syncCollector();
}

PaintedInkRendererState::~PaintedInkRendererState() { dispose(); }

// The conversion to QWidget needs the complete surface class, which only this source has.
QWidget *PaintedInkRendererState::surfaceWidget() const { return m_surface; }

void PaintedInkRendererState::setClockForTesting(std::function<qint64()> nowMs) {
    m_nowMs = std::move(nowMs);
    // The detector reads the clock too, so one built on the earlier clock is dropped.
    m_multiFinger.reset();
    if (m_collector && m_nowMs) {
        // The clock counts milliseconds and the collector microseconds: 1500 becomes 1500000. The
        // lambda holds its own copy, so it does not depend on this object. A collector created
        // later gets the clock in syncCollector.
        auto now = m_nowMs;
        m_collector->state().setWallClock([now] { return now() * 1000; });
    }
}

QCoro::Task<void> PaintedInkRendererState::loadInitial() {
    // The coroutine can resume after the widget is deleted, so this pointer is tested after the
    // await before any member is touched.
    QPointer<PaintedInkRendererState> self(this);
    const std::optional<QString> blobId = m_in.attrs.strokeBlobId;
    // A block without stored ink is ready at once. The task starts eagerly, so this path finishes
    // inside the constructor, before anyone can connect to stateChanged.
    if (!blobId || blobId->isEmpty()) {
        m_loadPhase = InkLoadPhase::ready;
        m_strokes = {};
        m_extraEntities = {};
        m_nextStrokeId = 1;
        m_nextLayerId = deriveNextLayerId({}, m_in.attrs.layers);
        setState();
        co_return;
    }
    if (!m_in.store) {
        m_loadPhase = InkLoadPhase::error;
        m_loadError = QStringLiteral("ink storage is not available");
        setState();
        co_return;
    }
    // The values are copied out of m_in because didUpdateWidget may replace it while the load is
    // waiting.
    InkStrokeStore *store = m_in.store;
    const QString noteId = m_in.noteId;
    const QString blob = *blobId;
    InkLoadResult result = co_await store->load(noteId, blob);
    if (!self || self->m_disposed)
        co_return;
    if (auto *loaded = std::get_if<InkLoadResultLoaded>(&result)) {
        m_loadPhase = InkLoadPhase::ready;
        m_strokes = loaded->strokes;
        m_extraEntities = loaded->extraEntities;
        // Strokes and extra entities share one id sequence, so the next id lies above both.
        // Strokes 3 and 7 with an entity 9 give 10; an empty drawing gives 1.
        qint64 top = 0;
        for (const InkStroke &s : m_strokes)
            top = std::max(top, s.id);
        for (const InkEntityPtr &e : m_extraEntities)
            if (e)
                top = std::max(top, e->id());
        m_nextStrokeId = top + 1;
        m_nextLayerId = deriveNextLayerId(m_strokes, m_in.attrs.layers);
    } else if (std::holds_alternative<InkLoadResultLocked>(result)) {
        // The error text stays unset here, since the body shows the unlock message for this phase.
        m_loadPhase = InkLoadPhase::locked;
    } else {
        m_loadPhase = InkLoadPhase::error;
        if (auto *missing = std::get_if<InkLoadResultMissing>(&result))
            m_loadError = missing->error;
        else if (auto *error = std::get_if<InkLoadResultError>(&result))
            m_loadError = error->error;
        qWarning().noquote() << QStringLiteral("[InkCanvas] the drawing %1 did not load: %2")
                                    .arg(blob, m_loadError.value_or(QString()));
    }
    setState();
}

// Looks at the layer ids carried by strokes as well as at the layer list, so an id still in use by
// a stroke is not handed out again. Strokes on layers 0 and 4 with a list of 1 and 2 give 5; with
// nothing at all the result is 1.
qint64 PaintedInkRendererState::deriveNextLayerId(const QList<InkStroke> &strokes, const QList<InkLayer> &layers) {
    qint64 top = 0;
    for (const InkStroke &s : strokes)
        top = std::max<qint64>(top, s.layerId);
    for (const InkLayer &l : layers)
        top = std::max(top, l.id);
    return top + 1;
}

// Takes over the new inputs whole, then refreshes only what differs. The strokes in memory are
// kept and not loaded again.
void PaintedInkRendererState::didUpdateWidget(PaintedInkRendererInputs inputs) {
    // The comparisons must come before the move below, which overwrites the old inputs.
    const bool same = inputs.attrs == m_in.attrs;
    const bool lookChanged = inputs.nightInk != m_in.nightInk || inputs.paperColorHex != m_in.paperColorHex ||
                             inputs.readOnly != m_in.readOnly || inputs.fingerDraws != m_in.fingerDraws;
    // The old layer list is taken while the old inputs and local overrides are still in place, to
    // be compared with the new one further down.
    const QList<InkLayer> layersBefore = effectiveLayers();
    m_in = std::move(inputs);
    // The rectangle was sent to a callback that has just been replaced, so it is forgotten before
    // publishing again.
    m_publishedRect.reset();
    publishContentRect();
    if (!same) {
        // The block's attributes are authoritative again.
        m_localLayers.reset();
        m_localActiveLayerId.reset();
        // Cached tiles hold the layers as they were composited.
        if (layerRenderingChanged(layersBefore, effectiveLayers()))
            m_tileCache.clear();
    }
    // An existing collector is reconfigured here because the active layer, read-only state or
    // finger setting may have changed. Identical inputs cost no repaint.
    if (!same || lookChanged) {
        syncCollector();
        if (m_surface)
            m_surface->update();
    }
}

void PaintedInkRendererState::dispose() {
    if (m_disposed)
        return;
    // Set before the clean-up so that a second call, and timers or a load finishing later, find
    // the state already closed.
    m_disposed = true;
    *m_alive = false;
    watchOutsideTaps(false);
    if (m_in.store) {
        // Closing the note right after a stroke still stores it.
        runDetachedTask(m_in.store->flushAll(), QStringLiteral("[InkCanvas] writing pending ink on leaving"));
    }
    if (m_in.registerBlockMenu)
        m_in.registerBlockMenu({});
    m_collectorController.setAbortHook({});
    // Ownership is released first, so the unique_ptr does not delete the converter a second time.
    if (m_converter) {
        // A conversion in flight ends silently; it may be the caller, so the converter
        // goes after this event.
        m_converter.release()->deleteLater();
    }
    m_tileCache.clear();
    m_undoStack.clear();
    // Clearing the notifiers runs their handlers, which touch m_surface. It still exists at this
    // point, because child widgets are deleted only later by the QWidget destructor.
    m_liveStroke.setValue(std::nullopt);
    m_eraserCursor.setValue(std::nullopt);
}

QSizeF PaintedInkRendererState::logicalSize() const {
    return QSizeF(m_in.attrs.boundedWidth(), m_in.attrs.boundedHeight());
}

QColor PaintedInkRendererState::paperColor() const {
    // A colour of nothing but spaces counts as unset and gives white, and the ink colour is then
    // chosen against white.
    return m_in.paperColorHex.trimmed().isEmpty() ? QColor(Qt::white) : colorOfHex(m_in.paperColorHex);
}

QColor PaintedInkRendererState::inkColor() const { return getHighContrastInkColor(paperColor()); }

InkToolPref PaintedInkRendererState::toolPref(InkTool tool) const {
    return m_toolPrefs.value(toolKey(tool), InkToolPref{});
}

void PaintedInkRendererState::setTool(InkTool tool) {
    if (tool == m_tool)
        return;
    // Leaving the select tool drops the selection and whatever it was doing.
    if (m_tool == InkTool::select) {
        // The running gesture is cancelled while the selection it acts on still exists, and both
        // steps run while m_tool is still select.
        m_selection->pointerCancel();
        m_selection->clearSelection();
    }
    m_tool = tool;
    setState();
}

void PaintedInkRendererState::setPanMode(bool on) {
    if (on == m_panMode)
        return;
    // The chosen tool is kept, but wantsCollector is false in pan mode, so the rebuild takes the
    // collector away until pan mode ends.
    m_panMode = on;
    setState();
}

QString PaintedInkRendererState::bodyText() const {
    switch (m_loadPhase) {
    case InkLoadPhase::loading:
        return S::current().ink_loading_drawing();
    case InkLoadPhase::locked:
        return S::current().ink_unlock_the_note_to_draw();
    case InkLoadPhase::error:
        return S::current().ink_failed_to_load_drawing() +
               m_loadError.value_or(QString());
    case InkLoadPhase::ready:
        break;
    }
    return {};
}

// ---- the view update and composition

void PaintedInkRendererState::setState() {
    // Without this check a disposed state that was still editing would install the application
    // event filter again.
    if (m_disposed)
        return;
    rebuild();
    emit stateChanged();
}

void PaintedInkRendererState::rebuild() {
    reportEditingIfChanged();
    // The overlay hands the surface back before a collector may take it, and takes it only
    // once the collector let it go.
    if (!wantsSelectOverlay())
        syncSelectOverlay();
    syncCollector();
    // An overlay that stays is refreshed from the selection here.
    syncSelectOverlay();
    watchOutsideTaps(m_editing && !m_in.readOnly);
    // The order decides: panning wins over the tool's own cursor, and a block that cannot be
    // edited now shows the plain arrow.
    setCursor(!m_editing || m_in.readOnly ? Qt::ArrowCursor
              : m_panMode || middlePanning() ? Qt::OpenHandCursor
              : m_tool == InkTool::eraserVector || m_tool == InkTool::eraserPixel ? Qt::PointingHandCursor
              : m_tool == InkTool::select ? Qt::ArrowCursor
              : Qt::CrossCursor);
    if (m_surface)
        m_surface->update();
}

void PaintedInkRendererState::reportEditingIfChanged() {
    // One pending report covers later changes too, because the timer reads m_editing when it
    // fires. Entering and leaving before that reports nothing, as the value again equals the last
    // one reported.
    if (m_editing == m_reportedEditing || m_reportScheduled)
        return;
    m_reportScheduled = true;
    QPointer<PaintedInkRendererState> self(this);
    // After the frame that first shows the change, once.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_disposed)
            return;
        // The flag and the reported value are updated before the callback, so a change of edit
        // mode made inside it can schedule its own report.
        self->m_reportScheduled = false;
        if (self->m_editing == self->m_reportedEditing)
            return;
        self->m_reportedEditing = self->m_editing;
        if (self->m_in.reportEditing)
            self->m_in.reportEditing(self, self->m_editing);
    });
}

// Which tools draw through the collector: the pen-type tools and the two erasers.
bool PaintedInkRendererState::wantsCollector() const {
    if (m_disposed || !m_editing || m_in.readOnly || m_loadPhase != InkLoadPhase::ready || m_panMode)
        return false;
    switch (m_tool) {
    case InkTool::pen:
    case InkTool::pencil:
    case InkTool::marker:
    case InkTool::highlighter:
    case InkTool::eraserVector:
    case InkTool::eraserPixel:
        // A locked active layer stops the erasers as well as the pens.
        return !isActiveLayerLocked();
    default:
        return false;
    }
}

// Brings the collector in line with wantsCollector: removes it, reconfigures it or creates it.
// Calling it again without a change is harmless to the widget arrangement.
void PaintedInkRendererState::syncCollector() {
    const bool want = wantsCollector();
    // The surface can sit in only one wrapper, so the overlay gives it back before a collector
    // takes it.
    if (want && m_selectOverlay && !wantsSelectOverlay())
        syncSelectOverlay();
    if (!want) {
        // The surface must leave the collector first, or it would be deleted along with it as its
        // child.
        if (m_collector) {
            // The surface stays with the state; the collector goes.
            m_surface->setParent(this);
            // Changing the parent hides a widget, so it has to be shown again.
            m_surface->show();
            InkStrokeCollector *old = m_collector;
            // Cleared before placeChildren runs, which would otherwise size the collector instead
            // of the surface.
            m_collector = nullptr;
            old->removeEventFilter(this);
            old->hide();
            // Deferred because the collector's callbacks lead back into this state, and it may
            // still be on the call stack.
            old->deleteLater();
            placeChildren();
        }
        return;
    }
    const bool eraser = m_tool == InkTool::eraserVector || m_tool == InkTool::eraserPixel;
    InkStrokeCollectorConfig config;
    config.tool = m_tool;
    config.layerId = int(effectiveActiveLayerId());
    const InkToolPref pref = toolPref(m_tool);
    config.color = eraser ? 0 : (m_toolPrefs.contains(toolKey(m_tool)) ? pref.color : 0xFF111111);
    config.width = eraser ? 24 : (m_toolPrefs.contains(toolKey(m_tool)) ? pref.width : 2.5);
    QPointer<PaintedInkRendererState> self(this);
    // The counter starts at 1, so 0 stands apart from the ids it gives out.
    config.allocateId = [self]() -> qint64 { return self ? self->allocateStrokeId() : 0; };
    config.onStrokeStart = [self](const InkStroke &s) {
        if (self)
            self->dispatchStrokeStart(s);
    };
    config.onStrokeUpdate = [self](const InkStroke &s) {
        if (self)
            self->dispatchStrokeUpdate(s);
    };
    config.onStrokeComplete = [self](const InkStroke &s) {
        if (self)
            self->dispatchStrokeComplete(s);
    };
    config.onStrokeCancel = [self] {
        if (self)
            self->onStrokeCancel();
    };
    config.allowFinger = m_in.fingerDraws;
    // 8000 microseconds between samples corresponds to about 125 samples a second.
    config.minSampleIntervalUs = kMinSampleIntervalUs;
    config.smoothing = true;
    config.minCutoff = 2.5;
    config.beta = 0.03;
    config.context = this;
    // Updating in place keeps the surface where it is, along with the position map, touch hook and
    // event filter set up below.
    if (m_collector) {
        m_collector->reconfigure(std::move(config), &m_collectorController);
        return;
    }
    m_collector = new InkStrokeCollector(std::move(config), &m_collectorController, m_surface, this);
    // Pointer positions reach the collector in canvas units.
    m_collector->setPositionMap([self](QPointF p) { return self ? self->toCanvas(p) : p; });
    if (m_nowMs) {
        auto now = m_nowMs;
        m_collector->state().setWallClock([now] { return now() * 1000; });
    }
    // While the collector covers the canvas it receives the touches, so it passes them on for
    // panning and zooming once it has handled them.
    m_collector->setAfterTouch([self](QTouchEvent *event) {
        if (self)
            self->routeTouch(event);
    });
    // Lets the state see the collector's events before the collector does. The filter is removed
    // again when the collector goes.
    m_collector->installEventFilter(this);
    m_collector->setMouseTracking(true);
    placeChildren();
    m_collector->show();
    m_surface->show();
}

// Sizes only the outermost child. A surface inside a collector or overlay is left to its wrapper
// and gets its geometry here only when it stands alone.
void PaintedInkRendererState::placeChildren() {
    const QRect area = rect();
    if (m_collector) {
        m_collector->setGeometry(area);
        m_collector->raise();
    } else if (m_selectOverlay) {
        m_selectOverlay->setGeometry(area);
        m_selectOverlay->raise();
    } else if (m_surface) {
        m_surface->setGeometry(area);
    }
}

void PaintedInkRendererState::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeChildren();
    publishContentRect();
    // The viewport size changed: the first fit runs after this frame.
    if (m_lastViewportSize != size() && !m_fitScheduled) {
        // Several resizes before the timer fires lead to one fit at the final size: 300 by 200
        // followed by 400 by 200 fits once, at 400 by 200. An unset last size differs from every
        // real one, so the first resize also schedules a fit.
        m_fitScheduled = true;
        QPointer<PaintedInkRendererState> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->m_fitScheduled = false;
            self->initialFit(self->size());
        });
    }
}

// ---- edit mode

void PaintedInkRendererState::enterEditMode() {
    if (m_disposed || m_in.readOnly || m_editing)
        return;
    m_editing = true;
    setState();
    // The press that started editing may have given the block the keyboard already; then no
    // focus-in follows to report it.
    if (!m_focusReported && (hasFocus() || isAncestorOf(QApplication::focusWidget()))) {
        // Marked before the callback, so a later focus-in does not report the same stay twice.
        m_focusReported = true;
        if (m_in.onEmbeddedFocus)
            m_in.onEmbeddedFocus();
    }
    QPointer<PaintedInkRendererState> self(this);
    // Focus is requested after the event that started editing has been handled, and only if edit
    // mode still holds by then.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_disposed && self->m_editing && !self->hasFocus())
            self->setFocus(Qt::OtherFocusReason);
    });
}

void PaintedInkRendererState::leaveEditMode() {
    if (m_disposed || !m_editing || m_in.readOnly)
        return;
    // An unfinished stroke is cancelled, not committed, while the collector still exists; setState
    // below removes it.
    if (m_collector && m_collector->state().isDrawing())
        m_collectorController.cancelActiveStroke();
    clearFocus();
    m_editing = false;
    m_initialFitDone = false;
    // With the size forgotten, the next resize event schedules a fit even if the size is the one
    // fitted before.
    m_lastViewportSize.reset();
    m_middlePanLast.reset();
    setState();
    QPointer<PaintedInkRendererState> self(this);
    // Two frames later the view returns to its default framing.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Entering edit mode again before this fires leaves the view as it is.
        QTimer::singleShot(0, self, [self] {
            if (self && !self->m_disposed && !self->m_editing)
                self->resetView();
        });
    });
}

void PaintedInkRendererState::showInkContextMenuAt(QPointF) {
    // The canvas context menu comes with its own control; nothing is shown yet.
}

void PaintedInkRendererState::watchOutsideTaps(bool on) {
    // Keeps installing and removing the filter paired, however often rebuild calls this.
    if (on == m_watchingOutside)
        return;
    m_watchingOutside = on;
    // This object is also the filter of the collector, so an event for the collector can pass
    // through eventFilter twice while editing.
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void PaintedInkRendererState::keyPressEvent(QKeyEvent *event) {
    // Outside edit mode the base class ignores the key, and it travels on to the parent widget.
    if (!m_editing) {
        QWidget::keyPressEvent(event);
        return;
    }
    // In edit mode the keys are the canvas's: none reaches the document around it, and undo
    // and redo are the drawing's own.
    event->accept();
    // The select tool comes first, so an Escape it handles does not also end edit mode.
    if (handleSelectKey(event))
        return;
    // Ctrl+Y is tested by hand besides the standard redo sequence, which does not include it on
    // every platform.
    if (event->key() == Qt::Key_Escape)
        leaveEditMode();
    else if (event->matches(QKeySequence::Undo))
        undo();
    else if (event->matches(QKeySequence::Redo) ||
             (event->key() == Qt::Key_Y && (event->modifiers() & Qt::ControlModifier)))
        redo();
}

void PaintedInkRendererState::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    if (!m_focusReported && m_editing) {
        m_focusReported = true;
        if (m_in.onEmbeddedFocus)
            m_in.onEmbeddedFocus();
    }
}

void PaintedInkRendererState::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    // Focus moving to a child still counts as inside. With no focus widget at all the test is
    // false, and the return is reported.
    if (m_focusReported && !isAncestorOf(QApplication::focusWidget())) {
        m_focusReported = false;
        if (m_in.onEmbeddedFocusReturn)
            m_in.onEmbeddedFocusReturn();
    }
}

void PaintedInkRendererState::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    // Hovering changes only what the surface paints, the border and the hint, so a repaint is
    // enough and no rebuild is needed.
    if (!m_hovered) {
        m_hovered = true;
        if (m_surface)
            m_surface->update();
    }
}

void PaintedInkRendererState::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (m_hovered) {
        m_hovered = false;
        if (m_surface)
            m_surface->update();
    }
}

// ---- painting

void InkCanvasSurface::paintCentredText(QPainter &painter, const QString &text, QColor color, double size, double dy,
                                        int weight) {
    // The font and pen set here stay on the painter after the call.
    QFont font = painter.font();
    // Rounded to whole pixels, so 11.5 becomes 12, and kept at 1 or more because Qt rejects a
    // pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(weight));
    painter.setFont(font);
    painter.setPen(color);
    // The same dy on top and bottom moves the area without resizing it: in a widget 200 high, a dy
    // of -10 puts the centre at 90.
    const QRectF area = QRectF(rect()).adjusted(24, dy, -24, dy);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

void InkCanvasSurface::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintedInkRendererState &s = *m_owner;
    const QColor ink = s.inkColor();
    if (s.m_loadPhase != InkLoadPhase::ready) {
        // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
        // widget. This card ignores the view transform.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colorWithOpacity(ink, 0.18), 1));
        painter.setBrush(s.paperColor());
        painter.drawRoundedRect(box, 8, 8);
        const QColor color = s.m_loadPhase == InkLoadPhase::error ? QColor(0xFFE53935) : colorWithOpacity(ink, 0.6);
        paintCentredText(painter, s.bodyText(), color, 13);
        return;
    }
    paintCanvas(painter);
    // Both the count in the attributes and the list in memory must be empty, so ink known to
    // either one suppresses the text.
    if (!s.m_editing && s.m_in.attrs.strokeCount == 0 && s.m_strokes.isEmpty()) {
        paintCentredText(painter, S::current().ink_empty_drawing(), colorWithOpacity(ink, 0.7), 13, -10,
                         QFont::DemiBold);
        paintCentredText(painter,
                         S::current().ink_double_tap_to_enter_edit(),
                         colorWithOpacity(ink, 0.45), 11.5, 14);
    }
    if (!s.m_editing && s.m_hovered && !s.m_in.readOnly) {
        // The hint pill, centred 8 above the bottom edge.
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        const QString text = S::current().ink_double_tap_to_edit();
        const QSizeF textSize = painter.fontMetrics().size(0, text);
        // Padding is 10 at each side and 4 above and below. Text of 80 by 14 in a widget of 300 by
        // 200 gives a pill at 100, 170 sized 100 by 22, which ends at 192.
        const QRectF pill(width() / 2.0 - textSize.width() / 2 - 10, height() - 8 - textSize.height() - 8,
                          textSize.width() + 20, textSize.height() + 8);
        QColor paper = s.paperColor();
        paper.setAlphaF(0.94f);
        painter.setPen(QPen(colorWithOpacity(ink, 0.12), 1));
        painter.setBrush(paper);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setPen(colorWithOpacity(ink, 0.6));
        painter.drawText(pill, Qt::AlignCenter, text);
    }
}

void InkCanvasSurface::paintCanvas(QPainter &painter) {
    PaintedInkRendererState &s = *m_owner;
    const QSizeF size = s.logicalSize();
    const QColor paper = s.paperColor();
    const QColor ink = s.inkColor();
    painter.save();
    // The clip is set before the transform and so is in widget pixels.
    painter.setClipRect(rect());
    // Combined with the transform already on the painter instead of replacing it.
    painter.setTransform(s.m_xform, true);
    const QRectF box(QPointF(0, 0), size);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 8, 8);
    if (s.m_editing) {
        // A soft shadow under the box.
        painter.save();
        painter.translate(0, 2);
        painter.fillPath(rounded, colorWithOpacity(ink, 0.08));
        painter.restore();
    }
    painter.fillPath(rounded, paper);
    painter.save();
    // Paper lines, ink, live stroke and cursor are all cut at the rounded corners until the
    // matching restore.
    painter.setClipPath(rounded, Qt::IntersectClip);
    PaperBackground background;
    background.paperStyle = s.m_in.attrs.paperStyle;
    background.paperColorHex = s.m_in.paperColorHex;
    // The block's own line colour wins; the editor's is the fallback when it is empty.
    background.lineColorHex = s.m_in.attrs.lineColorHex.isEmpty() ? s.m_in.editorLineColor : s.m_in.attrs.lineColorHex;
    background.lineStyle = s.m_in.attrs.lineStyle;
    background.lineSpacing = s.m_in.attrs.boundedLineHeight();
    background.paint(painter, size);

    const QList<InkStroke> strokes = s.paintedStrokes();
    const QList<int> order = s.paintLayerOrder();
    InkCanvasPainter::Options options;
    options.nightInk = s.m_in.nightInk;
    options.layerOrder = order;
    options.layerOpacity = s.paintLayerOpacity();
    options.extraEntities = s.visibleExtras();
    // The tile cache only while no layer order is in force and the eraser preview hides nothing.
    if (order.isEmpty() && !s.m_erasePreview.hasHits())
        options.tileCache = &s.m_tileCache;
    // Converts the widget area to canvas units and limits it to the page, telling the painter
    // which part shows. At scale 2 without offset, a widget of 400 by 300 shows the first 200 by
    // 150 units.
    const QTransform inverse = s.m_xform.inverted();
    options.visibleRect = inverse.mapRect(QRectF(rect())).intersected(box);
    const InkCanvasPainter canvasPainter(strokes, size, paper, std::move(options));
    canvasPainter.paint(painter, size);

    // Painted after the committed ink so that it lies on top, under the same transform and clip.
    const ActiveStrokePainter live(&s.m_liveStroke, {}, s.m_in.nightInk, &s.m_liveCache);
    live.paint(painter, size);
    const EraserCursorPainter cursor(&s.m_eraserCursor, ink, {});
    cursor.paint(painter, size);
    painter.restore();

    // The border: ink at 18 % while editing, 30 % on hover.
    const QColor border = s.m_editing ? colorWithOpacity(ink, 0.18) : s.m_hovered ? colorWithOpacity(ink, 0.30) : QColor();
    // A default QColor is invalid and means no border: the block is neither edited nor hovered.
    if (border.isValid()) {
        // The width is divided by the scale so the line stays one pixel on screen: at scale 2 it
        // is 0.5 canvas units. The lower limit of 0.01 prevents a division by zero. The corner
        // clip has ended, so the outer half of the line is not cut off.
        painter.setPen(QPen(border, 1.0 / std::max(0.01, PaintedInkRendererState::scaleOf(s.m_xform))));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    }
    // Drops the view transform, since the texts paintEvent adds afterwards are laid out in widget
    // pixels.
    painter.restore();
}

} // namespace zd
