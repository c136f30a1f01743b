#pragma once
// The text layout of sticky notes, shared by the view, the in-place editor, hit testing and
// export: from the text alone it picks the font size (14 down to 11 in steps of 0.5) and the
// unscaled size of the note (120 wide, at least 120 high), and it sets the text the same way
// wherever it is measured or drawn. A note is laid out once at its unscaled size; zooming
// scales the picture, so line breaks never change with the zoom.
#include <QColor>
#include <QFont>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

namespace zd {

struct StickyNoteLayout {
    double fontSize = 14.0;
    QSizeF size{120, 120};

    QString toString() const;
    bool operator==(const StickyNoteLayout &) const = default;
};

// Fixed geometry of a note before scaling.
namespace StickyNoteGeometry {
inline constexpr double kWidth = 120;
inline constexpr double kMinHeight = 120;
inline constexpr double kMarginLeft = 12, kMarginTop = 12, kMarginRight = 15, kMarginBottom = 12;
inline constexpr double kTextWidth = 93;
inline constexpr double kTextHeight = 96;
inline constexpr double kEditorMargin = 12;
inline constexpr double kCornerRadius = 4;
inline constexpr QRgb kDefaultBackground = 0xFFFFEB3B;
inline constexpr QRgb kDefaultText = 0xFF212121;
inline constexpr int kCacheCapacity = 128;
} // namespace StickyNoteGeometry

// The text style of every sticky-note text: the colour and size given, weight 400, letter
// spacing 0.3, line height 1.4 × size with the extra leading shared above and below, family
// "Microsoft YaHei UI" then the app's CJK fallback families.
// `font` is set at kFactor times the size (see OversampledFont), so that the half-pixel steps
// between 14 and 11 measure differently: its metrics are in units of 1 / kFactor pixel.
struct StickyNoteTextStyle {
    static constexpr double kFactor = 4;
    QColor color;
    double fontSize = 14;
    QFont font;
    double lineHeight() const { return 1.4 * fontSize; }
};
StickyNoteTextStyle stickyNoteTextStyle(const QColor &color, double fontSize);

// A stretch between white space and CJK characters that should not break inside.
const QRegularExpression &kUnbreakableRun();

// The cached layout of a text (null or empty: 14.0, 120 × 120). The cache keeps the 128
// texts laid out most recently inserted; a hit does not renew an entry.
StickyNoteLayout stickyNoteLayoutFor(const std::optional<QString> &text);
StickyNoteLayout stickyNoteLayoutFor(const QString &text);
// The layout computed without the cache.
StickyNoteLayout computeStickyNoteLayout(const QString &text);
// Entries of the process-wide layout cache, for tests.
bool stickyNoteLayoutCached(const QString &text);
int stickyNoteLayoutCacheSize();

// The text laid out in the style within `width` (logical pixels), lines placed at the
// style's line height. With `stopAbove` set, laying out stops once the height passes it. The
// layout itself is in the style's font units; `drawStickyText` draws it in logical pixels.
struct StickyTextBlock {
    std::shared_ptr<QTextLayout> layout;
    double height = 0;
};
// Draws the block with its top-left at `origin`; with `visible` (logical pixels, relative
// to origin) only the lines inside it.
void drawStickyText(QPainter &painter, const StickyTextBlock &block, QPointF origin,
                    std::optional<QRectF> visible = std::nullopt);
StickyTextBlock layoutStickyText(const QString &text, const StickyNoteTextStyle &style, double width,
                                 std::optional<double> stopAbove = std::nullopt);
// The width of `run` on one line in the style.
double stickyRunWidth(const QString &run, const StickyNoteTextStyle &style);

} // namespace zd
