/*
 * Builds paragraphs and blockquotes from ParagraphNode objects, in two steps. createViewModel
 * reads text, direction, alignment, indent and block type from the node; createComponent wraps the
 * model in a component whose inner TextComponent does the text work. layout() stores the text's
 * origin and the total size, which paint() then uses, so it has to run first. An earlier
 * component's laid-out text is handed to its replacement, and a paragraph whose selection alone
 * changed can be updated in place through takeSelectionOf.
 */
#include "folivane/layout/paragraph_component.h"

#include "folivane/model/document_node.h"

#include <typeinfo>

namespace folivane {

// Looks at one code point and no further: text that opens with a digit or a bracket counts as
// left-to-right even if Hebrew follows. Blank text is left-to-right too.
TextDirection paragraphTextDirection(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return TextDirection::ltr;
    // The size test keeps a lone high surrogate at the end from reading past the string. A code
    // point made from a valid pair is at least 0x10000, above all the ranges below, and so gives
    // left-to-right.
    const char32_t cp = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1
                            ? QChar::surrogateToUcs4(trimmed.at(0), trimmed.at(1))
                            : trimmed.at(0).unicode();
    // The bounds are inclusive: 0x05D0 falls in the first range and gives right-to-left, while
    // 0x0590 falls just short of it.
    if ((cp >= 0x0591 && cp <= 0x07FF) || (cp >= 0xFB1D && cp <= 0xFDFD) || (cp >= 0xFE70 && cp <= 0xFEFC))
        return TextDirection::rtl;
    return TextDirection::ltr;
}

// The names must match exactly, including case; "Center" is treated like a missing value and falls
// through to the side where the text starts.
TextAlign textAlignFromMetadata(const DocumentNode &node, TextDirection direction) {
    const QString align = node.getMetadataValue(NodeMetadata::textAlign).toString();
    if (align == QLatin1String("left")) return TextAlign::left;
    if (align == QLatin1String("center")) return TextAlign::center;
    if (align == QLatin1String("right")) return TextAlign::right;
    if (align == QLatin1String("justify")) return TextAlign::justify;
    return direction == TextDirection::ltr ? TextAlign::left : TextAlign::right;
}

// Tests the stored type and does not convert, so a date kept as a string yields no value.
std::optional<QDateTime> createdAtOf(const DocumentNode &node) {
    const QVariant v = node.getMetadataValue(QStringLiteral("createdAt"));
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    return std::nullopt;
}

// Indent 2 at font size 16 gives 16 × 0.6 × 4 × 2 = 76.8, and indent 0 gives no box at all.
double defaultParagraphIndentCalculator(const TextStyle &style, int indent) {
    return style.fontSize.value_or(16) * 0.6 * 4 * indent;
}

// --- view models ---

ParagraphComponentViewModel::ParagraphComponentViewModel(QString nodeId, AttributedText text,
                                                         std::optional<QDateTime> createdAt,
                                                         std::optional<QString> blockType, int indent,
                                                         TextAlign alignment, TextDirection direction)
    : TextComponentViewModel(std::move(nodeId), std::move(createdAt), std::move(text)), blockType(std::move(blockType)),
      indent(indent) {
    // Assigned in the body because these are inherited members, which an initializer list cannot
    // name.
    textAlignment = alignment;
    textDirection = direction;
}

// The constructor takes this class's own fields, opacity is set by hand and internalCopy does the
// rest. A field added to this class has to be carried here, and compared in equals() as well.
MutableComponentViewModelPtr ParagraphComponentViewModel::copy() const {
    auto c = std::make_shared<ParagraphComponentViewModel>(nodeId, text, createdAt, blockType, indent);
    c->opacity = opacity;
    internalCopy(*c);
    return c;
}

bool ParagraphComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    // The cast below checks nothing itself; it relies on the base comparison to have turned away a
    // model of another type.
    if (!TextComponentViewModel::equals(o)) return false;
    const auto &other = static_cast<const ParagraphComponentViewModel &>(o);
    return blockType == other.blockType && indent == other.indent;
}

size_t ParagraphComponentViewModel::hash() const {
    // A missing block type hashes like an empty one, although equals() tells them apart. That
    // costs a collision at most, since equal models still get equal hashes. The shift moves the
    // indent off the lowest bits: indent 2 contributes 16.
    return TextComponentViewModel::hash() ^ qHash(blockType.value_or(QString())) ^ (size_t(indent) << 3);
}

BlockquoteComponentViewModel::BlockquoteComponentViewModel(QString nodeId, AttributedText text,
                                                           std::optional<QDateTime> createdAt, int indent,
                                                           TextAlign alignment, TextDirection direction)
    : TextComponentViewModel(std::move(nodeId), std::move(createdAt), std::move(text)), indent(indent) {
    textAlignment = alignment;
    textDirection = direction;
}

void BlockquoteComponentViewModel::applyStyles(const StyleMap &styles) {
    // The base takes its own styles first. The two below fall back to transparent and 0 when
    // absent, so applying a style map without them clears what an earlier one set.
    TextComponentViewModel::applyStyles(styles);
    backgroundColor = styles.get<QColor>(Styles::backgroundColor).value_or(QColor(0, 0, 0, 0));
    borderRadius = styles.get<double>(Styles::borderRadius).value_or(0);
}

MutableComponentViewModelPtr BlockquoteComponentViewModel::copy() const {
    auto c = std::make_shared<BlockquoteComponentViewModel>(nodeId, text, createdAt, indent);
    c->opacity = opacity;
    // The constructor does not take the fill and the radius, so without these two lines a copy
    // would lose its box.
    c->backgroundColor = backgroundColor;
    c->borderRadius = borderRadius;
    internalCopy(*c);
    return c;
}

bool BlockquoteComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    if (!TextComponentViewModel::equals(o)) return false;
    const auto &other = static_cast<const BlockquoteComponentViewModel &>(o);
    return indent == other.indent && backgroundColor == other.backgroundColor && borderRadius == other.borderRadius;
}

size_t BlockquoteComponentViewModel::hash() const {
    // The hash uses the 8-bit colour value while equals() compares the QColor itself, so colours
    // that differ more finely merely collide.
    return TextComponentViewModel::hash() ^ (size_t(indent) << 3) ^ qHash(backgroundColor.rgba()) ^
           std::hash<double>()(borderRadius);
}

// --- components ---

ParagraphComponent::ParagraphComponent(QString key, std::shared_ptr<const ParagraphComponentViewModel> vm,
                                       QuotePolicy quotePolicy, std::shared_ptr<const LaidOutText> previousLayout)
    : Component(std::move(key)), m_viewModel(std::move(vm)) {
    // Starts from the parameters derived from the model, then replaces those that come from
    // elsewhere. The block type is written only when there is one, which leaves the parameter's
    // own default otherwise.
    TextComponentParams p = textComponentParamsFor(*m_viewModel);
    if (m_viewModel->blockType) p.blockType = *m_viewModel->blockType;
    p.quotePolicy = std::move(quotePolicy);
    p.previousLayout = std::move(previousLayout);
    // Reads the key back from the base because the argument has been moved from. The suffix keeps
    // the text's key distinct from the paragraph's.
    m_text = std::make_unique<TextComponent>(this->key() + QStringLiteral(":text"), std::move(p));
    // The empty attribution set asks for the plain block style, so a larger span inside the text
    // does not widen the indent.
    m_indentWidth = defaultParagraphIndentCalculator(m_viewModel->textStyleBuilder(AttributionSet{}), m_viewModel->indent);
}

QSizeF ParagraphComponent::layout(double maxWidth) {
    // The text gets what the indent leaves: with maxWidth 300 and an indent of 38.4 it is laid out
    // in 261.6, and the indent is added back to the reported width.
    const QSizeF textSize = m_text->layout(maxWidth - m_indentWidth);
    const bool rtl = m_viewModel->textDirection == TextDirection::rtl;
    // In right-to-left text the blank box lies to the right, so the text starts at 0 and the total
    // width stays the same.
    m_textOrigin = QPointF(rtl ? 0 : m_indentWidth, 0);
    m_size = QSizeF(textSize.width() + m_indentWidth, textSize.height());
    return m_size;
}

std::optional<double> ParagraphComponent::estimateHeight(double maxWidth) const {
    // Takes off the same indent as layout(), otherwise the estimate would assume a different line
    // wrapping.
    return m_text->estimateHeight(maxWidth - m_indentWidth);
}

void ParagraphComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    m_text->paint(painter, topLeft + m_textOrigin);
}

// Swaps in a new selection without rebuilding or laying out here. A false result means nothing was
// touched, so the caller still has to replace the component.
bool ParagraphComponent::takeSelectionOf(const ComponentViewModelPtr &from, const ComponentViewModelPtr &to) {
    // Only a component built from `from` as it is: a builder that built it from a view model
    // of its own may show more than `from` says.
    if (!from || from.get() != m_viewModel.get() || !to || typeid(*to) != typeid(ParagraphComponentViewModel))
        return false;
    auto next = std::static_pointer_cast<const ParagraphComponentViewModel>(to);
    // Block type and indent are fields of this class that shape the text and the indent set up at
    // construction, so a change in either needs a new component.
    if (next->blockType != m_viewModel->blockType || next->indent != m_viewModel->indent ||
        !next->sameApartFromSelection(*m_viewModel))
        return false;
    // The selection is read before next is moved away. Storing the new model matters for the
    // following call, which must pass this same object as `from`.
    m_text->setSelection(next->selection, next->selectionColor, next->highlightWhenEmpty);
    m_viewModel = std::move(next);
    return true;
}

BlockquoteComponent::BlockquoteComponent(QString key, std::shared_ptr<const BlockquoteComponentViewModel> vm,
                                         QuotePolicy quotePolicy, std::shared_ptr<const LaidOutText> previousLayout)
    : Component(std::move(key)), m_viewModel(std::move(vm)) {
    TextComponentParams p;
    p.text = m_viewModel->text;
    p.textStyleBuilder = m_viewModel->textStyleBuilder;
    p.textSelection = m_viewModel->selection;
    p.selectionColor = m_viewModel->selectionColor;
    p.highlightWhenEmpty = m_viewModel->highlightWhenEmpty;
    p.underlines = m_viewModel->createUnderlines();
    p.quotePolicy = std::move(quotePolicy);
    p.previousLayout = std::move(previousLayout);
    m_text = std::make_unique<TextComponent>(this->key(), std::move(p));
    m_indentWidth = defaultParagraphIndentCalculator(m_viewModel->textStyleBuilder(AttributionSet{}), m_viewModel->indent);
}

QSizeF BlockquoteComponent::layout(double maxWidth) {
    constexpr double pad = 16;
    // Padding counts on both sides: with maxWidth 300 and no indent the text gets 268, and a text
    // 20 high makes a box 52 high.
    const QSizeF textSize = m_text->layout(maxWidth - 2 * pad - m_indentWidth);
    m_textOrigin = QPointF(pad + m_indentWidth, pad);
    m_size = QSizeF(textSize.width() + 2 * pad + m_indentWidth, textSize.height() + 2 * pad);
    return m_size;
}

std::optional<double> BlockquoteComponent::estimateHeight(double maxWidth) const {
    constexpr double pad = 16;
    const auto text = m_text->estimateHeight(maxWidth - 2 * pad - m_indentWidth);
    // A text without an estimate stays without one; adding the padding to nothing would pass off
    // 32 as a height.
    return text ? std::optional<double>(*text + 2 * pad) : std::nullopt;
}

void BlockquoteComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    // The fill covers the whole box, padding and indent included, and is painted first so that the
    // text lies on top. The save and restore keep its pen, brush and render hint away from the
    // text.
    if (m_viewModel->backgroundColor.alpha() > 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_viewModel->backgroundColor);
        painter.drawRoundedRect(QRectF(topLeft, m_size), m_viewModel->borderRadius, m_viewModel->borderRadius);
        painter.restore();
    }
    m_text->paint(painter, topLeft + m_textOrigin);
}

// --- builders ---

MutableComponentViewModelPtr ParagraphComponentBuilder::createViewModel(
    const MutableDocument &, const std::shared_ptr<const DocumentNode> &node) const {
    // An exact type match, so classes derived from ParagraphNode are declined as well; null means
    // this builder does not take the node.
    if (!node || typeid(*node) != typeid(ParagraphNode)) return nullptr;
    const auto &p = static_cast<const ParagraphNode &>(*node);
    // Comes before the alignment, whose default depends on the direction.
    const TextDirection direction = paragraphTextDirection(p.text().text());
    const QVariant bt = p.getMetadataValue(NodeMetadata::blockType);
    std::optional<QString> blockType;
    // Leaves the value empty when the node has no block type, where toString() alone would give an
    // empty string.
    if (bt.isValid() && !bt.isNull()) blockType = bt.toString();
    return std::make_shared<ParagraphComponentViewModel>(p.id(), p.text(), createdAtOf(p), blockType, p.indent(),
                                                         textAlignFromMetadata(p, direction), direction);
}

std::unique_ptr<Component> ParagraphComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                      const ComponentViewModelPtr &vm) const {
    if (!vm || typeid(*vm) != typeid(ParagraphComponentViewModel)) return nullptr;
    std::shared_ptr<const LaidOutText> previous;
    // The cast yields null for no previous component or one of another kind, and the text is then
    // laid out with nothing to start from.
    if (const auto *old = dynamic_cast<const ParagraphComponent *>(context.previous)) previous = old->text().laidOutText();
    return std::make_unique<ParagraphComponent>(context.componentKey,
                                                std::static_pointer_cast<const ParagraphComponentViewModel>(vm),
                                                context.quotePolicy, std::move(previous));
}

MutableComponentViewModelPtr BlockquoteComponentBuilder::createViewModel(
    const MutableDocument &, const std::shared_ptr<const DocumentNode> &node) const {
    if (!node || typeid(*node) != typeid(ParagraphNode)) return nullptr;
    // ParagraphComponentBuilder accepts these nodes too, so where builders are asked in turn this
    // one has to come before it.
    if (node->getMetadataValue(NodeMetadata::blockType).toString() != BlockTypes::blockquote) return nullptr;
    const auto &p = static_cast<const ParagraphNode &>(*node);
    const TextDirection direction = paragraphTextDirection(p.text().text());
    return std::make_shared<BlockquoteComponentViewModel>(p.id(), p.text(), createdAtOf(p), p.indent(),
                                                          textAlignFromMetadata(p, direction), direction);
}

std::unique_ptr<Component> BlockquoteComponentBuilder::createComponent(
    const SingleColumnDocumentComponentContext &context, const ComponentViewModelPtr &vm) const {
    if (!vm || typeid(*vm) != typeid(BlockquoteComponentViewModel)) return nullptr;
    std::shared_ptr<const LaidOutText> previous;
    // A paragraph that has just become a blockquote fails this cast, so its old layout is not
    // carried over.
    if (const auto *old = dynamic_cast<const BlockquoteComponent *>(context.previous)) previous = old->text().laidOutText();
    return std::make_unique<BlockquoteComponent>(context.componentKey,
                                                 std::static_pointer_cast<const BlockquoteComponentViewModel>(vm),
                                                 context.quotePolicy, std::move(previous));
}

} // namespace folivane
