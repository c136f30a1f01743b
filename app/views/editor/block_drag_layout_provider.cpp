/*
 * Answers the drag code's questions about the editor: where blocks are on the screen, which block
 * lies at a point, how far the document is scrolled, and how a block is named in the ghost. Each
 * answer is read afresh from the editor's view, layout or document, so nothing goes stale between
 * calls, and a missing view or document gives none, an empty value or a default. Rectangles and
 * points are global; document coordinates stay inside. Hit testing works in two steps:
 * hitTestNodeAtGlobalY finds a block by height alone, and hitTestNodeAt corrects it by the column
 * nearest the pointer.
 */
#include "views/editor/block_drag_layout_provider.h"

#include "views/editor/drag_auto_scroll_limit.h"

#include "core/editor/drag_move_plan.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"
#include "core/editor/table_node.h"
#include "views/editor/free_card_mover.h"
#include "views/editor/free_region_queries.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_rows.h"

#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"
#include "folivane/view/single_column_document_layout.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace zd {

using folivane::MutableDocument;
using folivane::nodeAs;

// Goes from document to viewport to global coordinates. Callers must expect none: a block whose
// place is only estimated, or whose rectangle is empty, has no rectangle to draw on.
std::optional<QRectF> BlockDragLayoutProviderImpl::globalRectOf(const QString &nodeId) const {
    folivane::FolivaneView *view = m_editor.editorView();
    if (!view)
        return std::nullopt;
    const folivane::SingleColumnDocumentLayout &layout = view->documentLayout();
    if (layout.isEstimated(nodeId))
        return std::nullopt;
    const auto rect = layout.componentRect(nodeId);
    if (!rect || rect->isEmpty())
        return std::nullopt;
    const QRectF shown = view->documentToViewport(*rect);
    const QPointF topLeft = view->viewport()->mapToGlobal(shown.topLeft());
    return QRectF(topLeft, shown.size());
}

// Document order without the virtual header and footer, so a position in this list is not a
// document index: with a header first, body block 0 is document node 1.
QStringList BlockDragLayoutProviderImpl::bodyNodeIds() const {
    QStringList ids;
    const MutableDocument *doc = m_editor.state().tryGetDocumentOrNull();
    if (!doc)
        return ids;
    ids.reserve(doc->nodeCount());
    for (const DocumentNodePtr &node : doc->nodes())
        if (node->id() != kVirtualHeaderId && node->id() != kVirtualFooterId)
            ids.push_back(node->id());
    return ids;
}

// Counts the header and footer too, unlike positions in bodyNodeIds; -1 without a document.
int BlockDragLayoutProviderImpl::documentIndexOf(const QString &nodeId) const {
    const MutableDocument *doc = m_editor.state().tryGetDocumentOrNull();
    return doc ? doc->getNodeIndexById(nodeId) : -1;
}

// A view without width or height counts as no editor, so callers never divide or place things by
// an empty rectangle.
std::optional<QRectF> BlockDragLayoutProviderImpl::editorGlobalRect() const {
    folivane::FolivaneView *view = m_editor.editorView();
    if (!view || view->width() <= 0 || view->height() <= 0)
        return std::nullopt;
    return QRectF(view->mapToGlobal(QPointF(0, 0)), QSizeF(view->size()));
}

std::optional<double> BlockDragLayoutProviderImpl::scrollOffset() const {
    folivane::FolivaneView *view = m_editor.editorView();
    if (!view)
        return std::nullopt;
    return view->documentScrollPosition().pixels();
}

double BlockDragLayoutProviderImpl::maxScrollExtent() const {
    folivane::FolivaneView *view = m_editor.editorView();
    return view ? view->documentScrollPosition().maxScrollExtent() : 0;
}

// A position set in m_position takes the jump; the view's own is used only without one.
void BlockDragLayoutProviderImpl::jumpTo(double offset) {
    if (m_position) {
        m_position->jumpTo(offset);
        return;
    }
    if (folivane::FolivaneView *view = m_editor.editorView())
        view->documentScrollPosition().jumpTo(offset);
}

// Looks up a block by height alone. Header, footer, blocks on free boards and blocks without a
// rectangle all give none.
std::optional<BlockHit> BlockDragLayoutProviderImpl::hitTestNodeAtGlobalY(double globalY) const {
    folivane::FolivaneView *view = m_editor.editorView();
    const MutableDocument *doc = m_editor.state().tryGetDocumentOrNull();
    if (!view || !doc || view->viewport()->width() <= 0)
        return std::nullopt;
    const folivane::SingleColumnDocumentLayout &layout = view->documentLayout();
    const QPointF local = view->viewport()->mapFromGlobal(QPointF(0, globalY));
    // Only the height comes from the caller; across, the probe stands in the middle of the layout,
    // so a pointer in the gutter still meets the block beside it.
    const QPointF probe(layout.width() / 2, view->viewportToDocument(local).y());
    // Reads the rows already laid out: the block at that height, or the one above a gap.
    QString id = layout.nodeIdAtOffset(probe);
    // The layout knows no block at this height, so the first body block stands in, and it still
    // has to pass the checks below.
    if (id.isEmpty()) {
        const QStringList body = bodyNodeIds();
        if (body.isEmpty())
            return std::nullopt;
        id = body.front();
    }
    if (id == kVirtualHeaderId || id == kVirtualFooterId)
        return std::nullopt;
    // Blocks on free boards move as cards, never as drop targets of this test.
    if (const SectionRowState *rows = m_editor.sectionRowState(); rows && rows->freeSectionMembers.contains(id))
        return std::nullopt;
    // A second check by place: the first one goes by the block's id, this one catches a point
    // inside a free region whatever block was found.
    if (FreeRegionQueries(layout).isOffsetInFreeRegion(probe))
        return std::nullopt;
    const auto rect = globalRectOf(id);
    if (!rect)
        return std::nullopt;
    return BlockHit{id, *rect};
}

// The test by height probes the middle of the layout and so may name a block in the wrong column.
// When that block belongs to a row of columns, the column nearest the pointer is chosen, then the
// member at its height. Without such a row the first hit stands.
std::optional<BlockHit> BlockDragLayoutProviderImpl::hitTestNodeAt(QPointF point) const {
    const std::optional<BlockHit> hit = hitTestNodeAtGlobalY(point.y());
    folivane::FolivaneView *view = m_editor.editorView();
    const SectionRowState *rows = m_editor.sectionRowState();
    if (!hit || !view || !rows)
        return hit;
    // The row the layout shows the block's section in: its columns as laid out, each member in
    // the column of its card's head. Only that section's members are looked at.
    const folivane::LayoutRowGroup *row = nullptr;
    // Free regions and groups that are not grouped sections are passed over; the first row that
    // holds the hit block is taken.
    for (const folivane::LayoutRowGroup &g : view->documentLayout().rowGroups())
        if (!g.freeRegion && rows->groupedSections.contains(g.id) &&
            std::any_of(g.columns.cbegin(), g.columns.cend(), [&](const QStringList &c) { return c.contains(hit->nodeId); })) {
            row = &g;
            break;
        }
    if (!row)
        return hit;
    const std::vector<QStringList> &columns = row->columns;
    // The column nearest the point across (its span of member rectangles), the first on a tie.
    struct Laid {
        QString id;
        QRectF rect;
    };
    std::vector<Laid> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QStringList &column : columns) {
        std::vector<Laid> laid;
        // Starts as an inverted span, left at plus and right at minus infinity, so the first
        // member sets both ends.
        double left = std::numeric_limits<double>::infinity(), right = -left;
        for (const QString &id : column)
            if (const auto r = globalRectOf(id)) {
                laid.push_back({id, *r});
                left = std::min(left, r->left());
                right = std::max(right, r->right());
            }
        // A column with no member laid out has no span and cannot be chosen.
        if (laid.empty())
            continue;
        // Zero inside the span, else the way to its nearer edge. With columns at 100 to 300 and
        // 320 to 520, x = 310 is 10 from both, and the strict comparison below keeps the first.
        const double distance = point.x() < left ? left - point.x() : point.x() > right ? point.x() - right : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = std::move(laid);
        }
    }
    // No column has a rectangle to offer, so the block found by height remains the answer.
    if (best.empty())
        return hit;
    // The member at the pointer's height wins; else the lowest one above it; else the column's
    // first. With members at 100 to 140 and 160 to 200, a height of 150 gives the first, 230 the
    // second, and 80 the first again.
    const Laid *above = nullptr;
    for (const Laid &m : best) {
        if (m.rect.top() <= point.y() && point.y() <= m.rect.bottom())
            return BlockHit{m.id, m.rect};
        if (m.rect.bottom() < point.y() && (!above || m.rect.bottom() > above->rect.bottom()))
            above = &m;
    }
    const Laid &chosen = above ? *above : best.front();
    return BlockHit{chosen.id, chosen.rect};
}

// The width between the drag gutters, or the whole editor in fixed page mode. 400 stands in while
// the editor has no size, so widths derived from it stay usable. It must agree with
// contentLeftOffset, which leaves out the same left gutter.
double BlockDragLayoutProviderImpl::contentAreaWidth() const {
    const auto rect = editorGlobalRect();
    if (!rect)
        return 400;
    return m_editor.params().fixedPageMode ? rect->width() : rect->width() - kDragLeftGutter - kDragRightGutter;
}

double BlockDragLayoutProviderImpl::contentLeftOffset() const { return m_editor.params().fixedPageMode ? 0 : kDragLeftGutter; }

// The specific node classes are tried first, and the first match names the block. What is left is
// looked up by its block type in the metadata, with "Block" for types not in the table; an unknown
// id gives an empty name.
QString BlockDragLayoutProviderImpl::nodeTypeName(const QString &nodeId) const {
    const DocumentNodePtr node = m_editor.state().tryGetNodeById(nodeId);
    if (!node)
        return {};
    if (nodeAs<folivane::TaskNode>(node))
        return QStringLiteral("Task");
    if (const auto p = nodeAs<folivane::ParagraphNode>(node)) {
        const QString type = p->blockType();
        // Only levels 1 to 6 count: "header3" becomes "H3", while "header7" falls through to
        // "Paragraph".
        for (int level = 1; level <= 6; ++level)
            if (type == QStringLiteral("header%1").arg(level))
                return QStringLiteral("H%1").arg(level);
        return type == QStringLiteral("blockquote") ? QStringLiteral("Quote") : QStringLiteral("Paragraph");
    }
    if (nodeAs<folivane::ListItemNode>(node))
        return QStringLiteral("List");
    if (nodeAs<folivane::ImageNode>(node))
        return QStringLiteral("Image");
    if (nodeAs<TableNode>(node))
        return QStringLiteral("Table");
    if (nodeAs<folivane::CollapsibleBlockNode>(node))
        return QStringLiteral("Collapsible");
    static const QHash<QString, QString> kinds{{QStringLiteral("code_block"), QStringLiteral("Code")},
                                               {QStringLiteral("math_block"), QStringLiteral("Math")},
                                               {QStringLiteral("asset"), QStringLiteral("Asset")},
                                               {QStringLiteral("diagram"), QStringLiteral("Diagram")},
                                               {QStringLiteral("hr"), QStringLiteral("HR")},
                                               {QStringLiteral("ref_block"), QStringLiteral("Ref")}};
    return kinds.value(node->getMetadataValue(QStringLiteral("qxBlockType")).toString(), QStringLiteral("Block"));
}

// Nodes without text give an empty preview. The dots come on top of the limit, so a shortened
// preview is three characters longer than kDragPreviewLength.
QString BlockDragLayoutProviderImpl::nodePreviewText(const QString &nodeId) const {
    const auto node = nodeAs<folivane::TextNode>(m_editor.state().tryGetNodeById(nodeId));
    if (!node)
        return {};
    const QString text = node->text().text();
    return text.size() > kDragPreviewLength ? text.left(kDragPreviewLength) + QStringLiteral("...") : text;
}

bool BlockDragLayoutProviderImpl::isOverFreeCardGrip(QPointF globalPoint) const {
    folivane::FolivaneView *view = m_editor.editorView();
    if (!view)
        return false;
    // The grip test works in document coordinates, so the global point passes through the viewport
    // first, which takes the scroll position into account.
    const QPointF doc = view->viewportToDocument(view->viewport()->mapFromGlobal(globalPoint));
    return FreeCardMover::gripAt(*view, doc).has_value();
}

QWidget *BlockDragLayoutProviderImpl::overlay() const { return &m_editor; }

} // namespace zd
