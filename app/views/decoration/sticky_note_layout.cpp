/*
 * Picks the font size and note size for a text, breaks the text into lines and draws them.
 * stickyNoteLayoutFor() answers from a process-wide cache or runs computeStickyNoteLayout(), which
 * tries sizes from large to small with layoutStickyText() and stickyRunWidth(). Fonts and line
 * positions are kFactor times enlarged, while widths and heights passed in or returned are logical
 * pixels, so each function converts at its edges. The cache has no lock, so its callers have to
 * share one thread.
 */
#include "views/decoration/sticky_note_layout.h"

#include "theme/cjk_fallback.h"
#include "views/decoration/decoration_paint_support.h"

#include <QHash>
#include <QPainter>
#include <QSet>
#include <QStringList>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <deque>

namespace zd {

namespace {

// Both members hold the same texts. A text is added only after a miss, so it stands in the queue
// once, and evicting its front removes exactly one hash entry.
struct LayoutCache {
    QHash<QString, StickyNoteLayout> byText;
    std::deque<QString> order; // oldest inserted first
};

LayoutCache &layoutCache() {
    static LayoutCache cache;
    return cache;
}

// Keeps one decimal even for whole numbers, so 14 prints as "14.0".
QString number(double v) {
    QString s = QString::number(v, 'f', 1);
    return s;
}

} // namespace

QString StickyNoteLayout::toString() const {
    return QStringLiteral("StickyNoteLayout(font=") + number(fontSize) + QStringLiteral(", size=Size(") +
           number(size.width()) + QStringLiteral(", ") + number(size.height()) + QStringLiteral("))");
}

StickyNoteTextStyle stickyNoteTextStyle(const QColor &color, double fontSize) {
    StickyNoteTextStyle style;
    style.color = color;
    style.fontSize = fontSize;
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    // Pixel sizes are whole numbers: 13.5 becomes 54 and 14 becomes 56, whereas unscaled both
    // would round to 14. The floor of 1 is there because Qt does not accept a pixel size of 0 or
    // less.
    font.setPixelSize(std::max(1, int(std::lround(fontSize * StickyNoteTextStyle::kFactor))));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3 * StickyNoteTextStyle::kFactor);
    font.setKerning(true);
    style.font = CjkFallback::withQxCjkFallback(font);
    return style;
}

// The match is greedy, so each one is a whole run: "hello世界abc" gives "hello" and "abc".
// Characters above U+FFFF are not in the excluded set and count as part of a run.
const QRegularExpression &kUnbreakableRun() {
    // Neither white space (as ECMAScript's \s reads it) nor CJK, kana, Hangul or full-width forms.
    static const QRegularExpression re(QStringLiteral(
        "[^\\t\\n\\x{000B}\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
        "\\x{FEFF}\\x{1100}-\\x{11FF}\\x{2E80}-\\x{9FFF}\\x{A960}-\\x{A97F}\\x{AC00}-\\x{D7FF}\\x{F900}-\\x{FAFF}"
        "\\x{FE30}-\\x{FE4F}\\x{FF00}-\\x{FFEF}]+"));
    return re;
}

// The height is the number of lines times the style's line height, whatever the fonts' own
// metrics. When laying out stops early the block holds only the first lines, which serves to test
// whether a text fits, not to draw it.
StickyTextBlock layoutStickyText(const QString &text, const StickyNoteTextStyle &style, double width,
                                 std::optional<double> stopAbove) {
    StickyTextBlock block;
    block.layout = std::make_shared<QTextLayout>(text, style.font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    block.layout->setTextOption(option);
    block.layout->setCacheEnabled(true);
    const double k = StickyNoteTextStyle::kFactor;
    const double lineHeight = style.lineHeight() * k;
    const std::optional<double> stop = stopAbove ? std::optional<double>(*stopAbove * k) : std::nullopt;
    double y = 0;
    block.layout->beginLayout();
    for (;;) {
        QTextLine line = block.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width * k);
        const double natural = line.ascent() + line.descent();
        line.setPosition(QPointF(0, y + (lineHeight - natural) / 2));
        y += lineHeight;
        // Tested after the line is counted, so the returned height exceeds the limit. With 96 at
        // size 14, four lines reach 78.4 and the fifth stops the loop at 98.
        if (stop && y > *stop)
            break;
    }
    block.layout->endLayout();
    block.height = y / k;
    return block;
}

// The text takes the painter's current pen, so the caller sets the colour beforehand.
void drawStickyText(QPainter &painter, const StickyTextBlock &block, QPointF origin, std::optional<QRectF> visible) {
    const double k = StickyNoteTextStyle::kFactor;
    painter.save();
    painter.translate(origin);
    painter.scale(1 / k, 1 / k);
    QTextLayout &text = *block.layout;
    if (!visible || text.lineCount() < 200) {
        text.draw(&painter, QPointF(0, 0));
    } else {
        const double top = visible->top() * k;
        const double bottom = visible->bottom() * k;
        // Lines run downwards, so the first one below the visible part ends the loop. Lines that
        // are only partly inside are still drawn.
        for (int i = 0; i < text.lineCount(); ++i) {
            const QTextLine line = text.lineAt(i);
            if (line.y() > bottom)
                break;
            if (line.y() + line.height() >= top)
                line.draw(&painter, QPointF(0, 0));
        }
    }
    painter.restore();
}

double stickyRunWidth(const QString &run, const StickyNoteTextStyle &style) {
    return QFontMetricsF(style.font).horizontalAdvance(run) / StickyNoteTextStyle::kFactor;
}

// Takes the largest size at which the text fits the height of the square and no run has to break.
// If even 11 is too tall, the note keeps 11 and grows.
StickyNoteLayout computeStickyNoteLayout(const QString &text) {
    using namespace StickyNoteGeometry;
    QStringList runs;
    {
        QSet<QString> seen;
        auto it = kUnbreakableRun().globalMatch(text);
        while (it.hasNext()) {
            const QString run = it.next().captured(0);
            // Repeated words are measured once per size.
            if (!seen.contains(run)) {
                seen.insert(run);
                runs.append(run);
            }
        }
    }
    const auto anyRunWider = [&runs](const StickyNoteTextStyle &style) {
        return std::any_of(runs.cbegin(), runs.cend(), [&style](const QString &run) { return stickyRunWidth(run, style) > kTextWidth; });
    };
    // A run too wide even at 11 has to break at any size, so shrinking would not help it. Width is
    // then ignored and height alone decides.
    const bool overlong = anyRunWider(stickyNoteTextStyle(Qt::black, 11.0));
    // Text only adds lines: when a beginning of a long text is already too tall for the
    // square, the whole is too, and the long text need not be laid out at this size.
    qsizetype prefixLength = std::min<qsizetype>(text.size(), 4096);
    // Steps back by one rather than cutting a surrogate pair in half. An empty text fails the
    // first test, so at() is not reached with -1.
    if (prefixLength < text.size() && text.at(prefixLength - 1).isHighSurrogate())
        --prefixLength;
    const QString prefix = text.left(prefixLength);
    // Seven sizes, from 14.0 at step 0 to 11.0 at step 6.
    for (int step = 0; step <= 6; ++step) {
        const double size = 14.0 - 0.5 * step;
        const StickyNoteTextStyle style = stickyNoteTextStyle(Qt::black, size);
        if (prefixLength < text.size() && layoutStickyText(prefix, style, kTextWidth, kTextHeight).height > kTextHeight)
            continue;
        if (layoutStickyText(text, style, kTextWidth, kTextHeight).height > kTextHeight)
            continue;
        if (overlong || !anyRunWider(style))
            return StickyNoteLayout{size, QSizeF(kWidth, kMinHeight)};
    }
    // Reached only when the text is too tall at 11, so it is laid out again without a limit to get
    // the full height. Six lines (92.4) still fit the square; seven give 107.8, and with 24 for
    // the top and bottom margins and 1 more the note is 132.8 high.
    const double h = layoutStickyText(text, stickyNoteTextStyle(Qt::black, 11.0), kTextWidth).height;
    return StickyNoteLayout{11.0, QSizeF(kWidth, std::max(kMinHeight, h + 24 + 1))};
}

StickyNoteLayout stickyNoteLayoutFor(const QString &text) {
    // The default layout is returned without taking up a cache entry.
    if (text.isEmpty())
        return StickyNoteLayout{};
    LayoutCache &cache = layoutCache();
    const auto hit = cache.byText.constFind(text);
    if (hit != cache.byText.cend())
        return *hit;
    const StickyNoteLayout layout = computeStickyNoteLayout(text);
    // Evicting before inserting keeps the cache at kCacheCapacity entries or fewer.
    if (int(cache.order.size()) >= StickyNoteGeometry::kCacheCapacity) {
        cache.byText.remove(cache.order.front());
        cache.order.pop_front();
    }
    cache.byText.insert(text, layout);
    cache.order.push_back(text);
    return layout;
}

StickyNoteLayout stickyNoteLayoutFor(const std::optional<QString> &text) {
    return text ? stickyNoteLayoutFor(*text) : StickyNoteLayout{};
}

bool stickyNoteLayoutCached(const QString &text) { return layoutCache().byText.contains(text); }

int stickyNoteLayoutCacheSize() { return int(layoutCache().byText.size()); }

} // namespace zd
