/*
 * Shows paragraphs marked "opaque" as a card with an icon, a title and an explanation. The builder
 * first makes a view model and records the node id, then uses that record to decide which view
 * models get a card, so the view model step must come first on the same builder. The card wraps an
 * ordinary paragraph component that is laid out but not painted. Painting also drives the
 * selection fade, with a short timer asking for the next pass while the fade runs.
 */
#include "views/editor/opaque_block_builder.h"

#include "folivane/layout/paragraph_component.h"
#include "folivane/model/document_node.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd {

using namespace folivane;

namespace {

constexpr char32_t kIcon = 0xE8D7;

QFont pixelFont(int px, int weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// At most `lines` lines of `text` in `width`, the last cut with an ellipsis when more follows.
QStringList wrapped(const QString &text, const QFont &font, double width, int lines) {
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int consumed = 0;
    // Stops at the line limit or when the text runs out, whichever comes first; consumed then
    // tells how far into the text the lines reach.
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // At least 1 pixel wide, so a zero or negative width still gives the layout a usable line.
        line.setLineWidth(std::max(1.0, width));
        out << text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text is left over, so an ellipsis is added to the last line. Eliding it again keeps the line
    // within the width if the added character makes it too long.
    if (!out.isEmpty() && consumed < text.size())
        out.back() = QFontMetricsF(font).elidedText(out.back().trimmed() + QStringLiteral("…"), Qt::ElideRight, width);
    return out;
}

} // namespace

// Returns null for a node that is not an opaque paragraph. The id set is mutable because this
// const method keeps it up to date.
MutableComponentViewModelPtr OpaqueBlockBuilder::createViewModel(const MutableDocument &document,
                                                                 const std::shared_ptr<const DocumentNode> &node) const {
    const auto paragraph = nodeAs<ParagraphNode>(node);
    if (!paragraph)
        return nullptr;
    if (paragraph->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QLatin1String("opaque")) {
        // A paragraph that has lost its opaque mark must leave the set, or createComponent would
        // go on making a card for its id.
        m_ids.erase(paragraph->id());
        return nullptr;
    }
    m_ids.insert(paragraph->id());
    auto vm = ParagraphComponentBuilder().createViewModel(document, node);
    // createComponent casts to the paragraph view model, so a model of another type is refused
    // here.
    return std::dynamic_pointer_cast<ParagraphComponentViewModel>(vm) ? vm : nullptr;
}

// The view model does not show here whether its paragraph is opaque, so the id recorded by
// createViewModel decides.
std::unique_ptr<Component> OpaqueBlockBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                               const ComponentViewModelPtr &viewModel) const {
    const auto *paragraph = dynamic_cast<const ParagraphComponentViewModel *>(viewModel.get());
    if (!paragraph || !m_ids.contains(paragraph->nodeId))
        return nullptr;
    auto child = ParagraphComponentBuilder().createComponent(context, viewModel);
    if (!child)
        return nullptr;
    return std::make_unique<OpaqueCard>(context.componentKey, std::move(child), paragraph->nodeId, m_paperColorHex,
                                          m_selectionContext);
}

// The ink is computed from m_background, which works because m_background is declared before
// m_ink; keep that order in the class.
OpaqueCard::OpaqueCard(QString key, std::unique_ptr<Component> hiddenText, QString nodeId, QString paperColorHex,
                           std::shared_ptr<BlockSelectionContext> selectionContext)
    : BlockBox(std::move(key), std::move(hiddenText)), m_nodeId(std::move(nodeId)),
      m_background(colorWithFallback(paperColorHex, Qt::white)), m_ink(getHighContrastInkColor(m_background)),
      m_selectionContext(std::move(selectionContext)) {}

OpaqueCard::~OpaqueCard() = default;

QString OpaqueCard::title() const { return S::current().editor_opaque_block_title(); }
QString OpaqueCard::explanation() const { return S::current().editor_opaque_block_explanation(); }

QSizeF OpaqueCard::layout(double maxWidth) {
    // An unbounded width is taken as 0, so the reported size stays finite.
    const double width = std::isfinite(maxWidth) ? maxWidth : 0;
    // The text is laid out over the card, unseen: the block's positions come from it.
    const QSizeF text = child().layout(std::max(0.0, width - 40));
    // Centres the hidden text in the card, with 20 pixels at each side. A text 24 high starts at 8
    // + (96 - 24) / 2 = 44; one taller than the card starts at its top edge, 8. The block's height
    // is 96 + 2 * 8 = 112 whatever the text measures.
    setChildOrigin(QPointF(20, kOuter + std::max(0.0, (kHeight - text.height()) / 2)));
    m_size = QSizeF(width, kHeight + 2 * kOuter);
    return m_size;
}

// In the component's own coordinates, without the outer margin above and below. It depends on the
// width stored by layout, so layout must have run.
QRectF OpaqueCard::cardRect() const { return QRectF(0, kOuter, m_size.width(), kHeight); }

BlockSelectionState OpaqueCard::selectionState() const {
    if (!m_selectionContext || !m_selectionContext->document)
        return BlockSelectionState::none;
    return blockSelectionState(true, *m_selectionContext->document, m_nodeId, m_selectionContext->currentSelection());
}

void OpaqueCard::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF card = cardRect().translated(topLeft);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    // The half-pixel inset keeps the 1-pixel outline, which is drawn centred on the path, inside
    // the card's rectangle.
    path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, m_background);
    painter.setPen(QPen(colorWithOpacity(m_ink, 0.15), 1));
    painter.drawPath(path);
    const QRectF inner = card.adjusted(20, 0, -20, 0);
    painter.setPen(colorWithOpacity(m_ink, 0.55));
    painter.setFont(MaterialIcons::font(28));
    const QRectF icon(inner.left(), card.center().y() - 14, 28, 28);
    painter.drawText(icon, Qt::AlignCenter, MaterialIcons::text(kIcon));
    // For a card 400 wide, counted from its left edge, the icon spans 20 to 48, the text starts at
    // 64 and has 380 - 64 = 316 pixels.
    const double textLeft = icon.right() + 16;
    const double textWidth = std::max(1.0, inner.right() - textLeft);
    const QFont titleFont = pixelFont(15, QFont::DemiBold);
    const QFont bodyFont = pixelFont(13);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF bodyMetrics(bodyFont);
    const QString titleLine = titleMetrics.elidedText(title(), Qt::ElideRight, textWidth);
    const QStringList bodyLines = wrapped(explanation(), bodyFont, textWidth, 2);
    // The title, a 2-pixel gap and the wrapped lines are measured as one group, so it stays
    // centred on the card with one or two lines of explanation.
    const double height = titleMetrics.height() + 2 + bodyMetrics.height() * double(bodyLines.size());
    double y = card.center().y() - height / 2;
    painter.setFont(titleFont);
    painter.setPen(colorWithOpacity(m_ink, 0.85));
    painter.drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, titleLine);
    y += titleMetrics.height() + 2;
    painter.setFont(bodyFont);
    painter.setPen(colorWithOpacity(m_ink, 0.55));
    for (const QString &line : bodyLines) {
        painter.drawText(QRectF(textLeft, y, textWidth, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += bodyMetrics.height();
    }
    painter.restore();
    // The whole-block selection over the card; the text itself never shows.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The fade advances during painting, which is why it is mutable. Its result tells whether
    // another frame is needed.
    const bool fading = m_fade.update(selectionState(), now);
    if (const double opacity = m_fade.opacityAt(now); opacity > 0 && m_selectionContext) {
        painter.save();
        // Multiplies with the painter's present opacity, so a card drawn half transparent keeps
        // its selection equally faint.
        painter.setOpacity(painter.opacity() * opacity);
        paintBlockSelection(painter, card, m_fade.look(), m_selectionContext->color, kSelectionRadius);
        painter.restore();
    }
    // The flag keeps one timer pending at a time, however often the card is painted within the 16
    // ms.
    if (fading && !m_tickQueued) {
        m_tickQueued = true;
        // The card may be destroyed before the timer fires. m_alive is released with it, so the
        // expired weak pointer stops the callback before it touches a member.
        std::weak_ptr<int> alive = m_alive;
        QTimer::singleShot(16, [this, alive] {
            if (alive.expired())
                return;
            // Cleared before the new pass is requested, so that the next paint can queue the
            // following frame.
            m_tickQueued = false;
            invalidateLayout();
        });
    }
}

} // namespace zd
