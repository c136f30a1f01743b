/*
 * Turns section header paragraphs into components of zero height whose visible pill is painted
 * through a chrome registry. The view model step derives a summary of the section from its
 * attributes and the document, stores it in a shared map under the node id and tells the pills
 * when it changed. The component step accepts only ids found in that map, so it depends on the
 * view model step having run first. Layout then registers the pill, and the component's destructor
 * withdraws it.
 */
#include "views/editor/section_block_builder.h"

#include "core/editor/section_connectors.h"
#include "views/editor/floating_chrome.h"
#include "views/editor/section_rows.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"
#include <nlohmann/json.hpp>

#include <QPainter>
#include <QSet>

#include <algorithm>
#include <typeinfo>

namespace zd {

using namespace folivane;

// Sorts the members by their place in the document before resolving runs, since the stored order
// may differ. Ids without a node are dropped: c at 7, a at 2 and x at -1 give a, c.
CardRuns sectionCardRunsIn(const MutableDocument &document, const QStringList &memberIds) {
    std::vector<std::pair<int, QString>> present;
    for (const QString &id : memberIds)
        if (const int at = document.getNodeIndexById(id); at >= 0)
            present.emplace_back(at, id);
    std::sort(present.begin(), present.end());
    QStringList ordered;
    for (const auto &[at, id] : present)
        ordered << id;
    return resolveCardRuns(ordered, [&document](const QString &id) {
        const auto node = document.getNodeById(id);
        return node && spatialIsFollow(node->getMetadataValue(QStringLiteral("qxSpatial")));
    });
}

// Attributes that are absent or not a JSON object give a default-constructed info, and each field
// is read only if it has the expected type, so malformed data never throws here.
SectionHeaderInfo sectionHeaderInfoOf(const MutableDocument &document, const QVariant &sectionAttrs) {
    SectionHeaderInfo info;
    const Json *held = variantJson(sectionAttrs);
    if (!held || !held->is_object())
        return info;
    const Json &attrs = *held;
    // Keeps the first occurrence of each string id: ["a", "b", "a", 3] gives a, b and a member
    // count of 2. Ids with no node in the document still count here, though the card runs leave
    // them out.
    QStringList members;
    if (const auto children = attrs.find("children"); children != attrs.end() && children->is_array())
        for (const Json &child : *children)
            if (child.is_string())
                if (const QString id = QString::fromStdString(child.get<std::string>()); !members.contains(id))
                    members << id;
    info.memberCount = int(members.size());
    info.columnCount = laidOutColumnCount(attrs, members.size());
    info.isFree = sectionLayoutOf(attrs) == QLatin1String("free");
    if (const auto title = attrs.find("title"); title != attrs.end() && title->is_string())
        info.title = QString::fromStdString(title->get<std::string>());
    // An unrecognised name falls back to quiet, while a missing or non-string value keeps the
    // struct's default.
    if (const auto look = attrs.find("appearance"); look != attrs.end() && look->is_string()) {
        const std::string &name = look->get_ref<const std::string &>();
        info.appearance = name == "paper" ? SpatialAppearance::paper
                          : name == "board" ? SpatialAppearance::board
                                            : SpatialAppearance::quiet;
    }
    // The runs are needed in both layouts: a free section counts them as its cards, and the edge
    // count uses their member-to-card map even when every member is a card of its own.
    const CardRuns runs = sectionCardRunsIn(document, members);
    info.cardCount = info.isFree ? int(runs.size()) : info.memberCount;
    const QSet<QString> ends(members.cbegin(), members.cend());
    info.edgeCount = int(sectionEdgesOf(sectionAttrsWithCardEdges(attrs, cardOfMember(runs)), ends).size());
    return info;
}

MutableComponentViewModelPtr SectionBlockBuilder::createViewModel(const MutableDocument &document,
                                                                  const std::shared_ptr<const DocumentNode> &node) const {
    // The exact type is compared, so subclasses of ParagraphNode are declined too.
    if (!node || typeid(*node) != typeid(ParagraphNode))
        return nullptr;
    const QString id = node->id();
    if (node->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QLatin1String("spatial_section")) {
        // Clears what an earlier pass stored for a paragraph that is no longer a section header;
        // otherwise createComponent would still claim it.
        m_in.headerInfo->remove(id);
        return nullptr;
    }
    const SectionHeaderInfo info = sectionHeaderInfoOf(document, node->getMetadataValue(QStringLiteral("sectionAttrs")));
    const auto before = m_in.headerInfo->constFind(id);
    // Compared before the insert overwrites the old value. The map is updated before the pills are
    // notified, so a lookup made during that call finds the new info.
    const bool changed = before == m_in.headerInfo->constEnd() || !(*before == info);
    m_in.headerInfo->insert(id, info);
    if (changed && m_in.pills)
        m_in.pills->sectionInfoChanged(id);
    return m_paragraphs.createViewModel(document, node);
}

// A header's view model has the same type as a plain paragraph's, so the entry in headerInfo is
// what tells them apart.
std::unique_ptr<Component> SectionBlockBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                const ComponentViewModelPtr &viewModel) const {
    if (!viewModel || typeid(*viewModel) != typeid(ParagraphComponentViewModel) ||
        !m_in.headerInfo->contains(viewModel->nodeId))
        return nullptr;
    auto component = std::make_unique<SectionHeaderComponent>(context.componentKey, viewModel->nodeId, m_in);
    component->setPaddingOverride(EdgeInsets{});
    return component;
}

SectionHeaderComponent::SectionHeaderComponent(QString key, QString sectionId, const SectionBlockInputs &inputs)
    : AtomicBlockComponent(std::move(key), 1), m_sectionId(std::move(sectionId)), m_in(inputs) {}

// The registry entry is keyed by this component's address, so it has to go before the address can
// be reused.
SectionHeaderComponent::~SectionHeaderComponent() {
    if (m_registered && m_in.chromeRegistry)
        m_in.chromeRegistry->hide(this);
}

// The band sits on the anchor's bottom edge at full pill height. Its top is clamped to 0, so an
// anchor ending nearer the top than one pill height gets a band that reaches below it.
QRectF SectionHeaderComponent::pillBand(const QRectF &anchor) {
    const double top = std::max(0.0, anchor.bottom() - kSectionPillHeight);
    return QRectF(anchor.left(), top, anchor.width(), kSectionPillHeight);
}

// Takes the full width but no height, and registers the pill on the way; repeated layouts are
// harmless because registration happens once.
QSizeF SectionHeaderComponent::layout(double maxWidth) {
    registerPill();
    return finishLayout(QSizeF(maxWidth, 0));
}

void SectionHeaderComponent::registerPill() {
    if (m_registered || !m_in.chromeRegistry || m_in.chromeRegistry->disposed())
        return;
    FloatingChromeEntry entry;
    // The callbacks capture copies of the id and the lookup instead of this, and the rectangle is
    // looked up on each call, so the pill can follow the header as it moves.
    entry.anchorRect = [rect = m_in.componentRect, id = m_sectionId]() -> std::optional<QRectF> {
        return rect ? rect(id) : std::nullopt;
    };
    entry.placement = &SectionHeaderComponent::pillBand;
    entry.paint = [pills = m_in.pills, id = m_sectionId](QPainter &painter, const QRectF &band) {
        if (pills)
            pills->paintPill(id, painter, band);
    };
    m_in.chromeRegistry->show(this, std::move(entry));
    m_registered = true;
}

// Reads the selection at paint time. The band is centred on the header's top edge: with topLeft at
// y = 50 it covers 48 to 52.
void SectionHeaderComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    const BlockSelectionContext *context = m_in.selectionContext.get();
    if (!context || !context->document)
        return;
    const BlockSelectionState state =
        blockSelectionState(false, *context->document, m_sectionId, context->currentSelection());
    if (state == BlockSelectionState::none)
        return;
    // The header has no height of its own: the outline is drawn as a thin band at its place.
    paintBlockSelection(painter, QRectF(topLeft - QPointF(0, 2), QSizeF(size().width(), 4)), state, context->color, 4);
}

} // namespace zd
