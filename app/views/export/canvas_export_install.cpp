/*
 * Registers a step with the export service that has CanvasPreRenderer draw the canvases of the
 * documents before rendering.
 */
#include "views/export/canvas_export_install.h"

#include "export/export_service.h"
#include "views/export/canvas_pre_renderer.h"

namespace zd {

void installCanvasPreRender(ExportService &service) {
    service.setCanvasPreRender([](QList<ExportDocument> &documents, const ExportContext &context) -> QCoro::Task<void> {
        co_await CanvasPreRenderer::preRenderAll(documents, context);
    });
}

} // namespace zd
