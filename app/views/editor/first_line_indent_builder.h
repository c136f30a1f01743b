#pragma once
// First-line indent: every plain body paragraph starts its first line indented. The indent
// is an invisible inline box the component puts in front of the paragraph's text for display
// only; the component answers every query in the node's own offsets.
#include "folivane/layout/paragraph_component.h"

#include <QMetaType>

#include <memory>

namespace zd {

// The placeholder object of the indent box, at shown offset 0.
struct FirstLineIndentMarker {
    bool operator==(const FirstLineIndentMarker &) const = default;
};

class FirstLineIndentParagraphBuilder : public folivane::ComponentBuilder {
public:
    // With the document, paragraphs that are headings or blocks of the product's own kinds by
    // their metadata keep no indent either (an empty heading has no heading-body run to tell).
    FirstLineIndentParagraphBuilder(bool enabled, double indent, const folivane::MutableDocument *document = nullptr)
        : m_enabled(enabled), m_indent(indent), m_document(document) {}

    folivane::MutableComponentViewModelPtr createViewModel(const folivane::MutableDocument &,
                                                           const std::shared_ptr<const folivane::DocumentNode> &) const override {
        return nullptr;
    }
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    // Headings, quotes, code and other block types, and paragraphs with heading-body runs,
    // keep no indent; an empty paragraph gets one.
    static bool shouldSkip(const folivane::ParagraphComponentViewModel &viewModel);
    double indent() const { return m_indent; }

private:
    bool m_enabled;
    double m_indent;
    const folivane::MutableDocument *m_document;
};

// A paragraph whose first line starts `indent` in. With text the indent is the marker in
// front of it (shown offset = node offset + 1); an empty paragraph is padded instead.
class FirstLineIndentParagraphComponent final : public folivane::Component,
                                                public folivane::VisualComponent,
                                                public folivane::VisualTextComposable {
public:
    FirstLineIndentParagraphComponent(QString key, std::shared_ptr<const folivane::ParagraphComponentViewModel> viewModel,
                                      double indent, folivane::QuotePolicy quotePolicy);

    QSizeF layout(double maxWidth) override;
    std::optional<double> estimateHeight(double maxWidth) const override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    folivane::VisualComponent *documentComponent() override { return this; }
    folivane::VisualTextComposable *textComposable() override { return this; }

    bool hasInjectedPlaceholder() const { return m_marker; }
    // The text shown: the marker at 0, every span and placeholder one later.
    static folivane::AttributedText buildWrappedText(const folivane::AttributedText &text);

    folivane::NodePosition toChildPosition(const folivane::NodePosition &position) const;
    folivane::NodePosition toViewPosition(const folivane::NodePosition &position) const;

    std::optional<folivane::NodePosition> getPositionAtOffset(QPointF offset) const override;
    QPointF getOffsetForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForSelection(const folivane::NodePosition &base, const folivane::NodePosition &extent) const override;
    QRectF getEdgeForPosition(const folivane::NodePosition &position) const override;
    folivane::NodePosition getBeginningPosition() const override;
    folivane::NodePosition getBeginningPositionNearX(double x) const override;
    folivane::NodePosition getEndPosition() const override;
    folivane::NodePosition getEndPositionNearX(double x) const override;
    std::optional<folivane::NodePosition>
    movePositionLeft(const folivane::NodePosition &position,
                     folivane::MovementModifier modifier = folivane::MovementModifier::none) const override;
    std::optional<folivane::NodePosition>
    movePositionRight(const folivane::NodePosition &position,
                      folivane::MovementModifier modifier = folivane::MovementModifier::none) const override;
    std::optional<folivane::NodePosition> movePositionUp(const folivane::NodePosition &position) const override;
    std::optional<folivane::NodePosition> movePositionDown(const folivane::NodePosition &position) const override;

    folivane::TextNodePosition getPositionAtStartOfLine(const folivane::TextNodePosition &position) const override;
    folivane::TextNodePosition getPositionAtEndOfLine(const folivane::TextNodePosition &position) const override;
    std::optional<folivane::TextNodePosition> getPositionOneLineUp(const folivane::TextNodePosition &position) const override;
    std::optional<folivane::TextNodePosition> getPositionOneLineDown(const folivane::TextNodePosition &position) const override;
    folivane::TextNodeSelection getWordSelectionAt(const folivane::TextNodePosition &position) const override;
    folivane::TextNodeSelection getContiguousTextSelectionAt(const folivane::TextNodePosition &position) const override;
    QString getAllText() const override { return m_viewModel->text.text(); }

private:
    folivane::TextNodePosition inText(const folivane::TextNodePosition &position) const;
    folivane::TextNodePosition outText(const folivane::TextNodePosition &position) const;
    std::optional<folivane::NodePosition> out(const std::optional<folivane::NodePosition> &position) const;
    folivane::TextNodeSelection outSelection(const folivane::TextNodeSelection &selection) const;

    std::shared_ptr<const folivane::ParagraphComponentViewModel> m_viewModel;
    double m_indent;
    bool m_marker;
    std::unique_ptr<folivane::ParagraphComponent> m_inner;
    QPointF m_origin;
};

} // namespace zd

Q_DECLARE_METATYPE(zd::FirstLineIndentMarker)
