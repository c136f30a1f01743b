/*
 * Turns the kinds of neighbouring blocks into gaps and puts those gaps around the editor's
 * components. `withBlockSpacing` sets a wrapping builder in front of the others; with a model it
 * puts each component it makes into a `BlockGap`, which asks the shared model for its spec. The
 * model caches one list of kinds for the document, rebuilds it in `ensure` when marked dirty, and
 * scales the result of `gapBetween` by the rule unit. A change of kinds or configuration travels
 * back through `notify` to the gaps, which lay out again if their own spec differs.
 */
#include "core/typography/block_rhythm.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <cmath>

namespace zd {

BlockSpace blankSpace(BlockKind kind, bool indentParagraphs) {
    switch (kind) {
    case BlockKind::paragraph: return indentParagraphs ? BlockSpace{0.0, 0.0} : BlockSpace{0.25, 0.0};
    case BlockKind::h1: return {1.5, 0.5};
    case BlockKind::h2: return {1.25, 0.5};
    case BlockKind::h3: return {1.0, 0.25};
    case BlockKind::h4:
    case BlockKind::h5:
    case BlockKind::h6: return {0.75, 0.25};
    case BlockKind::list:
    case BlockKind::quote:
    case BlockKind::code:
    case BlockKind::embed: return {0.5, 0.5};
    case BlockKind::image: return {0.75, 0.75};
    case BlockKind::caption: return {0.25, 0.75};
    case BlockKind::hr:
    case BlockKind::header:
    case BlockKind::excluded: return {0.0, 0.0};
    }
    return {};
}

// Ruled paper needs whole lines, so h1's {1.5, 0.5} becomes {2, 0}, a list's {0.5, 0.5} becomes
// {1, 1} and a paragraph's 0.25 above becomes 0.
BlockSpace blockSpace(BlockKind kind, bool snapToRule, bool indentParagraphs) {
    const BlockSpace blank = blankSpace(kind, indentParagraphs);
    if (!snapToRule) return blank;
    // std::round takes halves away from zero.
    return {std::round(blank.before), isHeadingKind(kind) ? 0.0 : std::round(blank.after)};
}

bool isHeadingKind(BlockKind kind) { return headingLevelOfKind(kind) > 0; }

int headingLevelOfKind(BlockKind kind) {
    switch (kind) {
    case BlockKind::h1: return 1;
    case BlockKind::h2: return 2;
    case BlockKind::h3: return 3;
    case BlockKind::h4: return 4;
    case BlockKind::h5: return 5;
    case BlockKind::h6: return 6;
    default: return 0;
    }
}

std::optional<BlockKind> headingKindOfLevel(int level) {
    static constexpr BlockKind kinds[] = {BlockKind::h1, BlockKind::h2, BlockKind::h3,
                                            BlockKind::h4, BlockKind::h5, BlockKind::h6};
    // Keeps the array index within 0 to 5; level 1 reads the first entry.
    if (level < 1 || level > 6) return std::nullopt;
    return kinds[level - 1];
}

double gapBetween(std::optional<BlockKind> above, BlockKind below, bool indentParagraphs, bool snapToRule) {
    // `!above` stands before the tests that read `*above`, since the first block has no neighbour.
    // Adjacent list blocks get no gap, so their items stay together.
    if (below == BlockKind::header || below == BlockKind::excluded || !above || *above == BlockKind::header ||
        (*above == BlockKind::list && below == BlockKind::list))
        return 0;
    const BlockSpace b = blockSpace(below, snapToRule, indentParagraphs);
    // A caption stays close to its image: 0.25, not the image's own 0.75 below. On ruled paper the
    // 0.25 rounds to 0.
    if (*above == BlockKind::image && below == BlockKind::caption) return b.before;
    const BlockSpace a = blockSpace(*above, snapToRule, indentParagraphs);
    // Text after a heading takes the heading's space even when the block below wants more: h3
    // above a list gives 0.25, not 0.5. Two headings in a row go on to the larger-of-two rule.
    if (isHeadingKind(*above) && !isHeadingKind(below)) return a.after;
    // The two spaces overlap and are not added: a quote above a paragraph gives max(0.5, 0.25) =
    // 0.5.
    return std::max(a.after, b.before);
}

double gapEm(std::optional<BlockKind> above, BlockKind below, double em, bool indentParagraphs) {
    return gapBetween(above, below, indentParagraphs, false) * em;
}

int headingWeightValue(int level) {
    switch (level) {
    case 3:
    case 4: return 600;
    default: return 700;
    }
}

double unifiedHeadingRatio(int level) {
    switch (level) {
    case 1: return 2.0;
    case 2: return 1.5;
    case 3: return 1.25;
    case 4: return 1.125;
    default: return 1.0;
    }
}

// With a unit of 24, level 2 gets 18 and level 3 gets 12, while on ruled paper both get the full
// 24. A level outside 1 to 6, or a unit that is not finite and positive, gives 0.
double headingTopGapFor(int level, bool ruledPaper, double unit) {
    if (level < 1 || level > 6 || !std::isfinite(unit) || unit <= 0) return 0;
    if (ruledPaper || level == 1) return unit;
    if (level == 2) return 0.75 * unit;
    return 0.5 * unit;
}

// ---- spacing model

BlockSpacingModel::BlockSpacingModel(KindsOf kindsOf, DocumentOf documentOf)
    : m_kindsOf(std::move(kindsOf)), m_documentOf(std::move(documentOf)) {}

BlockSpacingModel::~BlockSpacingModel() { detach(); }

void BlockSpacingModel::configure(const std::vector<double> &headingLifts, bool indentParagraphs, bool ruled,
                                    double h1Drop, double ruleUnit) {
    // Repeating the same settings tells nobody. Otherwise every field is stored before `notify`,
    // because listeners call `specFor` at once and must read the complete new configuration.
    if (ruleUnit == m_ruleUnit && ruled == m_ruled && indentParagraphs == m_indentParagraphs && h1Drop == m_h1Drop &&
        headingLifts == m_headingLifts)
        return;
    m_ruleUnit = ruleUnit;
    m_ruled = ruled;
    m_indentParagraphs = indentParagraphs;
    m_h1Drop = h1Drop;
    m_headingLifts = headingLifts;
    notify();
}

// Clearing both fields lets this run twice, as when `dispose` is followed by the destructor. The
// document is held by a plain pointer and used here, so it must still exist when the model lets go
// of it.
void BlockSpacingModel::detach() {
    if (m_document && m_listener) m_document->removeListener(m_listener);
    m_document = nullptr;
    m_listener = 0;
}

void BlockSpacingModel::ensure() {
    folivane::MutableDocument *current = m_documentOf ? m_documentOf() : nullptr;
    // The document is asked for anew on each call, so a swapped one is noticed here: the listener
    // moves from the old to the new and the cached kinds are dropped.
    if (current != m_document) {
        detach();
        m_document = current;
        if (m_document) m_listener = m_document->addListener([this](const folivane::DocumentChangeLog &) { onDocChanged(); });
        m_dirty = true;
    }
    if (!m_dirty) return;
    m_dirty = false;
    // `m_kindsOf` has to give one kind per node in node order, because the index built below from
    // the nodes is used to look up this list.
    m_kinds = m_document ? m_kindsOf(*m_document) : std::vector<BlockKind>{};
    m_indexById.clear();
    if (!m_document) return;
    const auto &nodes = m_document->nodes();
    m_indexById.reserve(qsizetype(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i) m_indexById.insert(nodes[i]->id(), int(i));
}

// The old list is copied first because `ensure` overwrites it, and the comparison then decides
// whether listeners hear of the edit.
void BlockSpacingModel::onDocChanged() {
    const std::vector<BlockKind> old = m_kinds;
    m_dirty = true;
    ensure();
    if (m_kinds != old) notify();
}

BlockKind BlockSpacingModel::kindOf(const QString &nodeId) {
    ensure();
    const int i = m_indexById.value(nodeId, -1);
    // A node the model does not know counts as excluded, so the builder makes no gap for it.
    if (i < 0 || i >= int(m_kinds.size())) return BlockKind::excluded;
    return m_kinds[size_t(i)];
}

// On ruled paper with a unit of 24, an h1 after a paragraph has a gap of 2 lines, so `top` is 48.
// With an h1 drop of 6 and a level 1 lift of 4, `lift` is 2, which moves the painting down. Before
// `configure` sets a positive unit the spec is all zero.
BlockGapSpec BlockSpacingModel::specFor(const QString &nodeId) {
    ensure();
    const int i = m_indexById.value(nodeId, -1);
    if (i < 0 || i >= int(m_kinds.size()) || !(m_ruleUnit > 0)) return {};
    const BlockKind kind = m_kinds[size_t(i)];
    const std::optional<BlockKind> above = i > 0 ? std::optional(m_kinds[size_t(i - 1)]) : std::nullopt;
    BlockGapSpec spec;
    spec.top = gapBetween(above, kind, m_indentParagraphs, m_ruled) * m_ruleUnit;
    if (m_ruled) {
        const int level = headingLevelOfKind(kind);
        // The lifts are indexed by heading level itself, so entry 0 is not used; a level beyond
        // the end of the list has no lift.
        const double headingLift = level > 0 && level < int(m_headingLifts.size()) ? m_headingLifts[size_t(level)] : 0.0;
        spec.lift = (kind == BlockKind::h1 ? m_h1Drop : 0.0) - headingLift;
    }
    return spec;
}

void BlockSpacingModel::dispose() {
    detach();
    disposeListeners();
}

// ---- gap view

BlockGap::BlockGap(QString key, QString nodeId, std::shared_ptr<BlockSpacingModel> model,
                       std::unique_ptr<folivane::Component> child)
    : BlockBox(std::move(key), std::move(child)), m_nodeId(std::move(nodeId)), m_model(std::move(model)),
      m_alive(std::make_shared<BlockGap *>(this)) {
    m_spec = m_model->specFor(m_nodeId);
    m_listener = m_model->addListener([this] { onModelChanged(); });
}

// The listener captures `this`, so it must be removed here. A queued relayout may still be
// waiting, and emptying the shared holder tells it that the gap is gone.
BlockGap::~BlockGap() {
    *m_alive = nullptr;
    m_model->removeListener(m_listener);
}

// The gap counts in the height but the lift does not: a child 100 high with top 48 and lift -6
// makes a box 148 high and is painted at y 42.
QSizeF BlockGap::layout(double maxWidth) {
    const QSizeF inner = child().layout(maxWidth);
    setChildOrigin(QPointF(0, m_spec.top));
    setPaintShift(m_spec.lift);
    m_size = QSizeF(inner.width(), inner.height() + m_spec.top);
    return m_size;
}

void BlockGap::onModelChanged() {
    const BlockGapSpec spec = m_model->specFor(m_nodeId);
    if (spec == m_spec) return;
    // Outside the persistent callbacks phase the new spec can be applied at once; during it the
    // relayout is put off to a queued task.
    if (!folivane::Scheduler::inPersistentCallbacksPhase()) {
        m_spec = spec;
        requestLayout();
        return;
    }
    // Several changes during one phase share a single task, which reads the spec again when it
    // runs and so uses the latest one.
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    folivane::Scheduler::runAsSoonAsPossible([alive = std::weak_ptr<BlockGap *>(m_alive)] {
        const auto holder = alive.lock();
        if (!holder || !*holder) return;
        BlockGap *self = *holder;
        self->m_rebuildPending = false;
        self->m_spec = self->m_model->specFor(self->m_nodeId);
        self->requestLayout();
    });
}

// ---- builder

BlockSpacingComponentBuilder::BlockSpacingComponentBuilder(folivane::ComponentBuilders builders,
                                                               folivane::MutableDocument *document,
                                                               std::function<double(int)> headingTopGap,
                                                               std::shared_ptr<BlockSpacingModel> blockSpacing)
    : m_builders(std::move(builders)), m_document(document), m_headingTopGap(std::move(headingTopGap)),
      m_blockSpacing(std::move(blockSpacing)) {}

// The first builder that returns a component wins, so the order of the list matters. The list does
// not contain this builder, or the search would call itself.
std::unique_ptr<folivane::Component>
BlockSpacingComponentBuilder::restComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                              const folivane::ComponentViewModelPtr &viewModel) const {
    for (const auto &builder : m_builders)
        if (auto component = builder->createComponent(context, viewModel)) return component;
    return nullptr;
}

std::unique_ptr<folivane::Component>
BlockSpacingComponentBuilder::createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                const folivane::ComponentViewModelPtr &viewModel) const {
    if (m_blockSpacing) {
        const BlockKind kind = m_blockSpacing->kindOf(viewModel->nodeId);
        // Null leaves the block to the builders that follow in the list, which then show it
        // without a gap.
        if (kind == BlockKind::header || kind == BlockKind::excluded) return nullptr;
        auto inner = restComponent(context, viewModel);
        if (!inner) return nullptr;
        auto gap = std::make_unique<BlockGap>(context.componentKey, viewModel->nodeId, m_blockSpacing, std::move(inner));
        // The model's gap takes the place of the stylesheet's vertical block padding.
        const folivane::EdgeInsets &pad = viewModel->padding;
        gap->setPaddingOverride(folivane::EdgeInsets{pad.left, 0, pad.right, 0});
        return gap;
    }
    if (m_headingTopGap) {
        if (!m_document) return nullptr;
        const auto node = m_document->getNodeById(viewModel->nodeId);
        if (!node || !std::dynamic_pointer_cast<const folivane::ParagraphNode>(node)) return nullptr;
        const QVariant levelValue = node->getMetadataValue(QStringLiteral("qxHeadingLevel"));
        // Just integer metadata counts as a level; a string "2" is not converted.
        if (levelValue.typeId() != QMetaType::Int && levelValue.typeId() != QMetaType::LongLong) return nullptr;
        const int level = levelValue.toInt();
        if (level < 1 || level > 6) return nullptr;
        const double gap = m_headingTopGap(level);
        // Written this way, the test also turns down a NaN gap, and the block stays unwrapped.
        if (!(gap > 0)) return nullptr;
        auto inner = restComponent(context, viewModel);
        if (!inner) return nullptr;
        return std::make_unique<PaddedBlock>(context.componentKey, std::move(inner), folivane::EdgeInsets{0, gap, 0, 0});
    }
    return nullptr;
}

folivane::ComponentBuilders withBlockSpacing(folivane::ComponentBuilders builders, folivane::MutableDocument *document,
                                               std::function<double(int)> headingTopGap,
                                               std::shared_ptr<BlockSpacingModel> blockSpacing) {
    folivane::ComponentBuilders list;
    list.reserve(builders.size() + 1);
    // The builder gets a copy of the list, since the loop below moves the originals out. They stay
    // in the list themselves for the blocks the wrapper declines.
    list.push_back(std::make_shared<BlockSpacingComponentBuilder>(builders, document, std::move(headingTopGap),
                                                                     std::move(blockSpacing)));
    for (auto &b : builders) list.push_back(std::move(b));
    return list;
}

} // namespace zd
