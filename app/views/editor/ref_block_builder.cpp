/*
 * Turns reference paragraphs into cards in two steps. The builder's view model step records the
 * paragraph's metadata in the cache, and the component step reads it back from there to make the
 * card's surface. The surface asks the shared contents for its target when it is constructed and
 * picks up the current entry again at each layout. Layout measures the header and wraps the
 * preview; paint then repeats the same arithmetic from the stored heights and lines, so a change
 * to a gap or padding has to be made in both.
 */
#include "views/editor/ref_block_builder.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include "folivane/layout/paragraph_component.h"
#include "folivane/model/document_node.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kRefIconEmbed = 0xE02F;
constexpr char32_t kRefIconReference = 0xE250;
constexpr char32_t kRefIconOpen = 0xE89E;
constexpr char32_t kRefIconLock = 0xE899;
constexpr double kRefRadius = 8;
constexpr double kRefPadH = 12;
constexpr double kRefPadV = 10;
constexpr int kRefSnippetChars = 150;
constexpr double kRefPreviewFont = 12;
constexpr double kRefPreviewLineHeight = 1.4;

// Keeps "not stored" apart from "stored as an empty string": a missing or null entry gives none,
// while an empty string comes back as a value. Callers that care about emptiness test for it
// themselves.
std::optional<QString> metaString(const QVariantMap &metadata, const QString &key) {
    const QVariant value = metadata.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

QColor at(const QColor &ink, double alpha) { return colorWithOpacity(ink, alpha); }

// The spinning ring shown while the target loads: a fixed three-quarter arc.
void drawRing(QPainter &painter, const QRectF &box, const QColor &colour) {
    // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // therefore starts at twelve o'clock and runs 270 degrees clockwise. The box is drawn in by 1
    // so that the 2 wide pen stays inside it.
    QPen pen(colour, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(box.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
}

} // namespace

using LinkedNoteText::drawIcon;
using LinkedNoteText::lineHeight;

RefMode refModeFrom(const QVariant &stored) {
    return stored.toString() == QLatin1String("embed") ? RefMode::embed : RefMode::reference;
}

RefPreview refPreviewFrom(const QVariant &stored) {
    const QString name = stored.toString();
    if (name == QLatin1String("title"))
        return RefPreview::title;
    if (name == QLatin1String("full"))
        return RefPreview::full;
    return RefPreview::snippet;
}

QString refModeName(RefMode mode) { return mode == RefMode::embed ? QStringLiteral("embed") : QStringLiteral("reference"); }

QString refPreviewName(RefPreview preview) {
    // Snippet leaves the switch and shares the final return, which gives the name `refPreviewFrom`
    // reads back as a snippet; names and values thus survive a round trip.
    switch (preview) {
    case RefPreview::title:
        return QStringLiteral("title");
    case RefPreview::full:
        return QStringLiteral("full");
    case RefPreview::snippet:
        break;
    }
    return QStringLiteral("snippet");
}

// ---------------------------------------------------------------------------------------

RefBlockSimpleBuilder::RefBlockSimpleBuilder(std::shared_ptr<BlockSelectionContext> context, OpenRefTarget onOpenTarget,
                                             RefBlockStyle style, LinkedNoteLoader contentLoader,
                                             std::shared_ptr<CustomBlockNodeCache> cache,
                                             std::shared_ptr<LinkedNoteContents> contents)
    : m_context(std::move(context)), m_onOpenTarget(std::move(onOpenTarget)), m_style(std::move(style)),
      m_contentLoader(std::move(contentLoader)), m_cache(cache ? std::move(cache) : std::make_shared<CustomBlockNodeCache>()),
      m_contents(contents ? std::move(contents) : std::make_shared<LinkedNoteContents>()) {}

// The kind may stand in either of two places, the node's block type or its "qxBlockType" metadata,
// and one match is enough.
bool RefBlockSimpleBuilder::isRefBlock(const folivane::DocumentNode &node) {
    return node.blockType() == QLatin1String("ref_block") ||
           node.getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("ref_block");
}

folivane::MutableComponentViewModelPtr RefBlockSimpleBuilder::createViewModel(
    const folivane::MutableDocument &, const std::shared_ptr<const folivane::DocumentNode> &node) const {
    // Returns null for nodes that are not paragraphs and for paragraphs of another kind. For a
    // reference it must run before `createComponent`, which finds the card's metadata in the cache
    // filled here.
    const auto paragraph = folivane::nodeAs<folivane::ParagraphNode>(node);
    if (!paragraph)
        return nullptr;
    if (!isRefBlock(*paragraph)) {
        // A paragraph can stop being a reference while keeping its id. Without this its old cache
        // entry would make `createComponent` draw a card for it.
        m_cache->forget(paragraph->id());
        return nullptr;
    }
    m_cache->remember(paragraph->id(), paragraph->metadata());
    auto viewModel = std::make_shared<folivane::ParagraphComponentViewModel>(paragraph->id(), paragraph->text());
    viewModel->selectionColor = QColor(0, 0, 255, 77);
    return viewModel;
}

std::unique_ptr<folivane::Component> RefBlockSimpleBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    const auto *paragraph = dynamic_cast<const folivane::ParagraphComponentViewModel *>(viewModel.get());
    // The view model is the ordinary paragraph one, so its type does not tell a reference from
    // plain text. Membership in the cache does.
    if (!paragraph || !m_cache->contains(paragraph->nodeId))
        return nullptr;
    RefBlockCard card = RefBlockCard::fromMetadata(m_cache->metadataOf(paragraph->nodeId));
    std::function<void()> onOpen;
    // The opener copies what it needs, so it does not depend on the card, which is moved into the
    // surface below. Without a target note id or a handler it stays empty, and `opensOnClick` then
    // answers false.
    if (card.targetNoteId && m_onOpenTarget)
        onOpen = [open = m_onOpenTarget, noteId = *card.targetNoteId, title = card.storedTitle, block = card.targetBlockId] {
            open(noteId, title, block);
        };
    return std::make_unique<RefBlockSimpleSurface>(context.componentKey, paragraph->nodeId,
                                                   AtomicBlockComponent::lengthOf(paragraph->text.text(), false),
                                                   std::move(card), m_style, m_contentLoader, std::move(onOpen), m_contents,
                                                   m_context);
}

// ---------------------------------------------------------------------------------------

RefBlockCard RefBlockCard::fromMetadata(const QVariantMap &metadata) {
    RefBlockCard card;
    card.storedTitle = metaString(metadata, QStringLiteral("target_title"));
    // The shown title falls back to a translated placeholder, while `storedTitle` stays empty, so
    // the opener receives no title instead of the placeholder.
    card.targetTitle = card.storedTitle.value_or(S::current().editor_ref_unknown_reference());
    card.targetNoteId = metaString(metadata, QStringLiteral("target_note_id"));
    card.targetBlockId = metaString(metadata, QStringLiteral("target_block_id"));
    card.mode = refModeFrom(metadata.value(QStringLiteral("ref_mode")));
    card.preview = refPreviewFrom(metadata.value(QStringLiteral("ref_preview")));
    return card;
}

QString RefBlockCard::query() const {
    // Title "Plan" with block "^a1" or "a1" gives "Plan#^a1". A block id that is missing, empty or
    // just "^" leaves the title alone.
    QString block = targetBlockId.value_or(QString());
    if (block.startsWith(QLatin1Char('^')))
        block.remove(0, 1);
    return block.isEmpty() ? targetTitle : targetTitle + QStringLiteral("#^") + block;
}

RefBlockSimpleSurface::RefBlockSimpleSurface(QString key, QString nodeId, int textLength, RefBlockCard card,
                                             RefBlockStyle style, LinkedNoteLoader contentLoader,
                                             std::function<void()> onOpen, std::shared_ptr<LinkedNoteContents> contents,
                                             std::shared_ptr<BlockSelectionContext> context)
    : LinkedNoteCard(std::move(key), std::move(nodeId), textLength, std::move(contents), std::move(context)),
      m_card(std::move(card)), m_style(std::move(style)), m_contentLoader(std::move(contentLoader)),
      m_onOpen(std::move(onOpen)) {
    // The ink is worked out from the paper once here; every tint the card paints is this colour at
    // some opacity.
    m_ink = getInkColor(colorFromHex(m_style.paperColorHex));
    // The title preview loads nothing; another title or target note loads again.
    if (m_card.preview != RefPreview::title && m_contents)
        m_entry = m_contents->request(m_nodeId, m_card.targetTitle + QLatin1Char('\n') + m_card.targetNoteId.value_or(QString()),
                                      m_card.query(), m_contentLoader, false);
}

void RefBlockSimpleSurface::refreshEntry() {
    if (m_card.preview == RefPreview::title || !m_contents)
        return;
    // An entry that is not found leaves the previous one in place, so a card keeps what it last
    // showed.
    if (auto entry = m_contents->find(m_nodeId))
        m_entry = std::move(*entry);
}

bool RefBlockSimpleSurface::loading() const { return m_entry.loading; }

void RefBlockSimpleSurface::open() const {
    if (m_onOpen)
        m_onOpen();
}

QString RefBlockSimpleSurface::getSnippet(const QString &text) {
    // A text of exactly 150 characters stays whole; one of 151 becomes 150 characters and three
    // dots, 153 in all.
    return text.size() <= kRefSnippetChars ? text : text.left(kRefSnippetChars) + QStringLiteral("...");
}

QString RefBlockSimpleSurface::previewText() const {
    // The lock is tested before the preview kind, so a locked note's text is not returned even
    // under the full preview.
    if (!m_entry.content || m_entry.content->isLocked)
        return QString();
    switch (m_card.preview) {
    case RefPreview::full:
        return m_entry.content->content;
    case RefPreview::snippet:
        return getSnippet(m_entry.content->content);
    case RefPreview::title:
        break;
    }
    return QString();
}

QString RefBlockSimpleSurface::shownPreviewText() const {
    return LinkedNoteText::cut(previewText(), kFullMaxChars);
}

QColor RefBlockSimpleSurface::colorFromHex(const QString &hex) {
    if (hex.isEmpty())
        return QColor(Qt::white);
    QString digits = hex.trimmed();
    digits.remove(QLatin1Char('#'));
    // "#1F2937" becomes "FF1F2937", because `fromRgba` takes the top byte as alpha. Eight digits
    // are read as they stand, with their own alpha first, and text that is not hexadecimal ends up
    // white.
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    if (!ok || digits.isEmpty())
        return QColor(Qt::white);
    return QColor::fromRgba(argb);
}

QColor RefBlockSimpleSurface::getInkColor(const QColor &paper) {
    const QColor dark(0x1F, 0x29, 0x37);
    // The tests run from light to dark. Paper of luminance 0.5 or more gets a mix of itself and
    // the dark tone, paper that still counts as light gets the dark tone outright, and the rest
    // gets a mix towards a pale grey.
    if (LinkedNoteText::luminance(paper) >= 0.5)
        return LinkedNoteText::lerp(paper, dark, 0.5);
    if (isLightColor(paper))
        return dark;
    return LinkedNoteText::lerp(paper, QColor(0xE5, 0xE7, 0xEB), 0.65);
}

std::optional<folivane::NodePosition> RefBlockSimpleSurface::movePositionRight(const folivane::NodePosition &position,
                                                                               folivane::MovementModifier modifier) const {
    // Non-text positions are taken as the block's start; text positions move as in any block
    // the caret does not enter (to the end, then on to the next block).
    if (!position.isText())
        return folivane::NodePosition(folivane::TextNodePosition(0));
    return AtomicBlockComponent::movePositionRight(position, modifier);
}

QSizeF RefBlockSimpleSurface::layout(double maxWidth) {
    // The entry is refreshed before measuring, since the lock notice or the preview text it brings
    // decides the card's height.
    refreshEntry();
    const double width = std::max(0.0, maxWidth);
    const QFont title = LinkedNoteText::font(14, QFont::Medium);
    const QFont badge = LinkedNoteText::font(10);
    // Two stacked lines, the title and the badge with 2 of padding, and a gap of 2 between them;
    // 18 is the floor so that the icon fits.
    m_headerHeight = std::max(18.0, lineHeight(title) + 2 + lineHeight(badge) + 2);
    double inner = m_headerHeight;
    m_previewLines.clear();
    // Taken off are both side paddings (24), the border (2), the preview box's own padding (16)
    // and 2 more: a card 300 wide wraps its preview at 256.
    const double textWidth = std::max(0.0, width - 2 * kRefPadH - 2 - 2 * 8 - 2);
    if (showsEncryptedNotice()) {
        inner += 8 + 8 + std::max(14.0, lineHeight(LinkedNoteText::font(12, QFont::Normal, true))) + 8;
    } else if (const QString text = shownPreviewText(); !text.isEmpty()) {
        const QFont font = LinkedNoteText::font(kRefPreviewFont);
        m_previewLines = LinkedNoteText::wrap(text, font, textWidth, m_card.preview == RefPreview::snippet ? 4 : 0);
        // A gap above the box, then padding above and below its lines. Four lines of 12 * 1.4 =
        // 16.8 add 67.2 + 24 = 91.2 to the card.
        inner += 8 + 8 + m_previewLines.size() * kRefPreviewFont * kRefPreviewLineHeight + 8;
    }
    m_cardHeight = inner + 2 * kRefPadV + 2;
    double height = m_cardHeight + 2 * m_style.blockMarginV;
    // Rounds the block up to whole rows: with rows of 28 a height of 70 becomes 84. The tiny
    // subtraction keeps a height that is 84 but for rounding noise from taking a fourth row.
    if (m_style.ruleUnit > 0)
        height = std::ceil(height / m_style.ruleUnit - 1e-9) * m_style.ruleUnit;
    m_top = (height - m_cardHeight) / 2; // centred on the whole ruled lines
    return finishLayout(QSizeF(width, height));
}

void RefBlockSimpleSurface::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool embed = m_card.mode == RefMode::embed;
    const QRectF card(topLeft + QPointF(0, m_top), QSizeF(m_size.width(), m_cardHeight));
    QPainterPath shape;
    // Half a unit inwards puts the 1 wide outline on whole pixels at scale 1 and inside the card's
    // box.
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRefRadius, kRefRadius);
    // The paper goes down first because the tint over it is nearly transparent; without a
    // background whatever lies behind the card shines through.
    if (m_style.background)
        painter.fillPath(shape, *m_style.background);
    painter.fillPath(shape, at(m_ink, embed ? 0.08 : 0.04));
    painter.setPen(QPen(at(m_ink, embed ? 0.25 : 0.15), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QRectF content = card.adjusted(1 + kRefPadH, 1 + kRefPadV, -1 - kRefPadH, -1 - kRefPadV);
    // The header is filled from both ends: `x` moves right past the bar and the icon, `right`
    // moves left past the trailing sign, and the title gets what remains between them.
    double x = content.left();
    const double headerMid = content.top() + m_headerHeight / 2;
    if (embed) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, headerMid - 12, 3, 24), 2, 2);
        painter.fillPath(bar, at(m_ink, 0.4));
        x += 3 + 10;
    }
    drawIcon(painter, QRectF(x, headerMid - 9, 18, 18), embed ? kRefIconEmbed : kRefIconReference, 18, at(m_ink, 0.6));
    x += 18 + 10;
    double right = content.right();
    // The ring and the open icon share one slot. A card that is loading shows the ring even if it
    // can be opened.
    if (m_entry.loading) {
        drawRing(painter, QRectF(right - 14, headerMid - 7, 14, 14), at(m_ink, 0.6));
        right -= 14 + 8;
    } else if (m_onOpen) {
        drawIcon(painter, QRectF(right - 14, headerMid - 7, 14, 14), kRefIconOpen, 14, at(m_ink, 0.6));
        right -= 14 + 8;
    }
    // Title line with the block's chip.
    const QFont titleFont = LinkedNoteText::font(14, QFont::Medium);
    const QFont badgeFont = LinkedNoteText::font(10);
    const double columnTop = headerMid - (lineHeight(titleFont) + 2 + lineHeight(badgeFont) + 2) / 2;
    QString chip;
    // The chip shows the block id as stored, a leading "^" included, unlike `query`, which strips
    // it.
    if (m_card.targetBlockId && !m_card.targetBlockId->isEmpty())
        chip = QStringLiteral("#") + *m_card.targetBlockId;
    QFont mono = LinkedNoteText::font(10);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    const double chipWidth = chip.isEmpty() ? 0 : QFontMetricsF(mono).horizontalAdvance(chip) + 8;
    // Room for the chip and its gap of 6 is set aside first, so a long title is shortened and the
    // chip survives: 200 free with a chip 50 wide leaves 144 for the title.
    const double titleRoom = std::max(0.0, right - x - (chip.isEmpty() ? 0 : 6 + chipWidth));
    const QFontMetricsF titleMetrics(titleFont);
    const QString shownTitle = titleMetrics.elidedText(m_card.targetTitle, Qt::ElideRight, titleRoom);
    painter.setFont(titleFont);
    painter.setPen(m_ink);
    painter.drawText(QRectF(x, columnTop, titleRoom, lineHeight(titleFont)), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    if (!chip.isEmpty()) {
        // Placed after the width of the shortened title, not after the room reserved for it, so
        // the chip stays close to a short title.
        const double chipX = x + titleMetrics.horizontalAdvance(shownTitle) + 6;
        const QRectF chipBox(chipX, columnTop + (lineHeight(titleFont) - lineHeight(mono) - 2) / 2, chipWidth,
                             lineHeight(mono) + 2);
        QPainterPath chipShape;
        chipShape.addRoundedRect(chipBox, 3, 3);
        painter.fillPath(chipShape, at(m_ink, 0.1));
        painter.setFont(mono);
        painter.setPen(at(m_ink, 0.5));
        painter.drawText(chipBox, Qt::AlignCenter, chip);
    }
    // Badge.
    const QString badge = embed ? S::current().editor_ref_badge_embed() : S::current().editor_ref_badge_reference();
    const double badgeTop = columnTop + lineHeight(titleFont) + 2;
    const QRectF badgeBox(x, badgeTop, QFontMetricsF(badgeFont).horizontalAdvance(badge) + 12, lineHeight(badgeFont) + 2);
    QPainterPath badgeShape;
    badgeShape.addRoundedRect(badgeBox, 4, 4);
    painter.fillPath(badgeShape, at(m_ink, 0.1));
    painter.setFont(badgeFont);
    painter.setPen(at(m_ink, 0.6));
    painter.drawText(badgeBox, Qt::AlignCenter, badge);

    double y = content.top() + m_headerHeight;
    if (showsEncryptedNotice()) {
        y += 8;
        const QFont notice = LinkedNoteText::font(12, QFont::Normal, true);
        // The same sum as in `layout` (8, the line or the icon's 14, 8); a difference would let
        // the box overrun the card.
        const QRectF box(content.left(), y, content.width(), 8 + std::max(14.0, lineHeight(notice)) + 8);
        QPainterPath boxShape;
        boxShape.addRoundedRect(box, 4, 4);
        painter.fillPath(boxShape, at(m_ink, 0.05));
        drawIcon(painter, QRectF(box.left() + 8, box.center().y() - 7, 14, 14), kRefIconLock, 14, at(m_ink, 0.4));
        painter.setFont(notice);
        painter.setPen(at(m_ink, 0.5));
        // The 36 is what the text cannot use: 8 of padding, the icon's 14 and its gap of 6 on the
        // left, and 8 of padding on the right.
        painter.drawText(QRectF(box.left() + 8 + 14 + 6, box.top(), box.width() - 36, box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, S::current().editor_ref_content_encrypted());
    } else if (!m_previewLines.isEmpty()) {
        y += 8;
        const QRectF box(content.left(), y, content.width(),
                         8 + m_previewLines.size() * kRefPreviewFont * kRefPreviewLineHeight + 8);
        QPainterPath boxShape;
        boxShape.addRoundedRect(box, 4, 4);
        painter.fillPath(boxShape, at(m_ink, 0.03));
        painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), at(m_ink, 0.2));
        painter.setFont(LinkedNoteText::font(kRefPreviewFont));
        painter.setPen(at(m_ink, 0.7));
        double lineTop = box.top() + 8;
        // The lines were wrapped by `layout` for this font; paint draws them as stored and does
        // not wrap again.
        for (const QString &line : m_previewLines) {
            painter.drawText(QRectF(box.left() + 8, lineTop, box.width() - 16, kRefPreviewFont * kRefPreviewLineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, line);
            lineTop += kRefPreviewFont * kRefPreviewLineHeight;
        }
    }
    // The painter gets its former state back first, so the selection is not drawn with the card's
    // pen, brush or font.
    painter.restore();
    paintSelection(painter, card);
}

} // namespace zd
