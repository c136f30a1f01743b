#pragma once

// An editor state whose tables are shown through the editor's own table edit host, in a viewport
// widget of the test's size, with the table's block placed 40 down the document.
#include "editor_state_fixture.h"

#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"

#include <QSize>
#include <QWidget>

#include <memory>
#include <optional>

namespace zd::test {

class TableHostFixture : public EditorStateFixture {
protected:
    QWidget viewport;
    TableEditHostImpl host{state};
    std::unique_ptr<TableBlockComponent> block;

    void hookViewport(QSize size) {
        viewport.resize(size);
        host.viewHooks.viewport = [this] { return &viewport; };
        host.viewHooks.blockDocRect = [this](const QString &) -> std::optional<QRectF> {
            if (!block)
                return std::nullopt;
            return QRectF(QPointF(0, 40), block->size());
        };
    }
};

} // namespace zd::test
