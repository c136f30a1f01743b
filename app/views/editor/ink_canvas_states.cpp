/*
 * Keeps one live ink view per block, each paired with the selection layer that is positioned over
 * the block. stateFor makes or reuses a pair but leaves a new layer hidden; place later gives it a
 * rectangle and shows it. Both widgets are held through QPointer, so an entry can outlive either
 * one, and the methods check for that before using them.
 */
#include "views/editor/ink_canvas_states.h"

#include "views/editor/block_selection_layer.h"
#include "views/editor/ink_canvas_block_builder.h"

namespace zd {

InkCanvasStates::~InkCanvasStates() { disposeAll(); }

PaintedInkRendererState *InkCanvasStates::stateFor(PaintedInkRendererInputs inputs, QWidget *viewport,
                                                     std::shared_ptr<BlockSelectionContext> selection,
                                                     std::shared_ptr<RectNotifier> selectionRect) {
    const QString key = keyFor(inputs.blockId);
    auto it = m_entries.find(key);
    // A block of another note under the same id never shares its drawing.
    if (it != m_entries.end() && it->state && it->layer && !it->state->disposed() &&
        it->state->inputs().noteId == inputs.noteId) {
        // A layer moved to another viewport stays hidden until place() has given it a rectangle
        // there.
        if (viewport && it->layer->parentWidget() != viewport) {
            it->layer->setParent(viewport);
            it->layer->hide();
        }
        it->layer->setContext(std::move(selection));
        it->state->didUpdateWidget(std::move(inputs));
        return it->state;
    }
    // The old pair is released first; the insert below then replaces its entry under the same key.
    if (it != m_entries.end())
        release(*it);
    // Copied out before inputs is moved into the state.
    const QString blockId = inputs.blockId;
    auto *state = new PaintedInkRendererState(std::move(inputs));
    auto *layer = new BlockSelectionLayer(std::move(selection), blockId, false,
                                            InkCanvasBlockComponent::kSelectionRadius, state, std::move(selectionRect),
                                            viewport);
    layer->hide();
    state->show();
    m_entries.insert(key, Entry{layer, state});
    return state;
}

PaintedInkRendererState *InkCanvasStates::find(const QString &blockId) const {
    const auto it = m_entries.constFind(keyFor(blockId));
    return it == m_entries.cend() ? nullptr : it->state.data();
}

void InkCanvasStates::place(QWidget *viewport,
                              const std::function<std::optional<QRectF>(const QString &blockId)> &viewportRectOf) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        BlockSelectionLayer *layer = it->layer;
        if (!layer || !it->state)
            continue;
        if (viewport && layer->parentWidget() != viewport) {
            layer->setParent(viewport);
            layer->hide();
        }
        const auto rect = viewportRectOf(it->state->inputs().blockId);
        // A layer without a parent must stay hidden, since Qt would show it as a window of its
        // own.
        if (!rect || rect->isEmpty() || !layer->parentWidget()) {
            layer->hide();
            continue;
        }
        // Rounds outwards to whole pixels: x 10.4 with width 100 spans 10 to 111, so the block's
        // edges stay covered.
        const QRect target = rect->toAlignedRect();
        if (layer->geometry() != target)
            layer->setGeometry(target);
        // The view fills its layer at once, whether or not the layer is shown yet.
        if (it->state->geometry() != QRect(QPoint(0, 0), target.size()))
            it->state->setGeometry(QRect(QPoint(0, 0), target.size()));
        if (!layer->isVisible())
            layer->show();
    }
}

void InkCanvasStates::unparent() {
    for (Entry &entry : m_entries) {
        if (!entry.layer)
            continue;
        entry.layer->hide();
        // Without a parent the layer is not deleted along with the old viewport; stateFor() or
        // place() gives it a new one.
        entry.layer->setParent(nullptr);
    }
}

void InkCanvasStates::release(Entry &entry) {
    // The state is disposed while it still exists, ahead of any deletion. If the layer is alive,
    // only the layer is scheduled for deletion; the state is deleted directly only when its layer
    // has already gone.
    if (entry.state)
        entry.state->dispose();
    if (entry.layer) {
        entry.layer->hide();
        entry.layer->deleteLater();
    } else if (entry.state) {
        entry.state->deleteLater();
    }
}

void InkCanvasStates::dropNotIn(const std::function<bool(const QString &blockId)> &present) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry whose state has been destroyed goes too, as there is no block id left to ask
        // about. erase() returns the next entry, so the iterator advances only in the other
        // branch.
        if (!it->state || !present(it->state->inputs().blockId)) {
            release(*it);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void InkCanvasStates::disposeAll() {
    for (Entry &entry : m_entries)
        release(entry);
    m_entries.clear();
}

} // namespace zd
