/*
 * Declares the view models, components and builders for paragraphs and blockquotes. A model holds
 * what is to be shown and is compared by equals() and hash(); a component holds a const model, an
 * inner TextComponent and the geometry that layout() computes. Both components answer document and
 * text queries through the proxy bases, which reach the inner text through the child accessors and
 * childOrigin(). Paragraphs can also take over a new selection without being rebuilt.
 */
#pragma once

#include "folivane/layout/text_component.h"

namespace folivane {

class ParagraphNode;

// Right-to-left when the first code point of the trimmed text is Hebrew or Arabic.
TextDirection paragraphTextDirection(const QString &textWithPlaceholders);
// Alignment from the node's "textAlign" metadata, else the direction's default.
TextAlign textAlignFromMetadata(const DocumentNode &node, TextDirection direction);
// Empty when the node has no "createdAt" entry or when the entry is not a QDateTime.
std::optional<QDateTime> createdAtOf(const DocumentNode &node);

// (font size or 16) × 0.6 × 4 × indent.
double defaultParagraphIndentCalculator(const TextStyle &style, int indent);

class ParagraphComponentViewModel : public TextComponentViewModel {
public:
    ParagraphComponentViewModel(QString nodeId, AttributedText text, std::optional<QDateTime> createdAt = {},
                                std::optional<QString> blockType = {}, int indent = 0,
                                TextAlign alignment = TextAlign::left, TextDirection direction = TextDirection::ltr);
    // No value means the node names no block type, which equals() treats as different from an
    // empty string.
    std::optional<QString> blockType;
    int indent = 0;

    MutableComponentViewModelPtr copy() const override;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
    // Has to stay in step with equals(): two models that compare equal must hash alike, so a field
    // may be left out here but not there.
    size_t hash() const override;
};

class BlockquoteComponentViewModel : public TextComponentViewModel {
public:
    BlockquoteComponentViewModel(QString nodeId, AttributedText text, std::optional<QDateTime> createdAt = {},
                                 int indent = 0, TextAlign alignment = TextAlign::left,
                                 TextDirection direction = TextDirection::ltr);
    int indent = 0;
    // With alpha 0, the default, no box is painted, though the padding still takes up its room.
    QColor backgroundColor = QColor(0, 0, 0, 0);
    // Used for both the horizontal and the vertical radius of the corners; 0 gives square ones.
    double borderRadius = 0;

    void applyStyles(const StyleMap &styles) override;
    MutableComponentViewModelPtr copy() const override;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

// A text beside a blank indent box; answers every query through the text it wraps.
class ParagraphComponent : public Component, public ProxyDocumentComponent, public ProxyTextComposable {
public:
    // `previousLayout`: what the paragraph this one replaces laid out, kept where an edit left it.
    ParagraphComponent(QString key, std::shared_ptr<const ParagraphComponentViewModel> viewModel,
                       QuotePolicy quotePolicy = {}, std::shared_ptr<const LaidOutText> previousLayout = nullptr);

    // Must run before paint() and before positions are mapped through childOrigin(), since it sets
    // the text's origin; until then the origin is (0, 0).
    QSizeF layout(double maxWidth) override;
    std::optional<double> estimateHeight(double maxWidth) const override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    VisualComponent *documentComponent() override { return this; }
    VisualTextComposable *textComposable() override { return this; }
    VisualComponent *childDocumentComponent() const override { return m_text.get(); }
    VisualTextComposable *childTextComposable() const override { return m_text.get(); }
    QPointF childOrigin() const override { return m_textOrigin; }
    // Gives mutable access even from a const component. The builder uses it to fetch the old
    // layout; the reference ends with the component.
    TextComponent &text() const { return *m_text; }
    double indentWidth() const { return m_indentWidth; }
    // Do not hold on to this reference across takeSelectionOf(), which replaces the model and may
    // release the old one.
    const ParagraphComponentViewModel &viewModel() const { return *m_viewModel; }
    // Succeeds only if `from` is the very object this component holds, not merely an equal one,
    // and `to` differs from it in selection alone.
    bool takeSelectionOf(const ComponentViewModelPtr &from, const ComponentViewModelPtr &to) override;

private:
    std::shared_ptr<const ParagraphComponentViewModel> m_viewModel;
    std::unique_ptr<TextComponent> m_text;
    // Computed once in the constructor, so a new indent or font size needs a new component.
    double m_indentWidth = 0;
    QPointF m_textOrigin;
};

// A padded, optionally filled box around an indented text.
class BlockquoteComponent : public Component, public ProxyDocumentComponent, public ProxyTextComposable {
public:
    BlockquoteComponent(QString key, std::shared_ptr<const BlockquoteComponentViewModel> viewModel,
                        QuotePolicy quotePolicy = {}, std::shared_ptr<const LaidOutText> previousLayout = nullptr);

    // Adds 16 of padding on each side and the indent to the size of the text.
    QSizeF layout(double maxWidth) override;
    std::optional<double> estimateHeight(double maxWidth) const override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    VisualComponent *documentComponent() override { return this; }
    VisualTextComposable *textComposable() override { return this; }
    VisualComponent *childDocumentComponent() const override { return m_text.get(); }
    VisualTextComposable *childTextComposable() const override { return m_text.get(); }
    QPointF childOrigin() const override { return m_textOrigin; }
    TextComponent &text() const { return *m_text; }

private:
    std::shared_ptr<const BlockquoteComponentViewModel> m_viewModel;
    // Created under the same key as the blockquote itself, while a paragraph gives its text a key
    // of its own.
    std::unique_ptr<TextComponent> m_text;
    double m_indentWidth = 0;
    QPointF m_textOrigin;
};

// Accepts any node whose exact type is ParagraphNode, whatever its block type, and answers null
// for others.
class ParagraphComponentBuilder : public ComponentBuilder {
public:
    MutableComponentViewModelPtr createViewModel(const MutableDocument &document,
                                                 const std::shared_ptr<const DocumentNode> &node) const override;
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override;
};

// Accepts a ParagraphNode only when its block type is blockquote, so its nodes are a subset of
// those the paragraph builder takes.
class BlockquoteComponentBuilder : public ComponentBuilder {
public:
    MutableComponentViewModelPtr createViewModel(const MutableDocument &document,
                                                 const std::shared_ptr<const DocumentNode> &node) const override;
    // Returns null unless the model is exactly a BlockquoteComponentViewModel, which keeps it from
    // building a paragraph's model as a quote.
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override;
};

} // namespace folivane
