#pragma once
// Test doubles around a block drag: a plain document that the real block move engine moves,
// and editor operations that record what the drag asked of the editor.
#include "core/editor/block_drag_controller.h"
#include "core/editor/block_move_engine.h"

#include "folivane/model/mutable_document.h"

#include <QStringList>

#include <optional>

namespace zd::test {

class DocMoves final : public BlockMoveContext {
public:
    explicit DocMoves(std::vector<folivane::DocumentNodePtr> nodes) : doc(std::move(nodes)) {}
    folivane::MutableDocument doc;
    std::optional<folivane::DocumentSelection> selection;
    int snapshots = 0;
    folivane::MutableDocument &document() override { return doc; }
    int virtualHeaderOffset() const override { return 0; }
    std::optional<folivane::DocumentSelection> currentSelection() const override { return selection; }
    void setSelection(const folivane::DocumentSelection &s) override { selection = s; }
    void pushHistorySnapshot(const QString &) override { ++snapshots; }
    void invalidateCaches() override {}
    void markDirtyAndSerialize(const QString &) override {}
    void ensureNodeVisible(const QString &) override {}
    void refreshUI() override {}
    QStringList ids() const {
        QStringList out;
        for (const auto &n : doc.nodes())
            out << n->id();
        return out;
    }
    // The ids in order; a made-up long id (a block the drag created) shows as "_".
    QString order() const {
        QStringList out;
        for (const QString &id : ids())
            out << (id.size() > 20 ? QStringLiteral("_") : id);
        return out.join(' ');
    }
};

// Editor operations that leave every decision to the drag and record its calls.
class RecordingDragOps final : public BlockDragEditorOps {
public:
    QStringList group;
    std::optional<SideDropTarget> side;
    QStringList calls;
    std::optional<DragMoveAdjustment> adjustDragMove(const QStringList &, int) override { return std::nullopt; }
    bool commitDragMove(const QStringList &ids, int target) override {
        calls << QStringLiteral("commit %1 @%2").arg(ids.join(','), QString::number(target));
        return false;
    }
    QStringList dragGroupFor(const QString &) override { return group; }
    std::optional<BlockHit> hitTestNodeAt(QPointF) override { return std::nullopt; }
    void onBlockHandleTap(const QString &id) override { calls << "tap " + id; }
    void onSectionDrop(const QString &id, const SectionDropTarget &t) override { calls << "section " + id + " " + t.sectionId; }
    void onSideDrop(const QStringList &ids, const SideDropTarget &t) override {
        calls << "side " + ids.join(',') + " " + t.besideNodeId;
    }
    std::optional<SectionDropTarget> sectionDropAt(const QString &, QPointF) override { return std::nullopt; }
    std::optional<SideDropTarget> sideDropAt(const QStringList &, QPointF) override { return side; }
};

} // namespace zd::test
