#include "core/typography/block_rhythm.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <cmath>

namespace zd {

QXBlockSpace qxBlankSpace(QXBlockKind kind, bool indentParagraphs) {
    switch (kind) {
    case QXBlockKind::paragraph: return indentParagraphs ? QXBlockSpace{0.0, 0.0} : QXBlockSpace{0.25, 0.0};
    case QXBlockKind::h1: return {1.5, 0.5};
    case QXBlockKind::h2: return {1.25, 0.5};
    case QXBlockKind::h3: return {1.0, 0.25};
    case QXBlockKind::h4:
    case QXBlockKind::h5:
    case QXBlockKind::h6: return {0.75, 0.25};
    case QXBlockKind::list:
    case QXBlockKind::quote:
    case QXBlockKind::code:
    case QXBlockKind::embed: return {0.5, 0.5};
    case QXBlockKind::image: return {0.75, 0.75};
    case QXBlockKind::caption: return {0.25, 0.75};
    case QXBlockKind::hr:
    case QXBlockKind::header:
    case QXBlockKind::excluded: return {0.0, 0.0};
    }
    return {};
}

QXBlockSpace qxBlockSpace(QXBlockKind kind, bool snapToRule, bool indentParagraphs) {
    const QXBlockSpace blank = qxBlankSpace(kind, indentParagraphs);
    if (!snapToRule) return blank;
    // std::round takes halves away from zero.
    return {std::round(blank.before), qxIsHeadingKind(kind) ? 0.0 : std::round(blank.after)};
}

bool qxIsHeadingKind(QXBlockKind kind) { return qxHeadingLevelOfKind(kind) > 0; }

int qxHeadingLevelOfKind(QXBlockKind kind) {
    switch (kind) {
    case QXBlockKind::h1: return 1;
    case QXBlockKind::h2: return 2;
    case QXBlockKind::h3: return 3;
    case QXBlockKind::h4: return 4;
    case QXBlockKind::h5: return 5;
    case QXBlockKind::h6: return 6;
    default: return 0;
    }
}

std::optional<QXBlockKind> qxHeadingKindOfLevel(int level) {
    static constexpr QXBlockKind kinds[] = {QXBlockKind::h1, QXBlockKind::h2, QXBlockKind::h3,
                                            QXBlockKind::h4, QXBlockKind::h5, QXBlockKind::h6};
    if (level < 1 || level > 6) return std::nullopt;
    return kinds[level - 1];
}

double qxGapBetween(std::optional<QXBlockKind> above, QXBlockKind below, bool indentParagraphs, bool snapToRule) {
    if (below == QXBlockKind::header || below == QXBlockKind::excluded || !above || *above == QXBlockKind::header ||
        (*above == QXBlockKind::list && below == QXBlockKind::list))
        return 0;
    const QXBlockSpace b = qxBlockSpace(below, snapToRule, indentParagraphs);
    if (*above == QXBlockKind::image && below == QXBlockKind::caption) return b.before;
    const QXBlockSpace a = qxBlockSpace(*above, snapToRule, indentParagraphs);
    if (qxIsHeadingKind(*above) && !qxIsHeadingKind(below)) return a.after;
    return std::max(a.after, b.before);
}

double qxGapEm(std::optional<QXBlockKind> above, QXBlockKind below, double em, bool indentParagraphs) {
    return qxGapBetween(above, below, indentParagraphs, false) * em;
}

int qxHeadingWeightValue(int level) {
    switch (level) {
    case 3:
    case 4: return 600;
    default: return 700;
    }
}

double qxUnifiedHeadingRatio(int level) {
    switch (level) {
    case 1: return 2.0;
    case 2: return 1.5;
    case 3: return 1.25;
    case 4: return 1.125;
    default: return 1.0;
    }
}

double qxHeadingTopGap(int level, bool ruledPaper, double unit) {
    if (level < 1 || level > 6 || !std::isfinite(unit) || unit <= 0) return 0;
    if (ruledPaper || level == 1) return unit;
    if (level == 2) return 0.75 * unit;
    return 0.5 * unit;
}

// ---- spacing model

QXBlockSpacingModel::QXBlockSpacingModel(KindsOf kindsOf, DocumentOf documentOf)
    : m_kindsOf(std::move(kindsOf)), m_documentOf(std::move(documentOf)) {}

QXBlockSpacingModel::~QXBlockSpacingModel() { detach(); }

void QXBlockSpacingModel::configure(const std::vector<double> &headingLifts, bool indentParagraphs, bool ruled,
                                    double h1Drop, double ruleUnit) {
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

void QXBlockSpacingModel::detach() {
    if (m_document && m_listener) m_document->removeListener(m_listener);
    m_document = nullptr;
    m_listener = 0;
}

void QXBlockSpacingModel::ensure() {
    folivane::MutableDocument *current = m_documentOf ? m_documentOf() : nullptr;
    if (current != m_document) {
        detach();
        m_document = current;
        if (m_document) m_listener = m_document->addListener([this](const folivane::DocumentChangeLog &) { onDocChanged(); });
        m_dirty = true;
    }
    if (!m_dirty) return;
    m_dirty = false;
    m_kinds = m_document ? m_kindsOf(*m_document) : std::vector<QXBlockKind>{};
    m_indexById.clear();
    if (!m_document) return;
    const auto &nodes = m_document->nodes();
    m_indexById.reserve(qsizetype(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i) m_indexById.insert(nodes[i]->id(), int(i));
}

void QXBlockSpacingModel::onDocChanged() {
    const std::vector<QXBlockKind> old = m_kinds;
    m_dirty = true;
    ensure();
    if (m_kinds != old) notify();
}

QXBlockKind QXBlockSpacingModel::kindOf(const QString &nodeId) {
    ensure();
    const int i = m_indexById.value(nodeId, -1);
    if (i < 0 || i >= int(m_kinds.size())) return QXBlockKind::excluded;
    return m_kinds[size_t(i)];
}

QXBlockGapSpec QXBlockSpacingModel::specFor(const QString &nodeId) {
    ensure();
    const int i = m_indexById.value(nodeId, -1);
    if (i < 0 || i >= int(m_kinds.size()) || !(m_ruleUnit > 0)) return {};
    const QXBlockKind kind = m_kinds[size_t(i)];
    const std::optional<QXBlockKind> above = i > 0 ? std::optional(m_kinds[size_t(i - 1)]) : std::nullopt;
    QXBlockGapSpec spec;
    spec.top = qxGapBetween(above, kind, m_indentParagraphs, m_ruled) * m_ruleUnit;
    if (m_ruled) {
        const int level = qxHeadingLevelOfKind(kind);
        const double headingLift = level > 0 && level < int(m_headingLifts.size()) ? m_headingLifts[size_t(level)] : 0.0;
        spec.lift = (kind == QXBlockKind::h1 ? m_h1Drop : 0.0) - headingLift;
    }
    return spec;
}

void QXBlockSpacingModel::dispose() {
    detach();
    disposeListeners();
}

// ---- gap view

QXBlockGap::QXBlockGap(QString key, QString nodeId, std::shared_ptr<QXBlockSpacingModel> model,
                       std::unique_ptr<folivane::Component> child)
    : QXBlockBox(std::move(key), std::move(child)), m_nodeId(std::move(nodeId)), m_model(std::move(model)),
      m_alive(std::make_shared<QXBlockGap *>(this)) {
    m_spec = m_model->specFor(m_nodeId);
    m_listener = m_model->addListener([this] { onModelChanged(); });
}

QXBlockGap::~QXBlockGap() {
    *m_alive = nullptr;
    m_model->removeListener(m_listener);
}

QSizeF QXBlockGap::layout(double maxWidth) {
    const QSizeF inner = child().layout(maxWidth);
    setChildOrigin(QPointF(0, m_spec.top));
    setPaintShift(m_spec.lift);
    m_size = QSizeF(inner.width(), inner.height() + m_spec.top);
    return m_size;
}

void QXBlockGap::onModelChanged() {
    const QXBlockGapSpec spec = m_model->specFor(m_nodeId);
    if (spec == m_spec) return;
    if (!folivane::Scheduler::inPersistentCallbacksPhase()) {
        m_spec = spec;
        requestLayout();
        return;
    }
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    folivane::Scheduler::runAsSoonAsPossible([alive = std::weak_ptr<QXBlockGap *>(m_alive)] {
        const auto holder = alive.lock();
        if (!holder || !*holder) return;
        QXBlockGap *self = *holder;
        self->m_rebuildPending = false;
        self->m_spec = self->m_model->specFor(self->m_nodeId);
        self->requestLayout();
    });
}

// ---- builder

QXBlockSpacingComponentBuilder::QXBlockSpacingComponentBuilder(folivane::ComponentBuilders builders,
                                                               folivane::MutableDocument *document,
                                                               std::function<double(int)> headingTopGap,
                                                               std::shared_ptr<QXBlockSpacingModel> blockSpacing)
    : m_builders(std::move(builders)), m_document(document), m_headingTopGap(std::move(headingTopGap)),
      m_blockSpacing(std::move(blockSpacing)) {}

std::unique_ptr<folivane::Component>
QXBlockSpacingComponentBuilder::restComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                              const folivane::ComponentViewModelPtr &viewModel) const {
    for (const auto &builder : m_builders)
        if (auto component = builder->createComponent(context, viewModel)) return component;
    return nullptr;
}

std::unique_ptr<folivane::Component>
QXBlockSpacingComponentBuilder::createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                const folivane::ComponentViewModelPtr &viewModel) const {
    if (m_blockSpacing) {
        const QXBlockKind kind = m_blockSpacing->kindOf(viewModel->nodeId);
        if (kind == QXBlockKind::header || kind == QXBlockKind::excluded) return nullptr;
        auto inner = restComponent(context, viewModel);
        if (!inner) return nullptr;
        auto gap = std::make_unique<QXBlockGap>(context.componentKey, viewModel->nodeId, m_blockSpacing, std::move(inner));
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
        if (levelValue.typeId() != QMetaType::Int && levelValue.typeId() != QMetaType::LongLong) return nullptr;
        const int level = levelValue.toInt();
        if (level < 1 || level > 6) return nullptr;
        const double gap = m_headingTopGap(level);
        if (!(gap > 0)) return nullptr;
        auto inner = restComponent(context, viewModel);
        if (!inner) return nullptr;
        return std::make_unique<QXPaddedBlock>(context.componentKey, std::move(inner), folivane::EdgeInsets{0, gap, 0, 0});
    }
    return nullptr;
}

folivane::ComponentBuilders qxWithBlockSpacing(folivane::ComponentBuilders builders, folivane::MutableDocument *document,
                                               std::function<double(int)> headingTopGap,
                                               std::shared_ptr<QXBlockSpacingModel> blockSpacing) {
    folivane::ComponentBuilders list;
    list.reserve(builders.size() + 1);
    list.push_back(std::make_shared<QXBlockSpacingComponentBuilder>(builders, document, std::move(headingTopGap),
                                                                     std::move(blockSpacing)));
    for (auto &b : builders) list.push_back(std::move(b));
    return list;
}

} // namespace zd
