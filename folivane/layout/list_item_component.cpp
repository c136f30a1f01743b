/*
 * Turns list item and task nodes into view models, then lays out and paints them as a marker
 * column beside a text block. A builder reads the node into a view model, styling works on copies
 * of it, and the builder wraps the result in a component that creates its own TextComponent.
 * Layout gives the text the width the marker column leaves over and stores the sizes and origins
 * that paint reads, so it has to run before paint. Ticking a task goes the other way: toggle calls
 * the model's callback, which sends a request to the editor.
 */
#include "folivane/layout/list_item_component.h"

#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/editor/text_tools.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QFontMetricsF>

#include <stdexcept>
#include <typeinfo>

namespace folivane {

std::optional<QString> intToRoman(int n) {
    if (n < 1) throw std::invalid_argument("Roman numerals are only defined for positive integers");
    if (n > 3999) return std::nullopt;
    // Largest first, with the subtractive pairs as entries of their own, so taking the biggest
    // value that fits is enough: 1994 gives M (994 left), CM (94 left), XC (4 left) and IV, so
    // MCMXCIV.
    static const std::pair<int, const char *> table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                                         {90, "XC"},  {50, "L"},   {40, "XL"},  {10, "X"},   {9, "IX"},
                                                         {5, "V"},    {4, "IV"},   {1, "I"}};
    QString out;
    for (const auto &[value, letters] : table)
        while (n >= value) {
            out += QLatin1String(letters);
            n -= value;
        }
    return out;
}

QString intToAlpha(int n) {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString out;
    // Letters act as digits 1 to 26 with no zero, hence the n - 1 in both steps. 28 gives B and
    // leaves 27 / 26 = 1, which puts A in front: AB. 26 gives Z and leaves 0. Zero and negative
    // numbers give an empty string.
    while (n > 0) {
        out.prepend(letters.at((n - 1) % 26));
        n = (n - 1) / 26;
    }
    return out;
}

QString numeralForIndex(int n, OrderedListNumeralStyle style) {
    switch (style) {
    case OrderedListNumeralStyle::arabic: return QString::number(n);
    case OrderedListNumeralStyle::lowerAlpha: return intToAlpha(n).toLower();
    case OrderedListNumeralStyle::upperAlpha: return intToAlpha(n);
    case OrderedListNumeralStyle::lowerRoman: {
        // The n >= 1 test keeps intToRoman from throwing. Numbers outside 1 to 3999 are shown in
        // decimal digits, so 4000 stays 4000.
        auto r = n >= 1 ? intToRoman(n) : std::nullopt;
        return r ? r->toLower() : QString::number(n);
    }
    case OrderedListNumeralStyle::upperRoman: {
        auto r = n >= 1 ? intToRoman(n) : std::nullopt;
        return r ? *r : QString::number(n);
    }
    }
    return QString::number(n);
}

// The width of the whole marker column, not just the indent: the + 1 leaves room for the marker at
// level 0. Font size 16 gives 38.4 at level 0 and 76.8 at level 1.
double defaultListItemIndentCalculator(const TextStyle &style, int indent) {
    return style.fontSize.value_or(16) * 0.6 * 4 * (indent + 1);
}

// Level 0 takes no width, since TaskComponent::layout adds a fixed column for the checkbox itself.
// Font size 16 gives 0 at level 0 and 38.4 at level 1.
double defaultTaskIndentCalculator(const TextStyle &style, int indent) {
    return style.fontSize.value_or(16) * 0.6 * 4 * indent;
}

// --- view models ---

ListItemComponentViewModel::ListItemComponentViewModel(QString nodeId, AttributedText text,
                                                       std::optional<QDateTime> createdAt, int indent,
                                                       TextAlign alignment, TextDirection direction)
    : TextComponentViewModel(std::move(nodeId), std::move(createdAt), std::move(text)), indent(indent) {
    textAlignment = alignment;
    textDirection = direction;
}

bool ListItemComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    return TextComponentViewModel::equals(o) && indent == static_cast<const ListItemComponentViewModel &>(o).indent;
}

OrderedListItemComponentViewModel::OrderedListItemComponentViewModel(QString nodeId, AttributedText text,
                                                                     std::optional<QDateTime> createdAt, int indent,
                                                                     std::optional<int> ordinalValue,
                                                                     TextAlign alignment, TextDirection direction)
    : ListItemComponentViewModel(std::move(nodeId), std::move(text), std::move(createdAt), indent, alignment, direction),
      ordinalValue(ordinalValue) {}

void OrderedListItemComponentViewModel::applyStyles(const StyleMap &styles) {
    TextComponentViewModel::applyStyles(styles);
    if (auto s = styles.get<OrderedListNumeralStyle>(Styles::listNumeralStyle)) listNumeralStyle = *s;
}

MutableComponentViewModelPtr OrderedListItemComponentViewModel::copy() const {
    auto c = std::make_shared<OrderedListItemComponentViewModel>(nodeId, text, createdAt, indent, ordinalValue);
    c->opacity = opacity;
    // Not a constructor argument, so it is carried over by hand. Styling works on copies, so a
    // field added to this type and forgotten here would be lost on the way through a phase.
    c->listNumeralStyle = listNumeralStyle;
    internalCopy(*c);
    return c;
}

bool OrderedListItemComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    if (!ListItemComponentViewModel::equals(o)) return false;
    const auto &other = static_cast<const OrderedListItemComponentViewModel &>(o);
    return ordinalValue == other.ordinalValue && listNumeralStyle == other.listNumeralStyle;
}

UnorderedListItemComponentViewModel::UnorderedListItemComponentViewModel(QString nodeId, AttributedText text,
                                                                         std::optional<QDateTime> createdAt, int indent,
                                                                         TextAlign alignment, TextDirection direction)
    : ListItemComponentViewModel(std::move(nodeId), std::move(text), std::move(createdAt), indent, alignment,
                                 direction) {}

void UnorderedListItemComponentViewModel::applyStyles(const StyleMap &styles) {
    TextComponentViewModel::applyStyles(styles);
    dotStyle = dotStyle.copyWith(styles.get<QColor>(Styles::dotColor), styles.get<DotShape>(Styles::dotShape),
                                 styles.get<QSizeF>(Styles::dotSize));
}

MutableComponentViewModelPtr UnorderedListItemComponentViewModel::copy() const {
    auto c = std::make_shared<UnorderedListItemComponentViewModel>(nodeId, text, createdAt, indent);
    c->opacity = opacity;
    c->dotStyle = dotStyle;
    internalCopy(*c);
    return c;
}

bool UnorderedListItemComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    return ListItemComponentViewModel::equals(o) &&
           dotStyle == static_cast<const UnorderedListItemComponentViewModel &>(o).dotStyle;
}

TaskComponentViewModel::TaskComponentViewModel(QString nodeId, AttributedText text, bool isComplete,
                                               std::function<void(bool)> setComplete,
                                               std::optional<QDateTime> createdAt, int indent, TextAlign alignment,
                                               TextDirection direction)
    : TextComponentViewModel(std::move(nodeId), std::move(createdAt), std::move(text)), indent(indent),
      isComplete(isComplete), setComplete(std::move(setComplete)) {
    textAlignment = alignment;
    textDirection = direction;
}

MutableComponentViewModelPtr TaskComponentViewModel::copy() const {
    auto c = std::make_shared<TaskComponentViewModel>(nodeId, text, isComplete, setComplete, createdAt, indent);
    c->opacity = opacity;
    internalCopy(*c);
    return c;
}

bool TaskComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    if (!TextComponentViewModel::equals(o)) return false;
    const auto &other = static_cast<const TaskComponentViewModel &>(o);
    // setComplete is not compared because two std::function values have no equality test, so
    // models that differ in their callback alone count as equal.
    return indent == other.indent && isComplete == other.isComplete;
}

// --- components ---

ListItemComponent::ListItemComponent(QString key, std::shared_ptr<const ListItemComponentViewModel> vm,
                                     QuotePolicy quotePolicy)
    : Component(std::move(key)), m_viewModel(std::move(vm)) {
    TextComponentParams params = textComponentParamsFor(*m_viewModel);
    params.quotePolicy = std::move(quotePolicy);
    // The parameter `key` has been moved from by now, so the name comes from the accessor.
    m_text = std::make_unique<TextComponent>(this->key() + QStringLiteral(":text"), std::move(params));
    // The marker takes the style of the first character, so an item that starts in bold can get a
    // bold marker. Empty text has no offset 0 to ask about and uses the style for no attributions.
    const AttributionSet first =
        m_viewModel->text.isEmpty() ? AttributionSet{} : m_viewModel->text.getAllAttributionsAt(0);
    m_markerStyle = m_viewModel->textStyleBuilder(first);
    const double f = m_markerStyle.fontSize.value_or(16);
    const bool unordered = dynamic_cast<const UnorderedListItemComponentViewModel *>(m_viewModel.get()) != nullptr;
    // The height of one marker line, used later to centre the marker and as the least height of
    // the item. With font size 16 and no height in the style it is 20 for a bullet and 16 for a
    // numeral.
    m_lineBoxHeight = f * m_markerStyle.height.value_or(unordered ? 1.25 : 1.0);
    m_markerWidth = defaultListItemIndentCalculator(m_markerStyle, m_viewModel->indent);
}

QString ListItemComponent::numeralText() const {
    auto *ordered = dynamic_cast<const OrderedListItemComponentViewModel *>(m_viewModel.get());
    if (!ordered) return {};
    return numeralForIndex(ordered->ordinalValue.value_or(1), ordered->listNumeralStyle) + QLatin1Char('.');
}

QSizeF ListItemComponent::layout(double maxWidth) {
    // Of a width of 400 with a 38.4 marker column, the text gets 361.6. Right to left, the text
    // starts at 0 and the marker column follows it.
    const QSizeF textSize = m_text->layout(maxWidth - m_markerWidth);
    const bool rtl = m_viewModel->textDirection == TextDirection::rtl;
    m_textOrigin = QPointF(rtl ? 0 : m_markerWidth, 0);
    m_size = QSizeF(textSize.width() + m_markerWidth, std::max(textSize.height(), m_lineBoxHeight));
    return m_size;
}

std::optional<double> ListItemComponent::estimateHeight(double maxWidth) const {
    // Must subtract and clamp as layout does, or the estimate would be off even when the text's
    // own estimate is exact.
    const auto text = m_text->estimateHeight(maxWidth - m_markerWidth);
    return text ? std::optional<double>(std::max(*text, m_lineBoxHeight)) : std::nullopt;
}

void ListItemComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    const bool rtl = m_viewModel->textDirection == TextDirection::rtl;
    const double columnLeft = rtl ? topLeft.x() + m_size.width() - m_markerWidth : topLeft.x();
    // One line high rather than the item's full height, so the marker stays beside the first line
    // of wrapped text.
    const QRectF column(columnLeft, topLeft.y(), m_markerWidth, m_lineBoxHeight);
    painter.save();
    if (auto *unordered = dynamic_cast<const UnorderedListItemComponentViewModel *>(m_viewModel.get())) {
        const ListItemDotStyle &dot = unordered->dotStyle;
        const QColor color = dot.color.value_or(m_markerStyle.color.value_or(Qt::black));
        // The dot ends 10 before the column's right edge: in a 38.4 wide column at x 0, a dot 4
        // wide spans 24.4 to 28.4.
        const QRectF r(column.right() - 10 - dot.size.width(), column.center().y() - dot.size.height() / 2,
                       dot.size.width(), dot.size.height());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        if (dot.shape == DotShape::circle)
            painter.drawEllipse(r);
        else
            painter.drawRect(r);
    } else {
        TextStyle style = m_markerStyle;
        painter.setFont(style.toFont(style.fontSize.value_or(16)));
        painter.setPen(style.color.value_or(Qt::black));
        // Numerals end 5 before the column's right edge. Qt::TextDontClip lets a long one run out
        // to the left instead of being cut.
        painter.drawText(column.adjusted(0, 0, -5, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                         numeralText());
    }
    // Restored before the text is painted so that the marker's pen, brush and antialiasing do not
    // carry over into it.
    painter.restore();
    m_text->paint(painter, topLeft + m_textOrigin);
}

TaskComponent::TaskComponent(QString key, std::shared_ptr<const TaskComponentViewModel> vm, QuotePolicy quotePolicy)
    : Component(std::move(key)), m_viewModel(std::move(vm)) {
    TextComponentParams p = textComponentParamsFor(*m_viewModel);
    const AttributionStyleBuilder builder = m_viewModel->textStyleBuilder;
    const bool complete = m_viewModel->isComplete;
    // The builder and the flag are captured by value, so the lambda does not depend on this
    // component. For a finished task the line-through is OR-ed in, which keeps an underline
    // already in the style; an unset decoration counts as decorationNone.
    p.textStyleBuilder = [builder, complete](const AttributionSet &attributions) {
        TextStyle s = builder(attributions);
        if (complete) s.decoration = s.decoration.value_or(decorationNone) | decorationLineThrough;
        return s;
    };
    p.quotePolicy = std::move(quotePolicy);
    m_text = std::make_unique<TextComponent>(this->key() + QStringLiteral(":text"), std::move(p));
    const TextStyle style = m_viewModel->textStyleBuilder(AttributionSet{});
    // Stricter than a list item, which falls back to 16. The check looks at the style for no
    // attributions, not at the style of the task's first character.
    if (!style.fontSize) throw std::logic_error("A task's text style must carry a font size");
    m_indentWidth = defaultTaskIndentCalculator(style, m_viewModel->indent);
}

QSizeF TaskComponent::layout(double maxWidth) {
    constexpr double boxSize = 18, padLeft = 16, padRight = 4;
    const double column = m_indentWidth + padLeft + boxSize + padRight;
    const QSizeF textSize = m_text->layout(maxWidth - column);
    const bool rtl = m_viewModel->textDirection == TextDirection::rtl;
    const double firstLine = m_text->getRectForPosition(TextNodePosition(0)).height();
    const double boxTop = std::max(0.0, (firstLine - boxSize) / 2);
    m_textOrigin = QPointF(rtl ? 0 : column, 0);
    m_size = QSizeF(textSize.width() + column, std::max(textSize.height(), boxSize));
    // Right to left the column is mirrored: text 200 wide with no indent gives a total of 238 and
    // a box at 204, which leaves the 4 of padRight between text and box.
    const double boxLeft = rtl ? m_size.width() - m_indentWidth - padLeft - boxSize : m_indentWidth + padLeft;
    m_checkbox = QRectF(boxLeft, boxTop, boxSize, boxSize);
    return m_size;
}

std::optional<double> TaskComponent::estimateHeight(double maxWidth) const {
    // Repeats the constants in layout. Change both together, or the estimate is made for a
    // different text width than the one laid out.
    constexpr double boxSize = 18, padLeft = 16, padRight = 4;
    const auto text = m_text->estimateHeight(maxWidth - (m_indentWidth + padLeft + boxSize + padRight));
    return text ? std::optional<double>(std::max(*text, boxSize)) : std::nullopt;
}

void TaskComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = m_checkbox.translated(topLeft);
    if (m_viewModel->isComplete) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF2196F3));
        painter.drawRoundedRect(box, 2, 2);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPolyline(QPolygonF{box.topLeft() + QPointF(4, 9), box.topLeft() + QPointF(8, 13),
                                       box.topLeft() + QPointF(14, 5)});
    } else {
        painter.setPen(QPen(QColor(0xFF757575), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 wide pen is centred on the outline, so insetting by 1 keeps the stroke within the
        // box and gives it the same outer size as the filled one.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    painter.restore();
    m_text->paint(painter, topLeft + m_textOrigin);
}

void TaskComponent::toggle() const {
    // Passes on the opposite of the stored state and leaves the view model as it is. Without a
    // callback nothing happens.
    if (m_viewModel->setComplete) m_viewModel->setComplete(!m_viewModel->isComplete);
}

// --- builders ---

MutableComponentViewModelPtr ListItemComponentBuilder::createViewModel(
    const MutableDocument &document, const std::shared_ptr<const DocumentNode> &node) const {
    // An exact type test: a subclass of ListItemNode is declined too, and null lets the next
    // builder in the list answer.
    if (!node || typeid(*node) != typeid(ListItemNode)) return nullptr;
    const auto &item = static_cast<const ListItemNode &>(*node);
    const TextDirection direction = paragraphTextDirection(item.text().text());
    const TextAlign align = direction == TextDirection::ltr ? TextAlign::left : TextAlign::right;
    if (item.type() == ListItemType::unordered)
        return std::make_shared<UnorderedListItemComponentViewModel>(item.id(), item.text(), createdAtOf(item),
                                                                     item.indent(), align, direction);
    return std::make_shared<OrderedListItemComponentViewModel>(item.id(), item.text(), createdAtOf(item), item.indent(),
                                                               computeListItemOrdinalValue(item, document), align,
                                                               direction);
}

std::unique_ptr<Component> ListItemComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                     const ComponentViewModelPtr &vm) const {
    if (!vm) return nullptr;
    if (typeid(*vm) == typeid(OrderedListItemComponentViewModel)) {
        // Stopped here because numeralText would otherwise show a missing ordinal as 1.
        if (!static_cast<const OrderedListItemComponentViewModel &>(*vm).ordinalValue)
            throw std::logic_error("An ordered list item needs an ordinal value");
    } else if (typeid(*vm) != typeid(UnorderedListItemComponentViewModel)) {
        return nullptr;
    }
    return std::make_unique<ListItemComponent>(context.componentKey,
                                               std::static_pointer_cast<const ListItemComponentViewModel>(vm),
                                               context.quotePolicy);
}

MutableComponentViewModelPtr TaskComponentBuilder::createViewModel(const MutableDocument &,
                                                                   const std::shared_ptr<const DocumentNode> &node) const {
    if (!node || typeid(*node) != typeid(TaskNode)) return nullptr;
    const auto &task = static_cast<const TaskNode &>(*node);
    const TextDirection direction = paragraphTextDirection(task.text().text());
    const TextAlign align = direction == TextDirection::ltr ? TextAlign::left : TextAlign::right;
    Editor *editor = m_editor;
    const QString id = task.id();
    // The callback holds a plain pointer to the editor and its own copy of the id. The editor must
    // therefore outlive the view models that carry the callback, including the copies made for
    // styling, while the node itself may be gone by then.
    auto setComplete = [editor, id](bool value) {
        editor->execute(EditRequests{std::make_shared<ChangeTaskCompletionRequest>(id, value)});
    };
    return std::make_shared<TaskComponentViewModel>(task.id(), task.text(), task.isComplete(), setComplete,
                                                    createdAtOf(task), task.indent(), align, direction);
}

std::unique_ptr<Component> TaskComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                 const ComponentViewModelPtr &vm) const {
    if (!vm || typeid(*vm) != typeid(TaskComponentViewModel)) return nullptr;
    return std::make_unique<TaskComponent>(context.componentKey,
                                           std::static_pointer_cast<const TaskComponentViewModel>(vm), context.quotePolicy);
}

} // namespace folivane
