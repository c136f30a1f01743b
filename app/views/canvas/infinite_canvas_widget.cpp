/*
 * Runs the infinite canvas: InfiniteCanvasWidgetState holds the document, pan, zoom, selection,
 * editing and clipboard, and InfiniteCanvasWidget turns Qt events into calls on it and paints the
 * result. Changes to what is shown go through setState(), which places the child widgets again,
 * asks for a repaint and raises the revision; the host is told separately through
 * notifyCanvasChanged() and notifyViewportChanged(). Painting asks buildVisibleNodes() for the
 * items in view and hands each card to the renderer of its type. Export borrows the same paint
 * path after changing the view for a moment, then puts pan, zoom, selection and hover back.
 */
#include "views/canvas/infinite_canvas_widget.h"

#include "core/canvas/canvas_geometry.h"
#include "core/canvas/canvas_shape_path.h"
#include "core/settings/settings_service.h"
#include "core/overlay/app_toast.h"
#include "core/overlay/frost_style.h"
#include "theme/cjk_fallback.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/canvas/canvas_edge_layer.h"
#include "views/canvas/canvas_edge_styling.h"
#include "views/canvas/canvas_node_creation.h"
#include "views/canvas/canvas_decoration_layer.h"
#include "views/decoration/decoration_sizes.h"
#include "views/canvas/canvas_edge_panel.h"
#include "views/canvas/canvas_node_renderer.h"
#include "views/canvas/canvas_node_renderers.h"
#include "views/canvas/canvas_node_views.h"
#include "views/canvas/canvas_painters.h"
#include "views/canvas/canvas_screen.h"
#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zd {

namespace {

// A label longer than this is measured by its first part: it is far wider than any view.
constexpr qsizetype kMeasuredLabelChars = 4096;

} // namespace

// --- state: frame -----------------------------------------------------------------------------

InfiniteCanvasWidgetState::InfiniteCanvasWidgetState(InfiniteCanvasWidget &view, std::shared_ptr<CanvasData> data,
                                                     InfiniteCanvasHost host)
    : m_view(view), m_data(data ? std::move(data) : std::make_shared<CanvasData>()), m_host(std::move(host)),
      m_edgeStyling(std::make_unique<CanvasEdgeStyling>(*this)), m_creation(std::make_unique<CanvasNodeCreation>(*this)) {
    // The clock, smart-guide setting, decoration size and file picker are replaceable functions.
    // This one supplies microseconds since the epoch, from which new node and edge ids are made.
    microsNow = [] {
        using namespace std::chrono;
        return qint64(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    };
    localNow = [] { return QDateTime::currentDateTime(); };
    smartGuidesEnabled = [] { return SettingsService::instance().canvasSmartGuides(); };
    decorationBaseSize = [](const Json &record) {
        // Tape strips have their own strip size; other kinds the sticker size until the
        // view installs the measured sizes of the decoration looks.
        const auto extras = record.find("extras");
        if (extras != record.end() && extras->is_object() && extras->value("render", std::string()) == "tape")
            return QSizeF(93.6, 19.8);
        return QSizeF(36, 36);
    };
    // The static file dialog blocks in an event loop of its own, so this task finishes without
    // suspending. A cancelled dialog yields an empty path.
    filePicker = [this](bool imagesOnly) -> QCoro::Task<QString> {
        const QString filter = imagesOnly ? QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)") : QString();
        co_return QFileDialog::getOpenFileName(&m_view, QString(), QString(), filter);
    };
}

InfiniteCanvasWidgetState::~InfiniteCanvasWidgetState() = default;

// The host's viewport wins over the one stored in the document. An offset that is not finite
// becomes 0, and the zoom is passed through canvasClampZoom(). The fields are set directly because
// the widget's constructor calls this before its child widgets exist.
void InfiniteCanvasWidgetState::initState() {
    const CanvasViewport &v = m_host.initialViewport ? *m_host.initialViewport : m_data->viewport;
    panOffset = QPointF(std::isfinite(v.x) ? v.x : 0, std::isfinite(v.y) ? v.y : 0);
    zoom = canvasClampZoom(v.zoom);
}

// The change runs first, so that the overlays are placed from the new values. The repaint counter
// rises just while the view is visible, but the revision rises on every call, also for a call
// without a change function. Code reached from syncOverlays() must not call this again, or the two
// would recurse.
void InfiniteCanvasWidgetState::setState(const std::function<void()> &change) {
    if (change)
        change();
    if (m_view.isVisible())
        ++repaintCounter;
    m_view.syncOverlays();
    m_view.update();
    emit m_view.repainted(repaintCounter);
    ++revision;
    emit m_view.revisionChanged(revision);
    scheduleContentRectPublish();
}

// A document that could not be read counts as read-only, whatever the host allows. Such a canvas
// leaves this state through startOver().
bool InfiniteCanvasWidgetState::isReadOnly() const { return m_host.readOnly || m_data->isUnreadable(); }

QColor InfiniteCanvasWidgetState::paperColor() const { return colorWithFallback(m_host.paperColor, Qt::white); }
QColor InfiniteCanvasWidgetState::inkColor() const { return getHighContrastInkColor(paperColor()); }
QColor InfiniteCanvasWidgetState::subtleInkColor() const { return getSubtleInkColor(paperColor()); }
QColor InfiniteCanvasWidgetState::accentColor() const { return canvasAccentFor(paperColor()); }

// Measures a label on one line at 11 pixels, independent of the zoom, and remembers the width.
// Bounds of nodes ask for it again and again while painting and fitting, so the cache spares a
// text layout each time.
double InfiniteCanvasWidgetState::labelWidth(const QString &label) {
    const QString family = m_host.fontFamily.value_or(QString());
    // The null character separates the two parts, so that a family and label cannot run together
    // into the key of another pair.
    const QString key = family + QChar(0) + label;
    if (const auto it = labelWidthCache.constFind(key); it != labelWidthCache.cend())
        return *it;
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    font = CjkFallback::withQxCjkFallback(font);
    // The cache key still holds the full label; just the measured part is cut. Two long labels
    // with the same first 4096 characters get equal widths under separate keys.
    const QString measured = label.size() > kMeasuredLabelChars ? label.left(kMeasuredLabelChars) : label;
    QTextLayout layout(measured, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0;
    if (line.isValid()) {
        // Wrapping is off and the line is wide enough for the measured text, so naturalTextWidth()
        // gives the extent of the text itself.
        line.setLineWidth(1e9);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    labelWidthCache.insert(key, width);
    return width;
}

QRectF InfiniteCanvasWidgetState::visualBoundsFor(const CanvasNode &node, std::optional<double> atZoom) {
    return canvasVisualBounds(node, atZoom.value_or(zoom), [this](const QString &l) { return labelWidth(l); });
}

// Returns what is to be painted, from back to front. Each node is followed directly by its pin
// badge, resize handles and ports, so a node higher up also covers the handles of one below it.
// The rectangles are in view pixels, and nodeIndex points into the document's node list, so the
// result is valid until that list changes.
QList<CanvasPlacedItem> InfiniteCanvasWidgetState::buildVisibleNodes(QSizeF size) {
    QList<CanvasPlacedItem> out;
    const QPointF a = screenToCanvas(QPointF(0, 0));
    const QPointF b = screenToCanvas(QPointF(size.width(), size.height()));
    // The view's area in canvas units, grown by 50 on every side. With zoom 0.5 and no pan, a view
    // 800 wide covers 0 to 1600, so nodes between -50 and 1650 are kept.
    const QRectF area = QRectF(a, b).normalized().adjusted(-50, -50, 50, 50);

    // Sort positions, not copies of the nodes: equal z-indices keep list order.
    QList<qsizetype> order(m_data->nodes.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype l, qsizetype r) { return m_data->nodes[l].zIndex < m_data->nodes[r].zIndex; });

    const bool editable = !isReadOnly();
    for (qsizetype i : order) {
        const CanvasNode &node = m_data->nodes[i];
        // The strict comparisons leave out a node that merely touches the border of the grown
        // area.
        if (!(node.x < area.right() && node.x + node.width > area.left() && node.y < area.bottom() &&
              node.y + node.height > area.top()))
            continue;
        const QPointF origin = canvasToScreen(QPointF(node.x, node.y));
        // Visibility is tested with the node's own size, but the painted box takes its size from
        // the visual bounds, which may depend on the label and the zoom.
        const QRectF drawn = visualBoundsFor(node);
        const QRectF box(origin, QSizeF(drawn.width() * zoom, drawn.height() * zoom));
        CanvasPlacedItem item;
        item.kind = CanvasPlacedItem::Kind::node;
        item.nodeId = node.id;
        item.nodeIndex = i;
        item.rect = box;
        out.append(item);
        if (node.pinned) {
            CanvasPlacedItem badge = item;
            badge.kind = CanvasPlacedItem::Kind::pinBadge;
            // Badge, handles and ports have fixed pixel sizes and do not grow with the zoom. The
            // badge starts 8 pixels above and left of the card's corner.
            badge.rect = QRectF(origin - QPointF(8, 8), QSizeF(13, 13));
            out.append(badge);
        }
        const bool selected = selectedNodeIds.contains(node.id);
        if (selected && editable) {
            const std::pair<CanvasResizeCorner, QPointF> corners[] = {{CanvasResizeCorner::topLeft, box.topLeft()},
                                                                      {CanvasResizeCorner::topRight, box.topRight()},
                                                                      {CanvasResizeCorner::bottomLeft, box.bottomLeft()},
                                                                      {CanvasResizeCorner::bottomRight, box.bottomRight()}};
            for (const auto &[corner, point] : corners) {
                CanvasPlacedItem handle = item;
                handle.kind = CanvasPlacedItem::Kind::resizeHandle;
                handle.corner = corner;
                handle.rect = QRectF(point - QPointF(5, 5), QSizeF(10, 10));
                handle.highlighted = hoveredResizeCorner && *hoveredResizeCorner == corner;
                out.append(handle);
            }
        }
        const bool hovered = hoveredNodeId && *hoveredNodeId == node.id;
        // Ports appear on the hovered card as well as on selected ones, whereas handles need a
        // selection. Neither appears on a read-only canvas.
        if ((hovered || selected) && editable && !exportMode) {
            const auto points = allConnectionPoints(box, node.shape ? node.shape : std::optional<QString>());
            // The side number is the index into the connection points, and hoveredPort stores the
            // same number. The order of that result must therefore stay the same wherever ports
            // are compared.
            for (int s = 0; s < 4; ++s) {
                CanvasPlacedItem port = item;
                port.kind = CanvasPlacedItem::Kind::port;
                port.side = s;
                port.highlighted = hoveredPort && hoveredPort->first == node.id && hoveredPort->second == s;
                port.rect = QRectF(points[size_t(s)].second - QPointF(8.5, 8.5), QSizeF(17, 17));
                out.append(port);
            }
        }
    }
    return out;
}

// Called for each change in the text editor. An id that no longer names a node is ignored. The
// host is told without setState(), so typing does not place the overlays again or raise the
// revision.
void InfiniteCanvasWidgetState::onNodeTextChanged(const QString &nodeId, const QString &text) {
    CanvasNode *node = m_data->nodeById(nodeId);
    if (!node)
        return;
    node->text = text;
    notifyCanvasChanged();
}

void InfiniteCanvasWidgetState::notifyCanvasChanged() {
    if (m_host.onChanged)
        m_host.onChanged(*m_data);
}

// The view's state is updated before the host hears of the change, so a host that looks at the
// revision in its callback sees the new one.
void InfiniteCanvasWidgetState::reportChange() {
    setState();
    notifyCanvasChanged();
}

QPointF InfiniteCanvasWidgetState::viewportCenterInCanvas() const {
    return screenToCanvas(QPointF(viewSize.width() / 2, viewSize.height() / 2));
}

// A hidden view writes the message to the log instead of showing it on screen.
void InfiniteCanvasWidgetState::toast(const QString &text) const {
    if (m_view.isVisible())
        AppToast::instance().show(text);
    else
        qInfo() << "[canvas]" << text;
}

bool InfiniteCanvasWidgetState::isAtNodeCapacity() const { return m_data->nodes.size() >= kCanvasNodeCapacity; }

// Returns true when the new node is refused, after telling the user. ensureCanCreateNode() returns
// the opposite: true means that a node may be made.
bool InfiniteCanvasWidgetState::refuseNewNodeAtCapacity() {
    if (!isAtNodeCapacity())
        return false;
    toast(localizationsOrEnglish(QLocale())->canvas_this_canvas_is_full_it());
    return true;
}

QCoro::Task<bool> InfiniteCanvasWidgetState::ensureCanCreateNode() { co_return !refuseNewNodeAtCapacity(); }

// The ids already used in the document are collected afresh on each call and handed over as taken.
// For several ids at once, one call of canvasNewIds() with a count is cheaper, as pasting does.
QString InfiniteCanvasWidgetState::newId(const QString &prefix) const {
    QSet<QString> taken = canvasTakenIds(*m_data);
    return canvasNewIds(prefix, microsNow(), 1, taken).first();
}

// The test matters: without it a call would also empty a document that was read correctly.
void InfiniteCanvasWidgetState::startOver() {
    if (!m_data->isUnreadable())
        return;
    m_data->startOver();
    reportChange();
}

// --- state: keys, selection, clipboard ------------------------------------------------------

bool InfiniteCanvasWidgetState::onKeyEvent(const CanvasKeyEvent &e) {
    using Type = CanvasKeyEvent::Type;
    // The space key is tracked before the read-only test, so it works on a read-only canvas too.
    // Auto-repeat counts as held, and setState() runs just when the value flips, so a held key
    // does not repaint again and again. The result false lets the key travel on.
    if (e.key == Qt::Key_Space) {
        const bool held = e.type != Type::up;
        if (held != spaceHeld) {
            spaceHeld = held;
            setState();
        }
        return false;
    }
    // The widget's event() uses the same condition before it claims shortcuts. Change both
    // together, or keys would be taken from the window and then not handled.
    if (isReadOnly() && !m_host.preview)
        return false;
    // Auto-repeat arrives as its own type and is not down. Holding Ctrl+V therefore pastes once.
    const bool down = e.type == Type::down;
    const bool ctrl = e.modifiers.testFlag(Qt::ControlModifier);
    const bool shift = e.modifiers.testFlag(Qt::ShiftModifier);
    if (down && (e.key == Qt::Key_Delete || e.key == Qt::Key_Backspace)) {
        // While a card or sticky note is being edited, these keys belong to its text.
        if (editingNodeId || editingStickyNoteId)
            return false;
        if (!selectedDecorationIds.isEmpty()) {
            // Works on a copy of the ids, because deleteDecoration() removes each id from the set.
            // Selected decorations go first and the key press ends here, so selected nodes need a
            // second press.
            const QStringList ids = selectedDecorationIds.values();
            for (const QString &id : ids)
                deleteDecoration(id);
            return true;
        }
        if (!selectedNodeIds.isEmpty() || !selectedEdgeIds.isEmpty()) {
            deleteSelected();
            return true;
        }
    }
    if (down && ctrl) {
        if (e.key == Qt::Key_Z && !shift) {
            // Without a handler from the host the key counts as unhandled and can be used
            // elsewhere. Redo below follows the same rule.
            if (!m_host.onUndo)
                return false;
            m_host.onUndo();
            return true;
        }
        if (e.key == Qt::Key_Y || (e.key == Qt::Key_Z && shift)) {
            if (!m_host.onRedo)
                return false;
            m_host.onRedo();
            return true;
        }
        // During a card edit these letters are left to the text editor, where they act on text
        // instead of cards.
        if (!editingNodeId) {
            if (e.key == Qt::Key_C && !selectedNodeIds.isEmpty()) {
                copySelected();
                return true;
            }
            if (e.key == Qt::Key_V && hasClipboard()) {
                pasteFromClipboard();
                return true;
            }
            if (e.key == Qt::Key_X && !selectedNodeIds.isEmpty()) {
                cutSelected();
                return true;
            }
            if (e.key == Qt::Key_D && !selectedNodeIds.isEmpty()) {
                duplicateSelected();
                return true;
            }
        }
    }
    if (!down)
        return false;
    // Each press undoes one level: card edit, note edit, decoration selection, node and edge
    // selection, and at last leaving the canvas. With a selected card in edit, the first press
    // ends the edit, the second clears the selection and the third calls the host's exit. The key
    // counts as handled even when no level is left.
    if (e.key == Qt::Key_Escape) {
        if (editingNodeId) {
            setState([&] { editingNodeId.reset(); });
        } else if (editingStickyNoteId) {
            setState([&] { editingStickyNoteId.reset(); });
        } else if (!selectedDecorationIds.isEmpty()) {
            setState([&] { selectedDecorationIds.clear(); });
        } else if (!selectedNodeIds.isEmpty() || !selectedEdgeIds.isEmpty()) {
            clearSelection();
        } else if (m_host.onExit) {
            m_host.onExit();
        }
        return true;
    }
    return false;
}

// Selects nodes alone: edges are deselected, and an open card edit ends.
void InfiniteCanvasWidgetState::selectAll() {
    setState([&] {
        selectedNodeIds.clear();
        for (const CanvasNode &n : m_data->nodes)
            selectedNodeIds.insert(n.id);
        selectedEdgeIds.clear();
        editingNodeId.reset();
    });
}

// Also ends a card edit and folds the toolbar, since both belong to the selection being dropped.
void InfiniteCanvasWidgetState::clearSelection() {
    setState([&] {
        selectedNodeIds.clear();
        selectedEdgeIds.clear();
        selectedDecorationIds.clear();
        editingNodeId.reset();
        toolbarExpanded = false;
    });
}

// Fills the canvas's own clipboard, not the system's, with copies that later edits do not touch.
// With no node selected, the earlier clipboard content stays.
void InfiniteCanvasWidgetState::copySelected() {
    if (selectedNodeIds.isEmpty())
        return;
    const CanvasIndex index(*m_data);
    QList<CanvasNode> nodes;
    for (const QString &id : selectedNodeIds)
        if (const CanvasNode *n = index.node(id))
            nodes.append(n->copyWith());
    QList<CanvasEdge> edges;
    // An edge is copied when both of its ends are selected. One with a single selected end would
    // have nothing to connect to after pasting.
    for (const CanvasEdge &e : m_data->edges)
        if (selectedNodeIds.contains(e.fromNode) && selectedNodeIds.contains(e.toNode))
            edges.append(e.copyWith());
    m_clipboardNodes = std::move(nodes);
    m_clipboardEdges = std::move(edges);
}

// The copy has to come first, since deleting clears the selection it reads from.
void InfiniteCanvasWidgetState::cutSelected() {
    copySelected();
    deleteSelected();
}

// Goes through the clipboard, so a duplicate replaces what was copied before.
void InfiniteCanvasWidgetState::duplicateSelected() {
    copySelected();
    pasteFromClipboard();
}

// Inserts the clipboard under new ids, moved by 30 in x and y. References between the copied items
// are rewritten to the new ids, then as many nodes as the capacity allows are added, with the
// edges whose two ends both made it. The pasted items become the selection and the new clipboard.
void InfiniteCanvasWidgetState::pasteFromClipboard() {
    if (!hasClipboard())
        return;
    if (refuseNewNodeAtCapacity())
        return;
    const qint64 t = microsNow();
    // A reference into the clipboard, which is replaced further down. Nothing after that
    // assignment may use clip; the count n is kept separately for this reason.
    const QList<CanvasNode> &clip = *m_clipboardNodes;
    const int n = int(clip.size());
    QSet<QString> taken = canvasTakenIds(*m_data);
    const QStringList nodeIds = canvasNewIds(QStringLiteral("n_"), t, n, taken);
    // Maps each copied node's old id to its new one. Children and edges are translated with it.
    QHash<QString, QString> mapped;
    for (int i = 0; i < n; ++i)
        mapped.insert(clip[i].id, nodeIds[i]);
    QList<CanvasNode> fresh;
    fresh.reserve(n);
    for (int i = 0; i < n; ++i) {
        CanvasNode node = clip[i];
        node.id = nodeIds[i];
        node.x += 30;
        node.y += 30;
        if (node.children) {
            for (QString &child : *node.children)
                child = mapped.value(child, child);
        }
        fresh.append(std::move(node));
    }
    QList<CanvasEdge> freshEdges;
    const QList<CanvasEdge> clipEdges = m_clipboardEdges.value_or(QList<CanvasEdge>());
    // Edge ids start from a time value n later than the node ids and carry another prefix.
    const QStringList edgeIds = canvasNewIds(QStringLiteral("e_"), t + n, int(clipEdges.size()), taken);
    for (qsizetype j = 0; j < clipEdges.size(); ++j) {
        const CanvasEdge &e = clipEdges[j];
        // An edge with an end that is not among the pasted nodes is dropped. Its id stays unused,
        // because ids are matched to edges by position.
        if (!mapped.contains(e.fromNode) || !mapped.contains(e.toNode))
            continue;
        CanvasEdge copy = e;
        copy.id = edgeIds[j];
        copy.fromNode = mapped.value(e.fromNode);
        copy.toNode = mapped.value(e.toNode);
        freshEdges.append(std::move(copy));
    }
    // With one free place and three copied cards, room is 1: the first card is placed, edges to
    // the other two are left out, and the message reports 1 of 3.
    const int room = std::max(0, kCanvasNodeCapacity - int(m_data->nodes.size()));
    const int added = std::min(room, n);
    QSet<QString> placed;
    QList<CanvasNode> addedNodes;
    for (int i = 0; i < added; ++i) {
        placed.insert(fresh[i].id);
        addedNodes.append(fresh[i]);
        m_data->nodes.append(fresh[i]);
    }
    QList<CanvasEdge> addedEdges;
    for (const CanvasEdge &e : freshEdges) {
        if (placed.contains(e.fromNode) && placed.contains(e.toNode)) {
            addedEdges.append(e);
            m_data->edges.append(e);
        }
    }
    selectedNodeIds.clear();
    for (const CanvasNode &node : addedNodes)
        selectedNodeIds.insert(node.id);
    selectedEdgeIds.clear();
    editingNodeId.reset();
    // Making the pasted nodes the clipboard lets repeated pastes step away from each other: a card
    // at (100, 100) lands at (130, 130), then at (160, 160). After a partial paste, the clipboard
    // holds just the cards that were placed.
    m_clipboardNodes = addedNodes;
    m_clipboardEdges = addedEdges;
    reportChange();
    if (added < n) {
        toast(localizationsOrEnglish(QLocale())->canvas_pasted_1_of_2_cards()
                  .arg(added)
                  .arg(n));
    }
}

// Removes the selected items together with what refers to them: edges that touch a deleted node,
// and its id in the child lists of the remaining nodes. Without this, edges and groups would point
// to ids that no longer exist.
void InfiniteCanvasWidgetState::deleteSelected() {
    const OrderedSet nodes = selectedNodeIds;
    const OrderedSet edges = selectedEdgeIds;
    m_data->edges.removeIf([&](const CanvasEdge &e) {
        return edges.contains(e.id) || nodes.contains(e.fromNode) || nodes.contains(e.toNode);
    });
    m_data->nodes.removeIf([&](const CanvasNode &n) { return nodes.contains(n.id); });
    for (CanvasNode &n : m_data->nodes) {
        if (n.children)
            n.children->removeIf([&](const QString &id) { return nodes.contains(id); });
    }
    for (const QString &id : selectedDecorationIds)
        m_data->decorations.removeById(id);
    // Clearing the selection already repaints through setState(), so the host alone is left to
    // tell. One call reports the whole deletion.
    clearSelection();
    notifyCanvasChanged();
}

// The id also leaves the selection, so that no later step works with a decoration that is gone.
void InfiniteCanvasWidgetState::deleteDecoration(const QString &id) {
    m_data->decorations.removeById(id);
    selectedDecorationIds.remove(id);
    reportChange();
}

// Respects a view whose focus policy was set to take no focus.
void InfiniteCanvasWidgetState::requestKeyboardFocus() {
    if (m_view.focusPolicy() != Qt::NoFocus)
        m_view.setFocus(Qt::OtherFocusReason);
}

// --- state: fitting and export ----------------------------------------------------------------

QRectF InfiniteCanvasWidgetState::contentVisualBounds(double atZoom) {
    return canvasContentVisualBounds(*m_data, atZoom, [this](const QString &l) { return labelWidth(l); });
}

double InfiniteCanvasWidgetState::medianNodeHeight() const { return zd::medianNodeHeight(*m_data); }

// Computes the zoom and pan that show the content and applies both in one setState(). When no fit
// can be computed, the view stays as it is and the host hears nothing. Labels are measured with
// labelWidth(), as in painting, so the fit and the painted bounds agree.
void InfiniteCanvasWidgetState::fitToView(const FitArgs &args) {
    CanvasFitOptions options;
    options.padding = args.padding;
    options.maxZoom = args.maxZoom;
    options.insets = args.insets;
    // A caller may fit for a size other than the current one, for instance before the view has
    // been laid out.
    options.viewSize = args.viewSize.value_or(viewSize);
    options.minReadableNodePx = args.minReadableNodePx;
    const auto fit = computeCanvasFit(*m_data, options, [this](const QString &l) { return labelWidth(l); });
    if (!fit)
        return;
    setState([&] {
        zoom = fit->zoom;
        panOffset = fit->panOffset;
    });
    notifyViewportChanged();
}

void InfiniteCanvasWidgetState::notifyViewportChanged() {
    if (!m_host.onViewportChanged)
        return;
    // Pan and zoom come from the view, the other fields from the document. A host that stores the
    // whole viewport thus keeps the embed height, grid setting, edge style and unknown keys.
    CanvasViewport v;
    v.x = panOffset.x();
    v.y = panOffset.y();
    v.zoom = zoom;
    v.embedHeight = m_data->viewport.embedHeight;
    v.snapToGrid = m_data->viewport.snapToGrid;
    v.defaultEdgeStyle = m_data->viewport.defaultEdgeStyle;
    v.unknownKeys = m_data->viewport.unknownKeys;
    m_host.onViewportChanged(v);
}

// Half a pixel of tolerance absorbs rounding: content ending at 800.3 fits a view 800 wide,
// content ending at 801 does not. An empty document, or a view without a size yet, counts as
// fitting.
bool InfiniteCanvasWidgetState::contentFitsView() {
    if (m_data->nodes.isEmpty() || viewSize.width() <= 0 || viewSize.height() <= 0)
        return true;
    const QRectF r = contentVisualBounds(zoom);
    const QPointF tl = canvasToScreen(r.topLeft());
    const QPointF br = canvasToScreen(r.bottomRight());
    return tl.x() >= -0.5 && tl.y() >= -0.5 && br.x() <= viewSize.width() + 0.5 && br.y() <= viewSize.height() + 0.5;
}

// Paints the view as it stands into a picture of the view's size times the ratio. The background
// stays transparent, because the paper is filled in paintEvent() and not in paintContent(). A
// ratio that is not a positive finite number becomes 1. The result is null when the picture cannot
// be allocated.
QImage InfiniteCanvasWidgetState::renderContent(double pixelRatio) {
    const double r = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1;
    // Rounding up keeps a last partial pixel: 333 wide at ratio 1.5 is 499.5 and becomes 500. The
    // lower limit of 1 covers a view without a size.
    const QSize pixels(std::max(1, int(std::ceil(viewSize.width() * r))), std::max(1, int(std::ceil(viewSize.height() * r))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // With the ratio set, the painter works in view coordinates, so paintContent() needs no
    // scaling of its own.
    image.setDevicePixelRatio(r);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    m_view.paintContent(painter);
    painter.end();
    return image;
}

// Photographs the live view: it saves pan, zoom, selection and hover, switches to export mode,
// fits the content, renders, and puts the saved values back. The picture has the view's size times
// the ratio, whatever the extent of the content: 800 x 600 at ratio 2 gives 1600 x 1200. The
// result is empty for a document without nodes or when a step fails.
QCoro::Task<std::optional<QByteArray>> InfiniteCanvasWidgetState::exportToPng(double pixelRatio) {
    if (m_data->nodes.isEmpty())
        co_return std::nullopt;
    // The view can be destroyed while this coroutine waits, and this state goes with it. After
    // each wait, the pointer has to be checked before any member is touched.
    QPointer<InfiniteCanvasWidget> view(&m_view);
    const QPointF savedPan = panOffset;
    const double savedZoom = zoom;
    const QStringList savedNodes = selectedNodeIds.values();
    const QStringList savedEdges = selectedEdgeIds.values();
    const std::optional<QString> savedHoverNode = hoveredNodeId;
    const std::optional<QString> savedHoverEdge = hoveredEdgeId;
    std::optional<QByteArray> result;
    try {
        setState([&] {
            selectedNodeIds.clear();
            selectedEdgeIds.clear();
            hoveredNodeId.reset();
            hoveredEdgeId.reset();
            exportMode = true;
        });
        FitArgs fit;
        fit.padding = 40;
        fit.maxZoom = 5;
        fitToView(fit);
        // Two turns of the event loop: the view repaints without its overlays first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!view)
            co_return std::nullopt;
        const QImage image = renderContent(pixelRatio);
        // A failed picture or encoding leaves the result empty and carries on, so that the restore
        // below still runs.
        if (image.isNull()) {
            qWarning() << "[canvas] export: the picture of" << viewSize << "at ratio" << pixelRatio << "could not be made";
        } else {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (image.save(&buffer, "PNG"))
                result = std::move(bytes);
            else
                qWarning() << "[canvas] export: PNG encoding failed";
        }
    } catch (const std::exception &e) {
        // The exception ends here rather than leaving the coroutine. Otherwise the canvas would
        // stay in export mode with the fitted view.
        qWarning() << "[canvas] export failed:" << errorMessage(e);
        result.reset();
    }
    if (!view)
        co_return std::nullopt;
    // Runs after success and failure alike. The selection is put back by inserting, since it was
    // emptied at the start.
    setState([&] {
        panOffset = savedPan;
        zoom = savedZoom;
        for (const QString &id : savedNodes)
            selectedNodeIds.insert(id);
        for (const QString &id : savedEdges)
            selectedEdgeIds.insert(id);
        hoveredNodeId = savedHoverNode;
        hoveredEdgeId = savedHoverEdge;
        exportMode = false;
    });
    // The host's stored viewport follows the view back, not the fitted one.
    notifyViewportChanged();
    co_return result;
}

// Goes through the PNG export at ratio 2 and flattens the decoded picture. JPEG has no
// transparency, so the parts without content become white here, whatever the paper colour is.
QCoro::Task<std::optional<QByteArray>> InfiniteCanvasWidgetState::exportToJpeg() {
    const std::optional<QByteArray> png = co_await exportToPng(2);
    if (!png)
        co_return std::nullopt;
    QImage decoded;
    if (!decoded.loadFromData(*png, "PNG")) {
        qWarning() << "[canvas] export: the PNG could not be decoded for the JPEG";
        co_return std::nullopt;
    }
    QImage flat(decoded.size(), QImage::Format_RGB888);
    // A new QImage holds undefined pixels, so the fill is needed even where the drawing will cover
    // it.
    flat.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is saved.
        QPainter painter(&flat);
        painter.drawImage(0, 0, decoded);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!flat.save(&buffer, "JPEG", 92)) {
        qWarning() << "[canvas] export: JPEG encoding failed";
        co_return std::nullopt;
    }
    co_return bytes;
}

// --- the widget -------------------------------------------------------------------------------

InfiniteCanvasWidget::InfiniteCanvasWidget(std::shared_ptr<CanvasData> data, InfiniteCanvasHost host, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<InfiniteCanvasWidgetState>(*this, std::move(data), std::move(host))) {
    // The state exists already, made in the initializer list, and the child widgets follow one by
    // one. The closing syncOverlays() needs them in place to set their first position and
    // visibility.
    setObjectName(QStringLiteral("InfiniteCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background first, so paintEvent() has to cover every pixel of the
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Moves arrive without a pressed button too, which hovering over cards and ports depends on;
    // the next attributes ask for the pen's hover moves and for touch events.
    setMouseTracking(true);
    setAttribute(Qt::WA_TabletTracking, true);
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    m_state->initState();
    registerBuiltInCanvasRenderers();
    m_nodeViews = new CanvasNodeViewStore(this);
    m_nodeViews->watch(this);
    // update() has several overloads, and qOverload picks the one without arguments. A picture
    // that arrives later thus leads to a repaint.
    connect(m_nodeViews, &CanvasNodeViewStore::changed, this, qOverload<>(&QWidget::update));
    installCanvasEdgeLayer(*this);
    // No member keeps the minimap. The canvas owns it as a child, and syncOverlays() finds it
    // again among the direct children.
    auto *minimap = new CanvasMinimap(this);
    minimap->setOnNavigate([this](QPointF p) { canvasNavigateTo(*m_state, p); });
    minimap->hide();

    CanvasEdgePropertyPanel::Actions actions;
    InfiniteCanvasWidgetState &s = *m_state;
    // Looks up the edge on each use by the id the panel shows, so no pointer into the edge list is
    // kept while the list changes. The panel is read through this because it is created just after
    // these actions.
    const auto edge = [this]() -> CanvasEdge * { return m_edgePanel ? m_state->data().edgeById(m_edgePanel->edgeId()) : nullptr; };
    actions.onStrokeWidth = [&s, edge](double w) { s.edgeStyling().setStrokeWidth(edge(), w); };
    actions.onToggleDashed = [&s, edge] { s.edgeStyling().toggleDashed(edge()); };
    actions.onArrowMode = [&s, edge](const QString &m) { s.edgeStyling().setArrowMode(edge(), m); };
    actions.onStyle = [&s, edge](const QString &st) { s.edgeStyling().setStyle(edge(), st); };
    actions.onColor = [this] {
        const double inset = m_state->host().panelBottomInset;
        // Opens the picker near the bottom right corner, above the host's inset. In a view of 800
        // x 600 with an inset of 20, the local point is (740, 520).
        const QPoint at = mapToGlobal(QPoint(width() - 60, int(height() - 60 - inset)));
        showEdgeColorPickerDetached(at);
    };
    actions.onReverse = [this] {
        if (m_edgePanel)
            m_state->edgeStyling().reverseDirection(m_edgePanel->edgeId());
    };
    m_edgePanel = new CanvasEdgePropertyPanel(s.paperColor(), s.inkColor(), std::move(actions), this);
    m_edgePanel->hide();

    m_notice = new QWidget(this);
    m_notice->setObjectName(QStringLiteral("canvasUnreadableNotice"));
    auto *noticeLayout = new QVBoxLayout(m_notice);
    auto *noticeText = new QLabel(localizationsOrEnglish(QLocale())->canvas_this_canvas_could_not_be());
    noticeText->setWordWrap(true);
    noticeText->setStyleSheet(QStringLiteral("color: %1;").arg(s.inkColor().name(QColor::HexArgb)));
    noticeLayout->addWidget(noticeText);
    m_startOver = new QPushButton(localizationsOrEnglish(QLocale())->canvas_start_over_with_an_empty(), m_notice);
    m_startOver->setObjectName(QStringLiteral("canvasStartOver"));
    connect(m_startOver, &QPushButton::clicked, this, [this] { m_state->startOver(); });
    noticeLayout->addWidget(m_startOver);

    // The hint an empty editable canvas shows; the canvas takes the double and right clicks.
    m_emptyGuide = new QWidget(this);
    m_emptyGuide->setObjectName(QStringLiteral("canvasEmptyGuide"));
    m_emptyGuide->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // A plain QWidget needs this to have the background and border of its style sheet drawn. The
    // selector in the sheet names the object name set above, so the two must change together.
    m_emptyGuide->setAttribute(Qt::WA_StyledBackground, true);
    {
        const QColor ink = s.inkColor();
        m_emptyGuide->setStyleSheet(QStringLiteral("#canvasEmptyGuide { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                        .arg(colorWithOpacity(s.paperColor(), 0.85).name(QColor::HexArgb),
                                             colorWithOpacity(ink, 0.12).name(QColor::HexArgb)));
        auto *guide = new QVBoxLayout(m_emptyGuide);
        guide->setContentsMargins(32, 24, 32, 24);
        guide->setSpacing(4);
        auto *first = new QLabel(localizationsOrEnglish(QLocale())->canvas_double_click_to_add_a());
        first->setObjectName(QStringLiteral("canvasEmptyGuideTitle"));
        first->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; background: transparent; border: none;")
                                 .arg(colorWithOpacity(ink, 0.5).name(QColor::HexArgb)));
        auto *second = new QLabel(localizationsOrEnglish(QLocale())->canvas_right_click_for_more());
        second->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent; border: none;")
                                  .arg(colorWithOpacity(ink, 0.35).name(QColor::HexArgb)));
        first->setAlignment(Qt::AlignCenter);
        second->setAlignment(Qt::AlignCenter);
        guide->addWidget(first);
        guide->addWidget(second);
    }
    m_decorations = new CanvasDecorationLayer(*this);
    // Hit tests measure decorations as the layer draws them.
    m_state->decorationBaseSize = [](const Json &record) {
        // Replaces the simple sizes set in the state's constructor. A record that cannot be parsed
        // still gets a size, so one bad decoration does not break the measuring of the others.
        try {
            return decorationBaseSizeForExport(Decoration::fromJson(record));
        } catch (const std::exception &e) {
            qWarning() << "[canvas] a decoration is measured at the sticker size:" << errorMessage(e);
            return QSizeF(36, 36);
        }
    };
    m_decorationLayer = [layer = m_decorations](QPainter &painter, InfiniteCanvasWidgetState &) { layer->paint(painter); };
    syncOverlays();
}

InfiniteCanvasWidget::~InfiniteCanvasWidget() = default;

void InfiniteCanvasWidget::showEdgeColorPickerDetached(QPoint at) {
    if (!m_edgePanel)
        return;
    runDetachedTask(m_state->edgeStyling().showColorPicker(at, m_edgePanel->edgeId()), QStringLiteral("[canvas] edge colour picker"));
}

// Brings the child widgets in line with the state: card editor, cursor, empty hint, minimap, edge
// panel and notice. It runs after each setState(), on resize and at the end of the constructor. It
// reads the state and must not call setState(), which would call it again.
void InfiniteCanvasWidget::syncOverlays() {
    if (m_nodeViews)
        m_nodeViews->syncEditor(*this);
    setCursor(m_state->currentCursor());
    if (m_emptyGuide) {
        // An unreadable document is read-only by isReadOnly(), so the hint to add a card does not
        // appear beside the notice.
        const bool show = m_state->data().nodes.isEmpty() && !m_state->isReadOnly() && !m_state->exportMode;
        m_emptyGuide->setVisible(show);
        if (show) {
            // The size has to be settled before centring, since the position is computed from it.
            m_emptyGuide->adjustSize();
            m_emptyGuide->move((width() - m_emptyGuide->width()) / 2, (height() - m_emptyGuide->height()) / 2);
        }
    }
    if (auto *minimap = findChild<CanvasMinimap *>(QString(), Qt::FindDirectChildrenOnly)) {
        const InfiniteCanvasWidgetState &s = *m_state;
        const bool shown = !s.data().nodes.isEmpty() && !s.isReadOnly() && !s.exportMode;
        minimap->setVisible(shown);
        if (shown) {
            minimap->setInputs(&s.data(), s.zoom, s.panOffset, s.viewSize, s.paperColor(), s.inkColor());
            // In a view of 800 x 600 without an inset, the minimap of 160 x 100 lands at (632,
            // 492), 8 pixels from both borders.
            minimap->move(width() - 8 - minimap->width(), int(height() - 8 - s.host().panelBottomInset - minimap->height()));
        }
    }
    if (m_edgePanel) {
        if (CanvasEdge *edge = m_state->edgeStyling().panelEdge()) {
            // The edge is set first because the height is then taken from the size hint of the
            // updated content. The width is fixed, so just the height varies.
            m_edgePanel->setEdge(*edge, m_state->edgeStyling().defaultStyle());
            m_edgePanel->adjustSize();
            const QSize s = m_edgePanel->sizeHint().expandedTo(QSize(CanvasEdgePropertyPanel::kWidth, 0));
            m_edgePanel->resize(CanvasEdgePropertyPanel::kWidth, s.height());
            m_edgePanel->move(width() - 12 - m_edgePanel->width(),
                              int(height() - 12 - m_state->host().panelBottomInset - m_edgePanel->height()));
            m_edgePanel->show();
            // The minimap sits in the same corner, and raising the panel puts it on top.
            m_edgePanel->raise();
        } else {
            m_edgePanel->hide();
        }
    }
    if (m_notice) {
        const bool unreadable = m_state->data().isUnreadable();
        m_notice->setVisible(unreadable && !m_state->exportMode);
        // Asks the host's own flag rather than isReadOnly(), which is true for each unreadable
        // document and would keep the button hidden for good.
        m_startOver->setVisible(unreadable && !m_state->host().readOnly && !m_state->host().preview);
        if (unreadable) {
            // The width follows the view but stays between 120 and 420: a view 300 wide gives 276,
            // one 1000 wide gives 420, and one 100 wide gives 120.
            const int w = std::min(width() - 24, 420);
            m_notice->resize(std::max(120, w), m_notice->sizeHint().height());
            m_notice->move((width() - m_notice->width()) / 2, 12);
        }
    }
}

// Paints the canvas without its paper, for the screen and for renderContent() alike. The order
// sets what covers what: grid, edges, cards with their badges, handles and ports, guide lines,
// decorations, and the interaction overlays on top.
void InfiniteCanvasWidget::paintContent(QPainter &painter) {
    InfiniteCanvasWidgetState &s = *m_state;
    CanvasData &doc = s.data();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool editable = !s.isReadOnly();
    if (doc.viewport.snapToGrid && editable && !s.exportMode)
        CanvasGridPainter(s.panOffset, s.zoom, 24, 1, colorWithOpacity(s.inkColor(), 0.15)).paint(painter, s.viewSize);
    if (m_edgeLayer)
        m_edgeLayer(painter, s);

    // The context is built anew for each paint and carries the selection, hover, fonts and host
    // callbacks that the card renderers need, so that they do not reach into the state.
    CanvasContext context;
    for (const QString &id : s.selectedNodeIds)
        context.selectedIds.insert(id);
    context.editingNodeId = s.editingNodeId;
    // An exported picture shows no card as hovered.
    if (!s.exportMode)
        context.hoveredNodeId = s.hoveredNodeId;
    context.dropTargetId = s.dropTargetGroupId;
    context.fontFamily = s.host().fontFamily;
    context.baseFontSize = s.host().baseFontSize;
    context.paperColor = s.paperColor();
    context.onTextChanged = [&s](const QString &id, const QString &text) { s.onNodeTextChanged(id, text); };
    context.expandedIds = s.expandedNoteRefIds;
    context.notePreviewLookup = s.host().notePreviewLookup;
    context.noteTitleLookup = s.host().noteTitleLookup;
    context.loadResource = s.host().resourceLoader;
    context.views = m_nodeViews;
    // Must come before the cards are painted, since open buttons belong to the last frame. Buttons
    // left over from an earlier frame would still take presses where no button is shown any more.
    m_nodeViews->clearLinkButtons();
    m_nodeViews->prune(doc);

    const CanvasNodeRendererRegistry &registry = CanvasNodeRendererRegistry::instance();
    const QColor accent = s.accentColor();
    const QColor paper = s.paperColor();
    for (const CanvasPlacedItem &item : s.buildVisibleNodes(s.viewSize)) {
        switch (item.kind) {
        case CanvasPlacedItem::Kind::node: {
            const CanvasNode &node = doc.nodes[item.nodeIndex];
            // Saving and restoring keeps a renderer's pen, clip or transform from reaching the
            // next item.
            painter.save();
            registry.get(node.type).paint(painter, node, item.rect, context, s.zoom);
            painter.restore();
            break;
        }
        case CanvasPlacedItem::Kind::pinBadge: {
            painter.setPen(QPen(paper, 1));
            painter.setBrush(accent);
            painter.drawEllipse(item.rect);
            // Without the icon font, the badge stays a plain disc in the accent colour.
            if (MaterialIcons::available()) {
                painter.setFont(MaterialIcons::font(9, true));
                painter.setPen(inkOnColor(accent, paper));
                painter.drawText(item.rect, Qt::AlignCenter, MaterialIcons::text(0xf10d));
            }
            break;
        }
        case CanvasPlacedItem::Kind::resizeHandle: {
            QPainterPath path;
            path.addRoundedRect(item.rect, 3, 3);
            painter.fillPath(path, item.highlighted ? accent : paper);
            painter.setPen(QPen(item.highlighted ? accent : colorWithOpacity(accent, 0.45), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
            break;
        }
        case CanvasPlacedItem::Kind::port: {
            // Just the centre of the item's rectangle is used. The disc is 9 wide, or 14.4 when
            // highlighted, and the pale halo adds 2 on each side, which makes 13 or 18.4.
            const double d = item.highlighted ? 14.4 : 9;
            const QPointF c = item.rect.center();
            painter.setPen(Qt::NoPen);
            painter.setBrush(colorWithOpacity(accent, 0.18));
            painter.drawEllipse(c, d / 2 + 2, d / 2 + 2);
            painter.setPen(QPen(colorWithOpacity(paper, 0.95), 1.2));
            painter.setBrush(accent);
            painter.drawEllipse(c, d / 2, d / 2);
            break;
        }
        }
    }
    if (s.smartGuideHit && editable && !s.exportMode)
        SmartGuidePainter(s.smartGuideHit, s.panOffset, s.zoom, colorWithOpacity(s.inkColor(), 0.85)).paint(painter, s.viewSize);
    if (m_decorationLayer && (!doc.decorations.isEmpty() || !s.selectedDecorationIds.isEmpty()))
        m_decorationLayer(painter, s);
    paintInteractionOverlays(painter);
}

// The paper is filled here and not in paintContent(), which keeps exported pictures transparent.
void InfiniteCanvasWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), m_state->paperColor());
    paintContent(painter);
}

void InfiniteCanvasWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The new size has to be stored before the overlays are placed, because the minimap is given
    // viewSize to draw the visible area.
    m_state->viewSize = QSizeF(size());
    syncOverlays();
    m_state->scheduleContentRectPublish();
}

namespace {

// Lists the keys that onKeyEvent() acts on, apart from the space key, which it does not claim. A
// shortcut added there belongs here too, or a window shortcut on the same key would win.
bool isCanvasShortcut(const QKeyEvent *e) {
    const int k = e->key();
    if (k == Qt::Key_Delete || k == Qt::Key_Backspace || k == Qt::Key_Escape)
        return true;
    if (!e->modifiers().testFlag(Qt::ControlModifier))
        return false;
    return k == Qt::Key_Z || k == Qt::Key_Y || k == Qt::Key_C || k == Qt::Key_V || k == Qt::Key_X || k == Qt::Key_D;
}

} // namespace

bool InfiniteCanvasWidget::event(QEvent *event) {
    // The canvas takes its own keys before window shortcuts claim them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isCanvasShortcut(key) && !(m_state->isReadOnly() && !m_state->host().preview)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which then
            // reaches keyPressEvent().
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate ||
        event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        // A touch that throws counts as not taken. Exceptions are caught here because they must
        // not pass through Qt's event delivery.
        bool taken = false;
        try {
            taken = touch(static_cast<QTouchEvent *>(event));
        } catch (const std::exception &e) {
            qWarning() << "[canvas] touch failed:" << errorMessage(e);
        }
        event->setAccepted(taken);
        return taken;
    }
    if (event->type() == QEvent::NativeGesture) {
        try {
            // A gesture that is not handled, or that fails, goes on to the base class.
            if (nativeGesture(static_cast<QNativeGestureEvent *>(event))) {
                event->accept();
                return true;
            }
        } catch (const std::exception &e) {
            qWarning() << "[canvas] gesture failed:" << errorMessage(e);
        }
    }
    return QWidget::event(event);
}

// Translates the Qt event for onKeyEvent(), which knows nothing of the widget's events. A key that
// is unhandled or fails goes to the base class, from where it can reach the parent widget.
void InfiniteCanvasWidget::keyPressEvent(QKeyEvent *event) {
    CanvasKeyEvent e;
    e.type = event->isAutoRepeat() ? CanvasKeyEvent::Type::repeat : CanvasKeyEvent::Type::down;
    e.key = event->key();
    e.modifiers = event->modifiers();
    bool handled = false;
    try {
        handled = m_state->onKeyEvent(e);
    } catch (const std::exception &ex) {
        qWarning() << "[canvas] key" << e.key << "failed:" << errorMessage(ex);
    }
    if (handled)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void InfiniteCanvasWidget::keyReleaseEvent(QKeyEvent *event) {
    // A held key produces repeated release and press pairs on some platforms. Dropping these
    // releases keeps spaceHeld true until the key is really let go.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    CanvasKeyEvent e;
    e.type = CanvasKeyEvent::Type::up;
    e.key = event->key();
    e.modifiers = event->modifiers();
    if (m_state->onKeyEvent(e))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

} // namespace zd
