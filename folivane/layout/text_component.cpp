#include "folivane/layout/text_component.h"

#include "folivane/editor/text_tools.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>

namespace folivane {

// --- view model ---

void TextComponentViewModel::applyStyles(const StyleMap &styles) {
    SingleColumnLayoutComponentViewModel::applyStyles(styles);
    if (auto align = styles.get<TextAlign>(Styles::textAlign)) textAlignment = *align;
    // Validate eagerly so a wrong kind fails while styling, not while painting.
    const auto base = styles.get<TextStyle>(Styles::textStyle);
    const auto styler = styles.get<InlineTextStyler>(Styles::inlineTextStyler);
    const TextStyle baseStyle = base ? *base : noStyleBuilder(AttributionSet{});
    textStyleBuilder = [baseStyle, styler](const AttributionSet &attributions) {
        return styler ? (*styler)(attributions, baseStyle) : baseStyle;
    };
    inlineWidgetBuilders = styles.get<InlineWidgetBuilders>(Styles::inlineWidgetBuilders).value_or(InlineWidgetBuilders{});
    if (auto s = styles.get<UnderlineStyle>(Styles::composingRegionUnderlineStyle)) composingRegionUnderlineStyle = *s;
    if (auto b = styles.get<bool>(Styles::showComposingRegionUnderline)) showComposingRegionUnderline = *b;
}

std::vector<Underlines> TextComponentViewModel::createUnderlines() const {
    if (composingRegion && showComposingRegionUnderline)
        return {Underlines{composingRegionUnderlineStyle, {*composingRegion}}};
    return {};
}

void TextComponentViewModel::internalCopy(TextComponentViewModel &t) const {
    t.createdAt = createdAt;
    t.maxWidth = maxWidth;
    t.padding = padding;
    t.text = text;
    t.textStyleBuilder = textStyleBuilder;
    t.inlineWidgetBuilders = inlineWidgetBuilders;
    t.textDirection = textDirection;
    t.textAlignment = textAlignment;
    t.selection = selection;
    t.selectionColor = selectionColor;
    t.highlightWhenEmpty = highlightWhenEmpty;
    t.composingRegion = composingRegion;
    t.showComposingRegionUnderline = showComposingRegionUnderline;
}

bool TextComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    if (this == &o) return true;
    if (!SingleColumnLayoutComponentViewModel::equals(o)) return false;
    const auto &other = static_cast<const TextComponentViewModel &>(o);
    return text == other.text && textDirection == other.textDirection && textAlignment == other.textAlignment &&
           selection == other.selection && selectionColor == other.selectionColor &&
           highlightWhenEmpty == other.highlightWhenEmpty && composingRegion == other.composingRegion &&
           showComposingRegionUnderline == other.showComposingRegionUnderline;
}

size_t TextComponentViewModel::hash() const {
    size_t h = SingleColumnLayoutComponentViewModel::hash() ^ text.hash();
    h ^= size_t(textDirection) * 31 + size_t(textAlignment) * 17;
    if (selection) h ^= qHash(selection->baseOffset()) * 7 + qHash(selection->extentOffset());
    h ^= qHash(selectionColor.rgba()) ^ (highlightWhenEmpty ? 0x55 : 0);
    if (composingRegion) h ^= qHash(composingRegion->start) * 13 + qHash(composingRegion->end);
    return h ^ (showComposingRegionUnderline ? 0xAA : 0);
}

// --- component ---

namespace {
constexpr char16_t lineSeparator = 0x2028;

// The line height and average character width of a style's font, measured once per font.
TextComponent::FontEstimate fontMetricsFor(const TextStyle &style, double baseSize) {
    static std::unordered_map<size_t, TextComponent::FontEstimate> cache;
    size_t key = qHash(baseSize);
    key = key * 31 + size_t(style.fontWeight.value_or(-1) + 1);
    key = key * 31 + size_t(style.italic.value_or(false));
    if (style.fontFamily) key = key * 31 + qHash(*style.fontFamily);
    if (style.fontFamilyFallback) key = key * 31 + qHash(style.fontFamilyFallback->join(QLatin1Char(',')));
    if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
    const QFontMetricsF metrics(style.toFont(baseSize));
    const TextComponent::FontEstimate estimate{metrics.height(), metrics.averageCharWidth()};
    if (cache.size() > 256) cache.clear();
    cache.emplace(key, estimate);
    return estimate;
}

Qt::Alignment toQtAlign(TextAlign a) {
    switch (a) {
    case TextAlign::left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlign::right: return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlign::center: return Qt::AlignHCenter;
    case TextAlign::justify: return Qt::AlignJustify;
    }
    return Qt::AlignLeft;
}
} // namespace

TextComponentParams textComponentParamsFor(const TextComponentViewModel &vm) {
    TextComponentParams p;
    p.text = vm.text;
    p.textAlign = vm.textAlignment;
    p.textDirection = vm.textDirection;
    p.textStyleBuilder = vm.textStyleBuilder;
    p.inlineWidgetBuilders = vm.inlineWidgetBuilders;
    p.textSelection = vm.selection;
    p.selectionColor = vm.selectionColor;
    p.highlightWhenEmpty = vm.highlightWhenEmpty;
    p.underlines = vm.createUnderlines();
    return p;
}

TextComponent::TextComponent(QString key, TextComponentParams params)
    : Component(std::move(key)), m_params(std::move(params)) {}

// The runs, formats and text options, made on first need: a component far off screen is
// only estimated and may never be shaped.
void TextComponent::ensurePrepared() const {
    if (m_prepared) return;
    m_prepared = true;
    const QString blockType = m_params.blockType;
    const AttributionStyleBuilder builder = m_params.textStyleBuilder;
    auto styleFor = [builder, blockType](const AttributionSet &attributions) {
        if (blockType.isEmpty()) return builder(attributions);
        AttributionSet copy = attributions;
        copy.insert(namedAttribution(blockType));
        return builder(copy);
    };
    m_spans = computeInlineSpan(m_params.text, styleFor, m_params.inlineWidgetBuilders, m_params.quotePolicy);

    m_layoutText = m_params.text.text();
    m_layoutText.replace(QLatin1Char('\n'), QChar(lineSeparator));
    // The text layout gives U+FFFC no advance whatever its format: an inline view stands on a
    // no-break space instead, widened to the view's width.
    for (const auto &child : m_spans.children)
        if (const auto *w = std::get_if<LayoutOptimizedWidgetSpan>(&child); w && w->offset < m_layoutText.size())
            m_layoutText[w->offset] = QChar(0x00A0);
    const double baseSize = m_spans.style.fontSize.value_or(16);
    m_layout.setText(m_layoutText);
    m_layout.setFont(m_spans.style.toFont(baseSize));
    QList<QTextLayout::FormatRange> formats;
    const auto &placeholders = m_params.text.placeholders();
    int pos = 0;
    for (const auto &child : m_spans.children) {
        if (const auto *run = std::get_if<TextRunSpan>(&child)) {
            while (placeholders.contains(pos)) ++pos;
            QTextLayout::FormatRange r;
            r.start = pos;
            r.length = int(run->text.size());
            r.format = run->style.toCharFormat(baseSize);
            formats.append(r);
            pos += r.length;
        } else {
            const auto &w = std::get<LayoutOptimizedWidgetSpan>(child);
            QTextLayout::FormatRange r;
            r.start = w.offset;
            r.length = 1;
            QFont f = m_spans.style.toFont(baseSize);
            f.setLetterSpacing(QFont::AbsoluteSpacing,
                               w.child->size().width() - QFontMetricsF(f).horizontalAdvance(QChar(0x00A0)));
            r.format.setFont(f);
            r.format.setForeground(Qt::transparent);
            formats.append(r);
            m_inlineWidgets.emplace_back(w.offset, w.child);
            pos = w.offset + 1;
        }
    }
    m_layout.setFormats(formats);
    QTextOption option(toQtAlign(m_params.textAlign.value_or(TextAlign::left)));
    option.setTextDirection(m_params.textDirection.value_or(TextDirection::ltr) == TextDirection::rtl ? Qt::RightToLeft
                                                                                                       : Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
}

const TextStyle &TextComponent::baseStyle() const {
    ensurePrepared();
    return m_spans.style;
}

std::optional<double> TextComponent::estimateHeight(double maxWidth) const {
    // Inline views have sizes of their own: such a text is laid out for real.
    if (!m_params.text.placeholders().isEmpty()) return std::nullopt;
    if (!m_metrics) {
        TextStyle style;
        if (m_prepared) {
            style = m_spans.style;
        } else {
            AttributionSet none;
            if (!m_params.blockType.isEmpty()) none.insert(namedAttribution(m_params.blockType));
            style = m_params.textStyleBuilder(none);
        }
        const double baseSize = style.fontSize.value_or(16);
        m_metrics = EstimateMetrics{fontMetricsFor(style, baseSize), style.height ? baseSize * *style.height : 0.0};
    }
    const double lineHeight = std::max(m_metrics->font.lineHeight, m_metrics->fixedLineHeight);
    const QString &text = m_params.text.text();
    const double width = std::isfinite(maxWidth) ? std::max(1.0, maxWidth) : 1e7;
    // Each hard line takes at least one visual line; its characters wrap at the average width.
    double lines = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype length = (end < 0 ? text.size() : end) - start;
        lines += std::max(1.0, std::ceil(double(length) * m_metrics->font.averageCharWidth / width));
        if (end < 0) break;
        start = end + 1;
    }
    return lines * lineHeight;
}

QSizeF TextComponent::layout(double maxWidth) {
    ensurePrepared();
    const double baseSize = m_spans.style.fontSize.value_or(16);
    const double fixedLineHeight = m_spans.style.height ? baseSize * *m_spans.style.height : 0;
    const bool unbounded = !std::isfinite(maxWidth);
    const double width = unbounded ? 1e7 : std::max(1.0, maxWidth);
    m_lineTops.clear();
    m_lineHeights.clear();
    m_layout.beginLayout();
    double y = 0;
    double natural = 0;
    for (;;) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const double lh = std::max(line.height(), fixedLineHeight);
        line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
        m_lineTops.push_back(y);
        m_lineHeights.push_back(lh);
        natural = std::max(natural, line.naturalTextWidth());
        y += lh;
    }
    m_layout.endLayout();
    m_size = QSizeF(unbounded ? natural : width, y);
    return m_size;
}

void TextComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    ensurePrepared();
    if (m_params.text.isEmpty()) {
        if (m_params.highlightWhenEmpty && !m_lineHeights.empty())
            painter.fillRect(QRectF(topLeft.x(), topLeft.y(), 20, m_lineHeights.front()), m_params.selectionColor);
    } else if (m_params.textSelection && m_params.textSelection->isValid() && m_params.selectionColor.alpha() > 0) {
        for (const QRectF &box : getBoxesForSelection(m_params.textSelection->start(), m_params.textSelection->end()))
            painter.fillRect(box.translated(topLeft), m_params.selectionColor);
    }
    for (const auto &group : m_params.underlines) {
        for (const auto &range : group.ranges) {
            for (const QRectF &box : getBoxesForSelection(range.start, range.end)) {
                const QRectF r = box.translated(topLeft);
                painter.fillRect(QRectF(r.left(), r.bottom() - group.style.thickness, r.width(), group.style.thickness),
                                 group.style.color);
            }
        }
    }
    // Only the lines inside the painter's clip: a paragraph far taller than the view draws
    // the part that shows.
    m_layout.draw(&painter, topLeft, {}, painter.hasClipping() ? painter.clipBoundingRect() : QRectF());
    for (const auto &[offset, widget] : m_inlineWidgets) {
        const int li = lineIndexFor(offset, TextAffinity::downstream);
        if (li < 0) continue;
        const QTextLine line = m_layout.lineAt(li);
        const QSizeF s = widget->size();
        const QRectF r(topLeft.x() + line.cursorToX(offset), topLeft.y() + lineTop(li) + (lineHeight(li) - s.height()) / 2,
                       s.width(), s.height());
        widget->paint(painter, r);
    }
}

const TextNodePosition &TextComponent::expectText(const NodePosition &position) const {
    if (!position.isText())
        throw std::invalid_argument(
            ("Expected nodePosition of type TextPosition but received: " + position.toString()).toStdString());
    return position.asText();
}

int TextComponent::lineIndexFor(int offset, TextAffinity affinity) const {
    const int count = m_layout.lineCount();
    if (count == 0) return -1;
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (m_layout.lineAt(mid).textStart() <= offset)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (affinity == TextAffinity::upstream && lo > 0 && m_layout.lineAt(lo).textStart() == offset) {
        const QTextLine prev = m_layout.lineAt(lo - 1);
        const int prevEnd = prev.textStart() + prev.textLength();
        if (prevEnd > 0 && m_layoutText.at(prevEnd - 1) != QChar(lineSeparator)) return lo - 1;
    }
    return lo;
}

int TextComponent::lineIndexAtY(double y) const {
    const int count = int(m_lineTops.size());
    for (int i = 0; i < count; ++i)
        if (y < m_lineTops[size_t(i)] + m_lineHeights[size_t(i)]) return i;
    return count - 1;
}

TextNodePosition TextComponent::positionInLine(int li, double x) const {
    const QTextLine line = m_layout.lineAt(li);
    int offset = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    const int lineEnd = line.textStart() + line.textLength();
    const bool endsWithBreak = lineEnd > line.textStart() && m_layoutText.at(lineEnd - 1) == QChar(lineSeparator);
    if (endsWithBreak && offset >= lineEnd) offset = lineEnd - 1;
    if (offset == lineEnd && li < m_layout.lineCount() - 1 && !endsWithBreak)
        return TextNodePosition(offset, TextAffinity::upstream);
    return TextNodePosition(offset);
}

std::optional<NodePosition> TextComponent::getPositionAtOffset(QPointF offset) const {
    if (m_layout.lineCount() == 0) return NodePosition(TextNodePosition(0));
    return NodePosition(positionInLine(lineIndexAtY(offset.y()), offset.x()));
}

QPointF TextComponent::getOffsetForPosition(const NodePosition &position) const {
    const auto &p = expectText(position);
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li < 0) return {};
    return QPointF(m_layout.lineAt(li).cursorToX(std::clamp(p.offset(), 0, int(m_layoutText.size()))), lineTop(li));
}

QRectF TextComponent::getRectForPosition(const NodePosition &position) const {
    const auto &p = expectText(position);
    const QPointF o = getOffsetForPosition(position);
    const int li = lineIndexFor(p.offset(), p.affinity());
    return QRectF(o.x(), o.y(), 0, li < 0 ? 0 : lineHeight(li));
}

std::optional<QRectF> TextComponent::characterBox(int i) const {
    if (i < 0 || i >= m_layoutText.size()) return std::nullopt;
    const int li = lineIndexFor(i, TextAffinity::downstream);
    if (li < 0) return std::nullopt;
    const QTextLine line = m_layout.lineAt(li);
    const double x1 = line.cursorToX(i), x2 = line.cursorToX(i + 1);
    return QRectF(std::min(x1, x2), lineTop(li), std::abs(x2 - x1), lineHeight(li));
}

std::vector<QRectF> TextComponent::getBoxesForSelection(int start, int end) const {
    std::vector<QRectF> boxes;
    if (start >= end) return boxes;
    for (int li = 0; li < m_layout.lineCount(); ++li) {
        const QTextLine line = m_layout.lineAt(li);
        const int ls = line.textStart(), le = ls + line.textLength();
        const int s = std::max(start, ls), e = std::min(end, le);
        if (s >= e) continue;
        const double x1 = line.cursorToX(s), x2 = line.cursorToX(e);
        boxes.emplace_back(std::min(x1, x2), lineTop(li), std::abs(x2 - x1), lineHeight(li));
    }
    return boxes;
}

QRectF TextComponent::getRectForSelection(const NodePosition &base, const NodePosition &extent) const {
    if (!base.isText()) expectText(base);
    const auto &e = expectText(extent);
    const int b = base.asText().offset();
    if (b == e.offset()) {
        const QRectF caret = getRectForPosition(extent);
        if (caret.height() > 0) return caret;
        if (auto box = characterBox(e.offset())) return QRectF(box->left(), box->top(), 0, box->height());
        if (e.offset() >= 1)
            if (auto box = characterBox(e.offset() - 1)) return QRectF(box->right(), box->top(), 0, box->height());
        return QRectF(0, 0, 0, QFontMetricsF(m_layout.font()).height());
    }
    const auto boxes = getBoxesForSelection(std::min(b, e.offset()), std::max(b, e.offset()));
    if (boxes.empty()) return QRectF();
    QRectF r = boxes.front();
    for (const auto &box : boxes) r = r.united(box);
    return r;
}

QRectF TextComponent::getEdgeForPosition(const NodePosition &position) const {
    const auto &p = expectText(position);
    const QRectF caret = getRectForPosition(position);
    const double x = p.affinity() == TextAffinity::upstream ? caret.left() : caret.right();
    return QRectF(x, caret.top(), 0, caret.height());
}

NodePosition TextComponent::getBeginningPosition() const { return TextNodePosition(0); }
NodePosition TextComponent::getEndPosition() const { return TextNodePosition(m_params.text.length()); }

NodePosition TextComponent::getBeginningPositionNearX(double x) const {
    if (m_layout.lineCount() == 0) return TextNodePosition(0);
    return positionInLine(0, x);
}

NodePosition TextComponent::getEndPositionNearX(double x) const {
    if (m_layout.lineCount() == 0) return TextNodePosition(0);
    return positionInLine(m_layout.lineCount() - 1, x);
}

std::optional<NodePosition> TextComponent::movePositionLeft(const NodePosition &position, MovementModifier modifier) const {
    if (!position.isText()) return std::nullopt;
    const TextNodePosition &p = position.asText();
    const int o = p.offset();
    const QString text = getAllText();
    if (o > text.size() || o <= 0) return std::nullopt;
    if (modifier == MovementModifier::line) return NodePosition(getPositionAtStartOfLine(p));
    if (modifier == MovementModifier::word) {
        const auto w = CharacterMovement::moveOffsetUpstreamByWord(text, o);
        return w ? NodePosition(TextNodePosition(*w)) : position;
    }
    if (modifier == MovementModifier::paragraph) return NodePosition(TextNodePosition(0));
    const auto prev = CharacterMovement::moveOffsetUpstreamByCharacter(text, o);
    return prev ? NodePosition(TextNodePosition(*prev)) : position;
}

std::optional<NodePosition> TextComponent::movePositionRight(const NodePosition &position, MovementModifier modifier) const {
    if (!position.isText()) return std::nullopt;
    const TextNodePosition &p = position.asText();
    const int o = p.offset();
    const QString text = getAllText();
    if (o < 0 || o >= text.size()) return std::nullopt;
    if (modifier == MovementModifier::line) {
        const TextNodePosition e = getPositionAtEndOfLine(p);
        if (e.offset() != text.size() && text.at(e.offset()) != QLatin1Char('\n'))
            return NodePosition(TextNodePosition(e.offset() - 1));
        return NodePosition(e);
    }
    if (modifier == MovementModifier::word) {
        const auto w = CharacterMovement::moveOffsetDownstreamByWord(text, o);
        return w ? NodePosition(TextNodePosition(*w)) : position;
    }
    if (modifier == MovementModifier::paragraph) return NodePosition(TextNodePosition(int(text.size())));
    const auto next = CharacterMovement::moveOffsetDownstreamByCharacter(text, o);
    return next ? NodePosition(TextNodePosition(*next)) : position;
}

std::optional<NodePosition> TextComponent::movePositionUp(const NodePosition &position) const {
    if (!position.isText()) return std::nullopt;
    const auto &p = position.asText();
    if (p.offset() < 0 || p.offset() > m_params.text.length()) return std::nullopt;
    auto up = getPositionOneLineUp(p);
    return up ? std::optional<NodePosition>(*up) : std::nullopt;
}

std::optional<NodePosition> TextComponent::movePositionDown(const NodePosition &position) const {
    if (!position.isText()) return std::nullopt;
    const auto &p = position.asText();
    if (p.offset() < 0 || p.offset() > m_params.text.length()) return std::nullopt;
    auto down = getPositionOneLineDown(p);
    return down ? std::optional<NodePosition>(*down) : std::nullopt;
}

std::optional<TextNodePosition> TextComponent::getPositionOneLineUp(const TextNodePosition &p) const {
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li <= 0) return std::nullopt;
    const double x = m_layout.lineAt(li).cursorToX(p.offset());
    return positionInLine(li - 1, x);
}

std::optional<TextNodePosition> TextComponent::getPositionOneLineDown(const TextNodePosition &p) const {
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li < 0 || li >= m_layout.lineCount() - 1) return std::nullopt;
    const double x = m_layout.lineAt(li).cursorToX(p.offset());
    return positionInLine(li + 1, x);
}

TextNodePosition TextComponent::getPositionAtStartOfLine(const TextNodePosition &p) const {
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li < 0) return TextNodePosition(0);
    return TextNodePosition(m_layout.lineAt(li).textStart());
}

TextNodePosition TextComponent::getPositionAtEndOfLine(const TextNodePosition &p) const {
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li < 0) return TextNodePosition(0);
    const QTextLine line = m_layout.lineAt(li);
    const int end = line.textStart() + line.textLength();
    if (end > line.textStart() && m_layoutText.at(end - 1) == QChar(lineSeparator)) return TextNodePosition(end - 1);
    if (li < m_layout.lineCount() - 1) return TextNodePosition(end, TextAffinity::upstream);
    return TextNodePosition(end);
}

TextNodeSelection TextComponent::getWordSelectionAt(const TextNodePosition &p) const {
    const QString text = getAllText();
    const int len = int(text.size());
    const int o = std::clamp(p.offset(), 0, len);
    if (len == 0) return TextNodeSelection(0, 0);
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
    int start, end;
    f.setPosition(o);
    if (o < len && (f.isAtBoundary() ? true : false)) {
        start = o;
        f.setPosition(o);
        end = int(f.toNextBoundary());
    } else if (o == len) {
        end = len;
        f.setPosition(len);
        start = int(f.toPreviousBoundary());
    } else {
        start = int(f.toPreviousBoundary());
        f.setPosition(o);
        end = int(f.toNextBoundary());
    }
    if (start < 0) start = 0;
    if (end < 0) end = len;
    return TextNodeSelection(start, end);
}

TextNodeSelection TextComponent::getContiguousTextSelectionAt(const TextNodePosition &p) const {
    const QString s = getAllText();
    if (s.isEmpty()) return TextNodeSelection(-1, -1);
    const int i = std::min(p.offset(), int(s.size()) - 1);
    int start = i;
    while (start > 0 && s.at(start - 1) != QLatin1Char('\n')) --start;
    int end = i;
    while (end < s.size() && s.at(end) != QLatin1Char('\n')) ++end;
    return TextNodeSelection(start, end);
}

} // namespace folivane
