// The select tool of an ink canvas block and the conversion of its handwriting to text. The
// block keeps one InkSelection built on itself (through PaintedInkSelectHost); while the
// select tool is on in edit mode the select overlay wraps the painted canvas and takes the
// pointer. Every change the selection makes to the ink (move, transform, paste, delete) is
// one commit of the block, so one step of its undo. The block also owns the converter
// that sends its handwriting to the recogniser and inserts what the user keeps below it.
#include "views/ink_canvas/painted_ink_renderer.h"
#include "views/ink_canvas/painted_ink_selection_host.h"

#include "core/ink/ink_selection.h"
#include "core/ink/ink_stroke_clipboard.h"
#include "core/ink/stroke_entity.h"
#include "utils/detached_task.h"
#include "views/ink_canvas/canvas_ink_convert.h"
#include "views/ink_canvas/ink_select_overlay.h"

#include <QKeyEvent>

namespace zd {

// ---- the block as the selection's host

QList<InkStroke> PaintedInkSelectHost::strokes() const { return m_state.m_strokes; }

QList<InkEntityPtr> PaintedInkSelectHost::extraEntities() const { return m_state.m_extraEntities; }

QList<InkLayer> PaintedInkSelectHost::effectiveLayers() const { return m_state.effectiveLayers(); }

int PaintedInkSelectHost::effectiveActiveLayerId() const { return int(m_state.effectiveActiveLayerId()); }

qint64 PaintedInkSelectHost::allocateStrokeId() { return m_state.allocateStrokeId(); }

void PaintedInkSelectHost::commitEdit(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &extraEntities,
                                      const InkEntityDiff &diff) {
    m_state.commitEdit(strokes, extraEntities, diff);
}

void PaintedInkSelectHost::updateView() { m_state.setState(); }

bool PaintedInkSelectHost::isMounted() const { return !m_state.m_disposed; }

QTransform PaintedInkSelectHost::viewTransform() const { return m_state.m_xform; }

QSizeF PaintedInkSelectHost::canvasSize() const { return m_state.logicalSize(); }

QColor PaintedInkSelectHost::paperColor() const { return m_state.paperColor(); }

bool PaintedInkSelectHost::canConvertToText() const { return m_state.inkToTextAvailable(); }

void PaintedInkSelectHost::convertSelectionToText() {
    runDetachedTask(m_state.convertToText(true), QStringLiteral("[InkCanvas] converting the selection to text"));
}

// ---- the state's side

void PaintedInkRendererState::commitEdit(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &extraEntities,
                                         const InkEntityDiff &diff) {
    if (m_disposed)
        return;
    // The tiles under the old versions go first, then those under the new ones.
    QList<InkStroke> removedStrokes, addedStrokes;
    for (const InkEntityPtr &e : diff.removed)
        if (const auto *s = dynamic_cast<const StrokeEntity *>(e.get()))
            removedStrokes.append(s->toStroke());
    for (const InkEntityPtr &e : diff.added)
        if (const auto *s = dynamic_cast<const StrokeEntity *>(e.get()))
            addedStrokes.append(s->toStroke());
    commit(strokes, extraEntities, diff.added, diff.removed, removedStrokes, addedStrokes);
}

QList<InkEntityPtr> PaintedInkRendererState::visibleExtras() const {
    if (m_extraEntities.isEmpty())
        return {};
    const QList<InkLayer> layers = effectiveLayers();
    QSet<qint64> visible;
    for (const InkLayer &l : layers)
        if (l.visible)
            visible.insert(l.id);
    if (visible.size() == layers.size())
        return m_selection->visibleExtras(m_extraEntities);
    QList<InkEntityPtr> shown;
    for (const InkEntityPtr &e : m_extraEntities)
        if (e && visible.contains(e->layerId()))
            shown.append(e);
    return m_selection->visibleExtras(shown);
}

bool PaintedInkRendererState::wantsSelectOverlay() const {
    return !m_disposed && m_editing && !m_in.readOnly && m_loadPhase == InkLoadPhase::ready && !m_panMode &&
           m_tool == InkTool::select;
}

void PaintedInkRendererState::syncSelectOverlay() {
    const bool want = wantsSelectOverlay();
    if (!want) {
        if (m_selectOverlay) {
            InkSelectOverlay *old = m_selectOverlay;
            m_selectOverlay = nullptr;
            // The overlay hands the canvas back first: abandoning a gesture below updates the
            // view, which may already give the surface to a collector.
            old->removeEventFilter(this);
            if (QWidget *content = old->takeContent()) {
                content->setParent(this);
                content->show();
            }
            placeChildren();
            // Hiding abandons a gesture in progress; an overlay never shown is told directly.
            old->hide();
            old->deleteLater();
            if (m_selection->isMoving() || m_selection->isTransforming() || m_selection->marqueeStart() ||
                !m_selection->lassoPoints().isEmpty())
                m_selection->pointerCancel();
        }
        return;
    }
    if (m_selectOverlay) {
        m_selectOverlay->setColor(inkColor());
        return;
    }
    // The surface is the state's own again once the collector went (syncCollector runs first).
    m_selectOverlay = buildSelectOverlay(*m_selectHost, *m_selection, surfaceWidget(), inkColor(), this);
    m_selectOverlay->installEventFilter(this);
    placeChildren();
    m_selectOverlay->show();
}

bool PaintedInkRendererState::handleSelectKey(QKeyEvent *event) {
    if (m_tool != InkTool::select || !m_editing || m_in.readOnly)
        return false;
    const int key = event->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        m_selection->deleteSelectedStrokes(true);
        return true;
    }
    if (key == Qt::Key_Escape)
        return m_selection->dropEverything();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!(mods & (Qt::ControlModifier | Qt::MetaModifier)) || (mods & Qt::ShiftModifier))
        return false;
    switch (key) {
    case Qt::Key_C: {
        const int n = m_selection->copySelectionToClipboard();
        if (n > 0)
            m_selectHost->announce(InkSelectionNotice::copied, n);
        return true;
    }
    case Qt::Key_X:
        if (m_selection->copySelectionToClipboard() > 0)
            m_selection->deleteSelectedStrokes(true);
        return true;
    case Qt::Key_V: {
        const int n = m_selection->pasteFromClipboard();
        if (n > 0)
            m_selectHost->announce(InkSelectionNotice::pasted, n);
        return true;
    }
    default:
        return false;
    }
}

// ---- handwriting to text

void PaintedInkRendererState::setInkTextService(InkTextService *service) {
    m_inkTextService = service;
    m_converter.reset();
    setState();
}

CanvasInkConverter &PaintedInkRendererState::inkConverter() {
    if (!m_converter) {
        QPointer<PaintedInkRendererState> self(this);
        CanvasInkConvertHooks hooks;
        hooks.context = this;
        hooks.readOnly = [self] { return !self || self->m_in.readOnly; };
        hooks.noteId = [self] { return self ? self->m_in.noteId : QString(); };
        hooks.content = [self] {
            CanvasInkContent content;
            if (!self)
                return content;
            for (const InkStroke &s : self->m_strokes)
                content.strokes.append(StrokeEntity::fromStroke(s));
            content.extraEntities = self->m_extraEntities;
            for (const InkLayer &l : self->effectiveLayers())
                if (l.visible)
                    content.visibleLayerIds.insert(int(l.id));
            for (qint64 id : self->m_selection->selectedStrokeIds().ids())
                content.selectedStrokeIds.insert(id);
            for (qint64 id : self->m_selection->selectedEntityIds().ids())
                content.selectedEntityIds.insert(id);
            return content;
        };
        hooks.canvasToWindow = [self](const QRectF &canvas) -> std::optional<QRectF> {
            if (!self || self->m_disposed || !self->isVisible() || self->width() <= 0 || !self->window())
                return std::nullopt;
            const QRectF shown = self->m_xform.mapRect(canvas);
            return shown.translated(QPointF(self->mapTo(self->window(), QPoint(0, 0))));
        };
        hooks.paperColor = [self] { return self ? self->paperColor() : QColor(Qt::white); };
        hooks.onInsertText = [self](const QStringList &lines) {
            if (self && !self->m_disposed && self->m_in.onInsertText)
                self->m_in.onInsertText(lines);
        };
        hooks.deleteConverted = [self](const QSet<qint64> &strokeIds, const QSet<qint64> &entityIds) {
            if (!self || self->m_disposed)
                return;
            // Exactly these items, in canvas order, go in one undo step and without a toast.
            QList<qint64> strokes, entities;
            for (const InkStroke &s : self->m_strokes)
                if (strokeIds.contains(s.id))
                    strokes.append(s.id);
            for (const InkEntityPtr &e : self->m_extraEntities)
                if (e && entityIds.contains(e->id()))
                    entities.append(e->id());
            self->m_selection->setSelection(InkIdSet(strokes), InkIdSet(entities));
            self->m_selection->deleteSelectedStrokes(false);
        };
        m_converter = std::make_unique<CanvasInkConverter>(std::move(hooks), m_inkTextService);
    }
    return *m_converter;
}

bool PaintedInkRendererState::inkToTextAvailable() const {
    if (m_disposed || m_in.readOnly)
        return false;
    return const_cast<PaintedInkRendererState *>(this)->inkConverter().inkToTextAvailable();
}

QCoro::Task<void> PaintedInkRendererState::convertToText(bool selectionOnly) {
    if (m_disposed)
        return []() -> QCoro::Task<void> { co_return; }();
    return inkConverter().convertToText(selectionOnly);
}

std::optional<QRectF> PaintedInkRendererState::globalRectOfStrokes(const QSet<qint64> &strokeIds) const {
    QList<StrokeEntityPtr> strokes;
    for (const InkStroke &s : m_strokes)
        if (strokeIds.contains(s.id))
            strokes.append(StrokeEntity::fromStroke(s));
    return const_cast<PaintedInkRendererState *>(this)->inkConverter().globalRectOfStrokes(strokeIds, strokes);
}

} // namespace zd
