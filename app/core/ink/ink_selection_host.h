#pragma once
// What a drawing surface lends its ink selection (InkSelection): its ink as it stands, its
// layers, its id counter and the one commit every edit of the drawing goes through. The
// selection never keeps ink of its own; it reads these on every question and hands every
// change back through `commitEdit`, so the surface's undo, tile cache, blob write and
// attributes stay in one place.
#include "core/ink/ink_entity.h"
#include "core/ink/ink_entity_diff.h"
#include "core/ink/ink_layer.h"
#include "core/ink/ink_stroke.h"

#include <QList>

#include <optional>

namespace zd {

// Short feedback the selection asks the surface to show, with the number of items.
enum class InkSelectionNotice {
    copied,
    deleted,
    pasted, // the keyboard's paste
};

class InkSelectionHost {
public:
    virtual ~InkSelectionHost() = default;

    // The strokes in paint order and the other entities (text boxes, shape fills).
    virtual QList<InkStroke> strokes() const = 0;
    virtual QList<InkEntityPtr> extraEntities() const = 0;
    // The layers as the surface uses them, bottom first; empty when it has no layer list
    // (then every item counts as editable).
    virtual QList<InkLayer> effectiveLayers() const = 0;
    // Where new and pasted ink goes; pasting does not refuse a locked layer.
    virtual int effectiveActiveLayerId() const = 0;
    // The text box open for typing, which is never selected.
    virtual std::optional<qint64> editingTextBoxId() const { return std::nullopt; }

    // A fresh id for a stroke or any other entity; ids never repeat on one surface.
    virtual qint64 allocateStrokeId() = 0;
    // Installs the new lists as one undoable edit: schedules the blob write, drops the
    // cached tiles under the diff's strokes, pushes `diff` on the surface's undo stack,
    // updates the view and hands on new attributes. Called once per edit.
    virtual void commitEdit(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &extraEntities,
                            const InkEntityDiff &diff) = 0;
    // The selection's own state changed (marquee, lasso, preview, ids): repaint.
    virtual void updateView() = 0;
    // False once the surface's view has gone; feedback is then dropped.
    virtual bool isMounted() const { return true; }
    // Shows feedback for `count` items (a 2-second toast on the ink canvas).
    virtual void announce(InkSelectionNotice notice, int count) = 0;
};

} // namespace zd
