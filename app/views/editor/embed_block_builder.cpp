/*
 * Shows a paragraph that carries an embed target as a card with a preview of the linked note. The
 * builder turns such a paragraph into a view model, and the view model into a component that
 * requests the note from a contents store shared by the builder's components. Each layout picks up
 * the latest entry from that store, chooses one of five body states, wraps the text and fixes the
 * heights. Painting then draws from those stored values, so layout has to run first and both must
 * use the same fonts, paddings and line steps.
 */
#include "views/editor/embed_block_builder.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include "folivane/model/document_node.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kEmbedIconNote = 0xE250;
constexpr char32_t kEmbedIconLock = 0xE899;
constexpr char32_t kEmbedIconOpen = 0xE89E;
constexpr double kEmbedRadius = 8;
constexpr double kEmbedBodyFont = 13;
// A factor on the font size, not pixels: body lines are 13 * 1.5 = 19.5 px apart, both in layout
// and in paint.
constexpr double kEmbedBodyLineHeight = 1.5;
constexpr double kEmbedNoticeFont = 12;

} // namespace

using LinkedNoteText::drawIcon;
using LinkedNoteText::lineHeight;

// The creation time passed to the base is the current moment. It takes no part in equals or hash,
// so models built at different times from the same paragraph still compare equal.
EmbedBlockViewModel::EmbedBlockViewModel(QString nodeId, QString embedTarget_, int textLength_)
    : SingleColumnLayoutComponentViewModel(std::move(nodeId), QDateTime::currentDateTime()),
      embedTarget(std::move(embedTarget_)), textLength(textLength_) {}

folivane::MutableComponentViewModelPtr EmbedBlockViewModel::copy() const {
    auto copy = std::make_shared<EmbedBlockViewModel>(nodeId, embedTarget, textLength);
    // The constructor carries over just the three embed fields, so the state kept in the base has
    // to be copied separately.
    copyBaseInto(*copy);
    return copy;
}

// A model of another type compares unequal through the failed cast. A field added to this class
// belongs here, in hash() and in copy().
bool EmbedBlockViewModel::equals(const folivane::SingleColumnLayoutComponentViewModel &other) const {
    const auto *embed = dynamic_cast<const EmbedBlockViewModel *>(&other);
    return embed && embed->nodeId == nodeId && embed->embedTarget == embedTarget && embed->textLength == textLength;
}

// Uses the same three fields as equals, so that equal models get equal hashes.
size_t EmbedBlockViewModel::hash() const { return qHashMulti(0, nodeId, embedTarget, textLength); }

// ---------------------------------------------------------------------------------------

EmbedBlockComponentBuilder::EmbedBlockComponentBuilder(LinkedNoteLoader contentLoader, OpenLinkText onOpenLink,
                                                       EmbedBlockStyle style, std::shared_ptr<BlockSelectionContext> context,
                                                       std::shared_ptr<LinkedNoteContents> contents)
    : m_contentLoader(std::move(contentLoader)), m_onOpenLink(std::move(onOpenLink)), m_style(std::move(style)),
      m_context(std::move(context)), m_contents(contents ? std::move(contents) : std::make_shared<LinkedNoteContents>()) {}

// An embed is an ordinary paragraph marked by its metadata. Returns null for other nodes and for
// paragraphs without the mark.
folivane::MutableComponentViewModelPtr EmbedBlockComponentBuilder::createViewModel(
    const folivane::MutableDocument &, const std::shared_ptr<const folivane::DocumentNode> &node) const {
    const auto paragraph = folivane::nodeAs<folivane::ParagraphNode>(node);
    if (!paragraph)
        return nullptr;
    const QVariant target = paragraph->getMetadataValue(QStringLiteral("embedTarget"));
    // The type test is strict: a value that could merely be converted to a string, such as a
    // number, is refused.
    if (!target.isValid() || target.typeId() != QMetaType::QString)
        return nullptr;
    return std::make_shared<EmbedBlockViewModel>(paragraph->id(), target.toString(),
                                                 AtomicBlockComponent::lengthOf(paragraph->text().text(), true));
}

std::unique_ptr<folivane::Component> EmbedBlockComponentBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    // View models made for other kinds of blocks fail this cast and yield null.
    const auto *embed = dynamic_cast<const EmbedBlockViewModel *>(viewModel.get());
    if (!embed)
        return nullptr;
    return std::make_unique<EmbedBlockComponent>(context.componentKey, *embed, m_style, m_contentLoader, m_onOpenLink,
                                                 m_contents, m_context);
}

// ---------------------------------------------------------------------------------------

EmbedBlockComponent::EmbedBlockComponent(QString key, const EmbedBlockViewModel &viewModel, EmbedBlockStyle style,
                                         LinkedNoteLoader contentLoader, OpenLinkText onOpenLink,
                                         std::shared_ptr<LinkedNoteContents> contents,
                                         std::shared_ptr<BlockSelectionContext> context)
    : LinkedNoteCard(std::move(key), viewModel.nodeId, viewModel.textLength, std::move(contents), std::move(context)),
      m_target(viewModel.embedTarget), m_style(std::move(style)), m_contentLoader(std::move(contentLoader)),
      m_onOpenLink(std::move(onOpenLink)) {
    // The parameters have been moved from by now, so the body reads the members instead.
    m_dark = !isLightColor(parseHex(m_style.paperColorHex));
    // Without a store the entry stays in this state and the card shows its loading text.
    m_entry.loading = true;
    // Requests the note as soon as the component exists. The entry is filed under the node's id,
    // which refreshEntry uses to find it again.
    if (m_contents)
        m_entry = m_contents->request(m_nodeId, m_target, m_target, m_contentLoader, true);
}

// Takes over the store's current entry for this node. When the store has none, the previous entry
// is kept, so the card does not lose what it already shows.
void EmbedBlockComponent::refreshEntry() {
    if (!m_contents)
        return;
    if (auto entry = m_contents->find(m_nodeId))
        m_entry = std::move(*entry);
}

void EmbedBlockComponent::open() const {
    if (m_onOpenLink)
        m_onOpenLink(m_target);
}

// Reads RRGGBB or AARRGGBB, with or without a hash sign. Six digits get FF in front and so become
// opaque: #1A2B3C is read as FF1A2B3C.
QColor EmbedBlockComponent::parseHex(const QString &hex) {
    QString digits = hex;
    digits.remove(QLatin1Char('#'));
    digits = digits.toUpper();
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    // Text that is empty, not hexadecimal or too large for 32 bits gives white, so the card falls
    // back to its colours for light paper.
    if (!ok || digits.isEmpty())
        return QColor(Qt::white);
    return QColor::fromRgba(argb);
}

// White needs a higher opacity on dark paper than black does on light paper, here 0.24 against
// 0.12.
QColor EmbedBlockComponent::borderColor() const {
    return m_dark ? colorWithOpacity(Qt::white, 0.24) : colorWithOpacity(Qt::black, 0.12);
}

QColor EmbedBlockComponent::textColor() const {
    return m_dark ? colorWithOpacity(Qt::white, 0.70) : colorWithOpacity(Qt::black, 0.87);
}

// The order of the tests decides which state wins: an entry that is loading shows as loading even
// if it also has content or an error. The text and encrypted states are reached only with content
// present, which bodyText relies on when it dereferences it.
EmbedBlockComponent::Body EmbedBlockComponent::body() const {
    if (m_entry.loading)
        return Body::loading;
    if (m_entry.error)
        return Body::error;
    if (!m_entry.content)
        return Body::notFound;
    return m_entry.content->isLocked ? Body::encrypted : Body::text;
}

// Falls back to the link target while the note is loading, absent or untitled, so the header still
// says what is embedded.
QString EmbedBlockComponent::title() const {
    if (m_entry.loading || !m_entry.content || m_entry.content->title.isEmpty())
        return m_target;
    return m_entry.content->title;
}

QString EmbedBlockComponent::bodyText() const {
    switch (body()) {
    case Body::loading:
        return S::current().editor_embed_loading();
    case Body::error:
        return S::current().editor_embed_load_failed() + m_entry.error.value_or(QString());
    case Body::notFound:
        return S::current().editor_embed_note_not_found() + m_target;
    case Body::text:
        // The note is cut to kMaxChars before layout wraps it, which limits the work for a long
        // note.
        return LinkedNoteText::cut(m_entry.content->content, kMaxChars);
    case Body::encrypted:
        return S::current().editor_embed_note_encrypted();
    }
    return QString();
}

QSizeF EmbedBlockComponent::layout(double maxWidth) {
    // Has to come first, since the state, the text and the heights below all depend on the entry.
    refreshEntry();
    const double width = std::max(0.0, maxWidth);
    const QFont titleFont = LinkedNoteText::font(12, QFont::Medium);
    m_headerHeight = 8 + std::max(14.0, lineHeight(titleFont)) + 8 + 1;
    // Takes off the two 1 px borders and the 12 px padding on both sides: a width of 400 leaves
    // 374. The clamp keeps very narrow columns from giving a negative width.
    const double textWidth = std::max(0.0, width - 2 - 24);
    const Body shown = body();
    double bodyHeight = 0;
    m_lines.clear();
    if (shown == Body::text) {
        m_lines = LinkedNoteText::wrap(bodyText(), LinkedNoteText::font(kEmbedBodyFont), textWidth, kMaxLines);
        bodyHeight = m_lines.size() * kEmbedBodyFont * kEmbedBodyLineHeight;
    } else if (shown == Body::error) {
        m_lines = LinkedNoteText::wrap(bodyText(), LinkedNoteText::font(kEmbedNoticeFont), textWidth, 0);
        bodyHeight = m_lines.size() * lineHeight(LinkedNoteText::font(kEmbedNoticeFont));
    } else {
        // The loading and encrypted states have a 14 px icon and an 8 px gap before the text, so
        // their lines wrap 22 px earlier. paint shifts the text by the same amount.
        const double iconRoom = shown == Body::notFound ? 0 : 14 + 8;
        m_lines = LinkedNoteText::wrap(bodyText(), LinkedNoteText::font(kEmbedNoticeFont, QFont::Normal, true),
                                       std::max(0.0, textWidth - iconRoom), 0);
        // At least 14 px, so that the icon fits even when the text line is lower.
        bodyHeight = std::max(14.0, m_lines.size() * lineHeight(LinkedNoteText::font(kEmbedNoticeFont, QFont::Normal, true)));
    }
    m_cardHeight = 1 + m_headerHeight + 12 + bodyHeight + 12 + 1;
    double height = m_cardHeight + 2 * m_style.blockMarginV;
    if (m_style.ruleUnit > 0)
        height = std::ceil(height / m_style.ruleUnit - 1e-9) * m_style.ruleUnit;
    // Centres the card in the rounded height, so the extra space is split evenly: (144 - 116.5) /
    // 2 = 13.75 above and below.
    m_top = (height - m_cardHeight) / 2;
    return finishLayout(QSizeF(width, height));
}

// Draws from the state left by the last layout and does not query the store, so the lines and the
// heights belong to the same entry.
void EmbedBlockComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(topLeft + QPointF(0, m_top), QSizeF(m_size.width(), m_cardHeight));
    QPainterPath shape;
    // Insetting by half a pixel keeps the 1 px border inside the card's rectangle.
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kEmbedRadius, kEmbedRadius);
    if (m_style.background)
        painter.fillPath(shape, *m_style.background);
    // The tint goes over the optional background, so the card stands out from the paper even when
    // no background is set.
    painter.fillPath(shape, m_dark ? colorWithOpacity(Qt::white, 0.05) : colorWithOpacity(Qt::black, 0.02));
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    // Header.
    const QColor text = textColor();
    // The 17 taken off is the two 8 px paddings and the 1 px divider that layout added to
    // m_headerHeight, which leaves the height of the title line.
    const QRectF header(card.left() + 1 + 12, card.top() + 1 + 8, card.width() - 2 - 24, m_headerHeight - 17);
    const double mid = header.center().y();
    // Read here because the rectangle named body further down hides the method of the same name.
    const Body shown = body();
    drawIcon(painter, QRectF(header.left(), mid - 7, 14, 14), shown == Body::encrypted ? kEmbedIconLock : kEmbedIconNote, 14,
             colorWithOpacity(text, 0.6));
    drawIcon(painter, QRectF(header.right() - 12, mid - 6, 12, 12), kEmbedIconOpen, 12, colorWithOpacity(text, 0.4));
    const QFont titleFont = LinkedNoteText::font(12, QFont::Medium);
    const double titleLeft = header.left() + 14 + 8;
    // The room between the two icons with an 8 px gap on each side. For a card 400 wide this is
    // 387 - 12 - 8 - 35 = 332, measured from the card's left edge, and longer titles are elided.
    const double titleRoom = std::max(0.0, header.right() - 12 - 8 - titleLeft);
    painter.setFont(titleFont);
    painter.setPen(m_style.primary);
    painter.drawText(QRectF(titleLeft, header.top(), titleRoom, header.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(title(), Qt::ElideRight, titleRoom));
    // The centre of the last pixel row of the header, which layout reserved for this line.
    const double divider = card.top() + 1 + m_headerHeight - 0.5;
    painter.setPen(QPen(borderColor(), 1));
    painter.drawLine(QPointF(card.left() + 1, divider), QPointF(card.right() - 1, divider));

    // Body.
    const QRectF body(card.left() + 1 + 12, card.top() + 1 + m_headerHeight + 12, card.width() - 2 - 24,
                      m_cardHeight - 2 - m_headerHeight - 24);
    double x = body.left();
    if (shown == Body::loading) {
        QPen ring(colorWithOpacity(text, 0.4), 2);
        ring.setCapStyle(Qt::RoundCap);
        painter.setPen(ring);
        // Three quarters of a circle, starting at twelve o'clock and running clockwise, as Qt
        // measures in sixteenths of a degree with negative spans going clockwise. The ring is
        // inset by 1 px so that its 2 px stroke fits the 14 px icon slot.
        painter.drawArc(QRectF(x + 1, body.top() + 1, 12, 12), 90 * 16, -270 * 16);
        x += 14 + 8;
    } else if (shown == Body::encrypted) {
        drawIcon(painter, QRectF(x, body.top(), 14, 14), kEmbedIconLock, 14, colorWithOpacity(text, 0.5));
        x += 14 + 8;
    }
    // Each branch has to repeat the font and line step that layout used for the same state,
    // otherwise the text would overflow the card or wrap at the wrong width.
    double lineStep = 0;
    if (shown == Body::text) {
        painter.setFont(LinkedNoteText::font(kEmbedBodyFont));
        painter.setPen(text);
        lineStep = kEmbedBodyFont * kEmbedBodyLineHeight;
    } else if (shown == Body::error) {
        const QFont font = LinkedNoteText::font(kEmbedNoticeFont);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(kErrorColor));
        lineStep = lineHeight(font);
    } else {
        const QFont font = LinkedNoteText::font(kEmbedNoticeFont, QFont::Normal, true);
        painter.setFont(font);
        painter.setPen(colorWithOpacity(text, 0.5));
        lineStep = lineHeight(font);
    }
    double y = body.top();
    for (const QString &line : m_lines) {
        // Every line starts at the shifted x, not just the first, so wrapped notices stay aligned
        // beside their icon.
        painter.drawText(QRectF(x, y, body.right() - x, lineStep), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineStep;
    }
    // The painter's state is restored before the selection is drawn, so the pen, brush and font
    // set above do not affect it. The selection gets the card's rectangle, without the margins
    // around it.
    painter.restore();
    paintSelection(painter, card);
}

} // namespace zd
