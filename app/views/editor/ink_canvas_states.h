#pragma once
// The live views of an editor's ink canvas blocks, one per block key ("ink_canvas_" + block
// id), kept across layout rebuilds and editor views. Each stands in the editor's viewport
// inside the block's selection layer, over the block's rectangle; the editor places them
// after every layout and scroll. A block that leaves the document takes its view with it
// (which writes its pending ink).
#include "core/editor/block_selection.h"
#include "views/ink_canvas/painted_ink_renderer.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class BlockSelectionLayer;
class RectNotifier;

class InkCanvasStates {
public:
    InkCanvasStates() = default;
    ~InkCanvasStates();
    InkCanvasStates(const InkCanvasStates &) = delete;
    InkCanvasStates &operator=(const InkCanvasStates &) = delete;

    static QString keyFor(const QString &blockId) { return QStringLiteral("ink_canvas_") + blockId; }

    // The block's state with these inputs: made on first use, else handed the new inputs.
    PaintedInkRendererState *stateFor(PaintedInkRendererInputs inputs, QWidget *viewport,
                                      std::shared_ptr<BlockSelectionContext> selection,
                                      std::shared_ptr<RectNotifier> selectionRect);
    PaintedInkRendererState *find(const QString &blockId) const;
    // Lays each state over its block (viewport rectangles) in the viewport, hiding those
    // without one.
    void place(QWidget *viewport, const std::function<std::optional<QRectF>(const QString &blockId)> &viewportRectOf);
    // Before the viewport goes: the states wait without a parent.
    void unparent();
    // Disposes the states whose block is not among these ids.
    void dropNotIn(const std::function<bool(const QString &blockId)> &present);
    void disposeAll();
    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        QPointer<BlockSelectionLayer> layer;
        QPointer<PaintedInkRendererState> state;
    };
    void release(Entry &entry);
    QHash<QString, Entry> m_entries; // by block key
};

} // namespace zd
