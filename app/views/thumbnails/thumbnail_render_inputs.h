#pragma once
// What drawing one note as a thumbnail or a live preview needs, gathered from its stored
// document once into the renderer's inputs: header texts, tags, blocks, decoded attachment
// and cover images, and the paper, ink, font and ruled-line values after the note's own
// style override. The record is made once and never changed; it owns its maps and images.
// `buildRenderer` makes a renderer of it for one size.
#include "services/saving/ink_stroke_store.h"
#include "views/thumbnail_render/thumbnail_document_renderer.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteTagResolver;

// A resource id to its bytes; none when the resource cannot be had.
using ThumbnailResourceResolver = std::function<QCoro::Task<std::optional<QByteArray>>(QString resourceId)>;

// The style values a drawing starts from before the note's own override is applied.
struct ThumbnailStyleBase {
    double lineHeight = 1.7;
    std::optional<QString> fontFamily;
    QString inkHex = QStringLiteral("#2A3420");
    QString lineColor = QStringLiteral("#E6E6E6");
    QString lineStyle = QStringLiteral("solid");
    bool lined = false;
    QString paperHex = QStringLiteral("#EFF3E8");
    QString paperStyle = QStringLiteral("blank");
};

// What one renderer made of a prepared record is given on top of it.
struct ThumbnailRendererOptions {
    QList<DecorationPlacement> placements;
    QList<InkStroke> pageInkStrokes;
    double decorationScale = 1;
    double fontSize = 16.5;
    double width = 300;
    double height = 0;
    double fontScale = 1;
    double insetScale = 1;
    bool live = false;
    // A locked page layout: its font size, line height and body font, and its font family
    // in place of the note's (even when it names none).
    std::optional<NoteStyleOverride> lockedTypeset;
    int maxBlocks = 30;
};

std::unique_ptr<ThumbnailDocumentRenderer> buildRenderer(const ThumbnailRenderInputs &record,
                                                         const ThumbnailRendererOptions &options);
// The same, taking the record over (no copy of its blocks).
std::unique_ptr<ThumbnailDocumentRenderer> buildRenderer(ThumbnailRenderInputs &&record,
                                                         const ThumbnailRendererOptions &options);

// Static operations; no state.
class ThumbnailGenerator {
public:
    static constexpr int kThumbnailImageScanBlocks = 30;
    static constexpr int kLivePreviewImageScanBlocks = 200;

    // None when the document has no usable "doc" (an object with a "root" list and a
    // "blocks" object). A header field of another JSON type than text raises FormatError.
    // `tags` looks tag ids up, only before the first wait; without one (or for an unknown id)
    // the id itself is shown.
    static QCoro::Task<std::optional<ThumbnailRenderInputs>>
    prepareRenderInputs(ThumbnailResourceResolver resolver, QHash<QString, QImage> diagramImages,
                        QHash<QString, InkLoadResult> ink, Json document, bool sectionsEnabled, QString title,
                        ThumbnailStyleBase style, const NoteTagResolver *tags = nullptr,
                        int imageScanMaxBlocks = kThumbnailImageScanBlocks);

    static QStringList extractTags(const Json &document, const NoteTagResolver *tags = nullptr);
    // The resource ids of the image blocks among the first `maxCount` root ids that have a
    // block record; a resource id may appear twice.
    static QStringList collectImageIds(const Json &root, const Json &blocks, int maxCount);

    static QColor resolveColorFromOverride(const Json &document, const char *key, const QString &fallbackHex);
    static QString resolveStringFromOverride(const Json &document, const char *key, const QString &fallback);
    static bool resolveBoolFromOverride(const Json &document, bool fallback);
    static double resolveDoubleFromOverride(const Json &document, double fallback);
    static std::optional<QString> resolveFontFamily(const Json &document, const std::optional<QString> &fallback);

    // The first frame of the bytes, decoded on a worker with its EXIF orientation applied;
    // none when they do not decode.
    static QCoro::Task<std::optional<QImage>> decodeImage(QByteArray bytes);
    // The same, on the calling thread.
    static std::optional<QImage> decodeImageNow(const QByteArray &bytes);

    // "#RRGGBB", "RRGGBB", "#AARRGGBB" or "AARRGGBB"; anything else gives the opaque "#EFF3E8".
    static QColor parseHex(const QString &text);
};

} // namespace zd
