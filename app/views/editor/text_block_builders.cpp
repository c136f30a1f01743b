/*
 * Turns caption, code block and quote nodes into the components the document view lays out and
 * paints. For captions and code blocks, createViewModel checks the node's kind and records its id
 * in a cache; createComponent, which gets no node, looks the id up there, so the view model step
 * has to come first. Quotes need no cache, since their view model has a type of its own. The built
 * text component is wrapped in a box that adds spacing, frame, bar or hint, and that box may then
 * be fitted to the ruled rows. In each box layout stores the size and child origin that paint
 * reads, so layout must run before paint.
 */
#include "views/editor/text_block_builders.h"

#include "core/typography/editor_typography.h"

#include "folivane/layout/paragraph_component.h"
#include "views/editor/kept_metadata_view_model.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace zd {

using namespace folivane;

namespace {

// The palette is read when a component is built, and the box then holds that plain colour, so a
// later palette change shows only after a rebuild.
QColor ambientInk(const std::optional<QColor> &ink) {
    return ink.value_or(QGuiApplication::palette().color(QPalette::WindowText));
}

// A caption holding one zero-width space looks empty and counts as blank. An ordinary space, or
// two zero-width spaces, counts as text.
bool isBlankCaption(const QString &text) { return text.isEmpty() || text == QString(QChar(0x200B)); }

} // namespace

// ---- image caption -------------------------------------------------------------------

bool isOrphanCaption(const MutableDocument &document, const DocumentNode &node) {
    // The first node has nothing above it, so index 0 is an orphan. The test also keeps getNodeAt
    // from being asked for index -1.
    const int index = document.getNodeIndexById(node.id());
    if (index <= 0)
        return true;
    // Only the node directly above counts: a caption at index 3 needs an image at index 2, and a
    // paragraph in between makes it an orphan.
    return !nodeAs<ImageNode>(document.getNodeAt(index - 1));
}

// Built from the node id alone, so a rebuilt caption gets the same key and other code can work the
// key out without holding the component.
QString captionSurfaceKeyFor(const QString &nodeId) { return QStringLiteral("qx-image-caption-") + nodeId; }

MutableComponentViewModelPtr ImageCaptionComponentBuilder::createViewModel(const MutableDocument &document,
                                                                           const std::shared_ptr<const DocumentNode> &node) const {
    const auto paragraph = nodeAs<ParagraphNode>(node);
    if (!paragraph || !m_config.cache)
        return nullptr;
    // The answer depends on the neighbour as well as the node: deleting or moving the image above
    // turns the caption down here although its own metadata is unchanged.
    if (paragraph->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QLatin1String("image_caption") ||
        isOrphanCaption(document, *paragraph)) {
        // A node that stopped being a caption must leave the cache, or createComponent would still
        // give it the caption look.
        m_config.cache->forget(paragraph->id());
        return nullptr;
    }
    // Only the id's presence matters for captions, so the metadata stored with it is empty.
    m_config.cache->remember(paragraph->id(), {});
    auto vm = ParagraphComponentBuilder().createViewModel(document, node);
    return std::dynamic_pointer_cast<ParagraphComponentViewModel>(vm) ? vm : nullptr;
}

std::unique_ptr<Component> ImageCaptionComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                         const ComponentViewModelPtr &viewModel) const {
    const auto *paragraph = dynamic_cast<const ParagraphComponentViewModel *>(viewModel.get());
    // Captions and ordinary paragraphs share one view model type, so the cache is the only thing
    // that tells them apart here. Null means this builder does not take the block.
    if (!paragraph || !m_config.cache || !m_config.cache->contains(paragraph->nodeId))
        return nullptr;
    // The caption's style is merged into every run: faint ink, 85 % of the body size, italic.
    const QColor surface = m_config.paperColorHex.isEmpty() ? QGuiApplication::palette().color(QPalette::Base)
                                                            : colorWithFallback(m_config.paperColorHex, Qt::white);
    TextStyle caption;
    // The ink is picked for contrast with the paper and then thinned to 65 %, so the caption stays
    // readable on dark paper as well as light.
    caption.color = colorWithOpacity(getHighContrastInkColor(surface), 0.65);
    // A body size of 20 gives a caption of 17.
    caption.fontSize = m_config.fontSize * 0.85;
    caption.italic = true;
    if (!m_config.fontFamily.isEmpty())
        caption.fontFamily = m_config.fontFamily;
    // The style goes onto a copy, so the view model passed in keeps its own style builder.
    auto styled = std::static_pointer_cast<ParagraphComponentViewModel>(viewModel->copy());
    // The base builder and the caption style are captured by value, because the lambda outlives
    // this call. The base runs first and the caption's values overwrite it: colour, size and slant
    // are fixed for every run, while other traits, such as a bold weight, come through from the
    // base.
    styled->textStyleBuilder = [base = paragraph->textStyleBuilder, caption](const AttributionSet &attributions) {
        TextStyle t = base ? base(attributions) : TextStyle();
        t.color = caption.color;
        t.fontSize = caption.fontSize;
        t.italic = caption.italic;
        if (caption.fontFamily)
            t.fontFamily = caption.fontFamily;
        return t;
    };
    auto child = ParagraphComponentBuilder().createComponent(context, styled);
    if (!child)
        return nullptr;
    std::optional<QString> hint;
    // Decided from the text at build time; a caption with real text gets no hint at all.
    if (isBlankCaption(paragraph->text.text()))
        hint = S::current().editor_caption_hint();
    TextStyle hintStyle = caption;
    // Same font and size as the caption but fainter, 30 % against 65 %, so the hint is not taken
    // for typed text.
    hintStyle.color = colorWithOpacity(getHighContrastInkColor(surface), 0.3);
    const EditorTypography &typography = m_config.typography;
    // The surface's own 4 above and 8 below are dropped under unified spacing.
    auto captionSurface = std::make_unique<ImageCaptionSurface>(captionSurfaceKeyFor(paragraph->nodeId), std::move(child),
                                                                hintStyle, hint, paragraph->textAlignment,
                                                                !typography.unifiedSpacing);
    // On ruled paper image and caption fill whole rows together: the caption counts the
    // image's height above it as its leading. Under the unified rhythm each takes its own rows.
    std::shared_ptr<HeightNotifier> leading;
    if (typography.captionHeights && !typography.unifiedSpacing)
        leading = typography.captionHeights->sinkFor(paragraph->nodeId);
    return snapBlockToRuleUnit(&typography, std::move(captionSurface), false, std::move(leading), RuleFill::center);
}

ImageCaptionSurface::ImageCaptionSurface(QString key, std::unique_ptr<Component> child, TextStyle style,
                                             std::optional<QString> hint, TextAlign align, bool padded)
    : BlockBox(std::move(key), std::move(child)), m_style(std::move(style)), m_hint(std::move(hint)), m_align(align),
      m_padded(padded) {}

// With padding, a text 20 high gives a surface 32 high with the text starting at 4. Without it,
// the surface is exactly as high as the text.
QSizeF ImageCaptionSurface::layout(double maxWidth) {
    const double top = m_padded ? 4 : 0;
    const double bottom = m_padded ? 8 : 0;
    const QSizeF inner = child().layout(maxWidth);
    setChildOrigin(QPointF(0, top));
    // A bounded width is filled even by a short text, which gives a centred or right-aligned hint
    // the full column to align in. An unbounded width falls back to the text's own.
    const double width = std::isfinite(maxWidth) ? std::max(maxWidth, inner.width()) : inner.width();
    m_size = QSizeF(width, inner.height() + top + bottom);
    return m_size;
}

void ImageCaptionSurface::paint(QPainter &painter, const QPointF &topLeft) const {
    if (m_hint) {
        // The box has the child's height, not the surface's, so the hint sits on the empty text
        // line and leaves the padding out.
        const QRectF box(topLeft + childOrigin(), QSizeF(m_size.width(), child().size().height()));
        // Alignments other than centre and right, such as justify, place the hint at the left.
        Qt::Alignment h = Qt::AlignLeft;
        if (m_align == TextAlign::center)
            h = Qt::AlignHCenter;
        else if (m_align == TextAlign::right)
            h = Qt::AlignRight;
        painter.save();
        const QFont font = m_style.toFont();
        painter.setFont(font);
        painter.setPen(m_style.color.value_or(Qt::gray));
        // The hint stays on one line: in a narrow column it is cut with an ellipsis and cannot add
        // to the height already laid out.
        const QString shown = QFontMetricsF(font).elidedText(*m_hint, Qt::ElideRight, box.width());
        painter.drawText(box, int(h | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        painter.restore();
    }
    BlockBox::paint(painter, topLeft);
}

// ---- code block ----------------------------------------------------------------------

std::optional<QString> CodeBlockComponentBuilder::languageOf(const QVariant &value) {
    // A missing value or one of another type counts as no language. Text is trimmed, so " cpp "
    // becomes "cpp" and a string of blanks gives none.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString language = value.toString().trimmed();
    return language.isEmpty() ? std::nullopt : std::optional<QString>(language);
}

MutableComponentViewModelPtr CodeBlockComponentBuilder::createViewModel(const MutableDocument &document,
                                                                        const std::shared_ptr<const DocumentNode> &node) const {
    const auto paragraph = nodeAs<ParagraphNode>(node);
    if (!paragraph || !m_cache)
        return nullptr;
    if (paragraph->blockType() != QLatin1String("code_block")) {
        // Without this, a code block turned into a plain paragraph would still be found in the
        // cache and drawn with the code frame.
        m_cache->forget(paragraph->id());
        return nullptr;
    }
    QVariantMap kept;
    if (const auto language = languageOf(paragraph->getMetadataValue(QStringLiteral("language"))))
        kept.insert(QStringLiteral("language"), *language);
    // The cache takes its values before the map is moved into the view model below; after that
    // move the map can no longer be relied on.
    m_cache->remember(paragraph->id(), kept);
    const auto vm = std::dynamic_pointer_cast<ParagraphComponentViewModel>(ParagraphComponentBuilder().createViewModel(document, node));
    return vm ? std::make_shared<KeptMetadataViewModel>(*vm, std::move(kept)) : nullptr;
}

std::unique_ptr<Component> CodeBlockComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                      const ComponentViewModelPtr &viewModel) const {
    const auto *paragraph = dynamic_cast<const ParagraphComponentViewModel *>(viewModel.get());
    if (!paragraph || !m_cache || !m_cache->contains(paragraph->nodeId))
        return nullptr;
    auto child = KeptMetadataViewModel::textComponent(context, viewModel);
    if (!child)
        return nullptr;
    // A block without a language has no such entry, which reads as an invalid value and leads to a
    // surface without a chip.
    const QVariant language = m_cache->metadataOf(paragraph->nodeId).value(QStringLiteral("language"));
    auto surface = std::make_unique<CodeBlockSurface>(context.componentKey, std::move(child),
                                                        language.isValid() ? std::optional<QString>(language.toString()) : std::nullopt,
                                                        ambientInk(m_ink), m_ruleUnit);
    // The frame spans the column; only the gaps above and below stay the stylesheet's.
    surface->setPaddingOverride(EdgeInsets{0, paragraph->padding.top, 0, paragraph->padding.bottom});
    // Written as a negated comparison so that a NaN unit, like zero or a negative one, takes the
    // plain path.
    if (!(m_ruleUnit > 0))
        return surface;
    // On ruled paper the block covers whole rows.
    EditorTypography typography;
    // This builder holds only the rule unit, so a local typography is filled with the two values
    // that describe ruled paper.
    typography.ruledPaper = true;
    typography.ruleUnit = m_ruleUnit;
    return snapBlockToRuleUnit(&typography, std::move(surface), false, nullptr, RuleFill::stretch);
}

namespace {

constexpr double kCodePadH = 16;
constexpr double kCodePadV = 12;

// Used by both layout and paint; the chip's width is measured with the very font it is drawn in.
QFont chipFont() {
    QFont f;
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return f;
}

} // namespace

// Without ruled paper the fixed paddings apply. With a rule unit of 30 the sides get 18 and top
// and bottom 30 each: a full row, so the text starts a whole number of rows below the block's top.
CodeBlockSurface::CodeBlockSurface(QString key, std::unique_ptr<Component> child, std::optional<QString> language, QColor ink,
                                   double ruleUnit)
    : BlockBox(std::move(key), std::move(child)), m_language(std::move(language)), m_ink(ink),
      m_padH(ruleUnit > 0 ? 0.6 * ruleUnit : kCodePadH), m_padV(ruleUnit > 0 ? ruleUnit : kCodePadV) {}

QString CodeBlockSurface::chipText() const { return m_language ? m_language->toUpper() : QString(); }

// The frame takes the column's width, not the code's. At 600 wide without ruled paper the text
// gets 568, and the block is 24 higher than the text.
QSizeF CodeBlockSurface::layout(double maxWidth) {
    const double width = std::isfinite(maxWidth) ? maxWidth : 0;
    const QSizeF inner = child().layout(std::max(0.0, width - 2 * m_padH));
    setChildOrigin(QPointF(m_padH, m_padV));
    m_size = QSizeF(width, inner.height() + 2 * m_padV);
    m_chip = QRectF();
    if (m_language) {
        const QFontMetricsF metrics(chipFont());
        // The extra 16 leaves 8 on either side of the label. In a 600 wide block a label 40 wide
        // makes a chip of 56, starting at 534 and ending 10 short of the right edge.
        const double w = metrics.horizontalAdvance(chipText()) + 16;
        // The chip font's pixel size plus 4 above and 4 below; keep the 11 in step with chipFont.
        const double h = 11 + 8;
        m_chip = QRectF(width - 10 - w, 8, w, h);
    }
    return m_size;
}

void CodeBlockSurface::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF box(topLeft, m_size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath frame;
    // The half-unit inset centres the one-unit outline between pixel edges, which keeps it sharp
    // at whole coordinates.
    frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    // The clip stays on until the final restore, after the code is painted, so a line too long for
    // the block ends at the rounded frame.
    painter.setClipPath(frame);
    painter.fillPath(frame, colorWithOpacity(m_ink, 0.1));
    painter.setPen(QPen(colorWithOpacity(m_ink, 0.2), 1));
    painter.drawPath(frame);
    if (m_language) {
        const QRectF chip = m_chip.translated(topLeft);
        QPainterPath pill;
        pill.addRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), chip.height() / 2, chip.height() / 2);
        // Painted over the frame's own tint, so the chip comes out a little stronger than the
        // block although both use 10 %.
        painter.fillPath(pill, colorWithOpacity(m_ink, 0.1));
        painter.setPen(QPen(colorWithOpacity(m_ink, 0.18), 1));
        painter.drawPath(pill);
        painter.setFont(chipFont());
        painter.setPen(m_ink);
        painter.drawText(chip, Qt::AlignCenter, chipText());
    }
    // The code is drawn after the chip: a long first line passes over it.
    BlockBox::paint(painter, topLeft);
    painter.restore();
}

// ---- quote ---------------------------------------------------------------------------

MutableComponentViewModelPtr BlockquoteLookBuilder::createViewModel(const MutableDocument &document,
                                                                     const std::shared_ptr<const DocumentNode> &node) const {
    return folivane::BlockquoteComponentBuilder().createViewModel(document, node);
}

std::unique_ptr<Component> BlockquoteLookBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                   const ComponentViewModelPtr &viewModel) const {
    const auto *quote = dynamic_cast<const BlockquoteComponentViewModel *>(viewModel.get());
    if (!quote)
        return nullptr;
    // The typography is optional. Without one the pointer is null, the plain look is chosen, and
    // alignBlockToRule receives that null.
    const EditorTypography *typography = m_typography ? &*m_typography : nullptr;
    if (!typography || !typography->unifiedSpacing) {
        auto child = folivane::BlockquoteComponentBuilder().createComponent(context, viewModel);
        if (!child)
            return nullptr;
        auto stripe = std::make_unique<BlockquoteStripe>(context.componentKey, std::move(child), quote->borderRadius,
                                                         ambientInk(m_ink));
        return alignBlockToRule(typography, std::move(stripe), false, 16.0);
    }
    // The quote box: a quarter row of space around the text, or, aligned to the rule, the
    // background reaching a quarter row into the gaps around the block. No block spacing
    // publishes the gap above a block here, so it is taken as a quarter row as well.
    const double a = typography->ruleUnit / 4;
    // With a rule unit of 32 the quarter is 8. Aligned to the rule, the background grows 8 up and
    // 8 down while the block's height stays the text's; otherwise the padding makes the block 16
    // higher.
    QuoteBox::Look look;
    look.background = quote->backgroundColor;
    look.radius = quote->borderRadius;
    look.ink = ambientInk(m_ink);
    if (typography->alignsToRule()) {
        look.extendBelow = a;
        look.extendAbove = a;
    } else {
        look.contentPadding = a;
    }
    auto box = std::make_unique<QuoteBox>(context.componentKey, std::make_unique<FlatBlockquote>(context.componentKey, *quote),
                                          look);
    return alignBlockToRule(typography, std::move(box), false, 0.0);
}

BlockquoteStripe::BlockquoteStripe(QString key, std::unique_ptr<Component> quote, double radius, QColor ink)
    : BlockBox(std::move(key), std::move(quote)), m_radius(radius), m_ink(ink) {}

// The stripe takes the quote's size unchanged, because the bar is painted over the quote and needs
// no room of its own.
QSizeF BlockquoteStripe::layout(double maxWidth) {
    m_size = child().layout(maxWidth);
    setChildOrigin(QPointF(0, 0));
    return m_size;
}

// The bar stops 8 short of both ends: in a quote 60 high it runs from 8 to 52. A quote lower than
// 16 gets a bar of zero height, not a negative one.
QRectF BlockquoteStripe::barRect() const {
    return QRectF(8, 8, BlockquoteLookBuilder::kBarWidth, std::max(0.0, m_size.height() - 16));
}

QColor BlockquoteStripe::barColor() const { return colorWithOpacity(m_ink, BlockquoteLookBuilder::kBarOpacity); }

void BlockquoteStripe::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(topLeft, m_size), m_radius, m_radius);
    painter.setClipPath(clip);
    BlockBox::paint(painter, topLeft);
    // The bar comes after the quote, whose own background would otherwise cover it.
    painter.fillRect(barRect().translated(topLeft), barColor());
    painter.restore();
}

FlatBlockquote::FlatBlockquote(QString key, const BlockquoteComponentViewModel &vm) : Component(std::move(key)) {
    // The key is read back through this->key() because the parameter of that name was already
    // moved into the base class.
    m_text = std::make_unique<TextComponent>(this->key(), textComponentParamsFor(vm));
    // An empty attribution set yields the block's base style. The indent is worked out from it
    // once, here, so runs with a larger font do not shift the text.
    const TextStyle base = vm.textStyleBuilder ? vm.textStyleBuilder(AttributionSet{}) : TextStyle();
    m_indentWidth = defaultParagraphIndentCalculator(base, vm.indent);
}

FlatBlockquote::~FlatBlockquote() = default;

// Both accessors lend the inner text component, so the wrapper adds no text handling of its own.
// Ownership stays with m_text.
VisualComponent *FlatBlockquote::childDocumentComponent() const { return m_text.get(); }
VisualTextComposable *FlatBlockquote::childTextComposable() const { return m_text.get(); }

// Only the sides are padded; the space above and below is left to QuoteBox. At 600 wide with an
// indent of 20 the text gets 548 and starts at 36.
QSizeF FlatBlockquote::layout(double maxWidth) {
    constexpr double pad = 16;
    const QSizeF text = m_text->layout(std::max(0.0, maxWidth - 2 * pad - m_indentWidth));
    m_textOrigin = QPointF(pad + m_indentWidth, 0);
    // A bounded width is filled even by a short text, so the background drawn by QuoteBox spans
    // the column.
    const double width = std::isfinite(maxWidth) ? std::max(maxWidth, text.width() + 2 * pad + m_indentWidth)
                                                 : text.width() + 2 * pad + m_indentWidth;
    m_size = QSizeF(width, text.height());
    return m_size;
}

void FlatBlockquote::paint(QPainter &painter, const QPointF &topLeft) const { m_text->paint(painter, topLeft + m_textOrigin); }

QuoteBox::QuoteBox(QString key, std::unique_ptr<FlatBlockquote> quote, Look look)
    : BlockBox(std::move(key), std::move(quote)), m_look(look) {}

// Only the content padding changes the size: a text 64 high with padding 8 gives 80. The
// extensions are left out, which keeps a rule-aligned quote at its text's height.
QSizeF QuoteBox::layout(double maxWidth) {
    const QSizeF inner = child().layout(maxWidth);
    setChildOrigin(QPointF(0, m_look.contentPadding));
    m_size = QSizeF(inner.width(), inner.height() + 2 * m_look.contentPadding);
    return m_size;
}

// May reach beyond the component's own size: with a height of 64 and 8 each way it runs from -8 to
// 72. Whatever paints this block must not clip it to its size.
QRectF QuoteBox::layerRect() const {
    return QRectF(0, -m_look.extendAbove, m_size.width(), m_size.height() + m_look.extendAbove + m_look.extendBelow);
}

// Runs the full height of the layer, extensions included, and relies on the rounded clip in paint
// to trim it at the corners.
QRectF QuoteBox::barRect() const {
    const QRectF layer = layerRect();
    return QRectF(8, layer.top(), BlockquoteLookBuilder::kBarWidth, layer.height());
}

QColor QuoteBox::barColor() const { return colorWithOpacity(m_look.ink, BlockquoteLookBuilder::kBarOpacity); }

void QuoteBox::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.save();
    const QRectF layer = layerRect().translated(topLeft);
    QPainterPath clip;
    clip.addRoundedRect(layer, m_look.radius, m_look.radius);
    painter.setClipPath(clip);
    if (m_look.background.alpha() > 0)
        painter.fillRect(layer, m_look.background);
    painter.fillRect(barRect().translated(topLeft), barColor());
    // The clip is lifted before the text is drawn, so the rounded corners shape the background and
    // the bar but cannot cut into letters. Drawing the text last also keeps it above both.
    painter.restore();
    BlockBox::paint(painter, topLeft);
}

} // namespace zd
