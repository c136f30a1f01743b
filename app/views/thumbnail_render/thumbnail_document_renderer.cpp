/*
 * Turns a note's JSON blocks into a page thumbnail, either a page of fixed height or a live one as
 * tall as its content. The constructor cleans the inputs, and the first call that needs a layout
 * builds it once: header, then body blocks, then the block rectangles, all kept in Impl. Painting
 * reads that result and layers paper, cover, ruled rows, content, decorations and ink, in that
 * order. Body blocks are drawn in root order until the block limit or the page bottom is reached,
 * with each type handed to its own drawer. Body font metrics are shared between renderers through
 * one static cache.
 */
#include "views/thumbnail_render/thumbnail_document_renderer.h"
#include "theme/colors.h"

#include "views/thumbnail_render/thumbnail_renderer_impl.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/typography/body_font.h"
#include "core/typography/paper_background.h"
#include "theme/cjk_fallback.h"
#include "views/export/page_ink_views.h"
#include "views/ink_canvas/ink_entity_painters.h"

#include <QApplication>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Live pages have no page bottom; this keeps a damaged note from measuring without end.
constexpr double kThumbLiveMaxHeight = 20000;
// Largest picture a page is drawn into (a 300-wide live page at its tallest, at ratio 3).
constexpr double kThumbMaxImagePixels = 64.0 * 1024 * 1024;

// Keyed by family, text scale, font size and line height, the values that bodyMetrics() measures
// from.
struct ThumbMetricsCache {
    std::map<QString, ThumbnailBodyMetrics> entries;
};

ThumbMetricsCache &thumbMetricsCache() {
    static ThumbMetricsCache cache;
    return cache;
}

} // namespace

// --- JSON reading ---

const Json &thumbEmptyObject() {
    // Static so that thumbMap() can return a reference that outlives the call.
    static const Json empty = Json::object();
    return empty;
}

// A missing key and a value of another type both give nullopt, while a present empty string is
// returned as an empty QString. Callers that chain fallbacks depend on that difference.
std::optional<QString> thumbText(const Json &map, const char *key) {
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString thumbTextOr(const Json &map, const char *key, const QString &fallback) {
    return thumbText(map, key).value_or(fallback);
}

// Integers and floating values are accepted; booleans and numeric strings such as "12" are not.
// Infinities and NaN are dropped here so that they never reach layout arithmetic.
std::optional<double> thumbNumber(const Json &map, const char *key) {
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// The reference points into `map` or at the shared empty object, so `map` must outlive it. Lookups
// can be nested without checks, because a missing level reads as an empty object.
const Json &thumbMap(const Json &map, const char *key) {
    if (!map.is_object())
        return thumbEmptyObject();
    const auto it = map.find(key);
    if (it == map.end() || !it->is_object())
        return thumbEmptyObject();
    return *it;
}

// Replaces the colour's alpha instead of multiplying it: a half transparent colour given opacity 1
// becomes opaque.
QColor thumbWithOpacity(const QColor &color, double opacity) {
    QColor c = color;
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

std::optional<QColor> thumbParseHex(const QString &text) { return parseHexColorText(text); }

// Counts UTF-16 units, not characters, so the result can be used directly to split the string. An
// "e" followed by a combining accent gives 2, as does an emoji stored as a surrogate pair.
int thumbnailFirstGlyphLen(const QString &text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return next > 0 ? int(next) : int(text.size());
}

// --- renderer ---

ThumbnailDocumentRenderer::ThumbnailDocumentRenderer(ThumbnailRenderInputs inputs) : m_in(std::move(inputs)) {
    // Written as !(x > 0) because every comparison with NaN is false, so NaN is caught along with
    // zero and negatives. A width of 0 makes the page size empty, and painting then draws nothing.
    if (!(m_in.width > 0) || !std::isfinite(m_in.width))
        m_in.width = 0;
    if (!(m_in.height > 0) || !std::isfinite(m_in.height))
        m_in.height = 0;
    // A scale falls back to 1, not 0, so that a bad value leaves text and insets at normal size.
    if (!(m_in.fontScale > 0) || !std::isfinite(m_in.fontScale))
        m_in.fontScale = 1;
    if (!(m_in.insetScale > 0) || !std::isfinite(m_in.insetScale))
        m_in.insetScale = 1;
    // Later code iterates the roots and looks up blocks without checking their type again; wrong
    // types become an empty page.
    if (!m_in.rootIds.is_array())
        m_in.rootIds = Json::array();
    if (!m_in.blocks.is_object())
        m_in.blocks = Json::object();
}

// Defined here because destroying the owned Impl needs its complete type.
ThumbnailDocumentRenderer::~ThumbnailDocumentRenderer() = default;

// m_impl is set before build() runs, so a getter called back during the build returns at once
// instead of recursing. Such a getter would see values not filled in yet, for example liveHeight.
void ThumbnailDocumentRenderer::ensureBuilt() const {
    if (m_impl)
        return;
    m_impl = std::make_unique<Impl>(*this);
    m_impl->build();
}

double ThumbnailDocumentRenderer::width() const { return m_in.width; }

// A live page has to be laid out before its height is known; a fixed page answers without
// building.
double ThumbnailDocumentRenderer::height() const {
    if (!m_in.live)
        return m_in.height;
    ensureBuilt();
    return m_impl->liveHeight;
}

// A locked typeset without a positive font size does not count as locked mode.
bool ThumbnailDocumentRenderer::lockedMode() const {
    return m_in.lockedTypeset && m_in.lockedTypeset->fontSize && *m_in.lockedTypeset->fontSize > 0;
}

double ThumbnailDocumentRenderer::textScale() const { return m_in.live ? m_in.fontScale : 1.0; }

// The size before textScale() is applied; callers multiply the two.
double ThumbnailDocumentRenderer::bodyFontSize() const {
    return lockedMode() ? *m_in.lockedTypeset->fontSize : 11.0;
}

// Checked apart from lockedMode(), so a typeset that gives only a line height still changes the
// line height here.
double ThumbnailDocumentRenderer::bodyLineHeight() const {
    if (m_in.lockedTypeset && m_in.lockedTypeset->lineHeight && *m_in.lockedTypeset->lineHeight > 0)
        return *m_in.lockedTypeset->lineHeight;
    return 1.4;
}

// Values below 8 are multiples of the 11 unit body size and larger ones are absolute: 1.5 gives
// 16.5, while 24 stays 24.
double ThumbnailDocumentRenderer::paperLineSpacing() const {
    return m_in.paperLineHeight < 8 ? m_in.paperLineHeight * 11 : m_in.paperLineHeight;
}

// The mask drops alpha and the padding keeps six digits, so red 0, green 10, blue 255 becomes
// "#000AFF".
QString ThumbnailDocumentRenderer::paperColorText() const {
    return QStringLiteral("#%1").arg(m_in.paperColor.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// Measures one line of body text and centres it in the styled line height. At size 11, scale 1 and
// factor 1.4 the line is 15.4 high; a font with natural height 13 and ascent 10 then has its
// baseline at 1.2 + 10 = 11.2.
ThumbnailBodyMetrics ThumbnailDocumentRenderer::bodyMetrics() const {
    const double s = textScale();
    const double size = bodyFontSize();
    const double lh = bodyLineHeight();
    const QString family = lockedMode() ? bodyFontFamilyFor(m_in.lockedTypeset->bodyFont, m_in.fontFamily)
                                        : m_in.fontFamily.value_or(QString());
    // Seventeen significant digits tell any two different doubles apart, so close scales do not
    // share an entry.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(family).arg(s, 0, 'g', 17).arg(size, 0, 'g', 17).arg(lh, 0, 'g', 17);
    ThumbMetricsCache &cache = thumbMetricsCache();
    if (const auto it = cache.entries.find(key); it != cache.entries.end())
        return it->second;
    folivane::TextStyle style;
    if (!family.isEmpty())
        style.fontFamily = family;
    style.fontSize = size * s;
    QFont font = CjkFallback::withQxCjkFallback(style.toFont(size * s));
    QTextLayout layout(QStringLiteral("Hg"), font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that the sample cannot wrap.
    line.setLineWidth(1e6);
    const double fixed = size * s * lh;
    const double lineHeight = fixed > 0 ? fixed : line.height();
    const double baseline = (lineHeight - line.height()) / 2 + line.ascent();
    layout.endLayout();
    const ThumbnailBodyMetrics metrics{baseline, lineHeight};
    // Tested before inserting, so the cache holds at most 33 entries and then starts again from
    // empty.
    if (cache.entries.size() > 32)
        cache.entries.clear();
    cache.entries.emplace(key, metrics);
    return metrics;
}

int ThumbnailDocumentRenderer::metricsCacheSize() { return int(thumbMetricsCache().entries.size()); }

void ThumbnailDocumentRenderer::clearMetricsCache() { thumbMetricsCache().entries.clear(); }

// Builds the whole page first, since the drawing goes through Impl. The result is null for a block
// without a known type.
std::unique_ptr<ThumbBox> ThumbnailDocumentRenderer::renderBlock(const Json &block, const std::optional<QString> &id,
                                                                 int orderedOrdinal, bool dropCap) const {
    ensureBuilt();
    return m_impl->renderBlock(block, id, orderedOrdinal, dropCap);
}

// Rectangles are in page coordinates, with the cover and insets included, under keys of the form
// "block:" plus id.
const QHash<QString, QRectF> &ThumbnailDocumentRenderer::blockRects() const {
    ensureBuilt();
    return m_impl->rects;
}

QHash<QString, QRectF> ThumbnailDocumentRenderer::blockRectsById() const {
    QHash<QString, QRectF> out;
    const QHash<QString, QRectF> &all = blockRects();
    // The prefix "block:" is six characters long, so "block:abc" becomes "abc".
    for (auto it = all.begin(); it != all.end(); ++it)
        out.insert(it.key().mid(6), it.value());
    return out;
}

// In drawing order, one key for each root block or section added to the body.
QStringList ThumbnailDocumentRenderer::drawnBlockKeys() const {
    ensureBuilt();
    return m_impl->drawnKeys;
}

// Owned by the renderer; the pointer is valid as long as the renderer is.
const ThumbBox *ThumbnailDocumentRenderer::contentRoot() const {
    ensureBuilt();
    return m_impl->page.get();
}

QPointF ThumbnailDocumentRenderer::contentOrigin() const {
    ensureBuilt();
    return {m_impl->contentLeft, m_impl->contentTop};
}

// The painter's transform, clip and hints are restored at the end. Everything between is drawn in
// page coordinates starting at 0,0.
void ThumbnailDocumentRenderer::paint(QPainter *painter, const QPointF &topLeft) const {
    if (!painter)
        return;
    ensureBuilt();
    const Impl &impl = *m_impl;
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return;
    painter->save();
    painter->translate(topLeft);
    const QRectF pageRect(QPointF(), size);
    // Content of a fixed page may run past its bottom and is cut here. A live page is sized to its
    // content and gets no clip.
    if (!m_in.live)
        painter->setClipRect(pageRect, Qt::IntersectClip);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);

    PaperBackground paper;
    paper.paperStyle = m_in.paperStyle;
    paper.paperColorHex = paperColorText();
    paper.lineColorHex = m_in.lineColor;
    paper.lineStyle = m_in.lineStyle;
    paper.lineSpacing = paperLineSpacing();
    paper.paint(*painter, size);

    if (impl.coverHeight > 0 && m_in.coverImage) {
        // The inner save and restore confine the band's clip to the cover; without them the rest
        // of the page would be clipped to it too.
        painter->save();
        const QRectF band(0, 0, size.width(), impl.coverHeight);
        painter->setClipRect(band, Qt::IntersectClip);
        thumbPaintCover(*painter, *m_in.coverImage, band);
        painter->restore();
    }

    if (m_in.lined) {
        PaperRows rows;
        rows.paperStyle = m_in.paperStyle;
        rows.lineColorHex = m_in.lineColor;
        rows.lineStyle = m_in.lineStyle;
        rows.spacing = ruleUnit();
        rows.firstLine = bodyBaseline() + 1.32 * textScale();
        // On a fixed page the rows go on below the text by a full page height and the page clip
        // cuts them. With a body 200 high on a page of 400, 600 units of rows are asked for. On a
        // live page they end with the body.
        const double bottom = m_in.live ? impl.bodyTop + impl.bodyHeight : impl.bodyTop + impl.bodyHeight + m_in.height;
        painter->save();
        // Rows are counted from the top of the body, the same origin from which wrapRuled snaps
        // block heights, so text and lines stay in step.
        painter->translate(0, impl.bodyTop);
        rows.paint(*painter, QSizeF(size.width(), std::max(0.0, bottom - impl.bodyTop)));
        painter->restore();
    }

    // Painted after the cover and the rows so that text lies on top of them.
    if (impl.page)
        impl.page->paint(*painter, QPointF(impl.contentLeft, impl.contentTop));

    if (!m_in.decorationPlacements.isEmpty()) {
        // Decorations exist only as views: their layer is rendered through this painter.
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            OffscreenDecorationLayer layer;
            layer.placements = m_in.decorationPlacements;
            layer.paperColorHex = paperColorText();
            layer.fontScale = m_in.decorationFontScale;
            const std::unique_ptr<QWidget> view = layer.build();
            // DrawChildren alone leaves out the widget's own background, which would otherwise
            // cover the page already painted.
            view->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        } else {
            DiagnosticLog::instance().record(QStringLiteral("[Thumbnail] decorations left out: no widget application"));
        }
    }

    // Strokes go last, over text and decorations.
    for (const InkStroke &stroke : m_in.pageInkStrokes)
        paintInkStroke(*painter, stroke);
    painter->restore();
}

// Returns a null image when the page is empty or too large, so callers must check for it.
QImage ThumbnailDocumentRenderer::renderToImage(double pixelRatio) const {
    if (!(pixelRatio > 0) || !std::isfinite(pixelRatio))
        pixelRatio = 1;
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return {};
    // Computed in doubles, so an enormous page is turned away before its size is converted to int.
    // A page of 300 x 400 at ratio 2 needs 600 x 800 pixels.
    const double area = std::ceil(size.width() * pixelRatio) * std::ceil(size.height() * pixelRatio);
    if (!(area <= kThumbMaxImagePixels)) {
        DiagnosticLog::instance().record(QStringLiteral("[Thumbnail] page of %1 x %2 at %3 not drawn: too large")
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(pixelRatio));
        return {};
    }
    const QSize pixels(std::max(1, int(std::ceil(size.width() * pixelRatio))),
                       std::max(1, int(std::ceil(size.height() * pixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that paint() keeps working in page units while the image
    // holds pixelRatio times as many pixels.
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage has undefined contents.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(&painter);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

// --- building ---

ThumbnailDocumentRenderer::Impl::Impl(const ThumbnailDocumentRenderer &owner) : r(owner), in(owner.m_in) {
    // The ordered JSON map finds keys by a linear search: a large document is indexed once.
    blockIndex.reserve(qsizetype(in.blocks.size()));
    // The index stores pointers into the inputs' JSON, so the blocks must not change while Impl
    // exists.
    for (auto it = in.blocks.begin(); it != in.blocks.end(); ++it)
        blockIndex.insert(QString::fromStdString(it.key()), &it.value());
}

// Null when a root id has no block.
const Json *ThumbnailDocumentRenderer::Impl::blockOf(const QString &id) const { return blockIndex.value(id, nullptr); }

// Insets are taken from both sides: a live page 300 wide leaves 272. A page narrower than its
// insets gives 0, not a negative width.
double ThumbnailDocumentRenderer::Impl::contentWidth() const {
    const double inset = in.live ? 14.0 : 14.0 * in.insetScale;
    return std::max(0.0, in.width - 2 * inset);
}

// The order matters: the cover fixes where content starts, the header's height fixes where the
// body starts, and the body needs its start to know how much page is left.
void ThumbnailDocumentRenderer::Impl::build() {
    const double insetX = in.live ? 14.0 : 14.0 * in.insetScale;
    const double insetY = in.live ? 12.0 : 12.0 * in.insetScale;
    // A page 300 wide with a cover aspect of 3 gets a band 100 high.
    coverHeight = r.coverBandShown() ? in.width / r.coverAspect() : 0;
    contentLeft = insetX;
    contentTop = coverHeight + insetY;
    const double width = contentWidth();

    const ThumbHeaderDrawer headerDrawer(*this);
    ThumbBoxPtr head = r.lockedMode() ? headerDrawer.lockedHeader() : headerDrawer.header();
    // Laid out ahead of the column only to learn its height; the column lays it out again below.
    const double headHeight = head ? head->layout(width).height() : 0;
    const double pageBottom = in.live ? kThumbLiveMaxHeight : in.height;
    bodyTop = contentTop + headHeight;
    // The limit is measured from the top of the body, not of the page: with a page of 400 and a
    // body starting at 90 it is 310.
    ThumbBoxPtr body = buildBody(std::max(0.0, pageBottom - bodyTop));

    const ThumbnailCrossAxis cross = r.headerCrossAxis();
    const ThumbAlign align = cross == ThumbnailCrossAxis::center ? ThumbAlign::center
                             : cross == ThumbnailCrossAxis::end  ? ThumbAlign::end
                                                                 : ThumbAlign::stretch;
    std::vector<ThumbColumn::Item> items;
    if (head)
        items.push_back({std::move(head), 0, 0});
    items.push_back({std::move(body), 0, 0});
    auto column = std::make_unique<ThumbColumn>(std::move(items), align);
    column->layout(width);
    // Both items have no space above them, so what remains after the header is the body.
    bodyHeight = column->size().height() - headHeight;
    liveHeight = contentTop + column->size().height() + insetY;
    // Needs the finished layout, as the rectangles come from the children's placed offsets.
    column->collectBlockRects(QPointF(contentLeft, contentTop), rects);
    page = std::move(column);
}

// Classifies a block for the gaps between blocks; it does not choose how the block is drawn. Types
// not named here, such as tables, are spaced like embeds.
BlockKind ThumbnailDocumentRenderer::Impl::rhythmKind(const Json &block, std::optional<BlockKind> previous) {
    const QString type = thumbTextOr(block, "type");
    const Json &attrs = thumbMap(block, "attrs");
    if (type == QLatin1String("paragraph"))
        return BlockKind::paragraph;
    if (type == QLatin1String("heading")) {
        // A missing level is 1 and fractions are cut, so 2.9 reads as 2. Levels outside 2 to 6 are
        // spaced as h1.
        const int level = int(thumbNumber(attrs, "level").value_or(1));
        switch (level) {
        case 2: return BlockKind::h2;
        case 3: return BlockKind::h3;
        case 4: return BlockKind::h4;
        case 5: return BlockKind::h5;
        case 6: return BlockKind::h6;
        default: return BlockKind::h1;
        }
    }
    if (type == QLatin1String("list_item") || type == QLatin1String("todo_item"))
        return BlockKind::list;
    if (type == QLatin1String("blockquote"))
        return BlockKind::quote;
    if (type == QLatin1String("code_block"))
        return BlockKind::code;
    if (type == QLatin1String("hr"))
        return BlockKind::hr;
    if (type == QLatin1String("image"))
        return BlockKind::image;
    if (type == QLatin1String("asset"))
        return thumbTextOr(attrs, "mime").startsWith(QLatin1String("image/")) ? BlockKind::image : BlockKind::embed;
    // A caption is spaced as one only directly after an image; elsewhere it is spaced like a
    // paragraph.
    if (type == QLatin1String("image_caption"))
        return previous == BlockKind::image ? BlockKind::caption : BlockKind::paragraph;
    return BlockKind::embed;
}

// Returns a column that is filled but not yet laid out as a whole. It also fills drawnKeys, so it
// is meant to run once per build.
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::buildBody(double stopBelow) {
    const double width = contentWidth();
    const bool locked = r.lockedMode();
    const double unit = r.ruleUnit();
    const bool stretch = r.headerCrossAxis() == ThumbnailCrossAxis::stretch;

    QStringList roots;
    for (const Json &entry : in.rootIds)
        if (entry.is_string())
            roots.append(QString::fromStdString(entry.get<std::string>()));

    QHash<QString, ThumbSectionPreview> sections;
    // Ids already shown inside a section's preview, which must not appear again as blocks of their
    // own.
    QSet<QString> claimed;
    if (in.sectionsEnabled) {
        sections = ThumbSectionDrawer(*this).resolveSections(roots);
        for (const ThumbSectionPreview &s : std::as_const(sections))
            claimed.unite(s.members);
    }

    const ThumbnailCrossAxis cross = r.headerCrossAxis();
    const ThumbAlign align = cross == ThumbnailCrossAxis::center ? ThumbAlign::center
                             : cross == ThumbnailCrossAxis::end  ? ThumbAlign::end
                                                                 : ThumbAlign::stretch;
    auto column = std::make_unique<ThumbColumn>(std::vector<ThumbColumn::Item>{}, align);
    int drawn = 0;
    std::optional<BlockKind> previous;
    int ordinal = 0;
    bool dropCapPending = in.dropCapEnabled;
    double y = 0;

    // The first drawn block has no gap. Ruled and locked pages have none either, so no extra space
    // shifts text off the rows. Otherwise an em value is turned into units of 11: 0.5 em is 5.5.
    auto addGap = [&](BlockKind kind) {
        if (drawn == 0 || in.lined || locked)
            return 0.0;
        return gapEm(previous, kind, 1.4) * 11;
    };
    auto wrapRuled = [&](ThumbBoxPtr view) -> ThumbBoxPtr {
        if (!in.lined)
            return view;
        // The frame's default look takes the full width, so a narrow block still fills a stretched
        // column.
        if (stretch) {
            ThumbFrame::Look look;
            view = std::make_unique<ThumbFrame>(std::move(view), look);
        }
        // With a unit of 20 a block 30 high takes 40, which puts the next block back on a row.
        return std::make_unique<ThumbSnap>(std::move(view), unit);
    };
    // A box has room for one key. When the drawer has already set a different one, a frame around
    // the box carries the block's key and both survive.
    auto keyed = [&](ThumbBoxPtr view, const QString &id) -> ThumbBoxPtr {
        const QString key = QStringLiteral("block:") + id;
        if (!view->key().isEmpty() && view->key() != key) {
            ThumbFrame::Look look;
            // In a centred or end-aligned column the frame must stay as narrow as its child, or
            // there would be nothing left to align.
            look.shrinkWrap = !stretch;
            view = std::make_unique<ThumbFrame>(std::move(view), look);
        }
        view->setKey(key);
        return view;
    };
    // Lays the block out at once, because the loop needs the running height to decide when to
    // stop. The key and the height are read before the box is moved into the column.
    auto append = [&](ThumbBoxPtr view, double gap, const QString &id) {
        drawnKeys.append(view->key());
        y += gap + view->layout(width).height();
        column->append({std::move(view), gap, 0});
        Q_UNUSED(id)
    };

    for (const QString &id : std::as_const(roots)) {
        // Counts drawn blocks only; skipped roots do not use up the limit. The test stops the loop
        // before blocks below the page are built.
        if (drawn >= in.maxBlocks || y > stopBelow)
            break;
        if (claimed.contains(id))
            continue;
        // Checked before the block lookup, so a section's root is drawn as its preview and not as
        // an ordinary block.
        if (const auto sec = sections.constFind(id); sec != sections.constEnd()) {
            const double gap = addGap(BlockKind::embed);
            ThumbBoxPtr view = wrapRuled(ThumbSectionDrawer(*this).sectionBlock(*sec));
            append(keyed(std::move(view), id), gap, id);
            previous = BlockKind::embed;
            ordinal = 0;
            ++drawn;
            continue;
        }
        const Json *found = blockOf(id);
        if (!found || !found->is_object())
            continue;
        const Json &block = *found;
        const QString type = thumbTextOr(block, "type");
        const Json &content = thumbMap(block, "content");
        const Json &attrs = thumbMap(block, "attrs");
        // Numbers run over consecutive ordered items whatever their indent: two ordered items, a
        // paragraph and another ordered item give 1, 2 and then 1 again.
        if (type == QLatin1String("list_item") && thumbTextOr(attrs, "list_type") == QLatin1String("ordered"))
            ++ordinal;
        else
            ordinal = 0;
        bool dropCap = false;
        // Goes to the first paragraph with visible text; blank paragraphs and other types before
        // it leave the drop cap waiting.
        if (dropCapPending && type == QLatin1String("paragraph") && !thumbTextOr(content, "text").trimmed().isEmpty()) {
            dropCap = true;
            dropCapPending = false;
        }
        ThumbBoxPtr view = renderBlock(block, id, ordinal, dropCap);
        if (!view)
            continue;
        // Uses the kind of the block before, so `previous` must not be updated until the kind and
        // the gap are known.
        const BlockKind kind = rhythmKind(block, previous);
        const double gap = addGap(kind);
        view = wrapRuled(std::move(view));
        append(keyed(std::move(view), id), gap, id);
        previous = kind;
        ++drawn;
    }
    // Takes effect when build() lays out the column.
    column->setStopBelow(stopBelow);
    return column;
}

// Picks the drawer by type and, where one exists, its locked variant. `id` is the id the caller
// looked the block up by, while `ownId` is the one written inside the block, and the two may
// differ or be absent.
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::renderBlock(const Json &block, const std::optional<QString> &id, int ordinal,
                                                         bool dropCap) const {
    if (!block.is_object())
        return nullptr;
    const auto typeIt = block.find("type");
    if (typeIt == block.end() || !typeIt->is_string())
        return nullptr;
    const QString type = QString::fromStdString(typeIt->get<std::string>());
    const Json &content = thumbMap(block, "content");
    const Json &attrs = thumbMap(block, "attrs");
    const bool locked = r.lockedMode();
    const std::optional<QString> ownId = thumbText(block, "id");
    const ThumbTextDrawer text(*this);
    // Negative or missing indents become 0 and fractions are cut, so 2.7 is level 2.
    auto indentOf = [&attrs]() {
        const std::optional<double> v = thumbNumber(attrs, "indent");
        return v ? std::max(0, int(*v)) : 0;
    };

    if (type == QLatin1String("paragraph"))
        return text.paragraph(content, dropCap);
    if (type == QLatin1String("heading")) {
        const int level = int(thumbNumber(attrs, "level").value_or(1));
        return text.heading(content, level);
    }
    if (type == QLatin1String("list_item") || type == QLatin1String("todo_item")) {
        QString marker;
        if (type == QLatin1String("list_item"))
            marker = thumbTextOr(attrs, "list_type") == QLatin1String("ordered") ? QStringLiteral("%1.").arg(ordinal)
                                                                                 : QStringLiteral("•");
        else {
            // Only a JSON true ticks the box; 1 or "true" leaves it empty.
            const auto checked = attrs.find("checked");
            marker = checked != attrs.end() && checked->is_boolean() && checked->get<bool>() ? QStringLiteral("☑")
                                                                                              : QStringLiteral("☐");
        }
        return locked ? text.lockedBulletRow(marker, content, indentOf()) : text.bulletRichRow(marker, content, indentOf());
    }
    if (type == QLatin1String("blockquote"))
        return locked ? text.lockedQuote(content) : text.quote(content);
    if (type == QLatin1String("code_block"))
        return locked ? text.lockedCode(thumbTextOr(content, "text")) : text.code(thumbTextOr(content, "text"));
    if (type == QLatin1String("asset")) {
        // The attributes win over the content. An empty id in the attributes still counts as
        // present and blocks the fallback.
        std::optional<QString> rid = thumbText(attrs, "resource_id");
        if (!rid)
            rid = thumbText(content, "resource_id");
        return image(content, rid);
    }
    if (type == QLatin1String("hr"))
        return locked ? text.lockedHr() : text.hr();
    if (type == QLatin1String("table"))
        return locked ? ThumbTableDrawer(*this).lockedTable(id, content, attrs) : ThumbTableDrawer(*this).table(content);
    if (type == QLatin1String("collapsible"))
        return ThumbStructuredDrawer(*this).collapsible(content, attrs);
    if (type == QLatin1String("ref_block"))
        return ThumbStructuredDrawer(*this).refBlock(content, attrs);
    if (type == QLatin1String("math_block"))
        return locked ? ThumbStructuredDrawer(*this).lockedMath(id, content, attrs) : ThumbStructuredDrawer(*this).mathBlock(content);
    if (type == QLatin1String("raw"))
        return text.raw(content);
    if (type == QLatin1String("canvas"))
        return ThumbStructuredDrawer(*this).canvas(content);
    if (type == QLatin1String("ink_canvas"))
        return ThumbStructuredDrawer(*this).inkCanvas(ownId, attrs);
    if (type == QLatin1String("diagram"))
        return ThumbStructuredDrawer(*this).diagram(ownId, content, attrs);
    // A live page uses the ordinary image even in locked mode.
    if (type == QLatin1String("image"))
        return locked && !in.live ? ThumbStructuredDrawer(*this).lockedImage(content, attrs) : image(content, std::nullopt);
    if (type == QLatin1String("image_caption"))
        return text.caption(content);
    if (type == QLatin1String("embed"))
        return text.placeholderStrip(QStringLiteral("⧉"));
    if (type == QLatin1String("deck"))
        return text.placeholderStrip(QStringLiteral("▦"));
    // Unknown types give null, and buildBody() skips them without a gap.
    return nullptr;
}

} // namespace zd
