/*
 * Turns the table nodes of a document into view models and those into blocks for the editor's
 * layout. The builder stamps each table, makes one configuration per table node and frame, and
 * wraps it in a block, which hands it to the table's live state kept by the edit host. Layout, hit
 * tests and painting then go through that state, with plain fallbacks while there is none. Frame
 * caches and the stamp counter are shared by the whole process; a timer empties the caches but
 * leaves the counter. The last functions turn an image store's Markdown answer into the reference
 * a cell keeps.
 */
#include "views/table/table_component.h"

#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "folivane/model/mutable_document.h"

#include <QTimer>

#include <cmath>

#include <QRegularExpression>
#include <map>

namespace zd {

using folivane::NodePosition;

// ---- view model

TableComponentViewModel::TableComponentViewModel(QString id, std::optional<QDateTime> created,
                                                     std::shared_ptr<const TableNode> tableNode,
                                                     std::optional<QString> family, double size, QColor color)
    : SingleColumnLayoutComponentViewModel(std::move(id), std::move(created)), node(std::move(tableNode)),
      fontFamily(std::move(family)), fontSize(size), textColor(std::move(color)) {}

folivane::MutableComponentViewModelPtr TableComponentViewModel::copy() const { return copyWith(); }

// The copy shares the node instead of cloning it. The constructor does not take the microsecond
// stamp, so it is carried over by hand; left at 0, the copy would get another cache key in
// `componentFor` than its source.
std::shared_ptr<TableComponentViewModel> TableComponentViewModel::copyWith() const {
    auto copy = std::make_shared<TableComponentViewModel>(nodeId, createdAt, node, fontFamily, fontSize, textColor);
    copyBaseInto(*copy);
    copy->createdAtMicros = createdAtMicros;
    return copy;
}

bool TableComponentViewModel::equals(const folivane::SingleColumnLayoutComponentViewModel &other) const {
    const auto *o = dynamic_cast<const TableComponentViewModel *>(&other);
    if (!o)
        return false;
    // The same pointer, or two null nodes, settles it without the deep comparison, which runs only
    // for two distinct nodes. One null node against a real one counts as different.
    const bool sameNode = node == o->node || (node && o->node && node->equals(*o->node));
    return nodeId == o->nodeId && sameNode && maxWidth == o->maxWidth && padding == o->padding &&
           fontFamily == o->fontFamily && fontSize == o->fontSize && textColor == o->textColor;
}

// Equal view models must hash alike, so only values that `equals` compares may enter here. The
// weights keep the sides apart: a left padding of 2 adds 2, the same padding at the top adds 6. A
// missing font family hashes like an empty one, and `equals` still tells them apart.
size_t TableComponentViewModel::hash() const {
    return qHash(nodeId) ^ std::hash<double>()(maxWidth) ^
           std::hash<double>()(padding.left + 3 * padding.top + 7 * padding.right + 13 * padding.bottom) ^
           qHash(fontFamily.value_or(QString())) ^ std::hash<double>()(fontSize) ^ std::hash<unsigned>()(textColor.rgba());
}

// ---- builder

namespace {

// The two flags say that a reset is already waiting for its collection. The stamp fields must
// outlive every reset, or stamps would repeat.
struct TableFrameCaches {
    std::set<QString> reservedKeys;
    std::map<QString, std::shared_ptr<const TableComponent>> components;
    bool reservedResetScheduled = false;
    bool componentResetScheduled = false;
    qint64 stampSequence = 0;
    qint64 lastStamp = 0;
};

// Made on first use and shared by all builders. No lock guards it, so its callers must stay on one
// thread.
TableFrameCaches &tableFrameCaches() {
    static TableFrameCaches caches;
    return caches;
}

// Runs `step` once the current frame has ended.
void runAfterTableFrame(std::function<void()> step) {
    // A zero timer fires when control is back in the event loop, so whatever the running code put
    // into the caches stays there until that code has returned.
    QTimer::singleShot(0, [step = std::move(step)] { step(); });
}

// However many keys a frame reserves, one timer is started. The flag falls together with the
// contents, so the next key reserved starts a new one.
void scheduleReservedKeysResetIfNeeded() {
    auto &c = tableFrameCaches();
    if (c.reservedResetScheduled)
        return;
    c.reservedResetScheduled = true;
    runAfterTableFrame([] {
        auto &caches = tableFrameCaches();
        caches.reservedKeys.clear();
        caches.reservedResetScheduled = false;
    });
}

// Clearing drops only the cache's share of each configuration; blocks that hold one keep it alive.
void scheduleComponentCacheResetIfNeeded() {
    auto &c = tableFrameCaches();
    if (c.componentResetScheduled)
        return;
    c.componentResetScheduled = true;
    runAfterTableFrame([] {
        auto &caches = tableFrameCaches();
        caches.components.clear();
        caches.componentResetScheduled = false;
    });
}

// Gives the key back unchanged, even when it was reserved before; the set only records which keys
// the frame used.
QString dedupeComponentKey(const QString &key) {
    scheduleReservedKeysResetIfNeeded();
    tableFrameCaches().reservedKeys.insert(key);
    return key;
}

} // namespace

qint64 TableComponentBuilder::kTableCreatedAtBaseMicros() {
    // Worked out once, so a change of the system's time zone while running cannot move the base
    // under stamps already handed out.
    static const qint64 base = QDateTime(QDate(2200, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
    return base;
}

qint64 TableComponentBuilder::allocUniqueCreatedAt() {
    // Stamps strictly increase, so none is ever handed out twice: no record of used stamps is
    // needed (it would grow with every table ever shown).
    auto &c = tableFrameCaches();
    // The first stamp is the base itself, the next base + 1, and so on, one microsecond apart. The
    // comparison with the last stamp keeps the order strict whatever the sum gives.
    const qint64 seq = c.stampSequence++;
    qint64 candidate = kTableCreatedAtBaseMicros() + seq;
    if (c.lastStamp >= candidate)
        candidate = c.lastStamp + 1;
    c.lastStamp = candidate;
    return candidate;
}

const std::set<QString> &TableComponentBuilder::reservedComponentKeysThisFrame() { return tableFrameCaches().reservedKeys; }

int TableComponentBuilder::componentCacheSizeThisFrame() { return int(tableFrameCaches().components.size()); }

TableComponentBuilder::TableComponentBuilder(folivane::Editor *editor, TableEditHost *tableHost,
                                                 std::shared_ptr<BlockSelectionContext> selectionContext,
                                                 std::optional<QString> fontFamily, double fontSize, QColor textColor,
                                                 double editorWidth)
    : m_editor(editor), m_tableHost(tableHost), m_selectionContext(std::move(selectionContext)),
      m_fontFamily(std::move(fontFamily)), m_fontSize(fontSize), m_textColor(std::move(textColor)),
      m_editorWidth(editorWidth) {}

folivane::MutableComponentViewModelPtr TableComponentBuilder::createViewModel(
    const folivane::MutableDocument &, const std::shared_ptr<const folivane::DocumentNode> &node) const {
    auto table = std::dynamic_pointer_cast<const TableNode>(node);
    if (!table)
        return nullptr;
    // The stamps belong to the editor's host: they go with it, and another editor holding a
    // table of the same id gets a stamp of its own.
    qint64 micros = 0;
    if (m_tableHost) {
        auto &stamps = m_tableHost->createdAtMicros();
        auto it = stamps.find(table->id());
        if (it == stamps.end())
            it = stamps.insert(table->id(), allocUniqueCreatedAt());
        micros = it.value();
    } else {
        // Nothing remembers this stamp, so a second view model made for the same node gets another
        // one and a configuration of its own.
        micros = allocUniqueCreatedAt();
    }
    auto viewModel = std::make_shared<TableComponentViewModel>(
        // The same instant in UTC: no time zone is looked up for every new view model.
        table->id(), QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC), table, m_fontFamily, m_fontSize,
        m_textColor);
    // The base is a whole number of milliseconds, so the stamps from base to base + 999 all give
    // the same `createdAt`. This field keeps the part that the division by 1000 drops.
    viewModel->createdAtMicros = micros;
    viewModel->padding = folivane::EdgeInsets{};
    return viewModel;
}

std::shared_ptr<const TableComponent> TableComponentBuilder::componentFor(
    const QString &contextKey, const folivane::ComponentViewModelPtr &viewModel) const {
    auto table = std::dynamic_pointer_cast<const TableComponentViewModel>(viewModel);
    if (!table)
        return nullptr;
    scheduleComponentCacheResetIfNeeded();
    // Reserved before the cache is searched, so the key is recorded on a hit as well.
    const QString key = dedupeComponentKey(contextKey);
    // The node's identity is part of the key: a table edited within the frame gets a component
    // showing its new node, never the one made for the node it replaced.
    const QString cacheKey = table->nodeId + u'_' + QString::number(table->createdAtMicros) + u'_' +
                             QString::number(quintptr(table->node.get()), 16);
    // A cached configuration owns its node, so the address in the key cannot pass to a new node
    // while the entry lives. The stamp keeps apart editors that show a table of the same id.
    auto &cache = tableFrameCaches().components;
    if (auto it = cache.find(cacheKey); it != cache.end())
        return it->second;
    auto component = std::make_shared<TableComponent>();
    component->node = table->node;
    component->editor = m_editor;
    component->tableHost = m_tableHost;
    component->selectionContext = m_selectionContext;
    component->fontFamily = table->fontFamily;
    component->fontSize = table->fontSize;
    component->textColor = table->textColor;
    component->editorWidth = m_editorWidth;
    component->layoutWidthHint = m_editorWidth;
    // A unit that is negative, infinite or not a number becomes 0, which means no ruled lines;
    // `estimateHeight` divides by it only when it is above 0.
    component->ruleUnit = std::isfinite(m_ruleUnit) && m_ruleUnit > 0 ? m_ruleUnit : 0;
    component->key = key;
    cache.emplace(cacheKey, component);
    return component;
}

std::unique_ptr<folivane::Component> TableComponentBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    auto component = componentFor(context.componentKey, viewModel);
    if (!component)
        return nullptr;
    return std::make_unique<TableBlockComponent>(context.componentKey, std::move(component));
}

// ---- the block in the layout

TableBlockComponent::TableBlockComponent(QString key, std::shared_ptr<const TableComponent> component)
    : folivane::BoxComponent(std::move(key), 1.0, std::nullopt, Qt::transparent), m_component(std::move(component)) {
    setPaddingOverride(folivane::EdgeInsets{});
    if (m_component && m_component->tableHost && m_component->node)
        m_state = m_component->tableHost->stateFor(m_component->node->id());
    if (m_state) {
        m_state->didUpdateWidget(m_component);
        // The hook holds a plain pointer to this block, so it must not outlive it. The owner mark
        // beside it records whose hook is set, as a later block for the same table replaces both.
        m_state->onLayoutInvalidated = [this] { invalidateLayout(); };
        m_state->layoutHookOwner = this;
    }
}

TableBlockComponent::~TableBlockComponent() {
    // A new block may have taken over the state before this one goes. Clearing without the owner
    // check would then cut off the new block's layout updates. The guarded pointer is null when
    // the state went first.
    if (m_state && m_state->layoutHookOwner == this) {
        m_state->onLayoutInvalidated = nullptr;
        m_state->layoutHookOwner = nullptr;
    }
}

QSizeF TableBlockComponent::layout(double maxWidth) {
    if (!m_state) {
        // Without a state the block keeps its place in the width but has no height; an unbounded
        // width counts as 0.
        m_size = QSizeF(std::isfinite(maxWidth) ? maxWidth : 0, 0);
        return m_size;
    }
    m_size = m_state->layoutAt(maxWidth);
    return m_size;
}

std::optional<double> TableBlockComponent::estimateHeight(double) const {
    if (!m_component || !m_component->node)
        return std::nullopt;
    // Rows of one line each, the frame's margins and the header band; whole lines on lined paper.
    const double height = m_component->node->rowCount() * 44.0 + 40.0;
    // Three rows give 3 * 44 + 40 = 172; with a unit of 28 that is 6.14 lines, so 7 lines or 196.
    // The tiny amount taken off keeps a height that fits exactly from gaining a line through
    // rounding error.
    const double unit = m_component->ruleUnit;
    return unit > 0 ? std::ceil(height / unit - 1e-9) * unit : height;
}

std::optional<NodePosition> TableBlockComponent::getPositionAtOffset(QPointF offset) const {
    // Without a state the upper half of the block means before the table and the lower half after
    // it.
    const bool upstream = m_state ? m_state->positionIsUpstreamAt(offset) : offset.y() < m_size.height() / 2.0;
    return NodePosition(upstream ? folivane::UpstreamDownstreamNodePosition::upstream()
                                 : folivane::UpstreamDownstreamNodePosition::downstream());
}

// The position is not looked at: before and after the table share one rectangle.
QRectF TableBlockComponent::getRectForPosition(const NodePosition &) const {
    if (m_state)
        return m_state->getRectForPosition();
    return QRectF(QPointF(0, 0), m_size);
}

QRectF TableBlockComponent::getEdgeForPosition(const NodePosition &) const { return {}; }

std::optional<std::vector<QRectF>> TableBlockComponent::takeRepaintRects() {
    if (!m_state)
        return std::nullopt;
    return m_state->grid().takeRepaintRects();
}

void TableBlockComponent::paintContent(QPainter &painter, const QRectF &box) const {
    if (m_state)
        m_state->paintTable(painter, box.topLeft());
}

std::optional<QString> markdownImageTarget(const QString &markdown) {
    // Both parts match as little as possible, so "![a](b.png) ![c](d.png)" gives "b.png". The
    // target needs at least one character: "![a]()" alone gives none.
    static const QRegularExpression image(QStringLiteral("!\\[.*?\\]\\((.+?)\\)"));
    const QRegularExpressionMatch match = image.match(markdown);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString attachmentReference(const QString &reference) {
    static const QString scheme = QStringLiteral("att://");
    return reference.startsWith(scheme) ? reference : scheme + reference;
}

// Without an image store `done` runs before this returns; otherwise it runs when the store
// answers, which may be later. An answer that holds no Markdown image counts as nothing stored.
// `done` may be empty.
void TableEditHost::saveImageBytes(const QByteArray &bytes, std::function<void(std::optional<QString>)> done) {
    if (!saveImage) {
        if (done)
            done(std::nullopt);
        return;
    }
    saveImage(bytes, [done = std::move(done)](std::optional<QString> markdown) {
        if (done)
            done(markdown ? markdownImageTarget(*markdown) : std::nullopt);
    });
}

} // namespace zd
