/*
 * Gives plain paragraphs a component with an indented first line and answers null for the rest.
 * The component wraps an inner ParagraphComponent. For text, the inner one gets a copied view
 * model with an invisible box at offset 0, so spans, placeholders, selection and composing region
 * all move up by one. An empty paragraph keeps its view model and is shifted right as a whole.
 * Queries map node offsets in, ask the inner paragraph and map the answer back, with m_origin
 * added or removed where geometry is involved.
 */
#include "views/editor/first_line_indent_builder.h"

#include "folivane/model/mutable_document.h"

#include <typeinfo>

namespace zd {

using namespace folivane;

namespace {

// The indent box: room and nothing to draw.
class IndentBox final : public InlineWidget {
public:
    explicit IndentBox(double width) : m_width(width) {}
    // Zero height, so the box pushes the text along without asking for line height of its own.
    QSizeF size() const override { return QSizeF(m_width, 0); }
    void paint(QPainter &, const QRectF &) const override {}

private:
    double m_width;
};

// Accepts exactly "h1_body" to "h6_body"; "h7_body" fails on the digit and "h10_body" on the
// length. The length test comes first, which keeps at(1) in range.
bool isHeadingBody(const QString &id) {
    return id.size() == 7 && id.startsWith(QLatin1Char('h')) && id.endsWith(QLatin1String("_body")) &&
           id.at(1) >= QLatin1Char('1') && id.at(1) <= QLatin1Char('6');
}

} // namespace

bool FirstLineIndentParagraphBuilder::shouldSkip(const ParagraphComponentViewModel &vm) {
    // A missing block type counts as a paragraph. The test is a case-blind substring match and
    // comes before the empty-text test, so an empty block of another type is still skipped.
    if (vm.blockType && !vm.blockType->toLower().contains(QLatin1String("paragraph")))
        return true;
    if (vm.text.isEmpty())
        return false;
    // One heading run anywhere in the text is enough to skip the whole paragraph.
    for (const AttributionSpan &span : vm.text.spans())
        if (isHeadingBody(span.attribution->id()))
            return true;
    return false;
}

std::unique_ptr<Component> FirstLineIndentParagraphBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                            const ComponentViewModelPtr &viewModel) const {
    // The typeid test wants the exact class, so view models derived from the paragraph's are
    // refused as well. Writing !(m_indent > 0) instead of m_indent <= 0 also turns away a NaN
    // indent.
    if (!m_enabled || !(m_indent > 0) || !viewModel || typeid(*viewModel) != typeid(ParagraphComponentViewModel))
        return nullptr;
    const auto vm = std::static_pointer_cast<const ParagraphComponentViewModel>(viewModel);
    if (shouldSkip(*vm))
        return nullptr;
    if (m_document) {
        if (const auto node = m_document->getNodeById(vm->nodeId)) {
            bool heading = false;
            // A missing or non-numeric value leaves heading false, and a level outside 1 to 6 is
            // no heading either; such a paragraph can still be refused for a non-empty block type.
            const int level = node->getMetadataValue(QStringLiteral("qxHeadingLevel")).toInt(&heading);
            if ((heading && level >= 1 && level <= 6) || !node->getMetadataValue(QStringLiteral("qxBlockType")).toString().isEmpty())
                return nullptr;
        }
    }
    return std::make_unique<FirstLineIndentParagraphComponent>(context.componentKey, vm, m_indent, context.quotePolicy);
}

// Moves everything up by one to make room for the marker. For "abc" with a span from 0 to 1, the
// result has four characters and the span runs from 1 to 2. The order and attributions of the
// spans stay as they were.
AttributedText FirstLineIndentParagraphComponent::buildWrappedText(const AttributedText &text) {
    std::vector<AttributionSpan> spans;
    spans.reserve(text.spans().size());
    for (const AttributionSpan &span : text.spans())
        spans.push_back(AttributionSpan{span.attribution, span.start + 1, span.end + 1});
    QMap<int, QVariant> placeholders;
    placeholders.insert(0, QVariant::fromValue(FirstLineIndentMarker{}));
    // A placeholder of the node at 0 lands on 1, so it cannot overwrite the marker.
    for (auto it = text.placeholders().begin(); it != text.placeholders().end(); ++it)
        placeholders.insert(it.key() + 1, it.value());
    return AttributedText(QString(QChar(AttributedText::placeholderCharacter)) + text.text(), std::move(spans),
                          std::move(placeholders));
}

// m_marker reads the member m_viewModel, as the parameter has been moved from by then; this needs
// m_viewModel to stay declared before m_marker. The choice between marker and padding is made once
// here, and the offset mapping relies on it not changing.
FirstLineIndentParagraphComponent::FirstLineIndentParagraphComponent(QString key,
                                                                     std::shared_ptr<const ParagraphComponentViewModel> viewModel,
                                                                     double indent, QuotePolicy quotePolicy)
    : Component(std::move(key)), m_viewModel(std::move(viewModel)), m_indent(indent), m_marker(!m_viewModel->text.isEmpty()) {
    if (!m_marker) {
        m_inner = std::make_unique<ParagraphComponent>(this->key() + QStringLiteral(":text"), m_viewModel, std::move(quotePolicy));
        return;
    }
    // Work on a copy: m_viewModel must keep the node's own text, which getAllText returns without
    // the marker.
    auto shown = std::static_pointer_cast<ParagraphComponentViewModel>(m_viewModel->copy());
    shown->text = buildWrappedText(m_viewModel->text);
    InlineWidgetBuilders builders;
    // Answers only for the marker and returns null for other placeholders, which are left to the
    // paragraph's own builders added after it. The indent is captured by value because the builder
    // outlives this constructor.
    builders.push_back([indent](const TextStyle &, const QVariant &placeholder) -> std::shared_ptr<InlineWidget> {
        if (placeholder.metaType() != QMetaType::fromType<FirstLineIndentMarker>())
            return nullptr;
        return std::make_shared<IndentBox>(indent);
    });
    for (const InlineWidgetBuilder &own : m_viewModel->inlineWidgetBuilders)
        builders.push_back(own);
    shown->inlineWidgetBuilders = std::move(builders);
    // Selection and composing region arrive in node offsets and must move with the text: a caret
    // at 0 becomes 1, just behind the box.
    if (m_viewModel->selection) {
        const TextNodeSelection &s = *m_viewModel->selection;
        shown->selection = TextNodeSelection(s.baseOffset() + 1, s.extentOffset() + 1, s.affinity());
    }
    if (m_viewModel->composingRegion)
        shown->composingRegion = TextRange{m_viewModel->composingRegion->start + 1, m_viewModel->composingRegion->end + 1};
    shown->highlightWhenEmpty = false;
    m_inner = std::make_unique<ParagraphComponent>(this->key() + QStringLiteral(":text"), std::move(shown), std::move(quotePolicy));
}

QSizeF FirstLineIndentParagraphComponent::layout(double maxWidth) {
    // The box is part of the text here, so the inner paragraph gets the full width, wrapped lines
    // start at the left edge and no origin shift is needed.
    if (m_marker) {
        m_origin = QPointF();
        m_size = m_inner->layout(maxWidth);
        return m_size;
    }
    // Without text the indent is plain padding: at width 600 and indent 24 the inner paragraph
    // gets 576 and starts at x = 24. The lower bound of 1 keeps its width positive when the indent
    // is wider than the space.
    m_origin = QPointF(m_indent, 0);
    const QSizeF inner = m_inner->layout(std::max(1.0, maxWidth - m_indent));
    m_size = QSizeF(inner.width() + m_indent, inner.height());
    return m_size;
}

std::optional<double> FirstLineIndentParagraphComponent::estimateHeight(double maxWidth) const {
    return m_inner->estimateHeight(maxWidth - m_origin.x());
}

void FirstLineIndentParagraphComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    m_inner->paint(painter, topLeft + m_origin);
}

TextNodePosition FirstLineIndentParagraphComponent::inText(const TextNodePosition &p) const {
    return m_marker ? TextNodePosition(p.offset() + 1, p.affinity()) : p;
}

// Shown offsets 0 and 1, before and behind the box, both become node offset 0, because the box has
// no place in the node. Shown offset 5 becomes 4.
TextNodePosition FirstLineIndentParagraphComponent::outText(const TextNodePosition &p) const {
    return m_marker ? TextNodePosition(std::max(p.offset() - 1, 0), p.affinity()) : p;
}

// Positions that are not text carry no offset to shift and pass through as they are.
NodePosition FirstLineIndentParagraphComponent::toChildPosition(const NodePosition &p) const {
    return p.isText() ? NodePosition(inText(p.asText())) : p;
}

NodePosition FirstLineIndentParagraphComponent::toViewPosition(const NodePosition &p) const {
    return p.isText() ? NodePosition(outText(p.asText())) : p;
}

std::optional<NodePosition> FirstLineIndentParagraphComponent::out(const std::optional<NodePosition> &p) const {
    if (!p)
        return std::nullopt;
    return toViewPosition(*p);
}

// An invalid selection is returned untouched, since the clamp would turn an offset of -1 into 0
// and make it look like a real one. A valid selection that takes in the box, 0 to 4, becomes 0 to
// 3.
TextNodeSelection FirstLineIndentParagraphComponent::outSelection(const TextNodeSelection &s) const {
    if (!m_marker || !s.isValid())
        return s;
    return TextNodeSelection(std::max(s.baseOffset() - 1, 0), std::max(s.extentOffset() - 1, 0), s.affinity());
}

std::optional<NodePosition> FirstLineIndentParagraphComponent::getPositionAtOffset(QPointF offset) const {
    // The point goes into the inner paragraph's coordinates by subtracting the origin; the
    // rectangles and offsets returned below add it again.
    return out(m_inner->getPositionAtOffset(offset - m_origin));
}

QPointF FirstLineIndentParagraphComponent::getOffsetForPosition(const NodePosition &position) const {
    return m_inner->getOffsetForPosition(toChildPosition(position)) + m_origin;
}

QRectF FirstLineIndentParagraphComponent::getRectForPosition(const NodePosition &position) const {
    return m_inner->getRectForPosition(toChildPosition(position)).translated(m_origin);
}

QRectF FirstLineIndentParagraphComponent::getRectForSelection(const NodePosition &base, const NodePosition &extent) const {
    return m_inner->getRectForSelection(toChildPosition(base), toChildPosition(extent)).translated(m_origin);
}

QRectF FirstLineIndentParagraphComponent::getEdgeForPosition(const NodePosition &position) const {
    return m_inner->getEdgeForPosition(toChildPosition(position)).translated(m_origin);
}

NodePosition FirstLineIndentParagraphComponent::getBeginningPosition() const {
    return toViewPosition(m_inner->getBeginningPosition());
}

NodePosition FirstLineIndentParagraphComponent::getBeginningPositionNearX(double x) const {
    return toViewPosition(m_inner->getBeginningPositionNearX(x - m_origin.x()));
}

NodePosition FirstLineIndentParagraphComponent::getEndPosition() const { return toViewPosition(m_inner->getEndPosition()); }

NodePosition FirstLineIndentParagraphComponent::getEndPositionNearX(double x) const {
    return toViewPosition(m_inner->getEndPositionNearX(x - m_origin.x()));
}

// Node offset 0 is shown offset 1, from which the inner paragraph could still step onto the box.
// outText would turn that into 0 again, a move that goes nowhere instead of the empty result.
std::optional<NodePosition> FirstLineIndentParagraphComponent::movePositionLeft(const NodePosition &position,
                                                                                MovementModifier modifier) const {
    // Nothing of the paragraph lies left of its first character.
    if (position.isText() && position.asText().offset() <= 0)
        return std::nullopt;
    return out(m_inner->movePositionLeft(toChildPosition(position), modifier));
}

std::optional<NodePosition> FirstLineIndentParagraphComponent::movePositionRight(const NodePosition &position,
                                                                                 MovementModifier modifier) const {
    // No end check is needed here: the marker sits only in front, so an empty result from the
    // inner paragraph passes straight through out.
    return out(m_inner->movePositionRight(toChildPosition(position), modifier));
}

std::optional<NodePosition> FirstLineIndentParagraphComponent::movePositionUp(const NodePosition &position) const {
    return out(m_inner->movePositionUp(toChildPosition(position)));
}

std::optional<NodePosition> FirstLineIndentParagraphComponent::movePositionDown(const NodePosition &position) const {
    return out(m_inner->movePositionDown(toChildPosition(position)));
}

// On the first line the inner start may be the box at 0; the clamp in outText makes it the node's
// first character.
TextNodePosition FirstLineIndentParagraphComponent::getPositionAtStartOfLine(const TextNodePosition &position) const {
    return outText(m_inner->getPositionAtStartOfLine(inText(position)));
}

TextNodePosition FirstLineIndentParagraphComponent::getPositionAtEndOfLine(const TextNodePosition &position) const {
    return outText(m_inner->getPositionAtEndOfLine(inText(position)));
}

std::optional<TextNodePosition> FirstLineIndentParagraphComponent::getPositionOneLineUp(const TextNodePosition &position) const {
    // An empty answer means there is no line to go to and must stay empty, not be mapped to an
    // offset.
    const auto up = m_inner->getPositionOneLineUp(inText(position));
    return up ? std::optional<TextNodePosition>(outText(*up)) : std::nullopt;
}

std::optional<TextNodePosition> FirstLineIndentParagraphComponent::getPositionOneLineDown(const TextNodePosition &position) const {
    const auto down = m_inner->getPositionOneLineDown(inText(position));
    return down ? std::optional<TextNodePosition>(outText(*down)) : std::nullopt;
}

TextNodeSelection FirstLineIndentParagraphComponent::getWordSelectionAt(const TextNodePosition &position) const {
    return outSelection(m_inner->getWordSelectionAt(inText(position)));
}

TextNodeSelection FirstLineIndentParagraphComponent::getContiguousTextSelectionAt(const TextNodePosition &position) const {
    return outSelection(m_inner->getContiguousTextSelectionAt(inText(position)));
}

} // namespace zd
