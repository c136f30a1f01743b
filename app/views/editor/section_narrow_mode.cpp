/*
 * Moves free sections between overview and detail in answer to the caret, a toggle or a click. The
 * choice lives in the shared row state: row grouping fills the card runs and the narrow set that
 * are read here, and it reads back the detail set that is written here. A change to that set
 * therefore shows only once the rows are regrouped. Opening a card takes two steps: the section is
 * regrouped at once, and the caret goes in after the frame.
 */
#include "views/editor/section_narrow_mode.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_ops.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/model/mutable_document.h"
#include "folivane/model/node_position.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <QMouseEvent>

namespace zd {

using namespace folivane;

QString SectionNarrowMode::sectionHolding(const QString &nodeId) const {
    for (auto it = m_rows.sectionCardRuns.cbegin(); it != m_rows.sectionCardRuns.cend(); ++it)
        for (const auto &[head, run] : it.value())
            if (run.contains(nodeId))
                return it.key();
    return QString();
}

void SectionNarrowMode::syncSectionNarrowModes() {
    const auto selection = m_state.composer() ? m_state.composer()->selection() : std::nullopt;
    if (!selection || !m_state.sections().sectionsEnabled())
        return;
    const QString holding = sectionHolding(selection->extent().nodeId());
    QSet<QString> detail;
    // The set is rebuilt from the caret alone, so it ends up with one section or none. A section
    // that is neither narrow nor already open is left out, and the empty id stands for a caret
    // outside the free sections.
    if (m_rows.detailSections.contains(holding) || m_rows.narrowSections.contains(holding))
        if (!holding.isEmpty())
            detail.insert(holding);
    if (detail == m_rows.detailSections)
        return;
    m_rows.detailSections = std::move(detail);
    m_view.afterFrame([this] { m_view.regroupRows(); });
}

void SectionNarrowMode::toggleSectionNarrowMode(const QString &sectionId) {
    if (m_rows.detailSections.contains(sectionId)) {
        exitSectionDetail(sectionId);
        return;
    }
    const auto runs = m_rows.sectionCardRuns.constFind(sectionId);
    if (runs == m_rows.sectionCardRuns.cend() || runs->empty())
        return;
    enterSectionDetail(sectionId, runs->front().first);
}

std::optional<bool> SectionNarrowMode::sectionNarrowOverviewOf(const QString &sectionId) const {
    if (!m_rows.narrowSections.contains(sectionId))
        return std::nullopt;
    return !m_rows.detailSections.contains(sectionId);
}

void SectionNarrowMode::enterSectionDetail(const QString &sectionId, const QString &cardId) {
    if (m_view.overviewHintMayShow())
        m_view.overviewHintUsed();
    m_rows.detailSections.insert(sectionId);
    m_view.regroupRows();
    m_view.afterFrame([this, cardId] {
        const MutableDocument *doc = m_state.tryGetDocumentOrNull();
        // The card is looked up again by id, since the document may have changed before the
        // delayed work runs.
        const DocumentNodePtr node = doc ? doc->getNodeById(cardId) : nullptr;
        if (node && m_state.editor()) {
            // A text card gets the caret at the end of its text; another kind of node gets it on
            // its downstream edge.
            const DocumentPosition at = nodeAs<TextNode>(node)
                                            ? DocumentPosition(cardId, node->endPosition())
                                            : DocumentPosition(cardId, UpstreamDownstreamNodePosition::downstream());
            m_state.editor()->execute(std::make_shared<ChangeSelectionRequest>(
                DocumentSelection::collapsed(at), SelectionChangeType::placeCaret, SelectionReason::userInteraction));
        }
        m_view.takeKeyboardFocus();
    });
}

void SectionNarrowMode::exitSectionDetail(const QString &sectionId) {
    const auto selection = m_state.composer() ? m_state.composer()->selection() : std::nullopt;
    // The caret is cleared first: left inside the section, it would make the next sync open the
    // section again. A caret elsewhere stays where it is.
    if (selection && m_state.editor() && sectionHolding(selection->extent().nodeId()) == sectionId)
        m_state.editor()->execute(std::make_shared<ClearSelectionRequest>());
    m_rows.detailSections.remove(sectionId);
    m_view.regroupRows();
}

bool SectionNarrowMode::handlePointer(QEvent *event, FolivaneView &view) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove)
        return false;
    if (type == QEvent::MouseMove)
        return m_pressHeld;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF at = view.viewportToDocument(mouse->position());
    const SingleColumnDocumentLayout &layout = view.documentLayout();
    std::optional<std::pair<QString, QString>> hit;
    bool onOverview = false;
    for (const LayoutRowGroup &g : layout.rowGroups()) {
        if (!g.freeRegion || !g.freeRegion->overview)
            continue;
        const auto geometry = layout.freeRegionGeometry(g.id);
        if (!geometry || !geometry->region.contains(at))
            continue;
        onOverview = true;
        // The card painted on top holds the point.
        const QString top = layout.nodeIdAtOffset(at);
        // Where cards overlap, the first one containing the point is taken, and a later one
        // replaces it only if it holds the topmost node. With A listed before B and B's text on
        // top, A is hit first and B wins.
        for (const FreeRegionCard &card : g.freeRegion->cards)
            if (geometry->cardRects.value(card.id).contains(at) && (!hit || card.members.contains(top)))
                hit = std::make_pair(g.id, card.id);
        break;
    }
    if (type == QEvent::MouseButtonRelease) {
        // A release whose press began outside an overview is passed on, even if the pointer is
        // over an overview now.
        if (!std::exchange(m_pressHeld, false))
            return false;
        const auto pressed = std::exchange(m_pressed, std::nullopt);
        // The card opens only if the release lands on the card that was pressed. A drag to another
        // card opens nothing, but its release is still consumed.
        if (pressed && mouse->button() == Qt::LeftButton && hit == pressed)
            enterSectionDetail(pressed->first, pressed->second);
        return true;
    }
    if (!onOverview)
        return false;
    if (type == QEvent::MouseButtonPress) {
        m_pressHeld = true;
        m_pressed = mouse->button() == Qt::LeftButton ? hit : std::nullopt;
    }
    return true;
}

} // namespace zd
