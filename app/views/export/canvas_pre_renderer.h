#pragma once
// Canvas blocks are drawn off screen into PNG pictures before rendering; the pictures become
// resources of the document and the canvas blocks point to them.
#include "export/models/export_context.h"
#include "export/models/export_document.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class CanvasPreRenderer {
public:
    using AttachmentLoader = std::function<QCoro::Task<std::optional<QByteArray>>(QString resourceId)>;
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 1000;
    static constexpr double kPixelRatio = 3;

    // Adds a picture to every canvas block of the documents that has nodes, one canvas at a time.
    static QCoro::Task<void> preRenderAll(QList<ExportDocument> &documents, const ExportContext &context);
    // The canvas drawn read-only on a 1600 × 1000 view at pixel ratio 3; none for a canvas
    // without nodes or one that cannot be drawn (logged).
    static QCoro::Task<std::optional<QByteArray>> renderCanvasPng(const Json &canvasData, QString paperColorHex,
                                                                  AttachmentLoader loader,
                                                                  std::optional<QString> fontFamily = std::nullopt,
                                                                  double fontSize = 13);
};

} // namespace zd
