#pragma once
// A real rich editor for block drag tests: the editor's drag controller fed through its pointer
// route with global positions taken from the laid-out blocks, and the stored order and section
// lists read back.
#include "section_editor_fixture.h"

#include "core/editor/block_drag_controller.h"
#include "views/editor/block_drag_layout_provider.h"
#include "views/editor/section_rows.h"

#include <vector>

namespace zd::test {

// A paragraph whose text names it, with its member record when `spatial` is given.
inline folivane::DocumentNodePtr dragTestBlock(const QString &id, const char *spatial = nullptr) {
    return sectionBlock(id, "Text of the block " + id, spatial);
}

class BlockDragEditorFixture : public SectionEditorFixture {
protected:
    using Move = BlockDragController::PointerEvent;
    static constexpr int kPointer = 3;

    BlockDragController &drag() { return editor->blockDragController(); }
    folivane::FolivaneView &view() { return *editor->editorView(); }
    folivane::SingleColumnDocumentLayout &layout() { return view().documentLayout(); }
    // The block's laid-out rectangle in global coordinates.
    QRectF rect(const QString &id) {
        view().ensureLaidOut();
        const auto r = editor->blockDragLayout().globalRectOf(id);
        EXPECT_TRUE(r.has_value()) << id.toStdString();
        return r.value_or(QRectF());
    }
    // Presses the block's handle (left of its text) and moves through the points; `release`
    // lets go at the last point (at the press without points).
    void dragBlock(const QString &id, const std::vector<QPointF> &points, bool release = true) {
        const QRectF from = rect(id);
        drag().startDrag(id, QPointF(from.left() + 10, from.center().y()), kPointer);
        for (QPointF p : points)
            drag().routePointerEvent(kPointer, Move::move, p);
        if (release)
            drag().routePointerEvent(kPointer, Move::up, points.empty() ? drag().startPosition() : points.back());
        QApplication::processEvents();
    }
    // The given ids in document order.
    QStringList orderOf(const QStringList &ids) {
        QStringList out;
        for (const auto &node : doc().nodes())
            if (ids.contains(node->id()))
                out.push_back(node->id());
        return out;
    }
    // Waits until the section shows as a row of columns.
    void waitForRow(const QString &section = "s") {
        ASSERT_TRUE(waitUntil([&] {
            const SectionRowState *rows = editor->sectionRowState();
            return rows && rows->groupedSections.contains(section);
        }));
        view().ensureLaidOut();
    }
    // The section's stored member list.
    QStringList children(const QString &header) {
        const auto node = doc().getNodeById(header);
        const Json *j = node ? variantJson(node->getMetadataValue("sectionAttrs")) : nullptr;
        QStringList out;
        if (j && j->is_object())
            for (const auto &c : j->value("children", Json::array()))
                if (c.is_string())
                    out.push_back(QString::fromStdString(c.get<std::string>()));
        return out;
    }
};

} // namespace zd::test
