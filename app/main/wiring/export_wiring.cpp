/*
 * Equips an export service, once per service object, with its PDF renderer, canvas drawing, ink
 * rasterizer and tag look-ups. The look-ups read the shared HandedTags object, so the vault's tags
 * must have been handed to it before an export asks for them.
 */
#include "main/wiring/export_wiring.h"

#include "core/tags/handed_tags.h"
#include "core/tags/tag_hierarchy_transfer.h"
#include "core/tags/tag_service.h"
#include "export/export_service.h"
#include "export/renderers/pdf_semantic_renderer.h"
#include "views/export/canvas_export_install.h"
#include "views/ink_canvas/ink_raster_export.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QSet>

#include <exception>
#include <nlohmann/json.hpp>

namespace zd {

HandedTags &exportVaultTags() {
    static HandedTags tags;
    return tags;
}

void installExportServices(ExportService &service) {
    // Keyed by the service's address: a second call for the same object returns before anything is
    // installed twice.
    static QSet<ExportService *> installed;
    if (installed.contains(&service))
        return;
    installed.insert(&service);
    installSemanticPdfRenderer(service);
    installCanvasPreRender(service);
    // A null image, a failed encoding and a std::exception all end as nullopt, so the export gets
    // no picture instead of an exception.
    service.setInkRasterizer([](const InkCanvasAttrs &attributes, const QList<InkStroke> &strokes) -> std::optional<QByteArray> {
        try {
            const QImage image = InkRasterExporter::renderImage(attributes, false, {}, QColor(Qt::white), strokes);
            if (image.isNull())
                return std::nullopt;
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG")) {
                qWarning() << "[Export] ink canvas picture could not be encoded";
                return std::nullopt;
            }
            return png;
        } catch (const std::exception &e) {
            qWarning() << "[Export] ink canvas picture failed:" << e.what();
            return std::nullopt;
        }
    });
    // The tags are fetched on each call, not during installation, so those handed on after
    // start-up count too.
    service.setTagHierarchy([](const QString &tag) { return tagPathForExportFromService(tag, exportVaultTags().get()); },
                            [](const QStringList &tags) {
                                return buildTagHierarchyManifestFromService(tags, exportVaultTags().get());
                            });
}

void installExportServices() { installExportServices(ExportService::instance()); }

} // namespace zd
