#pragma once
// Blocks whose text stays ordinary paragraph text, drawn in a look of their own: the image
// caption (small italic text under its image, with a hint while empty), the code block (a
// framed surface with the language in a chip at its top right) and the quote (a thin bar at
// its left). Each wraps the standard text component, so caret, selection and typing work in
// it as in any paragraph.
#include "views/editor/custom_blocks.h"

#include "core/typography/block_box.h"
#include "core/typography/editor_typography.h"
#include "folivane/layout/component.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/layout/text_component.h"
#include "folivane/layout/layout_view_model.h"

#include <QColor>

#include <memory>
#include <optional>

namespace zd {

// ---- image caption -------------------------------------------------------------------

struct CaptionBuilderConfig {
    QString paperColorHex;
    double fontSize = 16;
    QString fontFamily;
    std::shared_ptr<CustomBlockNodeCache> cache;
    // The editor's rows: on ruled paper the caption takes whole rows, together with its image
    // (whose height comes through the register of pair heights) unless the unified rhythm
    // spaces the blocks.
    EditorTypography typography;
};

// True unless the node directly before the caption is an image (a caption first in the
// document, or not in it, has lost its image).
bool isOrphanCaption(const folivane::MutableDocument &document, const folivane::DocumentNode &node);
QString captionSurfaceKeyFor(const QString &nodeId);

class ImageCaptionComponentBuilder final : public folivane::ComponentBuilder {
public:
    explicit ImageCaptionComponentBuilder(CaptionBuilderConfig config) : m_config(std::move(config)) {}
    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    CaptionBuilderConfig m_config;
};

class ImageCaptionSurface final : public BlockBox {
public:
    // `padded`: 4 px above the text and 8 px below it (none under the unified rhythm).
    ImageCaptionSurface(QString key, std::unique_ptr<folivane::Component> child, folivane::TextStyle style,
                          std::optional<QString> hint, folivane::TextAlign align, bool padded = true);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    const std::optional<QString> &hint() const { return m_hint; }
    const folivane::TextStyle &style() const { return m_style; }

private:
    folivane::TextStyle m_style;
    std::optional<QString> m_hint;
    folivane::TextAlign m_align;
    bool m_padded;
};

// ---- code block ----------------------------------------------------------------------

class CodeBlockComponentBuilder final : public folivane::ComponentBuilder {
public:
    // `ruleUnit` above 0: the note lies on ruled paper with rows of that height; the code's
    // frame then keeps row-sized gaps and covers whole rows.
    CodeBlockComponentBuilder(std::shared_ptr<CustomBlockNodeCache> cache, std::optional<QColor> ink, double ruleUnit = 0)
        : m_cache(std::move(cache)), m_ink(ink), m_ruleUnit(ruleUnit) {}
    // The "language" trimmed, when it is a text that is not blank.
    static std::optional<QString> languageOf(const QVariant &value);
    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    std::shared_ptr<CustomBlockNodeCache> m_cache;
    std::optional<QColor> m_ink;
    double m_ruleUnit = 0;
};

class CodeBlockSurface final : public BlockBox {
public:
    static constexpr double kRadius = 10;
    // The code's distance from the frame: 16 px beside and 12 px above and below, on ruled
    // paper 0.6 of a row beside and a whole row above and below.
    CodeBlockSurface(QString key, std::unique_ptr<folivane::Component> child, std::optional<QString> language, QColor ink,
                     double ruleUnit = 0);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    const std::optional<QString> &language() const { return m_language; }
    // The chip's text (the language in upper case) and box inside the surface.
    QString chipText() const;
    QRectF chipRect() const { return m_chip; }

private:
    std::optional<QString> m_language;
    QColor m_ink;
    double m_padH;
    double m_padV;
    QRectF m_chip;
};

// ---- quote ---------------------------------------------------------------------------

// Quotes in one of two looks, chosen by the editor's rhythm: without the unified rhythm the
// standard quote with a bar laid over it (the stripe); with it the quote box, which draws the
// background and the bar behind a quote text of no background of its own and, on ruled paper
// aligned to the rule, reaches into the gaps around the block.
class BlockquoteLookBuilder final : public folivane::ComponentBuilder {
public:
    static constexpr double kBarWidth = 3;
    static constexpr double kBarOpacity = 0.34;
    explicit BlockquoteLookBuilder(std::optional<QColor> ink, std::optional<EditorTypography> typography = std::nullopt)
        : m_ink(ink), m_typography(std::move(typography)) {}
    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    std::optional<QColor> m_ink;
    std::optional<EditorTypography> m_typography;
};

// The standard quote with the bar laid over it, 8 px in from its left edge and 8 px short of
// its top and bottom, clipped to the quote's corners.
class BlockquoteStripe final : public BlockBox {
public:
    BlockquoteStripe(QString key, std::unique_ptr<folivane::Component> quote, double radius, QColor ink);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    QRectF barRect() const;
    QColor barColor() const;

private:
    double m_radius;
    QColor m_ink;
};

// The quote text alone: the indent, 16 px of space at the left and right, no background and no
// space above or below. Every query goes to the text, which carries the block's key.
class FlatBlockquote final : public folivane::Component, public folivane::ProxyDocumentComponent,
                             public folivane::ProxyTextComposable {
public:
    FlatBlockquote(QString key, const folivane::BlockquoteComponentViewModel &viewModel);
    ~FlatBlockquote() override;

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    folivane::VisualComponent *documentComponent() override { return this; }
    folivane::VisualTextComposable *textComposable() override { return this; }
    folivane::VisualComponent *childDocumentComponent() const override;
    folivane::VisualTextComposable *childTextComposable() const override;
    QPointF childOrigin() const override { return m_textOrigin; }

private:
    std::unique_ptr<folivane::TextComponent> m_text;
    double m_indentWidth = 0;
    QPointF m_textOrigin;
};

// The quote box: behind the flat quote, a layer from the block's left to its right edge that
// starts `extendAbove` above the block and ends `extendBelow` below it, holding the background
// and the bar over its full height; the quote text has `contentPadding` above and below.
class QuoteBox final : public BlockBox {
public:
    struct Look {
        QColor background;
        double radius = 0;
        QColor ink;
        double contentPadding = 0;
        double extendAbove = 0;
        double extendBelow = 0;
    };
    QuoteBox(QString key, std::unique_ptr<FlatBlockquote> quote, Look look);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    const Look &look() const { return m_look; }
    // In the box's coordinates; the layer may reach outside the box.
    QRectF layerRect() const;
    QRectF barRect() const;
    QColor barColor() const;

private:
    Look m_look;
};

} // namespace zd
