/*
 * Draws a rule paragraph as an atomic block and deletes it on request. HrComponentBuilder decides
 * which paragraphs are rules and makes an HrViewModel, from which it builds an HrComponent that
 * settles colour and padding once, in its constructor. Painting also drives two fades: while
 * either runs, paint queues one timer tick that invalidates the layout to get the next step drawn.
 * deleteRuleNodeById works on the document instead, and moves the caret to another node before it
 * removes the rule.
 */
#include "views/editor/hr_block_builder.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/node_ids.h"
#include "core/editor/rich_doc_editor_state.h"
#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd {

using namespace folivane;

namespace {

constexpr char16_t kZwsp = 0x200B;
constexpr char32_t kCloseIcon = 0xE5CD;
constexpr double kCloseGlyph = 14;
constexpr double kClosePadding = 4;

// The text with a lone U+200B read as empty.
QString visibleText(const AttributedText &text) {
    const QString &s = text.text();
    return s.size() == 1 && s.front() == QChar(kZwsp) ? QString() : s;
}

// One marked span anywhere is enough; it need not cover the whole text.
bool hasRuleMarker(const AttributedText &text) {
    for (const AttributionSpan &span : text.spans())
        if (span.attribution && span.attribution->id() == QLatin1String("hr_line"))
            return true;
    return false;
}

} // namespace

// The base gets a fixed epoch time instead of the current one, so rebuilding the model for the
// same node does not bring in a new value.
HrViewModel::HrViewModel(QString nodeId, QString paper, QString ink, int length)
    : SingleColumnLayoutComponentViewModel(std::move(nodeId), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      paperColorHex(std::move(paper)), inkColorHex(std::move(ink)), textLength(length) {}

MutableComponentViewModelPtr HrViewModel::copy() const {
    auto c = std::make_shared<HrViewModel>(nodeId, paperColorHex, inkColorHex, textLength);
    // Carries over the base class's fields, which the constructor does not take.
    copyBaseInto(*c);
    return c;
}

// A new field that changes the drawing has to be added here, in hash() and in copy(), or two
// models that differ in it will pass as equal.
bool HrViewModel::equals(const SingleColumnLayoutComponentViewModel &other) const {
    const auto *o = dynamic_cast<const HrViewModel *>(&other);
    return o && o->nodeId == nodeId && o->paperColorHex == paperColorHex && o->inkColorHex == inkColorHex &&
           o->textLength == textLength;
}

// Each value hashed is either compared in equals() or a constant, so equal models get equal
// hashes.
size_t HrViewModel::hash() const { return qHashMulti(0, nodeId, paperColorHex, inkColorHex, kThickness, kVerticalPadding, textLength); }

bool HrComponentBuilder::isRuleParagraph(const DocumentNode &node) {
    // An exact type test: a subclass of ParagraphNode is not taken for a rule. It also makes the
    // static_cast below valid, and the one in createViewModel, which calls this first.
    if (typeid(node) != typeid(ParagraphNode))
        return false;
    // The tag decides alone, whatever the text says.
    if (node.getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("hr"))
        return true;
    const auto &paragraph = static_cast<const ParagraphNode &>(node);
    const QString text = visibleText(paragraph.text());
    // The marker counts only with visible text, so a paragraph that is empty or holds a lone
    // U+200B is not a rule by its marker.
    if (!text.isEmpty() && hasRuleMarker(paragraph.text()))
        return true;
    return md::hrRe().match(text.trimmed()).hasMatch();
}

MutableComponentViewModelPtr HrComponentBuilder::createViewModel(const MutableDocument &,
                                                                 const std::shared_ptr<const DocumentNode> &node) const {
    if (!node || !isRuleParagraph(*node))
        return nullptr;
    const auto &paragraph = static_cast<const ParagraphNode &>(*node);
    return std::make_shared<HrViewModel>(paragraph.id(), m_config.paperColorHex, m_config.inkColorHex,
                                         AtomicBlockComponent::lengthOf(paragraph.text().text(), true));
}

std::unique_ptr<Component> HrComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                               const ComponentViewModelPtr &viewModel) const {
    const auto *rule = dynamic_cast<const HrViewModel *>(viewModel.get());
    if (!rule)
        return nullptr;
    return std::make_unique<HrComponent>(context.componentKey, *rule, m_config);
}

HrComponent::HrComponent(QString key, const HrViewModel &viewModel, HrBuilderConfig config)
    : AtomicBlockComponent(std::move(key), viewModel.textLength), m_nodeId(viewModel.nodeId), m_config(std::move(config)) {
    // The palette is read once here; a later palette change reaches the rule only through a new
    // component.
    m_color = ruleColor(viewModel.inkColorHex, QGuiApplication::palette().color(QPalette::WindowText));
    m_padding = bandPadding(m_config.ruleUnit);
}

HrComponent::~HrComponent() = default;

// Ink that cannot be read leaves onSurface in place. Any alpha in the ink is overwritten at the
// end: "#000000" becomes FF000000, has luminance 0 and ends at opacity 0.55, while white ends at
// 0.3.
QColor HrComponent::ruleColor(const QString &inkColorHex, const QColor &onSurface) {
    QColor color = onSurface;
    QString digits = inkColorHex.trimmed();
    if (!digits.isEmpty()) {
        if (digits.startsWith(QLatin1Char('#')))
            digits.remove(0, 1);
        if (digits.size() == 6)
            digits.prepend(QStringLiteral("FF"));
        bool ok = false;
        const uint argb = digits.size() == 8 ? digits.toUInt(&ok, 16) : 0;
        if (ok)
            color = QColor::fromRgba(argb);
    }
    color.setAlphaF(luminanceOf(color) >= 0.35 ? 0.3F : 0.55F);
    return color;
}

double HrComponent::bandPadding(double ruleUnit) {
    // Written as a negation so that NaN also takes the fixed padding.
    if (!(ruleUnit > 0))
        return HrViewModel::kVerticalPadding;
    // Rounds the band up to whole rows and splits the rest. With a 20 px unit, 24 px need 2 rows,
    // so (40 - 24) / 2 = 8 px go above and below; with a 24 px unit one row fits and the padding
    // is 0.
    const double rows = std::max(1.0, std::ceil(kBand / ruleUnit));
    return std::max(0.0, (rows * ruleUnit - kBand) / 2);
}

QSizeF HrComponent::layout(double maxWidth) {
    // An unbounded width cannot be filled, so it becomes 0.
    const double width = std::isfinite(maxWidth) ? maxWidth : 0;
    return finishLayout(QSizeF(width, kBand + 2 * m_padding));
}

// The width comes from m_size, so this and closeButtonRect() depend on layout() having run.
QRectF HrComponent::bandRect() const { return QRectF(0, m_padding, m_size.width(), kBand); }

QRectF HrComponent::closeButtonRect() const {
    // The side is 14 + 2 * 4 = 22 px. In a band 100 px wide the button spans x 76 to 98, leaving 2
    // px at the right.
    const double side = kCloseGlyph + 2 * kClosePadding;
    const QRectF band = bandRect();
    return QRectF(band.right() - 2 - side, band.top(), side, side);
}

bool HrComponent::selected() const {
    if (!m_config.context)
        return false;
    const auto selection = m_config.context->currentSelection();
    // Only the two ends are tested: a selection that starts before the rule and ends after it does
    // not count.
    return selection && (selection->base().nodeId() == m_nodeId || selection->extent().nodeId() == m_nodeId);
}

bool HrComponent::hovered() const { return m_config.hover && m_config.hover->ruleId == m_nodeId; }

double HrComponent::closeButtonOpacity() const { return m_buttonFade.opacityAt(QDateTime::currentMSecsSinceEpoch()); }

void HrComponent::requestDelete() const {
    if (m_config.onDelete)
        m_config.onDelete(m_nodeId);
}

void HrComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF band = bandRect().translated(topLeft);
    // One clock reading serves both fades, so they advance in step within a paint.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Collects the answers of both fades. The button's update stands to the left of the || so that
    // it runs even when the selection is already fading.
    bool fading = false;
    if (m_config.context && m_config.context->document) {
        const BlockSelectionState state =
            blockSelectionState(true, *m_config.context->document, m_nodeId, m_config.context->currentSelection());
        fading = m_selectionFade.update(state, now);
        if (const double opacity = m_selectionFade.opacityAt(now); opacity > 0) {
            painter.save();
            // Multiplied with the painter's present opacity, so a rule painted inside something
            // translucent stays translucent.
            painter.setOpacity(painter.opacity() * opacity);
            paintBlockSelection(painter, band, m_selectionFade.look(), m_config.context->color, kSelectionRadius);
            painter.restore();
        }
    }
    painter.fillRect(QRectF(band.left(), band.center().y() - HrViewModel::kThickness / 2, band.width(), HrViewModel::kThickness),
                     m_color);
    // The close button fades in and out with the hover or the selection.
    fading = m_buttonFade.update(closeButtonShown() ? BlockSelectionState::solo : BlockSelectionState::none, now) || fading;
    if (const double opacity = m_buttonFade.opacityAt(now); opacity > 0) {
        QColor glyph = m_color;
        glyph.setAlphaF(0.8F);
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        painter.setPen(glyph);
        painter.setFont(MaterialIcons::font(int(kCloseGlyph)));
        painter.drawText(closeButtonRect().translated(topLeft), Qt::AlignCenter, MaterialIcons::text(kCloseIcon));
        painter.restore();
    }
    // Several paints may come before the tick fires; the flag keeps them from queuing more than
    // one.
    if (fading && !m_tickQueued) {
        m_tickQueued = true;
        // The component may be destroyed within the 16 ms. m_alive goes with it, so the expired
        // weak pointer stops the lambda before it touches `this`.
        std::weak_ptr<int> alive = m_alive;
        QTimer::singleShot(16, [this, alive] {
            if (alive.expired())
                return;
            m_tickQueued = false;
            invalidateLayout();
        });
    }
}

// Does nothing when the editor is not ready or the id is unknown. The caret's new place is found
// first, since the rule's neighbours are looked up by its index.
void deleteRuleNodeById(RichDocEditorState &state, const QString &nodeId) {
    MutableDocument *document = state.tryGetDocumentOrNull();
    if (!state.mounted() || !document || !state.editor() || !state.composer())
        return;
    const int index = document->getNodeIndexById(nodeId);
    if (index < 0)
        return;
    std::optional<DocumentPosition> caret;
    if (index + 1 < document->nodeCount()) {
        const auto next = document->getNodeAt(index + 1);
        caret = DocumentPosition(next->id(), next->beginningPosition());
    } else if (document->nodeCount() == 1) {
        // The rule is the whole document here. A paragraph put after it keeps the document from
        // becoming empty and gives the caret a node.
        const QString id = state.ids().nid();
        document->insertNodeAt(1, std::make_shared<ParagraphNode>(id, AttributedText(QString())));
        caret = DocumentPosition(id, TextNodePosition(0));
    } else if (index > 0) {
        // The rule is the last of several nodes.
        const auto previous = document->getNodeAt(index - 1);
        caret = DocumentPosition(previous->id(), previous->endPosition());
    } else if (document->nodeCount() > 0 && document->getNodeAt(0)->id() != nodeId) {
        const auto first = document->getNodeAt(0);
        caret = DocumentPosition(first->id(), first->beginningPosition());
    }
    if (!caret)
        return;
    // The selection moves before the deletion, so it does not stand in the node being removed.
    state.composer()->setSelectionWithReason(DocumentSelection::collapsed(*caret), SelectionReason::userInteraction);
    state.editor()->execute(std::make_shared<DeleteNodeRequest>(nodeId));
    // After the frame the caret's node is looked up again. If it is gone, the caret goes to the
    // start of the first node; otherwise the selection is left alone.
    state.afterFrame([&state] {
        MutableDocument *doc = state.tryGetDocumentOrNull();
        const auto selection = state.composer() ? state.composer()->selection() : std::nullopt;
        if (!doc || !selection || doc->getNodeById(selection->extent().nodeId()) || doc->nodeCount() == 0)
            return;
        const auto first = doc->getNodeAt(0);
        state.composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(first->id(), first->beginningPosition())),
                                                 SelectionReason::userInteraction);
    });
}

} // namespace zd
