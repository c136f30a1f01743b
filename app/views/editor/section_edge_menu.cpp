/*
 * Finds the free-board connector under a point, turns a press and release on it into a tap, and
 * builds and runs the menu that edits it. Hit testing runs the connector painter on a throwaway
 * image to collect paths and label boxes, then compares them with the point in region coordinates.
 * The tap handler keeps its hit from press to release and passes the ids to a callback; the menu
 * reads the connector again by those ids. Choices travel as strings from the entry builder to
 * SectionEdgeEdits, except the label, which is asked for in an inline prompt.
 */
#include "views/editor/section_edge_menu.h"

#include "views/editor/section_rows.h"

#include "core/canvas/edge_geometry.h"
#include "core/editor/section_connectors.h"
#include "core/editor/section_edge_edits.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "views/canvas/canvas_edge_painter.h"
#include "views/editor/free_layout_board.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_colour_row.h"
#include "views/editor/section_edge_selection.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <memory>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The connectors' lines and labels as the board paints them (relative to the region).
struct DrawnEdges {
    // Keyed by connector id. Look ids up with a check: the hit test treats a missing path as a
    // line that cannot be hit.
    QHash<QString, QPainterPath> paths;
    // A connector without an entry here is reported without a label rectangle.
    QHash<QString, QRectF> labels;
};

// Runs the real painter rather than working out the routes a second time, so a press is tested
// against the lines the painter itself lays out. Nothing is cached: each call paints the board's
// connectors again.
DrawnEdges drawnEdges(const FreeLayoutSpec &board, const folivane::FreeRegionGeometry &g) {
    DrawnEdges out;
    if (board.edges.isEmpty())
        return out;
    // The painter's lookup returns pointers into this hash, so it has to stay alive and unchanged
    // until paint has returned.
    const QHash<QString, CanvasNode> nodes = freeBoardCanvasNodes(board, g);
    CanvasEdgePainter::Options options;
    // paintSelectedSectionEdge uses the same default; change both together, or the marked line and
    // the tested line differ in width.
    options.defaultStrokeWidth = 1.25;
    options.linkEdgeIds = board.linkEdgeIds;
    options.pathSink = &out.paths;
    options.labelSink = &out.labels;
    CanvasEdgePainter painter(board.accent, board.edges, board.edgeInk,
                              [&nodes](const QString &id) -> const CanvasNode * {
                                  const auto it = nodes.constFind(id);
                                  return it == nodes.cend() ? nullptr : &*it;
                              },
                              QPointF(0, 0), 1, board.paper, options);
    // Painted once out of sight only to learn where the lines and labels go.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    // The region's size is passed to paint apart from the image, so the single pixel limits what
    // is drawn but not the size the painter is told.
    QPainter p(&scratch);
    painter.paint(p, g.region.size());
    return out;
}

} // namespace

// Looks for the section among the row groups and gives the painter a list holding just the one
// connector, marked as selected. The result is false when the section is not laid out as a free
// board, is in overview, has no geometry, or no longer holds the connector.
bool paintSelectedSectionEdge(const folivane::FolivaneView &view, QPainter &painter, const QString &sectionId,
                              const QString &edgeId) {
    auto &layout = const_cast<folivane::FolivaneView &>(view).documentLayout();
    for (const folivane::LayoutRowGroup &group : layout.rowGroups()) {
        const auto *board = dynamic_cast<const FreeLayoutSpec *>(group.freeRegion.get());
        if (group.id != sectionId || !board || board->overview)
            continue;
        const auto geometry = layout.freeRegionGeometry(group.id);
        QList<CanvasEdge> edge;
        // The first connector with the id wins, so duplicate ids still give a single line.
        for (const CanvasEdge &e : board->edges)
            if (e.id == edgeId && edge.isEmpty())
                edge.push_back(e);
        if (!geometry || edge.isEmpty())
            return false;
        const QHash<QString, CanvasNode> nodes = freeBoardCanvasNodes(*board, *geometry);
        CanvasEdgePainter::Options options;
        options.defaultStrokeWidth = 1.25;
        options.linkEdgeIds = board->linkEdgeIds;
        options.selectedEdgeIds = {edgeId};
        // The mark lies over the board, whose labels are already painted, so this pass adds the
        // line alone.
        options.layer = EdgePaintLayer::linesOnly;
        CanvasEdgePainter edges(board->accent, edge, board->edgeInk,
                                [&nodes](const QString &id) -> const CanvasNode * {
                                    const auto it = nodes.constFind(id);
                                    return it == nodes.cend() ? nullptr : &*it;
                                },
                                QPointF(0, 0), 1, board->paper, options);
        painter.save();
        // The painter draws from the region's own corner, so the origin moves to where that corner
        // sits in the viewport now. With the corner at (40, 120), a local point (10, 5) lands at
        // (50, 125).
        painter.translate(view.documentToViewport(geometry->region.topLeft()));
        edges.paint(painter, geometry->region.size());
        painter.restore();
        return true;
    }
    return false;
}

// Goes through the boards in layout order. A board that contains the point but has no connector
// near it does not end the search, while a card under the point does.
std::optional<SectionEdgeHit> sectionEdgeAt(const folivane::FolivaneView &view, QPointF doc) {
    const auto &layout = const_cast<folivane::FolivaneView &>(view).documentLayout();
    for (const folivane::LayoutRowGroup &group : layout.rowGroups()) {
        const auto *board = dynamic_cast<const FreeLayoutSpec *>(group.freeRegion.get());
        if (!board || board->overview || board->edges.isEmpty())
            continue;
        const auto geometry = layout.freeRegionGeometry(group.id);
        if (!geometry || !geometry->region.contains(doc))
            continue;
        bool overCard = false;
        // Card rectangles are in document coordinates, like the point. This test comes before the
        // repaint, so a press on a card does not pay for it.
        for (const QRectF &card : geometry->cardRects)
            overCard = overCard || card.contains(doc);
        if (overCard)
            return std::nullopt;
        const DrawnEdges drawn = drawnEdges(*board, *geometry);
        // The painted paths count from the region's corner: with the corner at (100, 400), the
        // document point (130, 460) becomes (30, 60).
        const QPointF local = doc - geometry->region.topLeft();
        // Drawn last is on top: labels first, then lines, from the last connector back.
        for (auto it = board->edges.crbegin(); it != board->edges.crend(); ++it) {
            const auto label = drawn.labels.constFind(it->id);
            if (label != drawn.labels.cend() && label->contains(local))
                return SectionEdgeHit{group.id, it->id, label->translated(geometry->region.topLeft())};
        }
        // A second pass of its own lets a label win over a line, even over the line of a connector
        // drawn later.
        for (auto it = board->edges.crbegin(); it != board->edges.crend(); ++it) {
            const auto path = drawn.paths.constFind(it->id);
            if (path == drawn.paths.cend() || !EdgeGeometry::isPointNearEdgePath(*path, local, kSectionEdgeHitTolerance))
                continue;
            // A hit on the line still carries the label's box, so the label prompt can open at the
            // label rather than at the press.
            const auto label = drawn.labels.constFind(it->id);
            return SectionEdgeHit{group.id, it->id,
                                  label == drawn.labels.cend() ? std::nullopt
                                                               : std::optional(label->translated(geometry->region.topLeft()))};
        }
    }
    return std::nullopt;
}

// Keeps one pending press between events. A plain left press on a connector starts it, moves are
// taken while the button is down, and the next release ends it, tap or not. Other event types
// leave it alone.
bool SectionEdgeTaps::handle(QEvent *event, folivane::FolivaneView &view) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        // Each press starts afresh, so one whose release did not arrive cannot be completed by a
        // later release.
        m_press.reset();
        if (mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::NoModifier)
            return false;
        const auto hit = sectionEdgeAt(view, view.viewportToDocument(mouse->position()));
        if (!hit)
            return false;
        // The hit is stored and not looked up again, so the tap names the connector that was under
        // the press. The global position keeps the distance right if the viewport moves meanwhile.
        m_press = Press{*hit, mouse->globalPosition()};
        return true;
    }
    if (!m_press)
        return false;
    // A press that travels is no tap; the pointer stays with the connector until it lets go.
    if (type == QEvent::MouseMove) {
        // A move without the left button means the release went elsewhere: the press is dropped
        // and the move is left to others.
        if (!(mouse->buttons() & Qt::LeftButton))
            m_press.reset();
        return bool(m_press);
    }
    // Copied and cleared before the callback runs, so whatever the callback sets off finds no
    // press pending.
    const Press press = *m_press;
    m_press.reset();
    // Manhattan length adds both axes: 2 across and 1 down makes 3 and is a tap, 2 and 2 makes 4
    // and is not. The release is taken either way, because its press was.
    if ((mouse->globalPosition() - press.global).manhattanLength() >= 4 || !m_onTap)
        return true;
    std::optional<QRect> label;
    if (press.hit.labelRect) {
        // Converted at release, so the rectangle matches the scroll position the menu opens at.
        const QRectF shown = view.documentToViewport(*press.hit.labelRect);
        label = QRect(view.viewport()->mapToGlobal(shown.topLeft().toPoint()), shown.size().toSize());
    }
    m_onTap(press.hit.section, press.hit.edge, press.global.toPoint(), label);
    return true;
}

// The values are a contract with showSectionEdgeMenu and applyMenuChoice, so a value changed here
// must change where it is read. Arrow modes travel bare, such as "both", while colours, styles and
// widths carry a prefix, such as "style:straight".
std::vector<FrostedMenuEntry> sectionEdgeMenuEntries(const CanvasEdge &edge, bool linked) {
    const auto &t = S::current();
    // The defaults for a connector that stores neither; they steer the marks and hints here and
    // are not written back.
    const QString arrow = edge.arrowMode.value_or(QStringLiteral("forward"));
    const QString style = edge.style.value_or(QStringLiteral("bezier"));
    auto entry = [](const QString &label, const QString &value, bool marked, std::optional<char32_t> icon = {}) {
        FrostedMenuEntry e = FrostedMenuEntry::item(label, value);
        e.selected = marked;
        e.icon = icon;
        return e;
    };
    // A mode not listed reads as forward in the hint, yet no entry of the submenu is marked, since
    // the marks compare the stored text itself.
    auto arrowLabel = [&t](const QString &mode) {
        if (mode == QLatin1String("backward")) return t.canvas_backward();
        if (mode == QLatin1String("both")) return t.canvas_bidirectional();
        if (mode == QLatin1String("none")) return t.canvas_no_arrow();
        return t.canvas_forward();
    };
    auto styleLabel = [&t](const QString &name) {
        if (name == QLatin1String("straight")) return t.canvas_straight();
        if (name == QLatin1String("orthogonal")) return t.canvas_orthogonal();
        return t.canvas_bezier();
    };
    std::vector<FrostedMenuEntry> entries;
    entries.push_back(entry(t.section_edge_label(), QStringLiteral("label"), false, 0xE892));
    entries.push_back(entry(t.section_edge_use_as_reference(), QStringLiteral("link"), linked, 0xE157));
    entries.push_back(FrostedMenuEntry::separator());

    FrostedMenuEntry colour;
    colour.label = t.canvas_color();
    colour.icon = 0xE40A;
    colour.submenuWidth = 280;
    // A picked colour travels as its hex behind the prefix. The last value is the bare prefix, so
    // the part after it can be empty.
    colour.children.push_back(sectionColourRow(
        edge.color, [](const QString &hex) { return QVariant(QStringLiteral("color:") + hex); }, QVariant(QStringLiteral("color:"))));
    entries.push_back(std::move(colour));

    FrostedMenuEntry arrows;
    arrows.label = t.section_edge_arrow_direction();
    arrows.icon = 0xE941;
    arrows.submenuHint = arrowLabel(arrow);
    const std::pair<const char *, char32_t> modes[] = {{"forward", 0xE941}, {"backward", 0xE5C4}, {"both", 0xE8D4}, {"none", 0xE15B}};
    for (const auto &[mode, icon] : modes)
        arrows.children.push_back(entry(arrowLabel(QString::fromLatin1(mode)), QString::fromLatin1(mode), arrow == QLatin1String(mode), icon));
    entries.push_back(std::move(arrows));

    FrostedMenuEntry styles;
    styles.label = t.canvas_line_style();
    styles.icon = 0xE6E1;
    styles.submenuHint = styleLabel(style);
    const std::pair<const char *, char32_t> lineStyles[] = {{"bezier", 0xE6E1}, {"straight", 0xE941}, {"orthogonal", 0xE5CE}};
    for (const auto &[name, icon] : lineStyles)
        styles.children.push_back(entry(styleLabel(QString::fromLatin1(name)), QStringLiteral("style:") + QString::fromLatin1(name),
                                        style == QLatin1String(name), icon));
    entries.push_back(std::move(styles));

    FrostedMenuEntry widths;
    widths.label = t.canvas_line_width();
    widths.icon = 0xE91A;
    // Medium is the absence of a stored width, not a number. A width such as 2.0 matches none of
    // the three, so no entry is marked and no hint is set.
    const bool thin = edge.strokeWidth == 1.0, medium = !edge.strokeWidth, thick = edge.strokeWidth == 3.0;
    if (thin) widths.submenuHint = t.canvas_thin();
    if (medium) widths.submenuHint = t.canvas_medium();
    if (thick) widths.submenuHint = t.canvas_thick();
    widths.children.push_back(entry(t.canvas_thin(), QStringLiteral("width:thin"), thin));
    widths.children.push_back(entry(t.canvas_medium(), QStringLiteral("width:medium"), medium));
    widths.children.push_back(entry(t.canvas_thick(), QStringLiteral("width:thick"), thick));
    entries.push_back(std::move(widths));

    entries.push_back(entry(t.canvas_dashed(), QStringLiteral("dashed"), edge.dashed.value_or(false), 0xE8FE));
    entries.push_back(FrostedMenuEntry::separator());
    entries.push_back(entry(t.section_edge_delete(), QStringLiteral("delete"), false, 0xE92E));
    return entries;
}

// The parameters are values because the coroutine outlives the call that started it. The editor is
// a guarded pointer since it may be destroyed while the menu is open.
QCoro::Task<void> showSectionEdgeMenu(QPointer<RichDocEditor> editor, QString sectionId, QString edgeId, QPoint globalPoint,
                                      std::optional<QRect> labelRect) {
    if (!editor || !editor->isVisible())
        co_return;
    // The ids come from an earlier tap, so the connector is read from the current state; if it is
    // gone, no menu opens.
    const SectionEdgeEdits reader(editor->state());
    const std::optional<CanvasEdge> edge = reader.edgeById(sectionId, edgeId);
    if (!edge)
        co_return;
    // The reference mark is read from the connector's raw JSON; without a raw entry it counts as
    // unset.
    const std::optional<Json> raw = reader.edgeRawById(sectionId, edgeId);
    const bool linked = raw && sectionEdgeIsLink(*raw);
    // The tapped connector shows selected until the menu, and the label prompt, are done.
    auto selected = std::make_shared<SelectedSectionEdgeHold>(editor->editorView(), sectionId, edgeId);
    const QColor paper = colorWithFallback(editor->params().paperColorHex, Qt::white);
    const QColor ink = getHighContrastInkColor(paper);
    FrostedMenuOptions options;
    options.globalPosition = globalPoint;
    auto shown = showFrostedMenu(editor, sectionEdgeMenuEntries(*edge, linked), ink, paper, options);
    const std::optional<QVariant> chosen = co_await std::move(shown);
    // The editor may have closed or been hidden during the wait, so it is tested again before its
    // state is touched.
    if (!chosen || !editor || !editor->isVisible())
        co_return;
    const QString value = chosen->toString();
    if (value != QLatin1String("label")) {
        // The connector and its mark are handed over as they were when the menu opened, not read
        // again.
        SectionEdgeEdits(editor->state()).applyMenuChoice(sectionId, *edge, linked, value);
        co_return;
    }
    // The prompt starts 8 pixels up and left of the label: a label at (200, 150) gives (192, 142).
    // Without a label it opens at the tap.
    const QPoint at = labelRect ? labelRect->topLeft() - QPoint(8, 8) : globalPoint;
    const QPointF inWindow = editor->window()->mapFromGlobal(at);
    const QString current = edge->label.value_or(QString());
    const CanvasEdge copy = *edge;
    // The callback holds `selected` without using it, which keeps the mark on screen after this
    // coroutine has ended. The early returns above let go of it at once.
    editor->state().overlays().promptInlineText(inWindow, S::current().section_edge_label(), current,
                                                [editor, sectionId, copy, selected](std::optional<QString> text) {
                                                    // No text means no edit, while an empty text is
                                                    // still passed on as the new label.
                                                    if (editor && text)
                                                        SectionEdgeEdits(editor->state()).setLabel(sectionId, copy, *text);
                                                });
}

} // namespace zd
