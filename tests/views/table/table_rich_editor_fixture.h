#pragma once

// A real rich editor on a white page showing one table "tb" between two paragraphs, with every
// draft it writes recorded; and the entries of the frosted menu a table opens.
#include "views/editor/rich_doc_editor.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "core/editor/table_node.h"
#include "ui/common/frosted_menu.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/wait_until.h"

#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace zd::test {

class TableInRichEditorTest : public ::testing::Test {
protected:
    std::vector<QString> drafts;
    std::unique_ptr<RichDocEditor> editor;
    TableComponentState *state = nullptr;

    // Opens the editor on "above", `table` (id "tb") and "below" once the table's cells are painted.
    void openWithTable(std::shared_ptr<TableNode> table, const std::function<void(RichDocEditorParams &)> &tweak = {}) {
        RichDocEditorState writer;
        writer.open().initEditorWithNodes({std::make_shared<folivane::ParagraphNode>("p0", folivane::AttributedText("above")), std::move(table),
                                    std::make_shared<folivane::ParagraphNode>("p2", folivane::AttributedText("below"))});
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        if (tweak)
            tweak(params);
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 700);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        ASSERT_TRUE(waitUntil([&] {
            auto *block = dynamic_cast<TableBlockComponent *>(
                editor->editorView()->documentLayout().getViewComponentByNodeId("tb"));
            state = block ? block->state() : nullptr;
            return state && state->isVisible() && state->grid().cellsPaintedLastFrame() > 0;
        }));
    }
};

// The open frosted menu's visible entry with that label, if any.
inline QWidget *frostedMenuEntry(const QString &label) {
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return nullptr;
    for (QWidget *w : panel->window()->findChildren<QWidget *>())
        if (w->accessibleName() == label && w->isVisible())
            return w;
    return nullptr;
}

// The labels of the open frosted menu's visible entries, in order, each once.
inline QStringList frostedMenuLabels() {
    QStringList out;
    if (QWidget *panel = openFrostedMenuPanel())
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (!w->accessibleName().isEmpty() && w->isVisible() && !out.contains(w->accessibleName()))
                out << w->accessibleName();
    return out;
}

} // namespace zd::test
