/*
 * Turns a list of document nodes into a tree of print boxes and wraps it in a page view that can
 * be measured, searched by block key and painted to an image. build() works out the gaps between
 * blocks first, then visits the nodes in order, because the list counters and the drop-cap flag
 * pass from one block to the next. Each block ends up in a frame with its own key inside one
 * column. The view lays that column out at a fixed width and again when its notifier fires. The
 * spacing and the choice of builder rest on the same classification helpers.
 */
#include "export/print/print_document_renderer.h"

#include "core/editor/block_selection.h"
#include "core/editor/table_node.h"
#include "theme/cjk_fallback.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

using folivane::DocumentNode;
using folivane::ListItemNode;
using folivane::ParagraphNode;
using folivane::TaskNode;
using folivane::TextStyle;

namespace {

const QString kBlockType = QStringLiteral("blockType");
const QString kQxBlockType = QStringLiteral("qxBlockType");

// Missing metadata gives an empty string, so comparing the result with a type name is simply
// false. This stored type is separate from blockType(), and callers check both.
QString storedBlockTypeOf(const DocumentNode &node) { return node.getMetadataValue(kQxBlockType).toString(); }

// Looks at the attributions of the whole text, whatever range they cover, so one marked character
// is enough. Spans without an attribution are skipped.
bool hasNamedAnywhere(const folivane::AttributedText &text, const QString &id) {
    for (const auto &span : text.spans())
        if (span.attribution && span.attribution->id() == id)
            return true;
    return false;
}

// Undoes the sRGB curve for each channel before weighting, giving 0 for black and 1 for white.
// Alpha is ignored, so a translucent colour has to be composited first if its visible lightness
// matters.
double luminance(const QColor &c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the arguments does not matter, since the lighter colour is always divided by the
// darker. Black and white give 1.05 / 0.05 = 21, two equal colours give 1.
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Composites ink on paper and returns an opaque colour; the paper's own alpha is not considered.
// Black at alpha 0.65 on white gives 1 * (1 - 0.65) = 0.35 in each channel.
QColor over(const QColor &ink, const QColor &paper) {
    const double a = ink.alphaF();
    return QColor::fromRgbF(float(ink.redF() * a + paper.redF() * (1 - a)), float(ink.greenF() * a + paper.greenF() * (1 - a)),
                            float(ink.blueF() * a + paper.blueF() * (1 - a)));
}

// Passes the style's whole family list, main family first, through the CJK fallback helper and
// splits the result back into a main family and its fallbacks. A style that names no family starts
// from the application's default font, so the helper has something to extend. An empty answer
// leaves the style as it was.
TextStyle withCjk(TextStyle style) {
    QFont probe;
    QStringList families;
    if (style.fontFamily)
        families << *style.fontFamily;
    if (style.fontFamilyFallback)
        families << *style.fontFamilyFallback;
    if (families.isEmpty())
        families << QFont().family();
    probe.setFamilies(families);
    const QStringList withFallback = CjkFallback::withQxCjkFallback(probe).families();
    if (!withFallback.isEmpty()) {
        style.fontFamily = withFallback.front();
        style.fontFamilyFallback = withFallback.mid(1);
    }
    return style;
}

} // namespace

// The ink is faded to 65 percent of its own alpha and flattened on the paper, so the contrast is
// measured on what the reader sees. Black on white becomes 0.35 grey, a contrast of about 7, and
// is returned without any correction.
QColor printSecondaryHeadingInk(const QColor &ink, const QColor &paper) {
    QColor c = ink;
    c.setAlphaF(ink.alphaF() * 0.65f);
    QColor shown = over(c, paper);
    // Move towards black on light paper, towards white on dark paper, until it reads.
    const QColor target = luminance(paper) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    // Each step covers a tenth of the remaining distance to the target, so the colour shifts no
    // further than the 4.5 contrast needs. The limit of 40 steps ends the loop in any case; by
    // then only about 1.5 percent of the original distance is left.
    for (int step = 0; step < 40 && contrast(shown, paper) < 4.5; ++step) {
        shown = QColor::fromRgbF(float(shown.redF() * 0.9 + target.redF() * 0.1), float(shown.greenF() * 0.9 + target.greenF() * 0.1),
                                 float(shown.blueF() * 0.9 + target.blueF() * 0.1));
    }
    return shown;
}

// --- page view ---

PrintPageView::PrintPageView(std::unique_ptr<PrintColumn> column, double width, std::shared_ptr<PrintLayoutNotifier> notifier)
    : m_column(std::move(column)), m_width(width), m_notifier(std::move(notifier)) {
    // The column must be laid out before anything reads child rectangles or paints, so a finished
    // view already has its geometry.
    m_column->layout(width);
    // The callback captures this view's address. It is therefore tied to this object's lifetime,
    // and the destructor has to take it back.
    if (m_notifier)
        m_notifier->setTarget([this] { relayout(); });
}

// The notifier is shared and may outlive the view; clearing the target keeps a late notification
// from calling into a destroyed object.
PrintPageView::~PrintPageView() {
    if (m_notifier)
        m_notifier->setTarget({});
}

// Repeats the layout at the same width, so only heights and positions can change. The change
// callback runs afterwards and already sees the new geometry.
void PrintPageView::relayout() {
    m_column->layout(m_width);
    if (m_changed)
        m_changed();
}

// The key is the full block key, "block:" followed by the node id. The rectangle is in column
// coordinates and leaves out the space above the block. The loop stops at the shorter of the two
// lists, and the first match wins if a key occurs twice.
std::optional<QRectF> PrintPageView::blockRect(const QString &key) const {
    const auto &items = m_column->items();
    const auto &rects = m_column->childRects();
    for (size_t i = 0; i < items.size() && i < rects.size(); ++i)
        if (items[i].box->key() == key)
            return rects[i];
    return std::nullopt;
}

QStringList PrintPageView::blockKeys() const {
    QStringList keys;
    for (const auto &item : m_column->items())
        keys << item.box->key();
    return keys;
}

QImage PrintPageView::toImage(double pixelRatio, const QColor &background) const {
    // Sizes are rounded up so that a fractional last pixel is not cut off: 100.2 logical pixels at
    // ratio 2 need 201 device pixels. The minimum of 1 matters because a QImage without width or
    // height is null and cannot be painted on.
    QImage img(QSize(std::max(1, int(std::ceil(m_width * pixelRatio))), std::max(1, int(std::ceil(height() * pixelRatio)))),
               QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is created, so painting stays in logical pixels and Qt scales it to
    // the device pixels.
    img.setDevicePixelRatio(pixelRatio);
    img.fill(background);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    paint(p);
    return img;
}

// --- renderer ---

PrintDocumentRenderer::PrintDocumentRenderer(Inputs inputs) : m_in(std::move(inputs)) {}

// Font size is in logical pixels and line height is a multiple of it. With both defaults a line is
// 16 * 1.6 = 25.6 pixels high, the figure used in the examples below.
double PrintDocumentRenderer::baseSize() const { return m_in.baseStyle.fontSize.value_or(16); }
double PrintDocumentRenderer::baseLH() const { return m_in.baseStyle.height.value_or(1.6); }

// An explicit ink colour wins over the base style's colour; without either, the text is black at
// alpha 221 of 255.
QColor PrintDocumentRenderer::ink() const {
    if (m_in.inkColor)
        return *m_in.inkColor;
    if (m_in.baseStyle.color)
        return *m_in.baseStyle.color;
    return QColor(0, 0, 0, 221);
}

// Replaces the ink's alpha rather than scaling it, so the percentage is absolute even when the ink
// is already translucent. For example 94 gives 239.7, rounded to 240, and 3.5 gives 8.925, rounded
// to 9.
QColor PrintDocumentRenderer::inkAt(double percent) const {
    QColor c = ink();
    c.setAlpha(std::clamp(int(std::lround(percent * 255.0 / 100.0)), 0, 255));
    return c;
}

// Copies only colour, size, line height, families and font features. A weight or letter spacing
// set on the base style does not carry over to paragraphs.
TextStyle PrintDocumentRenderer::paragraphStyle() const {
    TextStyle s;
    s.color = ink();
    s.fontSize = baseSize();
    s.height = baseLH();
    s.fontFamily = m_in.baseStyle.fontFamily;
    s.fontFamilyFallback = m_in.baseStyle.fontFamilyFallback;
    s.fontFeatures = m_in.baseStyle.fontFeatures;
    return s;
}

std::unique_ptr<PrintPageView> PrintDocumentRenderer::build() const {
    // The notifier has to exist before the view, whose constructor registers its callback with it.
    // The member is reset at the end of the build, so the renderer keeps no hold on a finished
    // page.
    m_notifier = std::make_shared<PrintLayoutNotifier>();
    // Both this map and the drop-cap flag are local to one build, so a second call numbers its
    // lists from the start and places its drop cap anew.
    QHash<int, int> counters;
    bool dropCapPlaced = false;
    const std::vector<double> gaps = rhythmGaps(m_in.nodes, m_in.firstLineIndent, baseSize(), baseLH());
    std::vector<PrintColumn::Item> items;
    items.reserve(m_in.nodes.size());
    for (size_t i = 0; i < m_in.nodes.size(); ++i) {
        PrintColumn::Item item;
        item.box = buildBlock(i, counters, dropCapPlaced);
        // The column takes no negative space: a gap of zero or less becomes 0.
        item.spaceAbove = i < gaps.size() && gaps[i] > 0 ? gaps[i] : 0;
        items.push_back(std::move(item));
    }
    auto column = std::make_unique<PrintColumn>(QStringLiteral("print:page"), std::move(items));
    // A negative content width is raised to 0 before it reaches the layout.
    auto view = std::make_unique<PrintPageView>(std::move(column), std::max(0.0, m_in.contentWidth), m_notifier);
    m_notifier.reset();
    return view;
}

// Must be called for rising indexes with the same counters and flag, since an ordered item's
// number builds on what earlier calls stored.
PrintBoxPtr PrintDocumentRenderer::buildBlock(size_t index, QHash<int, int> &counters, bool &dropCapPlaced) const {
    const DocumentNode &node = *m_in.nodes[index];
    PrintBoxPtr block;
    if (const auto *item = dynamic_cast<const ListItemNode *>(&node)) {
        const int level = std::max(0, item->indent());
        if (item->type() == folivane::ListItemType::ordered) {
            // A number supplied by the caller is used as it is and leaves the counters untouched;
            // only without one is the number derived from the preceding nodes.
            std::optional<int> number;
            if (m_in.orderedListNumbers && m_in.orderedListNumbers->contains(int(index)))
                number = m_in.orderedListNumbers->value(int(index));
            if (!number) {
                bool decided = false;
                // Walks back to the nearest list item that is not nested deeper; other nodes and
                // deeper items are passed over. An ordered item at the same level continues the
                // count, anything else restarts it at 1. Ordered items at levels 0, 1, 0 get 1, 1,
                // 2: the second finds a shallower item and restarts, the third skips the nested
                // one and goes on. A paragraph between two items does not break the numbering.
                for (size_t k = index; k-- > 0;) {
                    const auto *prev = dynamic_cast<const ListItemNode *>(m_in.nodes[k].get());
                    if (!prev)
                        continue;
                    const int pl = std::max(0, prev->indent());
                    if (pl > level)
                        continue;
                    if (pl == level && prev->type() == folivane::ListItemType::ordered)
                        counters[level] = counters.value(level, 0) + 1;
                    else
                        counters[level] = 1;
                    decided = true;
                    break;
                }
                if (!decided)
                    counters[level] = 1;
                number = counters.value(level, 1);
            }
            block = buildOrderedListItem(*item, *number);
        } else {
            block = buildUnorderedListItem(*item);
            // A bullet ends the ordered lists nested below it, so their counters are dropped.
            // erase() returns the next iterator, which is why the loop advances in only one of the
            // two branches.
            for (auto it = counters.begin(); it != counters.end();)
                it = it.key() > level ? counters.erase(it) : std::next(it);
        }
    } else if (const auto *p = dynamic_cast<const ParagraphNode *>(&node);
               p && m_in.dropCap && !dropCapPlaced && isDropCapEligible(*p)) {
        // The flag is set by the first eligible paragraph, so at most one drop cap appears per
        // build. Ineligible paragraphs before it, such as headings, do not use it up.
        dropCapPlaced = true;
        block = buildDropCapParagraph(*p);
    } else if (p) {
        block = buildParagraph(*p);
    } else if (const auto *image = dynamic_cast<const folivane::ImageNode *>(&node)) {
        block = buildImage(*image);
    } else if (const auto *task = dynamic_cast<const TaskNode *>(&node)) {
        block = buildTask(*task);
    } else if (const auto *table = dynamic_cast<const TableNode *>(&node)) {
        block = buildTable(*table);
    } else {
        // A node of none of the kinds above still takes up 8 pixels and, through the frame below,
        // keeps its key.
        block = std::make_unique<PrintSpace>(QString(), 8);
    }
    // The block itself carries the key; the rhythm space above it stays outside.
    PrintFrame::Look look;
    return std::make_unique<PrintFrame>(QStringLiteral("block:") + node.id(), std::move(block), std::move(look));
}

// --- rhythm and kinds ---

std::vector<double> PrintDocumentRenderer::rhythmGaps(const std::vector<folivane::DocumentNodePtr> &nodes,
                                                      bool indentParagraphs, double fontSize, double lineHeight) {
    // Returns one gap per node, the space above it, with 0 for the first. gapBetween() gives a
    // number of lines, which is turned into pixels here: 0.5 lines at size 16 and height 1.6 are
    // 12.8 pixels.
    std::vector<double> gaps;
    gaps.reserve(nodes.size());
    std::optional<BlockKind> previous;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const BlockKind kind = rhythmKindOf(*nodes[i], previous);
        gaps.push_back(i == 0 ? 0.0 : gapBetween(previous, kind, indentParagraphs, false) * lineHeight * fontSize);
        previous = kind;
    }
    return gaps;
}

// The checks run from specific to general and the first match decides. The previous kind matters
// only for captions: a paragraph stored as image_caption counts as one directly after an image and
// otherwise as an ordinary paragraph.
BlockKind PrintDocumentRenderer::rhythmKindOf(const DocumentNode &node, std::optional<BlockKind> previous) {
    if (dynamic_cast<const TaskNode *>(&node) || dynamic_cast<const ListItemNode *>(&node))
        return BlockKind::list;
    if (dynamic_cast<const folivane::ImageNode *>(&node))
        return BlockKind::image;
    const auto *p = dynamic_cast<const ParagraphNode *>(&node);
    if (!p)
        return BlockKind::embed;
    if (isHorizontalRule(*p))
        return BlockKind::hr;
    const QString type = p->blockType();
    const QString storedTypeName = storedBlockTypeOf(*p);
    if (type == QLatin1String("code_block"))
        return BlockKind::code;
    if (type == QLatin1String("math_block") || type == QLatin1String("diagram") || type == QLatin1String("asset_block") ||
        storedTypeName == QLatin1String("ink_canvas") || storedTypeName == QLatin1String("canvas") || storedTypeName == QLatin1String("deck"))
        return BlockKind::embed;
    if (type == QLatin1String("blockquote"))
        return BlockKind::quote;
    // The detected level can lie outside 1 to 6 when it comes from metadata; a level without a
    // kind of its own is spaced like h1.
    if (const auto level = detectHeadingLevel(*p))
        return headingKindOfLevel(*level).value_or(BlockKind::h1);
    if (storedTypeName == QLatin1String("image_caption") && previous == BlockKind::image)
        return BlockKind::caption;
    return BlockKind::paragraph;
}

// Sources are tried in order of precedence: a heading attribution in the text, the numeric
// metadata, the exact block type, and last a case-insensitive search within the type. If the text
// carries several heading attributions, the lowest number wins.
std::optional<int> PrintDocumentRenderer::detectHeadingLevel(const ParagraphNode &node) {
    const auto &text = node.text();
    if (!text.isEmpty()) {
        for (int n = 1; n <= 6; ++n)
            if (hasNamedAnywhere(text, QStringLiteral("h%1_body").arg(n)))
                return n;
    }
    const QVariant level = node.getMetadataValue(QStringLiteral("qxHeadingLevel"));
    bool isNumber = false;
    const double value = level.toDouble(&isNumber);
    const bool numeric = level.isValid() && isNumber && level.typeId() != QMetaType::QString && std::isfinite(value);
    if (numeric)
        return int(std::trunc(value));
    const QString type = node.blockType();
    if (type.isEmpty())
        return std::nullopt;
    for (int n = 1; n <= 6; ++n)
        if (type == QStringLiteral("header%1").arg(n))
            return n;
    const QString lower = type.toLower();
    for (int n = 1; n <= 6; ++n)
        if (lower.contains(QStringLiteral("header%1").arg(n)) || lower.contains(QStringLiteral("h%1").arg(n)))
            return n;
    return std::nullopt;
}

bool PrintDocumentRenderer::isHorizontalRule(const ParagraphNode &node) {
    if (storedBlockTypeOf(node) == QLatin1String("hr"))
        return true;
    const QString type = node.blockType();
    if (!type.isEmpty() && type.contains(QLatin1String("hr")))
        return true;
    const auto &text = node.text();
    if (!text.isEmpty() && hasNamedAnywhere(text, QStringLiteral("hr_line")))
        return true;
    QString plain = text.text();
    if (plain == QString(QChar(0x200B)))
        plain.clear();
    // Needs three or more of one and the same character with nothing else but white space around
    // them: "---" and "*****" match, "--" and "-*-" do not.
    static const QRegularExpression rule(QStringLiteral("^\\s*(?:-{3,}|\\*{3,}|_{3,})\\s*$"));
    return rule.match(plain.trimmed()).hasMatch();
}

bool PrintDocumentRenderer::isDropCapEligible(const ParagraphNode &node) {
    const QString type = node.blockType();
    for (const char *excluded : {"code_block", "math_block", "diagram", "asset_block", "blockquote"})
        if (type == QLatin1String(excluded))
            return false;
    if (storedBlockTypeOf(node) == QLatin1String("ink_canvas") || isHorizontalRule(node) || detectHeadingLevel(node))
        return false;
    // At least two UTF-16 units are required, so a one-character paragraph is not turned into a
    // lone initial with nothing beside it.
    return node.text().length() > 1;
}

// --- blocks ---

PrintBoxPtr PrintDocumentRenderer::plainText(const QString &text, const TextStyle &style, Qt::Alignment align) const {
    PrintSpanTree tree;
    tree.style = style;
    tree.children.push_back(PrintSpan{text, style, nullptr});
    return std::make_unique<PrintRichText>(QString(), std::move(tree), align);
}

// The checks follow the same precedence as rhythmKindOf(), so that a block is drawn as the kind it
// was spaced for. A new block type needs an entry in both.
PrintBoxPtr PrintDocumentRenderer::buildParagraph(const ParagraphNode &node) const {
    if (isHorizontalRule(node))
        return buildHorizontalRule();
    const QString type = node.blockType();
    if (type == QLatin1String("code_block")) {
        const QVariant lang = node.getMetadataValue(QStringLiteral("language"));
        return buildCodeBlock(node, lang.typeId() == QMetaType::QString ? std::optional<QString>(lang.toString()) : std::nullopt);
    }
    if (type == QLatin1String("math_block")) {
        const QString align = mathBlockAlign(node.getMetadataValue(QStringLiteral("textAlign")));
        const Qt::Alignment a = align == QLatin1String("left")    ? Qt::AlignLeft
                                : align == QLatin1String("right") ? Qt::AlignRight
                                                                  : Qt::AlignHCenter;
        return buildMathBlock(node.text().text(), a);
    }
    if (type == QLatin1String("diagram"))
        return buildDiagramBlock(node.text().text());
    if (type == QLatin1String("asset_block"))
        return buildAssetBlock(node);
    const QString storedTypeName = storedBlockTypeOf(node);
    if (storedTypeName == QLatin1String("ink_canvas"))
        return buildInkCanvasBlock(node);
    if (storedTypeName == QLatin1String("canvas"))
        return buildCanvasBlock(node);
    if (storedTypeName == QLatin1String("deck"))
        return buildDeckBlock(node);
    if (type == QLatin1String("blockquote"))
        return buildBlockquote(node);
    if (const auto level = detectHeadingLevel(node))
        return buildHeading(node, *level);
    // The first-line indent is two font sizes, 32 pixels at size 16. It applies only to ordinary
    // paragraphs; headings and quotes are built without it.
    if (!node.text().isEmpty())
        return buildAttributedText(node.text(), paragraphStyle(), m_in.firstLineIndent ? 2 * baseSize() : 0);
    // An empty paragraph still takes up one row, so blank lines in the document stay visible on
    // paper.
    return std::make_unique<PrintSpace>(QString(), row());
}

double PrintDocumentRenderer::headingSize(int level) const { return baseSize() * unifiedHeadingRatio(level); }

// Letter spacing scales with the heading's own size: a level 1 heading of 32 pixels is tightened
// by 0.64. Level 6 is told apart by its softer ink, which is computed against white paper whatever
// background the page is later painted on.
TextStyle PrintDocumentRenderer::headingStyle(int level) const {
    TextStyle s;
    const double size = headingSize(level);
    s.fontSize = size;
    s.fontWeight = headingWeightValue(level);
    s.height = level == 1 ? 1.25 : level == 2 ? 1.3 : level == 3 ? 1.35 : baseLH();
    s.letterSpacing = level == 1 ? -0.02 * size : level == 2 ? -0.01 * size : 0.0;
    s.color = level == 6 ? printSecondaryHeadingInk(ink(), Qt::white) : inkAt(94);
    s.fontFamily = m_in.baseStyle.fontFamily;
    s.fontFamilyFallback = m_in.baseStyle.fontFamilyFallback;
    s.fontFeatures = m_in.baseStyle.fontFeatures;
    return s;
}

PrintBoxPtr PrintDocumentRenderer::buildHeading(const ParagraphNode &node, int level) const {
    const TextStyle style = headingStyle(level);
    // Inline formulas need the run-by-run builder. Without them the heading is set as bare
    // characters in one style, so formatting of single words does not show.
    if (hasInlineMath(node.text()))
        return buildAttributedText(node.text(), withCjk(style));
    return plainText(node.text().text(), style);
}

PrintBoxPtr PrintDocumentRenderer::buildBlockquote(const ParagraphNode &node) const {
    // The same quarter row serves as the inset above and below the text and as the distance of the
    // bar from the top and bottom edges, so bar and text cover the same height. With a row of 25.6
    // it is 6.4 pixels.
    const double q = 0.25 * row();
    PrintFrame::Look look;
    look.insets = {20, q, 12, q};
    const QColor fill = inkAt(3.5), bar = inkAt(34);
    // Everything is captured by value because the function runs at paint time, long after this
    // method has returned. The bar spans 8 to 11 pixels from the left edge, leaving 9 before the
    // text at 20.
    look.background = [fill, bar, q](QPainter &p, const QRectF &r) {
        printRoundedBox(p, r, 6, fill, Qt::transparent);
        printRoundedBox(p, QRectF(r.left() + 8, r.top() + q, 3, std::max(0.0, r.height() - 2 * q)), 1.5, bar, Qt::transparent);
    };
    return std::make_unique<PrintFrame>(QString(), buildAttributedText(node.text(), paragraphStyle()), std::move(look));
}

PrintBoxPtr PrintDocumentRenderer::buildCodeBlock(const ParagraphNode &node, const std::optional<QString> &language) const {
    TextStyle code = paragraphStyle();
    code.fontFamily = QStringLiteral("monospace");
    // The body font's fallbacks are removed so that they do not follow the monospace family;
    // withCjk() then adds the CJK ones.
    code.fontFamilyFallback.reset();
    code.fontSize = 0.95 * baseSize();
    code.height = 1.4;
    code = withCjk(code);
    PrintFrame::Look look;
    look.insets = {16, 0.5 * row(), 16, 0.5 * row()};
    const QColor fill = inkAt(10), border = inkAt(18), accent = inkAt(38), chipInk = ink();
    const QString label = language && !language->isEmpty() ? language->toUpper() : QString();
    TextStyle chipStyle;
    chipStyle.fontSize = 11;
    chipStyle.fontWeight = 600;
    chipStyle.letterSpacing = 0.6;
    chipStyle.height = 1.0;
    chipStyle.color = chipInk;
    chipStyle.fontFamily = m_in.baseStyle.fontFamily;
    chipStyle.fontFamilyFallback = m_in.baseStyle.fontFamilyFallback;
    look.background = [fill, border, accent](QPainter &p, const QRectF &r) {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(r, 10, 10);
        p.setClipPath(clip, Qt::IntersectClip);
        printRoundedBox(p, r, 10, fill, border);
        printRoundedBox(p, QRectF(r.left() + 8, r.top() + 10, 3, std::max(0.0, r.height() - 20)), 1.5, accent, Qt::transparent);
        p.restore();
    };
    // The chip goes into the foreground so that it stays on top of long code lines. Its width is
    // the label's advance plus 8 pixels on each side, so a label 40 wide gives a chip of 56 by 19.
    // Without a language no foreground is set.
    if (!label.isEmpty()) {
        look.foreground = [label, chipStyle, fill, border](QPainter &p, const QRectF &r) {
            const QFont font = chipStyle.toFont(11);
            const QFontMetricsF fm(font);
            const double w = fm.horizontalAdvance(label) + 16, h = 11 + 8;
            const QRectF chip(r.right() - 10 - w, r.top() + 8, w, h);
            printRoundedBox(p, chip, h / 2, fill, border);
            p.save();
            p.setFont(font);
            p.setPen(*chipStyle.color);
            p.drawText(chip, Qt::AlignCenter, label);
            p.restore();
        };
    }
    return std::make_unique<PrintFrame>(QString(), buildAttributedText(node.text(), code), std::move(look));
}

PrintBoxPtr PrintDocumentRenderer::buildMathBlock(const QString &text, Qt::Alignment align) const {
    const QString latex = text.trimmed();
    std::optional<PrintFormulaImage> formula;
    if (m_in.typesetMath && !latex.isEmpty())
        formula = m_in.typesetMath(latex, true, ink(), 18);
    PrintBoxPtr inner;
    // Missing typesetter, empty source, no result and a null image all lead to the same fallback
    // below. The picture is laid out at the formula's logical size and the image is scaled into
    // it, so its pixel resolution does not affect the layout.
    if (formula && !formula->image.isNull()) {
        const QImage image = formula->image;
        inner = std::make_unique<PrintPicture>(
            QString(), formula->size,
            [image](QPainter &p, const QRectF &r) {
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                p.drawImage(r, image);
            },
            align);
    } else {
        // The typesetter's own error presentation stands in: the source, dimmed, in monospace.
        TextStyle s = paragraphStyle();
        s.fontFamily = QStringLiteral("monospace");
        s.fontFamilyFallback.reset();
        s.color = inkAt(60);
        inner = plainText(latex, withCjk(s), align);
    }
    PrintFrame::Look look;
    look.insets = {12, 10, 12, 10};
    look.childAlign = align;
    return std::make_unique<PrintFrame>(QString(), std::move(inner), std::move(look));
}

PrintBoxPtr PrintDocumentRenderer::buildHorizontalRule() const {
    // The two insets and the 1 pixel line together make one and a half rows: with a row of 25.6
    // each inset is 18.7, and 18.7 * 2 + 1 = 38.4. The child is only a 1 pixel spacer; the line
    // itself is painted by the background.
    const double space = (1.5 * row() - 1) / 2;
    // Light ink gets a fainter line than dark ink.
    const QColor line = inkAt(luminance(ink()) >= 0.35 ? 30 : 55);
    PrintFrame::Look look;
    look.insets = {0, space, 0, space};
    look.background = [line, space](QPainter &p, const QRectF &r) { p.fillRect(QRectF(r.left(), r.top() + space, r.width(), 1), line); };
    return std::make_unique<PrintFrame>(QString(), std::make_unique<PrintSpace>(QString(), 1), std::move(look));
}

PrintBoxPtr PrintDocumentRenderer::buildTask(const TaskNode &node) const {
    const bool done = node.isComplete();
    const QColor fill = inkAt(90), openBorder = inkAt(55);
    const double rowH = row();
    // The marker is exactly one row high, so the check box is centred on the first line of the
    // task even when its text wraps. In the 28 pixel column the 14 pixel box leaves 8 on the left
    // and 6 before the text.
    auto marker = std::make_unique<PrintPicture>(QString(), QSizeF(28, rowH), [done, fill, openBorder](QPainter &p, const QRectF &r) {
        const QRectF box(r.right() - 6 - 14, r.top() + (r.height() - 14) / 2, 14, 14);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (done) {
            printRoundedBox(p, box, 3, fill, Qt::transparent);
            p.setPen(QPen(fill, 1.5));
            p.setBrush(Qt::NoBrush);
            // Insetting by half the pen width keeps the 1.5 pixel stroke inside the box, and the
            // corner radius shrinks by the same 0.75, from 3 to 2.25. The open box below uses the
            // same outline, so both states have one size.
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 2.25, 2.25);
            // The check mark, 10 across, dark on a light fill and light on a dark one.
            const QColor mark = luminance(fill) > 0.55 ? QColor(Qt::black) : QColor(Qt::white);
            QPainterPath tick;
            const QPointF c = box.center();
            tick.moveTo(c + QPointF(-4, 0));
            tick.lineTo(c + QPointF(-1.2, 2.8));
            tick.lineTo(c + QPointF(4, -2.8));
            p.setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tick);
        } else {
            p.setPen(QPen(openBorder, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 2.25, 2.25);
        }
    });
    std::vector<PrintRow::Cell> cells;
    cells.push_back({std::move(marker), 28, 0});
    cells.push_back({buildAttributedText(node.text(), paragraphStyle()), 0, 0});
    // The last argument makes the text cell the flexible one: it gets the width left beside the 28
    // pixel marker, and its own width of 0 is ignored.
    return std::make_unique<PrintRow>(QString(), std::move(cells), 1);
}

PrintBoxPtr PrintDocumentRenderer::buildUnorderedListItem(const ListItemNode &node) const {
    const int level = std::max(0, node.indent());
    // The bullet grows with the row but stays between 4 and 12 pixels; a row of 25.6 gives about
    // 5.4.
    const double s = std::clamp(row() * 0.21, 4.0, 12.0);
    const QColor color = ink();
    // The shapes repeat every five levels: disc, ring, square, filled triangle, outlined triangle,
    // so level 5 shows a disc again.
    const int shape = level % 5;
    auto marker = std::make_unique<PrintPicture>(QString(), QSizeF(28, row()), [s, color, shape](QPainter &p, const QRectF &r) {
        const QRectF m(r.right() - 6 - s, r.top() + (r.height() - s) / 2, s, s);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath triangle;
        triangle.moveTo(m.topLeft());
        triangle.lineTo(m.right(), m.center().y());
        triangle.lineTo(m.bottomLeft());
        triangle.closeSubpath();
        switch (shape) {
        case 0:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(m);
            break;
        case 1:
            p.setPen(QPen(color, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(m.adjusted(0.6, 0.6, -0.6, -0.6));
            break;
        case 2:
            p.fillRect(m, color);
            break;
        case 3:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(triangle);
            break;
        default:
            p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(triangle);
            break;
        }
    });
    std::vector<PrintRow::Cell> cells;
    cells.push_back({std::move(marker), 28, 0});
    cells.push_back({buildAttributedText(node.text(), paragraphStyle()), 0, 0});
    PrintFrame::Look look;
    // The indent lies outside the row, so marker and text move together, 24 pixels per level:
    // level 2 starts at 48.
    look.insets.left = 24.0 * level;
    return std::make_unique<PrintFrame>(QString(), std::make_unique<PrintRow>(QString(), std::move(cells), 1), std::move(look));
}

PrintBoxPtr PrintDocumentRenderer::buildOrderedListItem(const ListItemNode &node, int number) const {
    const int level = std::max(0, node.indent());
    TextStyle numeralStyle = paragraphStyle();
    numeralStyle.fontWeight = 500;
    PrintFrame::Look numeralLook;
    // The inset leaves 22 of the 28 pixels for the numeral. Right alignment makes numerals of
    // different length end at the same distance from the text.
    numeralLook.insets.right = 6;
    auto numeral = std::make_unique<PrintFrame>(
        QString(), plainText(generateOrderedListNumeral(number, level, m_in.orderedListStyle), numeralStyle, Qt::AlignRight),
        std::move(numeralLook));
    std::vector<PrintRow::Cell> cells;
    cells.push_back({std::move(numeral), 28, 0});
    cells.push_back({buildAttributedText(node.text(), paragraphStyle()), 0, 0});
    PrintFrame::Look look;
    look.insets.left = 24.0 * level;
    return std::make_unique<PrintFrame>(QString(), std::make_unique<PrintRow>(QString(), std::move(cells), 1), std::move(look));
}

PrintBoxPtr PrintDocumentRenderer::buildDropCapParagraph(const ParagraphNode &node) const {
    if (m_in.refinedDropCap) {
        // The measured drop cap needs the editor's drop-cap split and measurement, which the
        // print layout does not have: the paragraph is laid out plainly, as when the
        // measurement finds no room.
        return buildParagraph(node);
    }
    const QString text = node.text().text();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The cap is a whole grapheme, so a letter followed by a combining accent takes two units and
    // stays together. toNextBoundary() returns -1 when there is no further boundary; the minimum
    // of 1 keeps that out of the text split.
    const qsizetype capEnd = std::max<qsizetype>(1, finder.toNextBoundary());
    TextStyle capStyle;
    capStyle.color = ink();
    capStyle.fontSize = 3.2 * baseSize();
    capStyle.fontWeight = 700;
    capStyle.height = 0.85;
    capStyle.fontFamily = m_in.baseStyle.fontFamily;
    capStyle.fontFamilyFallback = m_in.baseStyle.fontFamilyFallback;
    PrintSpanTree capTree;
    capTree.style = capStyle;
    capTree.children.push_back(PrintSpan{text.left(capEnd), capStyle, nullptr});
    auto cap = std::make_unique<PrintRichText>(QString(), std::move(capTree));
    // Laying the cap out at unlimited width yields its natural width, which becomes its fixed cell
    // width. This has to happen before the box is moved into the cell.
    const double capWidth = cap->layout(std::numeric_limits<double>::infinity()).width();
    std::vector<PrintRow::Cell> cells;
    cells.push_back({std::move(cap), capWidth, 4});
    // The remaining text starts exactly where the cap ends, so no character is lost or repeated,
    // and copyText() works on the attributed text rather than the bare string. The two sit side by
    // side in a row with a gap of 4, so the text keeps to its own column and does not run on
    // beneath the cap.
    cells.push_back({buildAttributedText(node.text().copyText(int(capEnd)), paragraphStyle()), 0, 0});
    return std::make_unique<PrintRow>(QString(), std::move(cells), 1);
}

} // namespace zd
