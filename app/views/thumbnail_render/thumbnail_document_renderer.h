#pragma once
// Draws the first page of a note in miniature from its stored document: the paper, an
// optional cover band, the note header in the style of its header preset, the top-level
// blocks in order and the decorations and page ink placed on the page. Everything it shows is
// handed over at construction; it reads no files and waits for nothing. A renderer paints
// with a QPainter (into a QImage or any other paint device) and answers where each drawn
// top-level block landed, keyed "block:" followed by the block id.
//
// Two switches change the drawing: static (a fixed page, clipped) or live (natural height,
// text scaled by `fontScale`), and the compact thumbnail typeset or the typeset of a locked
// page layout (`lockedTypeset` with a font size), which draws every block in full as the
// editor page lays it out.
#include "core/ink/ink_stroke.h"
#include "export/models/page_ink_export.h"
#include "models/note/note_style_override.h"
#include "services/saving/ink_stroke_store.h"
#include "utils/json_util.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class QPainter;

namespace zd {

class ThumbBox;

// Colours of tags as the open vault styles them; the renderer falls back to a colour
// hashed from the tag text when there is none.
class ThumbnailTagColors {
public:
    virtual ~ThumbnailTagColors() = default;
    // The tag's primary colour for light or dark paper; none when the tag has no style.
    virtual std::optional<QColor> primaryColor(const QString &tag, bool lightPaper) const = 0;
};

// A formula drawn beforehand: its picture at `size` logical pixels and the distance from its
// top to its baseline.
struct ThumbnailFormula {
    QImage image;
    QSizeF size;
    double ascent = 0;
};

// Formulas already typeset for the renderer (it never waits for typesetting). Answers the
// ready picture, or none with the typesetter's error when there is one.
class ThumbnailFormulaSource {
public:
    virtual ~ThumbnailFormulaSource() = default;
    virtual std::optional<ThumbnailFormula> formula(const QString &latex, bool display, const QColor &color,
                                                    double fontSize) const = 0;
    virtual std::optional<QString> error(const QString &latex, bool display) const {
        Q_UNUSED(latex)
        Q_UNUSED(display)
        return std::nullopt;
    }
};

// The prepared inputs of one drawing; sizes are logical pixels.
struct ThumbnailRenderInputs {
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> authorLine;
    std::optional<QString> abstractText;
    std::optional<QString> headerPresetId;
    std::optional<QString> titleAlign; // "left", "center", "right" or none
    bool dropCapEnabled = false;
    QStringList tags;

    // The document's `root` list (entries that are not texts are skipped) and `blocks` map.
    Json rootIds = Json::array();
    Json blocks = Json::object();

    QHash<QString, QImage> images;           // resource id → decoded image
    std::optional<QImage> coverImage;
    QHash<QString, InkLoadResult> inkData;   // ink canvas block id → loaded ink
    QHash<QString, QImage> diagramImages;    // diagram block id → decoded render

    double width = 300;
    double height = 400; // static mode only
    QColor paperColor = QColor(255, 255, 255);
    QColor textColor = QColor(0x1A, 0x1A, 0x1A);
    std::optional<QString> fontFamily;
    double editorFontSize = 16;
    QString paperStyle;
    QString lineColor; // hex text
    QString lineStyle;
    bool lined = false;
    // Below 8 a multiple of the 11 px body size, else pixels.
    double paperLineHeight = 1.7;
    bool sectionsEnabled = false;
    int maxBlocks = 30;
    bool live = false;
    double fontScale = 1;
    double insetScale = 1;
    std::optional<NoteStyleOverride> lockedTypeset;
    QList<DecorationPlacement> decorationPlacements;
    double decorationFontScale = 1;
    QList<InkStroke> pageInkStrokes;

    std::shared_ptr<const ThumbnailTagColors> tagColors;
    std::shared_ptr<const ThumbnailFormulaSource> formulas;
};

// Distance from the top of a body line to its baseline, and the height of one body line.
struct ThumbnailBodyMetrics {
    double baseline = 0;
    double lineHeight = 0;
};

enum class ThumbnailCrossAxis { center, end, stretch };

class ThumbnailDocumentRenderer {
public:
    explicit ThumbnailDocumentRenderer(ThumbnailRenderInputs inputs);
    ~ThumbnailDocumentRenderer();
    ThumbnailDocumentRenderer(const ThumbnailDocumentRenderer &) = delete;
    ThumbnailDocumentRenderer &operator=(const ThumbnailDocumentRenderer &) = delete;

    const ThumbnailRenderInputs &inputs() const { return m_in; }

    // The page size given. In live mode `height()` is the height the content needs.
    double width() const;
    double height() const;
    QSizeF pageSize() const { return {width(), height()}; }

    // Paints the page with its top left at `topLeft`; static pages are clipped to their size.
    void paint(QPainter *painter, const QPointF &topLeft = {}) const;
    // The page painted at `pixelRatio` device pixels per logical pixel (the image carries
    // that ratio); a null image for a page of no size.
    QImage renderToImage(double pixelRatio = 2) const;

    // Each drawn block keyed "block:" + id (some drawers add "block:" + id + "#cell00" and
    // member blocks of sections), as its rectangle on the page.
    const QHash<QString, QRectF> &blockRects() const;
    // The block ids of `blockRects()` with the "block:" prefix removed.
    QHash<QString, QRectF> blockRectsById() const;
    // Keys of the drawn top-level entries in drawing order.
    QStringList drawnBlockKeys() const;
    // The laid-out content column (header and body) and where it sits on the page.
    const ThumbBox *contentRoot() const;
    QPointF contentOrigin() const;

    // --- derived values the drawers share ---
    bool lockedMode() const;
    double textScale() const;
    ThumbnailBodyMetrics bodyMetrics() const;
    double bodyBaseline() const { return bodyMetrics().baseline; }
    double ruleUnit() const { return bodyMetrics().lineHeight; }
    double bodyFontSize() const;
    double bodyLineHeight() const;
    double paperLineSpacing() const;
    QString paperColorText() const;
    ThumbnailCrossAxis headerCrossAxis() const;
    Qt::Alignment headerTextAlign() const;

    // --- header presets ---
    bool isNewspaper() const;
    bool isMagazine() const;
    bool isAcademic() const;
    double titleFontSize() const;
    int titleFontWeight() const;
    double titleLetterSpacing() const;
    double subtitleFontSize() const;
    double coverAspect() const;
    bool presetShowsSubtitle() const;
    bool presetShowsAuthorLine() const;
    bool presetShowsAbstract() const;
    bool presetShowsCover() const;
    bool coverBandShown() const;
    // The dot of a tag chip: the vault's tag colour when it is saturated enough, else a hue
    // hashed from the tag text.
    QColor resolveTagDotColor(const QString &tag, bool lightPaper) const;

    // The view of one block, none for a type that is not drawn. Used for top-level blocks and
    // for the member blocks of section columns.
    std::unique_ptr<ThumbBox> renderBlock(const Json &block, const std::optional<QString> &id, int orderedOrdinal,
                                          bool dropCap = false) const;

    // The process-wide cache of body metrics (at most 33 entries).
    static int metricsCacheSize();
    static void clearMetricsCache();

private:
    class Impl;
    friend class Impl;
    void ensureBuilt() const;

    ThumbnailRenderInputs m_in;
    mutable std::unique_ptr<Impl> m_impl;
};

// The length in UTF-16 code units of the first character of the text as the user sees it
// (a letter with its combining marks, an emoji with its modifiers); 0 for the empty text.
int thumbnailFirstGlyphLen(const QString &text);

} // namespace zd
