/*
 * Gives selection code an in-memory page to edit through the host interface, while tests set up
 * and inspect the same state through public fields. An edit arrives as complete new lists plus a
 * diff: the lists replace the current ones and the diff goes on the undo stack. Undo and redo pop
 * a diff and replay it from either side through one shared routine. The helpers that add content
 * write to the lists directly, so a prepared page starts with nothing to undo.
 */
#pragma once
// A small drawing surface for selection tests: it keeps strokes, entities and layers,
// hands out ids, and commits and replays edits the way an ink canvas does (one undo entry
// per commit; undo and redo swap the diff's items by id and keep strokes in id order).
// `Base` is InkSelectionHost or a surface interface derived from it.
#include "core/ink/ink_selection_host.h"
#include "core/ink/ink_undo_stack.h"
#include "core/ink/shape_fill_entity.h"
#include "core/ink/stroke_entity.h"
#include "core/ink/text_box_entity.h"

#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>

namespace zd::test {

// Base has to declare each function overridden here as virtual, with the same signature, or the
// template won't compile for it.
template <class Base> class InkTestSurface : public Base {
public:
    // Strokes are held by value and the other entities by shared pointer, in separate lists. A
    // diff carries both kinds as entities, so replaying one has to sort them back into the right
    // list.
    QList<InkStroke> strokeList;
    QList<InkEntityPtr> entityList;
    QList<InkLayer> layers;
    int activeLayerId = 0;
    std::optional<qint64> editingTextBox;
    // One counter serves strokes, text boxes and fills, so an id handed out here is unique across
    // both lists and grows in order of creation.
    qint64 nextId = 1;
    InkUndoStack undoStack;
    // Counts commits alone. Undo and redo leave it as it is but do raise viewUpdates, so a test
    // can tell a new edit from a replayed one.
    int commits = 0;
    int viewUpdates = 0;
    bool mounted = true;
    QList<std::pair<InkSelectionNotice, int>> notices;

    QList<InkStroke> strokes() const override { return strokeList; }
    QList<InkEntityPtr> extraEntities() const override { return entityList; }
    QList<InkLayer> effectiveLayers() const override { return layers; }
    int effectiveActiveLayerId() const override { return activeLayerId; }
    std::optional<qint64> editingTextBoxId() const override { return editingTextBox; }
    qint64 allocateStrokeId() override { return nextId++; }
    // The lists are taken as given, without a check against the diff. The diff must describe the
    // same change, or a later undo would lead to a different page.
    void commitEdit(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &extras,
                    const InkEntityDiff &diff) override {
        strokeList = strokes;
        entityList = extras;
        undoStack.push(diff);
        ++commits;
        updateView();
    }
    void updateView() override { ++viewUpdates; }
    bool isMounted() const override { return mounted; }
    void announce(InkSelectionNotice notice, int count) override { notices.append({notice, count}); }

    // Puts back what the edit removed and takes out what it added. With nothing to undo it returns
    // false and changes nothing, not even the view count.
    bool undo() {
        const std::optional<InkEntityDiff> d = undoStack.popForUndo();
        if (d)
            apply(d->removed, d->added);
        return d.has_value();
    }
    bool redo() {
        const std::optional<InkEntityDiff> d = undoStack.popForRedo();
        if (d)
            apply(d->added, d->removed);
        return d.has_value();
    }

    QList<qint64> strokeIds() const {
        QList<qint64> ids;
        for (const InkStroke &s : strokeList)
            ids.append(s.id);
        return ids;
    }
    QList<qint64> entityIds() const {
        QList<qint64> ids;
        for (const InkEntityPtr &e : entityList)
            ids.append(e->id());
        return ids;
    }
    // The pointer leads into strokeList, so it holds only until that list next changes; a commit,
    // undo or added stroke can leave it dangling.
    const InkStroke *strokeById(qint64 id) const {
        for (const InkStroke &s : strokeList)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    InkEntityPtr entityById(qint64 id) const {
        for (const InkEntityPtr &e : entityList)
            if (e->id() == id)
                return e;
        return nullptr;
    }

    // A straight stroke through the points, on `layer`.
    qint64 addStroke(QList<QPointF> points, int layer = 0, double width = 2, InkTool tool = InkTool::pen) {
        InkStroke s;
        s.id = nextId++;
        s.layerId = layer;
        s.tool = tool;
        s.width = width;
        s.pencilTexture = tool == InkTool::pencil;
        for (const QPointF &p : points) {
            InkPoint q = InkPoint::at(p.x(), p.y());
            // Half pressure gives a point size equal to the stroke's width, since the factor is
            // 0.5 + 0.5.
            q.pressure = 0.5;
            s.points.append(q);
        }
        strokeList.append(s);
        return s.id;
    }
    qint64 addTextBox(const InkRect &box, int layer = 0, double fontSize = 18) {
        TextBoxEntity::Fields f;
        f.id = nextId++;
        f.layerId = layer;
        f.bbox = box;
        f.fontSize = fontSize;
        f.text = QStringLiteral("note");
        entityList.append(std::make_shared<const TextBoxEntity>(f));
        return f.id;
    }
    qint64 addFill(QList<QPointF> outline, int layer = 0) {
        const qint64 id = nextId++;
        entityList.append(std::make_shared<const ShapeFillEntity>(id, layer, 0x80FFCC00, std::move(outline)));
        return id;
    }

private:
    // Removal comes before adding because an edited item keeps its id on both sides of a diff.
    // Undoing a move of stroke 5 drops the moved 5 and then adds the old 5; in the reverse order
    // both would vanish.
    void apply(const QList<InkEntityPtr> &toAdd, const QList<InkEntityPtr> &toRemove) {
        QSet<qint64> removeStrokes, removeEntities;
        for (const InkEntityPtr &e : toRemove)
            (e->kind() == InkEntityKind::stroke ? removeStrokes : removeEntities).insert(e->id());
        QList<InkStroke> strokes;
        for (const InkStroke &s : strokeList)
            if (!removeStrokes.contains(s.id))
                strokes.append(s);
        QList<InkEntityPtr> entities;
        for (const InkEntityPtr &e : entityList)
            if (!removeEntities.contains(e->id()))
                entities.append(e);
        for (const InkEntityPtr &e : toAdd) {
            if (e->kind() == InkEntityKind::stroke)
                strokes.append(static_cast<const StrokeEntity &>(*e).toStroke());
            else
                entities.append(e);
        }
        // Strokes put back were appended at the end, so 1, 3 with 2 restored reads 1, 3, 2 until
        // this sort. Other entities aren't sorted: a restored one stays last in its list.
        std::stable_sort(strokes.begin(), strokes.end(),
                         [](const InkStroke &a, const InkStroke &b) { return a.id < b.id; });
        strokeList = strokes;
        entityList = entities;
        updateView();
    }
};

using InkTestHost = InkTestSurface<InkSelectionHost>;

} // namespace zd::test
