// A table's floating column band is painted by the editor's chrome layer and may lie over the
// text above the table, where the table's own view does not reach: the editor hands presses on
// it (and that press's moves and release) to the table, which answers them as its column
// headers. A secondary press there is marked as taken, so the editor's own handling skips it.
#include "views/editor/rich_doc_editor.h"

#include "views/editor/floating_chrome.h"
#include "views/editor/table_edit_host.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "folivane/view/folivane_view.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace zd {

bool RichDocEditor::routeTableBandPointer(QEvent *event) {
    const auto type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!press && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    TableComponentState *table = m_bandPointerTable.data();
    if (press && !table) {
        const auto owner = m_floatingChrome->ownerNodeAt(m_view->viewportToDocument(mouse->position()));
        table = owner ? m_tableHost->states().value(*owner).data() : nullptr;
        if (!table || !table->isVisible())
            return false;
        m_bandPointerTable = table;
    }
    if (!table)
        return false;
    if (press)
        table->grid().onColumnBandPointerDown(mouse->buttons());
    QMouseEvent forwarded(type, table->mapFromGlobal(mouse->globalPosition()), mouse->scenePosition(), mouse->globalPosition(),
                          mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
    QCoreApplication::sendEvent(table, &forwarded);
    if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
        m_bandPointerTable.clear();
    // The secondary press goes on to the editor's own handling, which finds it taken.
    return !(press && mouse->buttons() == Qt::RightButton);
}

} // namespace zd
