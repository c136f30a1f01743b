#pragma once
// Draws a note's thumbnail: prepares its render inputs, places its decorations and page ink
// over the laid-out document, paints the renderer into an image of 600 × 800 pixels and
// encodes it as PNG on a worker. Notes locked to a fixed page width are laid out at that
// width and scaled down.
#include "export/layout/locked_page_geometry.h"
#include "views/thumbnails/note_thumbnail_service.h"
#include "views/thumbnails/thumbnail_geometry.h"
#include "views/thumbnails/thumbnail_render_inputs.h"

#include <QByteArray>
#include <QSizeF>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace zd {

class MathTypesetService;

// Who typesets a drawing's formulas, and how long the drawing waits for them.
struct ThumbnailFormulaTypesetting {
    MathTypesetService *typesetter = nullptr; // null: the process's typesetter
    std::chrono::milliseconds waitLimit{2000};
};

class ThumbnailDrawing {
public:
    // The PNG of the note; none when it cannot be drawn (the reason is logged).
    static QCoro::Task<std::optional<QByteArray>> render(ThumbnailDrawRequest request,
                                                         ThumbnailFormulaTypesetting formulas = {});
    static QCoro::Task<std::optional<QByteArray>> renderLocked(QList<Decoration> decorations, ThumbnailRenderInputs inputs,
                                                               LockedPageGeometry geometry,
                                                               std::optional<PageInkExportData> pageInk, double fontSize,
                                                               ThumbnailFormulaTypesetting formulas = {},
                                                               std::function<void()> painted = {});
    // The renderer painted on white into an image of `size` × `pixelRatio` pixels, as PNG.
    static QCoro::Task<std::optional<QByteArray>> captureToPng(QSizeF size, const ThumbnailDocumentRenderer &renderer,
                                                               double pixelRatio, std::function<void()> painted = {});
};

// The process's painter: the drawing above.
class ThumbnailGeneratorPainter : public ThumbnailPainter {
public:
    explicit ThumbnailGeneratorPainter(ThumbnailFormulaTypesetting formulas = {}) : m_formulas(formulas) {}
    QCoro::Task<std::optional<QByteArray>> draw(ThumbnailDrawRequest request) override;

private:
    ThumbnailFormulaTypesetting m_formulas;
};

} // namespace zd
