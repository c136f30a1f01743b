#pragma once
// Turns a note's stored document (its "doc" of blocks and its "meta") into the export model:
// every stored block type becomes an export block with normalised attribute keys, stored span
// kinds become export spans, ordered lists are numbered, table formulas evaluated, raw
// Markdown links already carried by a link span reduced to their labels, ink canvases drawn
// into pictures, and the resources the blocks name resolved. Spatial sections leave their
// summary blocks in place.
#include "export/converters/section_export.h"
#include "export/models/export_document.h"
#include "export/models/export_resources.h"
#include "utils/json_util.h"
#include "utils/ordered_map.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

class InkCanvasAttrs;
struct InkStroke;

class DraftToExportConverter {
public:
    // Draws an ink canvas (its attributes and strokes) as a PNG on white; none or a throw when
    // it cannot. Without one, ink canvases keep no picture.
    using InkRasterizer = std::function<std::optional<QByteArray>(const InkCanvasAttrs &attrs, const QList<InkStroke> &strokes)>;
    using ListCounters = QMap<int, int>; // indent -> last number

    explicit DraftToExportConverter(ResourceResolver &resolver, InkRasterizer inkRasterizer = {});
    DraftToExportConverter(const DraftToExportConverter &) = delete;
    DraftToExportConverter &operator=(const DraftToExportConverter &) = delete;

    // Throws FormatError when a value the conversion reads has the wrong kind (a heading
    // level stored as text); missing resources and failed ink pictures never fail it.
    QCoro::Task<ExportDocument> convert(const Json &stored, bool includePageInk, const ExportMetadata &metadata, QString noteId,
                                        bool resolveResources);

    // None for a spatial section or a block without "type".
    static std::optional<ExportBlock> convertBlock(const QString &id, const Json &block, ListCounters &counters);
    static QList<ExportSpan> convertSpans(const Json &list);
    static std::optional<ExportSpan> convertSpan(const Json &map);
    static ExportTextRun parseTextRun(const Json &content);
    static std::optional<std::pair<QString, QList<ExportSpan>>> stripRawLinkSyntax(const QString &text,
                                                                                    const QList<ExportSpan> &spans);
    // The nearest kept position at or after (forward) or at or before `position`; -1 when none.
    static int remapSpanPos(int position, const std::vector<int> &map, bool forward);
    static QString extractResourceId(const QString &url);
    // The attachment a link points at ("att://", "attachment://" or "qx://asset/" and an id);
    // none for any other address.
    static std::optional<QString> linkedAttachmentId(const QString &url);

    // Whether the attachments that link spans point at are fetched with the blocks' resources
    // (for an export that writes them out as files). Off at first.
    void setResolvesLinkedAttachments(bool on) { m_linkedAttachments = on; }

    // A copy of the block pointing at its picture, added to `resources` as "__ink__/<id>.png";
    // the block unchanged when it cannot be drawn.
    QCoro::Task<ExportBlock> rasterizeInkCanvas(QString noteId, OrderedMap<ResolvedResource> *resources, const ExportBlock &block);

    // Resources the blocks named that could not be had, since the converter was made: the
    // note id, the resource id and why. The conversion goes on without them.
    struct MissingResource {
        QString noteId;
        QString resourceId;
        QString reason;
    };
    const QList<MissingResource> &missingResources() const { return m_missing; }

    static QString plainTextOf(const Json &blocks, const QString &blockId);
    static bool isImageBlock(const Json &blocks, const QString &blockId);

private:
    QCoro::Task<void> addResource(const QString &noteId, const QString &resourceId, OrderedMap<ResolvedResource> &resources);
    const SectionExportLabels &labels();

    ResourceResolver &m_resolver;
    InkRasterizer m_inkRasterizer;
    std::optional<SectionExportLabels> m_labels;
    QList<MissingResource> m_missing;
    bool m_linkedAttachments = false;
};

} // namespace zd
