// An image file picked for the active cell: its bytes are stored with the note through the
// table edit host and the stored reference becomes the cell's image.
#include "views/table/table_component.h"
#include "views/table/table_actions.h"
#include "views/table/table_component_state.h"

#include "core/diagnostics/diagnostic_log.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>

namespace zd {

void TableActions::pickAndInsertImageToCell() {
    TableEditHost *tableHost = m_state.host();
    if (!tableHost || !tableHost->saveImage)
        return;
    // While the picker is up the inline editor's loss of focus keeps the edit.
    m_state.overlayOpen = true;
    QPointer<TableComponentState> self(&m_state);
    auto picked = [self](std::optional<QString> path) {
        if (!self)
            return;
        self->overlayOpen = false;
        if (!path || path->isEmpty() || !self->mounted())
            return;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            DiagnosticLog::instance().record(QStringLiteral("[Table] Image insert error: ") + file.errorString());
            return;
        }
        const QByteArray bytes = file.readAll();
        TableEditHost *h = self->host();
        if (!h)
            return;
        h->saveImageBytes(bytes, [self](std::optional<QString> reference) {
            if (!self || !self->mounted())
                return;
            if (!reference) {
                DiagnosticLog::instance().record(QStringLiteral("[Table] Image insert error: the image was not stored"));
                return;
            }
            if (TableEditHost *target = self->host()) {
                target->updateCellImage(self->nodeId(), self->activeRow, self->activeCol, *reference);
                self->rebuild();
            }
        });
    };
    if (m_state.pickImageFile) {
        m_state.pickImageFile(std::move(picked));
        return;
    }
    const QString path = QFileDialog::getOpenFileName(&m_state, QString(), QString(),
                                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"));
    picked(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

} // namespace zd
