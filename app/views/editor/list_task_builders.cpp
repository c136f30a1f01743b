/*
 * Numbers list items and draws list and task rows, each a marker column beside a text component.
 * ListItemBuilder::createViewModel walks back through the document to find an item's ordinal or
 * bullet level and stores it by node id; createComponent reads it back later, so the view model
 * has to be made first for the stored value to apply. A memo carries results from one item to the
 * next during a forward pass. Tasks reuse the stock view model, with a toggle that first moves the
 * caret. The rows of both builders get their styles through composeWithParagraphBaseStyle.
 */
#include "views/editor/list_task_builders.h"

#include "core/editor/block_classification.h"
#include "core/editor/inline_attributions.h"
#include "theme/cjk_fallback.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/editor/text_tools.h"
#include "folivane/layout/list_item_component.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>

namespace zd {

using namespace folivane;

// The match is exact and case-sensitive; an unknown or empty setting gives simple.
OrderedListHierarchyStyle orderedListHierarchyStyleFromText(const QString &text) {
    if (text == QLatin1String("academic"))
        return OrderedListHierarchyStyle::academic;
    if (text == QLatin1String("chinese"))
        return OrderedListHierarchyStyle::chinese;
    if (text == QLatin1String("numeric"))
        return OrderedListHierarchyStyle::numeric;
    if (text == QLatin1String("outline"))
        return OrderedListHierarchyStyle::outline;
    return OrderedListHierarchyStyle::simple;
}

// An unknown or empty setting gives headingOnly.
ListRunBreak listRunBreakFromText(const QString &text) {
    if (text == QLatin1String("blockLevelOnly"))
        return ListRunBreak::blockLevelOnly;
    if (text == QLatin1String("anyNonList"))
        return ListRunBreak::anyNonList;
    return ListRunBreak::headingOnly;
}

// ---- numerals

QString listAlpha(int n) {
    // Zero and negative numbers have no letter and stay decimal.
    if (n <= 0)
        return QString::number(n);
    // The letters start over after Z instead of growing a second one: 26 gives Z, 27 gives A
    // again.
    return QString(QChar(u'A' + (n - 1) % 26));
}

std::optional<QString> listRoman(int n) {
    // No Roman numeral below 1 (a stored start number may bring one) nor above 3999.
    if (n < 1 || n > 3999)
        return std::nullopt;
    return folivane::intToRoman(n);
}

// Covers 1 to 99; other numbers come back in decimal digits. The tens digit is left out when it is
// one and the ones digit when it is zero: 10 is 十, 15 is 十五, 20 is 二十 and 21 is 二十一.
QString listChinese(int n) {
    static const char16_t digits[] = u"零一二三四五六七八九";
    if (n < 1 || n > 99)
        return QString::number(n);
    if (n < 10)
        return QString(QChar(digits[n]));
    const int tens = n / 10, ones = n % 10;
    QString out = tens == 1 ? QString() : QString(QChar(digits[tens]));
    out += QChar(u'十');
    if (ones != 0)
        out += QChar(digits[ones]);
    return out;
}

// Gives the bare numeral, without suffix. Numbers that the Roman form cannot show fall back to
// decimal, so a list running past 3999 goes on with 4000.
QString listNumeralForIndex(int n, OrderedListNumeralStyle style) {
    switch (style) {
    case OrderedListNumeralStyle::arabic: return QString::number(n);
    case OrderedListNumeralStyle::lowerAlpha: return listAlpha(n).toLower();
    case OrderedListNumeralStyle::upperAlpha: return listAlpha(n);
    case OrderedListNumeralStyle::lowerRoman: {
        const auto roman = listRoman(n);
        return roman ? roman->toLower() : QString::number(n);
    }
    case OrderedListNumeralStyle::upperRoman: {
        const auto roman = listRoman(n);
        return roman ? *roman : QString::number(n);
    }
    }
    // Reached when the value matches none of the cases above, such as a number cast to the enum.
    return QString::number(n);
}

// Builds the full marker text, punctuation included. Except in numeric and outline, the form
// repeats every three levels, so level 3 looks like level 0. The item's own numeralStyle counts in
// the simple scheme; the other schemes fix their numerals themselves.
QString hierarchicalNumeralWithSuffix(const std::optional<QList<int>> &ancestors, OrderedListHierarchyStyle scheme,
                                      int indent, int n, OrderedListNumeralStyle numeralStyle) {
    // A negative indent is treated as the top level, which also keeps the remainders below from
    // going negative.
    const int level = std::max(indent, 0);
    const QString decimal = QString::number(n);
    switch (scheme) {
    case OrderedListHierarchyStyle::simple: {
        const QString numeral = listNumeralForIndex(n, numeralStyle);
        // For 3 in arabic numerals the levels give "3.", "3)" and "(3)".
        switch (level % 3) {
        case 0: return numeral + u'.';
        case 1: return numeral + u')';
        default: return u'(' + numeral + u')';
        }
    }
    case OrderedListHierarchyStyle::academic:
        switch (level % 3) {
        case 0: return decimal + u'.';
        case 1: return listAlpha(n).toLower() + u')';
        default: {
            const auto roman = listRoman(n);
            return (roman ? roman->toLower() : decimal) + u'.';
        }
        }
    case OrderedListHierarchyStyle::chinese:
        switch (level % 3) {
        case 0: return listChinese(n) + u'、';
        case 1: return u'（' + listChinese(n) + u'）';
        default: return decimal + u'.';
        }
    case OrderedListHierarchyStyle::numeric: return decimal + u'.';
    case OrderedListHierarchyStyle::outline: {
        // Top-level items, and items that come without ancestor ordinals, get a plain decimal.
        if (level == 0 || !ancestors || ancestors->isEmpty())
            return decimal + u'.';
        QStringList parts;
        // Takes at most one ancestor per level, outermost first: at level 2 with ancestors 2 and
        // 1, item 3 becomes "2.1.3.".
        const int count = std::min(level, int(ancestors->size()));
        for (int i = 0; i < count; ++i)
            parts << QString::number(ancestors->at(i));
        parts << decimal;
        return parts.join(u'.') + u'.';
    }
    }
    return decimal + u'.';
}

// ---- numbering

namespace {

// Finds a heading level from 1 to 6 in either of two places: the block type, where "header3" gives
// 3, or the qxHeadingLevel metadata. The block type wins when both are present, and values outside
// the range count as no heading.
std::optional<int> paragraphHeadingLevel(const ParagraphNode &p) {
    const QString type = p.blockType();
    if (type.size() == 7 && type.startsWith(QLatin1String("header")) && type.at(6) >= u'1' && type.at(6) <= u'6')
        return type.at(6).unicode() - u'0';
    bool ok = false;
    const int level = p.getMetadataValue(QStringLiteral("qxHeadingLevel")).toInt(&ok);
    if (ok && level >= 1 && level <= 6)
        return level;
    return std::nullopt;
}

bool isRule(const ParagraphNode &p, const DocumentNodePtr &node) {
    return p.blockType() == QLatin1String("horizontalRule") || isHrNode(node);
}

// Compares the exact type, so a class derived from ListItemNode is not taken for a list item. Null
// gives null.
const ListItemNode *listItemOf(const DocumentNodePtr &node) {
    return node && typeid(*node) == typeid(ListItemNode) ? static_cast<const ListItemNode *>(node.get()) : nullptr;
}

} // namespace

// Tells whether a node between two ordered items ends the run, so that numbering starts again
// after it. With anyNonList the answer is true for whatever node is passed, so callers have to
// sort out list items beforehand.
bool shouldBreakListInEditor(const DocumentNode &node, ListRunBreak behavior) {
    if (behavior == ListRunBreak::anyNonList)
        return true;
    const auto *p = dynamic_cast<const ParagraphNode *>(&node);
    // Nodes that are not paragraphs end a run under blockLevelOnly, and then just when their type
    // name contains "Table"; under headingOnly they are passed over.
    if (!p)
        return behavior == ListRunBreak::blockLevelOnly && node.typeName().contains(QLatin1String("Table"));
    // The rule test needs the node as shared; the classification reads its metadata and text only.
    const DocumentNodePtr shared(std::shared_ptr<const DocumentNode>{}, &node);
    // Headings and rules end the run under both remaining behaviours. The pointer made above owns
    // nothing and must not be kept after this call.
    if (paragraphHeadingLevel(*p) || isRule(*p, shared))
        return true;
    return behavior == ListRunBreak::blockLevelOnly &&
           (p->blockType() == QLatin1String("code_block") || BlockClassification::isCodeBlockNode(shared));
}

// Call this before reading or storing values for the node at index. Remembered values hold for one
// forward pass over one document: they are dropped when the document or its node count changes, or
// when the index repeats or goes back, since items above may then have changed.
void ListOrdinalMemo::beginAt(const MutableDocument *document, int index) {
    const int count = document ? document->nodeCount() : 0;
    if (document != m_document || index <= m_lastIndex || count != m_nodeCount) {
        m_ordinals.clear();
        m_runLows.clear();
        m_document = document;
        m_nodeCount = count;
    }
    m_lastIndex = index;
}

std::optional<int> ListOrdinalMemo::ordinal(const QString &nodeId) const {
    const auto it = m_ordinals.constFind(nodeId);
    return it == m_ordinals.constEnd() ? std::nullopt : std::optional<int>(*it);
}

std::optional<int> ListOrdinalMemo::runLow(const QString &nodeId) const {
    const auto it = m_runLows.constFind(nodeId);
    return it == m_runLows.constEnd() ? std::nullopt : std::optional<int>(*it);
}

namespace {

// Start numbers are stored as any integer; the numeral shows an int, clamped, never wrapped.
int clampedStart(qint64 value) { return int(std::clamp<qint64>(value, INT_MIN, INT_MAX)); }
int addClamped(int a, qint64 b) { return int(std::clamp<qint64>(qint64(a) + b, INT_MIN, INT_MAX)); }

} // namespace

// Finds the number shown for an ordered item by walking up from it to the nearest known number at
// the same indent. Items without a known number are counted on the way: with a start of 5 two
// items above, count reaches 2 and the result is 7. Without a memo the walk may go back to the
// start of the run.
int computeOrderedOrdinalForDisplay(const QString &nodeId, const MutableDocument &document, int indent,
                                    const ListTaskRegistry &registry, ListRunBreak behavior, ListOrdinalMemo *memo) {
    const int index = document.getNodeIndexById(nodeId);
    // An id that is not in the document gives 1, and nothing is remembered for it.
    if (index < 0)
        return 1;
    const auto remember = [&](int value) {
        if (memo)
            memo->rememberOrdinal(nodeId, value);
        return value;
    };
    // A start number on the item itself wins over whatever stands above it.
    if (const auto start = registry.listStartNumberOf(nodeId))
        return remember(clampedStart(*start));
    // Starts at 1 for the item itself, which is also the answer when the run begins here.
    int count = 1;
    for (int i = index - 1; i >= 0; --i) {
        const DocumentNodePtr node = document.getNodeAt(i);
        if (const ListItemNode *item = listItemOf(node)) {
            if (item->type() == ListItemType::ordered) {
                // Deeper items belong to a nested list and do not count, while a shallower one is
                // the parent, where this run ends.
                if (item->indent() > indent)
                    continue;
                if (item->indent() < indent)
                    break;
                // The item above at this level: one more than its ordinal.
                if (memo)
                    if (const auto above = memo->ordinal(item->id()))
                        return remember(addClamped(*above, count));
                // The memo is asked first because its ordinal already includes any start number;
                // this lookup serves items that were not remembered.
                if (const auto start = registry.listStartNumberOf(item->id()))
                    return remember(addClamped(count, *start));
                ++count;
                continue;
            }
            // An unordered item ends the run when it is shallower. At the same level or deeper it
            // is passed over, so bullets between two numbered items do not restart the numbering.
            if (item->indent() < indent)
                break;
            continue;
        }
        // A node that does not break the list is skipped without being counted: under headingOnly,
        // a plain paragraph between items 2 and 3 leaves them 2 and 3.
        if (node && shouldBreakListInEditor(*node, behavior))
            break;
    }
    return remember(count);
}

// Measures how deep a bullet sits relative to the shallowest item of its run so far, so a run that
// starts indented still begins with the first bullet shape. Indents 2, 3, 2 give levels 0, 1, 0.
// The result is never negative, because low starts at the item's own indent.
int computeRelativeUnorderedIndent(int indent, const MutableDocument &document, const QString &nodeId, ListOrdinalMemo *memo) {
    const int index = document.getNodeIndexById(nodeId);
    if (index < 0)
        return 0;
    int low = indent;
    for (int i = index - 1; i >= 0; --i) {
        const ListItemNode *item = listItemOf(document.getNodeAt(i));
        // Unlike ordered numbering, a bullet run ends at the first node that is not an unordered
        // item.
        if (!item || item->type() != ListItemType::unordered)
            break;
        // The value kept for the item above already covers the rest of the run, so the walk can
        // stop there.
        if (memo)
            if (const auto above = memo->runLow(item->id())) {
                low = std::min(low, *above);
                break;
            }
        low = std::min(low, item->indent());
    }
    if (memo)
        memo->rememberRunLow(nodeId, low);
    return indent - low;
}

// Collects one ordinal for each level above the item, outermost first, for the outline scheme. The
// result has indent entries, or none for a top-level item or an unknown id.
QList<int> computeAncestorOrdinals(int indent, const MutableDocument &document, const QString &nodeId,
                                   const ListTaskRegistry &registry) {
    const int index = document.getNodeIndexById(nodeId);
    if (indent <= 0 || index < 0)
        return {};
    QList<std::optional<int>> levels(indent);
    int missing = indent;
    // Going upwards, the first ordered item met at a level is the nearest one and fills that slot;
    // the walk ends once all slots are filled.
    for (int i = index - 1; i >= 0 && missing > 0; --i) {
        const ListItemNode *item = listItemOf(document.getNodeAt(i));
        if (!item || item->type() != ListItemType::ordered)
            continue;
        const int level = item->indent();
        if (level < indent && level >= 0 && !levels[level]) {
            levels[level] = computeOrderedOrdinalForDisplay(item->id(), document, level, registry);
            --missing;
        }
    }
    QList<int> out;
    // A level with no ordered item above it counts as 1, so an item at indent 2 whose only
    // ancestor is number 4 at level 0 gets 4 and 1.
    for (const auto &value : levels)
        out << value.value_or(1);
    return out;
}

// ---- styles

std::optional<int> detectHeadingLevel(const AttributionSet &attributions) {
    for (const auto &a : attributions) {
        const auto *named = dynamic_cast<const NamedAttribution *>(a.get());
        if (!named)
            continue;
        const QString &id = named->name();
        if (id.size() == 7 && id.startsWith(u'h') && id.endsWith(QLatin1String("_body")) && id.at(1) >= u'1' && id.at(1) <= u'6')
            return id.at(1).unicode() - u'0';
    }
    return std::nullopt;
}

// Returns a style builder that merges two sources. Size, line height, font family, fallbacks,
// features and letter spacing come from the paragraph base; weight, colour and the remaining
// fields come from the item's own style. Either source may be empty. The functions are moved into
// the result, so it does not depend on the caller's copies.
StyleBuilder composeWithParagraphBaseStyle(StyleBuilder paragraphBase, StyleBuilder own, HeadingSizeForLevel headingSizeForLevel) {
    return [paragraphBase = std::move(paragraphBase), own = std::move(own),
            headingSizeForLevel = std::move(headingSizeForLevel)](const AttributionSet &attributions) {
        // The base is asked without attributions, so inline formatting enters through the own
        // style and the steps below alone.
        const TextStyle base = paragraphBase ? paragraphBase(AttributionSet{}) : TextStyle{};
        TextStyle result = own ? own(attributions) : TextStyle{};
        const auto level = detectHeadingLevel(attributions);
        double size = base.fontSize.value_or(16);
        int weight = result.fontWeight.value_or(400);
        // A heading replaces the base size and forces bold, whatever weight the own style asks
        // for. Without a size function the base size stays.
        if (level) {
            size = headingSizeForLevel ? headingSizeForLevel(*level) : size;
            weight = 700;
        }
        // Applied after the heading size, so it scales that too: 16 at a scale of 1.5 becomes 24.
        // The first scale found is used and later ones are ignored.
        for (const auto &a : attributions)
            if (const auto *scale = dynamic_cast<const FontScaleAttribution *>(a.get())) {
                size *= scale->scale();
                break;
            }
        const std::optional<QColor> ownColor = result.color;
        // Opaque black and opaque white are treated as defaults of the own style, not as a chosen
        // colour, so the paragraph's colour takes their place.
        const bool stock = !ownColor || ownColor->rgba() == 0xFF000000u || ownColor->rgba() == 0xFFFFFFFFu;
        result.fontSize = size;
        result.fontWeight = weight;
        result.color = stock ? base.color : ownColor;
        result.height = base.height;
        result.fontFamily = base.fontFamily;
        result.fontFamilyFallback = base.fontFamilyFallback;
        result.fontFeatures = base.fontFeatures;
        result.letterSpacing = base.letterSpacing;
        return result;
    };
}

// Picks the formatting a marker takes from the first character. Size, weight and similar
// attributions carry over, while links, text colour, highlight and inline code are left out, so a
// red or linked first word does not restyle its number. Empty text gives an empty set.
AttributionSet listMarkerAttributions(const AttributedText &text) {
    AttributionSet out;
    if (text.isEmpty())
        return out;
    for (const auto &a : text.getAllAttributionsAt(0)) {
        if (dynamic_cast<const LinkAttribution *>(a.get()) || dynamic_cast<const TextColorAttribution *>(a.get()) ||
            dynamic_cast<const HighlightAttribution *>(a.get()) || dynamic_cast<const WikiLinkAttribution *>(a.get()))
            continue;
        if (const auto *named = dynamic_cast<const NamedAttribution *>(a.get()); named && named->name() == QLatin1String("inline_code"))
            continue;
        out.insert(a);
    }
    return out;
}

// ---- the row shared by items and tasks

namespace {

// A style with neither value set gives 16 × 1.25 = 20.
double lineHeightOf(const TextStyle &style) { return style.fontSize.value_or(16) * style.height.value_or(1.25); }

// Body text on ruled paper takes exactly one rule, which keeps the marker centred between the
// lines. The comparison is exact, so a heading or scaled first character uses its own line height
// instead.
double slotHeightFor(const TextStyle &style, const ListStyleInputs &inputs) {
    if (inputs.ruleUnit > 0 && style.fontSize.value_or(16) == inputs.bodyFontSize &&
        style.height.value_or(1.25) == inputs.bodyLineHeight)
        return inputs.ruleUnit;
    return lineHeightOf(style);
}

QColor withAlphaF(QColor color, double opacity) {
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

// Makes sure a selection can be seen. Alpha from 48 up is kept, 16 to 47 is raised to 0.28 with
// the same hue, and anything fainter is replaced by the item's text colour, or a fixed colour
// without one, at 0.35.
QColor visibleSelectionColor(const TextStyle &itemStyle, const QColor &color) {
    if (color.alpha() >= 48)
        return color;
    if (color.alpha() >= 16) {
        QColor c = color;
        c.setAlphaF(0.28);
        return c;
    }
    QColor c = itemStyle.color.value_or(QColor(0xFF6750A4));
    c.setAlphaF(0.35);
    return c;
}

} // namespace

// Sets up what the rows share: styles, slot height, indent and the text component. The style
// function is called at once, so it must not be empty. Item and marker styles are taken separately
// because the marker drops some of the first character's attributions.
ListMarkerRow::ListMarkerRow(QString key, const TextComponentViewModel &viewModel, StyleBuilder style,
                             const ListStyleInputs &inputs, int indent, double trailingGap, QuotePolicy quotePolicy)
    : Component(std::move(key)), m_style(std::move(style)), m_trailingGap(trailingGap) {
    m_itemStyle = m_style(viewModel.text.isEmpty() ? AttributionSet{} : viewModel.text.getAllAttributionsAt(0));
    m_markerStyle = m_style(listMarkerAttributions(viewModel.text));
    m_slotHeight = slotHeightFor(m_itemStyle, inputs);
    // One indent step equals one rule, or 24 without ruled paper: at a rule of 30, indent 2 moves
    // the row in by 60.
    const double unit = inputs.ruleUnit > 0 ? inputs.ruleUnit : 24;
    m_leadingIndent = unit * std::max(indent, 0);
    m_rtl = viewModel.textDirection == TextDirection::rtl;
    TextComponentParams params = textComponentParamsFor(viewModel);
    params.textStyleBuilder = m_style;
    params.selectionColor = visibleSelectionColor(m_itemStyle, inputs.selectionColor.isValid() ? inputs.selectionColor
                                                                                               : params.selectionColor);
    params.quotePolicy = std::move(quotePolicy);
    m_text = std::make_unique<TextComponent>(this->key() + QStringLiteral(":text"), std::move(params));
}

// The column is one slot high, not as tall as the row, so the marker stays beside the first line
// of wrapped text. For right-to-left text it is mirrored using m_size, which makes the result
// depend on layout() having run.
QRectF ListMarkerRow::markerColumn() const {
    const double left = m_rtl ? m_size.width() - m_leadingIndent - m_columnWidth : m_leadingIndent;
    return QRectF(left, 0, m_columnWidth, m_slotHeight);
}

// Gives the text what is left beside the marker, but at least 1 px.
QSizeF ListMarkerRow::layout(double maxWidth) {
    const double taken = m_leadingIndent + m_columnWidth + m_trailingGap;
    const QSizeF text = m_text->layout(std::max(1.0, maxWidth - taken));
    // The trailing gap lies at the far end of the text, not between marker and text. Left to right
    // with indent 24, column 28 and gap 8, taken is 60 and the text starts at 52.
    m_textOrigin = QPointF(m_rtl ? m_trailingGap : taken - m_trailingGap, 0);
    // With a finite width the row fills it; with an unbounded one it is as wide as its content.
    // The height never drops below the slot, so a marker has room beside short text.
    m_size = QSizeF(std::isfinite(maxWidth) ? std::max(maxWidth, text.width() + taken) : text.width() + taken,
                    std::max(text.height(), m_slotHeight));
    return m_size;
}

// Takes off the same three widths as layout() and applies the same minimum height, to keep the
// estimate close to the real result. No estimate from the text means none for the row.
std::optional<double> ListMarkerRow::estimateHeight(double maxWidth) const {
    const auto text = m_text->estimateHeight(maxWidth - m_leadingIndent - m_columnWidth - m_trailingGap);
    return text ? std::optional<double>(std::max(*text, m_slotHeight)) : std::nullopt;
}

void ListMarkerRow::paint(QPainter &painter, const QPointF &topLeft) const {
    // Restoring the painter keeps the marker's pen, brush, font and render hints from reaching the
    // text.
    painter.save();
    paintMarker(painter, markerColumn().translated(topLeft));
    painter.restore();
    m_text->paint(painter, topLeft + m_textOrigin);
}

// ---- unordered

UnorderedListItemRow::UnorderedListItemRow(QString key, const UnorderedListItemComponentViewModel &viewModel, StyleBuilder style,
                                           const ListStyleInputs &inputs, int level, QuotePolicy quotePolicy)
    : ListMarkerRow(std::move(key), viewModel, std::move(style), inputs, viewModel.indent, 0, std::move(quotePolicy)) {
    // The bullet grows with the first line: a slot of 24 gives a side of 5.04 and, as 0.7 is below
    // the minimum, a stroke of 1.
    m_side = std::clamp(markerSlotHeight() * 0.21, 3.0, 32.0);
    m_stroke = std::clamp(m_side * 0.14, 1.0, 3.0);
    // The dot's own colour comes first, then the marker style's, then black.
    m_color = viewModel.dotStyle.color.value_or(m_markerStyle.color.value_or(QColor(Qt::black)));
    // Five shapes repeat by level, so level 5 shows the filled dot again.
    m_kind = std::max(level, 0) % 5;
}

void UnorderedListItemRow::paintMarker(QPainter &painter, const QRectF &column) const {
    // Leaves 6 px free at the column's right edge and centres the shape on the first line.
    const QRectF box(column.right() - 6 - m_side, column.center().y() - m_side / 2, m_side, m_side);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(box.topLeft());
    triangle.lineTo(box.bottomLeft());
    triangle.lineTo(box.right(), box.center().y());
    triangle.closeSubpath();
    switch (m_kind) {
    case 0:
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(box);
        break;
    case 1:
        painter.setPen(QPen(m_color, m_stroke));
        painter.setBrush(Qt::NoBrush);
        // The outline is drawn centred on its path, so the ring is moved in by half a stroke to
        // stay inside the box.
        painter.drawEllipse(box.adjusted(m_stroke / 2, m_stroke / 2, -m_stroke / 2, -m_stroke / 2));
        break;
    case 2:
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRect(box);
        break;
    case 3:
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawPath(triangle);
        break;
    default: {
        QPen pen(m_color, m_stroke);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(triangle);
        break;
    }
    }
}

// ---- ordered

OrderedListItemRow::OrderedListItemRow(QString key, const OrderedListItemComponentViewModel &viewModel, StyleBuilder style,
                                       const ListStyleInputs &inputs, int ordinal, OrderedListHierarchyStyle scheme,
                                       std::optional<QList<int>> ancestors, QuotePolicy quotePolicy)
    : ListMarkerRow(std::move(key), viewModel, std::move(style), inputs, viewModel.indent, 0, std::move(quotePolicy)) {
    m_numeral = hierarchicalNumeralWithSuffix(ancestors, scheme, viewModel.indent, ordinal, viewModel.listNumeralStyle);
    // The same font must be used here and in paintMarker(), or the measured column would not fit
    // the drawn numeral.
    const QFont font = CjkFallback::withQxCjkFallback(m_markerStyle.toFont(16));
    const double width = QFontMetricsF(font).horizontalAdvance(m_numeral);
    // The extra 6 px are the free strip that paintMarker() keeps on the right. Short numerals
    // share the 28 px minimum and so line up; a numeral 40 wide makes the column 46.
    setColumnWidth(std::max(28.0, width + 6));
}

void OrderedListItemRow::paintMarker(QPainter &painter, const QRectF &column) const {
    painter.setFont(CjkFallback::withQxCjkFallback(m_markerStyle.toFont(16)));
    painter.setPen(m_markerStyle.color.value_or(QColor(Qt::black)));
    // Right alignment lines up the suffixes of different numerals, and a numeral taller than the
    // slot is drawn whole.
    painter.drawText(column.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, m_numeral);
}

// ---- task

double checkboxVisualSizeFromLineHeight(double height) { return std::clamp(height * 0.78, 16.0, 72.0); }

// Computes the WCAG relative luminance from linearised sRGB channels and picks black above 0.55.
// Pure yellow, at about 0.93, gets black and pure red, at about 0.21, gets white.
QColor highContrastOn(const QColor &color) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double luminance =
        0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    return luminance > 0.55 ? QColor(Qt::black) : QColor(Qt::white);
}

// The base is initialised before the members, so it reads *viewModel before the pointer is moved
// into m_viewModel. Changing this to read the parameter in the body would find it null.
TaskRow::TaskRow(QString key, std::shared_ptr<const TaskComponentViewModel> viewModel, StyleBuilder style,
                 const ListStyleInputs &inputs, std::function<void(int)> markInEditorControlPointer, QuotePolicy quotePolicy)
    : ListMarkerRow(std::move(key), *viewModel, std::move(style), inputs, viewModel->indent, 8, std::move(quotePolicy)),
      m_viewModel(std::move(viewModel)), m_markPointer(std::move(markInEditorControlPointer)) {
    // The marker's slot follows the marker style (the first character's size).
    m_box = checkboxVisualSizeFromLineHeight(
        std::max(markerSlotHeight(), m_markerStyle.fontSize.value_or(16) * m_markerStyle.height.value_or(1.25)));
    // Box plus the 6 px strip, so a box of 18.72 still gets the 28 px minimum.
    setColumnWidth(std::max(m_box + 6, 28.0));
    const QColor mark = m_markerStyle.color.value_or(QColor(Qt::black));
    // Both opacities multiply the mark colour's own alpha, so a translucent text colour gives a
    // fainter box.
    m_active = withAlphaF(mark, 0.9);
    m_idle = withAlphaF(mark, 0.55);
}

// Given in the row's own coordinates, so for right-to-left text it is valid after layout().
QRectF TaskRow::checkboxRect() const {
    const QRectF column = markerColumn();
    return QRectF(column.right() - 6 - m_box, column.center().y() - m_box / 2, m_box, m_box);
}

// The pointer callback runs first, before setComplete changes the selection and the document. The
// new value is the opposite of the state this row was built with. Either callback may be empty.
void TaskRow::toggle() const {
    if (m_markPointer)
        m_markPointer(0);
    if (m_viewModel->setComplete)
        m_viewModel->setComplete(!m_viewModel->isComplete);
}

void TaskRow::paintMarker(QPainter &painter, const QRectF &column) const {
    // column has already been moved to the paint position; the difference between the two corners
    // is that offset, applied here to the box.
    const QRectF box = checkboxRect().translated(column.topLeft() - markerColumn().topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = m_box * 0.12;
    if (m_viewModel->isComplete) {
        painter.setPen(QPen(m_active, 2));
        painter.setBrush(m_active);
        // Moved in by 1 px, half the 2 px pen, so the border stays inside the box.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
        QPen check(checkMarkColor(), std::max(2.0, m_box / 9));
        check.setCapStyle(Qt::RoundCap);
        check.setJoinStyle(Qt::RoundJoin);
        painter.setPen(check);
        const double s = m_box;
        // The points are fractions of the box: at 20 px the tick runs from (4.8, 10.4) through
        // (8.4, 14) to (15.2, 6.4).
        painter.drawPolyline(QPolygonF{box.topLeft() + QPointF(s * 0.24, s * 0.52), box.topLeft() + QPointF(s * 0.42, s * 0.7),
                                       box.topLeft() + QPointF(s * 0.76, s * 0.32)});
    } else {
        painter.setPen(QPen(m_idle, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }
}

// ---- builders

ListItemBuilder::ListItemBuilder(std::shared_ptr<const ListTaskRegistry> registry, ListStyleInputs inputs,
                                 OrderedListHierarchyStyle scheme, ListRunBreak breaks)
    : m_registry(std::move(registry)), m_inputs(std::move(inputs)), m_scheme(scheme), m_breaks(breaks) {
    // createViewModel() dereferences the registry without a check, so a missing one is replaced by
    // an empty one.
    if (!m_registry)
        m_registry = std::make_shared<ListTaskRegistry>();
}

MutableComponentViewModelPtr ListItemBuilder::createViewModel(const MutableDocument &document,
                                                              const std::shared_ptr<const DocumentNode> &node) const {
    const ListItemNode *item = listItemOf(node);
    if (!item) {
        // The node may have been a list item earlier under the same id; its stored values are
        // dropped so they cannot be used again.
        if (node)
            m_overrides.remove(node->id());
        return nullptr;
    }
    // The stock list view model, built here without its own count of the run: the ordinal
    // below replaces it, and a pass over a long list then costs one step per item.
    const TextDirection direction = paragraphTextDirection(item->text().text());
    const TextAlign align = direction == TextDirection::ltr ? TextAlign::left : TextAlign::right;
    // Must come before the two compute calls below, which read and fill the memo.
    m_memo.beginAt(&document, document.getNodeIndexById(item->id()));
    ListItemOverrides overrides;
    MutableComponentViewModelPtr vm;
    if (item->type() == ListItemType::ordered) {
        const int ordinal = computeOrderedOrdinalForDisplay(item->id(), document, item->indent(), *m_registry, m_breaks, &m_memo);
        overrides.ordinal = ordinal;
        // Ancestors are collected for the outline scheme alone, as no other scheme uses them and
        // finding them takes extra walks up the document.
        if (m_scheme == OrderedListHierarchyStyle::outline && item->indent() > 0)
            overrides.ancestorOrdinals = computeAncestorOrdinals(item->indent(), document, item->id(), *m_registry);
        vm = std::make_shared<OrderedListItemComponentViewModel>(item->id(), item->text(), createdAtOf(*item), item->indent(),
                                                                 ordinal, align, direction);
    } else {
        overrides.relativeIndent = computeRelativeUnorderedIndent(item->indent(), document, item->id(), &m_memo);
        vm = std::make_shared<UnorderedListItemComponentViewModel>(item->id(), item->text(), createdAtOf(*item), item->indent(),
                                                                   align, direction);
    }
    vm->maxWidth = std::numeric_limits<double>::infinity();
    // Replaces what an earlier pass stored for this id; createComponent() reads it from here.
    m_overrides.insert(item->id(), overrides);
    return vm;
}

std::optional<ListItemOverrides> ListItemBuilder::overridesOf(const QString &nodeId) const {
    const auto it = m_overrides.constFind(nodeId);
    return it == m_overrides.constEnd() ? std::nullopt : std::optional<ListItemOverrides>(*it);
}

// Turns a list view model into its row and returns null for null or other view model types. The
// types are compared exactly, which is what makes the static casts below valid.
std::unique_ptr<Component> ListItemBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                            const ComponentViewModelPtr &viewModel) const {
    if (!viewModel)
        return nullptr;
    const auto overrides = overridesOf(viewModel->nodeId);
    if (typeid(*viewModel) == typeid(UnorderedListItemComponentViewModel)) {
        const auto &vm = static_cast<const UnorderedListItemComponentViewModel &>(*viewModel);
        const StyleBuilder style = composeWithParagraphBaseStyle(m_inputs.paragraphBaseStyle, vm.textStyleBuilder, m_inputs.headingSizeForLevel);
        // Without a stored relative level the absolute indent picks the bullet shape. The row's
        // position uses the absolute indent in either case.
        const int level = overrides && overrides->relativeIndent ? *overrides->relativeIndent : vm.indent;
        return std::make_unique<UnorderedListItemRow>(context.componentKey, vm, style, m_inputs, level, context.quotePolicy);
    }
    if (typeid(*viewModel) == typeid(OrderedListItemComponentViewModel)) {
        const auto &vm = static_cast<const OrderedListItemComponentViewModel &>(*viewModel);
        const StyleBuilder style = composeWithParagraphBaseStyle(m_inputs.paragraphBaseStyle, vm.textStyleBuilder, m_inputs.headingSizeForLevel);
        // The stored ordinal comes first, then the view model's, then 1.
        const int ordinal = overrides && overrides->ordinal ? *overrides->ordinal : vm.ordinalValue.value_or(1);
        return std::make_unique<OrderedListItemRow>(context.componentKey, vm, style, m_inputs, ordinal, m_scheme,
                                                    overrides ? overrides->ancestorOrdinals : std::nullopt, context.quotePolicy);
    }
    return nullptr;
}

// The editor is kept as a plain pointer and also copied into each view model's toggle callback, so
// it has to outlive both.
TaskBuilder::TaskBuilder(Editor &editor, ListStyleInputs inputs, std::function<void(int)> markInEditorControlPointer)
    : m_editor(&editor), m_inputs(std::move(inputs)), m_markPointer(std::move(markInEditorControlPointer)) {}

MutableComponentViewModelPtr TaskBuilder::createViewModel(const MutableDocument &document,
                                                          const std::shared_ptr<const DocumentNode> &node) const {
    auto vm = folivane::TaskComponentBuilder(*m_editor).createViewModel(document, node);
    auto *task = dynamic_cast<TaskComponentViewModel *>(vm.get());
    // The stock builder made no task view model for this node, so this one makes none either.
    if (!task)
        return nullptr;
    task->maxWidth = std::numeric_limits<double>::infinity();
    const QString id = node->id();
    // Settling the selection may rebuild the view models, this callback's own among them:
    // what the toggle needs is copied out first.
    task->setComplete = [editor = m_editor, id, stock = task->setComplete](bool value) {
        const QString nodeId = id;
        const std::function<void(bool)> change = stock;
        // The caret is moved before the change is made, so the toggle runs with the selection
        // already in this task.
        settleSelectionBefore(*editor, nodeId);
        if (change)
            change(value);
    };
    return vm;
}

std::unique_ptr<Component> TaskBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                        const ComponentViewModelPtr &viewModel) const {
    if (!viewModel || typeid(*viewModel) != typeid(TaskComponentViewModel))
        return nullptr;
    auto vm = std::static_pointer_cast<const TaskComponentViewModel>(viewModel);
    const StyleBuilder style = composeWithParagraphBaseStyle(m_inputs.paragraphBaseStyle, vm->textStyleBuilder, m_inputs.headingSizeForLevel);
    return std::make_unique<TaskRow>(context.componentKey, std::move(vm), style, m_inputs, m_markPointer, context.quotePolicy);
}

void TaskBuilder::settleSelectionBeforeToggle(const QString &nodeId) const { settleSelectionBefore(*m_editor, nodeId); }

// Moves an existing selection to a caret at the end of the task's text. It does nothing when there
// is no composer, no selection or no text node with this id, so toggling a box in an editor
// without a selection does not create one.
void TaskBuilder::settleSelectionBefore(Editor &editor, const QString &nodeId) {
    MutableDocumentComposer *composer = editor.maybeComposer();
    if (!composer)
        return;
    const std::optional<DocumentSelection> current = composer->selection();
    if (!current)
        return;
    const MutableDocument *document = editor.maybeDocument();
    const auto node = nodeAs<TextNode>(document ? document->getNodeById(nodeId) : nullptr);
    if (!node)
        return;
    const DocumentSelection target =
        DocumentSelection::collapsed(DocumentPosition(nodeId, TextNodePosition(node->text().length(), TextAffinity::downstream)));
    // Already there, so no request is sent and no needless selection change is reported.
    if (*current == target)
        return;
    editor.execute(EditRequests{std::make_shared<ChangeSelectionRequest>(target, SelectionChangeType::placeCaret,
                                                                             SelectionReason::userInteraction)});
}

} // namespace zd
