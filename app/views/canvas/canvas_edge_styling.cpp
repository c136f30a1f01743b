/*
 * Writes the look and direction of edges into the canvas data and reports the change through the
 * shared state. An edge without a style of its own follows the canvas default, so counting and
 * resetting customized edges depend on whether a style is present, not on which one it is. The
 * colour picker and the confirmation are coroutines that suspend while the user decides. Both
 * check that the view still exists before they go on, and then find the edges afresh instead of
 * keeping pointers across the wait.
 */
#include "views/canvas/canvas_edge_styling.h"

#include "core/canvas/canvas_data.h"
#include "core/canvas/canvas_geometry.h"
#include "core/overlay/frost_style.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"
#include "views/canvas/canvas_edge_panel.h"
#include "l10n/app_localizations.h"
#include "views/canvas/infinite_canvas_widget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

// A null edge is ignored here and in the next three setters, so the result of panelEdge can be
// passed straight in. The width is stored as given, and a report follows even if it equals the old
// one.
void CanvasEdgeStyling::setStrokeWidth(CanvasEdge *edge, double width) {
    if (!edge)
        return;
    edge->strokeWidth = width;
    m_state.reportChange();
}

void CanvasEdgeStyling::toggleDashed(CanvasEdge *edge) {
    if (!edge)
        return;
    // Off is stored as an absent value, not as false. A stored false also counts as off, so
    // toggling it gives true.
    if (edge->dashed.value_or(false))
        edge->dashed.reset();
    else
        edge->dashed = true;
    m_state.reportChange();
}

void CanvasEdgeStyling::setArrowMode(CanvasEdge *edge, const QString &mode) {
    if (!edge)
        return;
    edge->arrowMode = mode;
    m_state.reportChange();
}

// Picking the style that is already the canvas default still stores it on the edge. The edge then
// counts as customized and no longer follows later changes of the default.
void CanvasEdgeStyling::setStyle(CanvasEdge *edge, const QString &style) {
    if (!edge)
        return;
    edge->style = style;
    m_state.reportChange();
}

// Takes an id because the edge may have been removed while the picker was open; an unknown id
// changes and reports nothing.
void CanvasEdgeStyling::applyColor(const QString &edgeId, const QString &key) {
    CanvasEdge *edge = m_state.m_data->edgeById(edgeId);
    if (!edge)
        return;
    if (key == QLatin1String(kCanvasClearColor))
        edge->color.reset();
    else
        edge->color = key;
    m_state.reportChange();
}

// The id is taken by value so that it lives in the coroutine frame; a reference could dangle once
// the caller has moved on.
QCoro::Task<void> CanvasEdgeStyling::showColorPicker(QPoint globalPoint, QString edgeId) {
    const CanvasEdge *edge = m_state.m_data->edgeById(edgeId);
    if (!edge)
        co_return;
    // Copied before the wait, for the builder to mark the current swatch. The edge pointer is not
    // used after this.
    const std::optional<QString> current = edge->color;
    FrostedMenuEntry swatches;
    swatches.builder = [current](QWidget *parent, FrostedMenuEntry::Close close) -> QWidget * {
        auto *wrap = new QWidget(parent);
        wrap->setObjectName(QStringLiteral("canvasColorSwatches"));
        wrap->setFixedWidth(246);
        auto *grid = new QGridLayout(wrap);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(6);
        const QStringList &palette = canvasPalette();
        const int columns = 8;
        int i = 0;
        for (const QString &key : palette) {
            // Case is ignored, so "#ffaa00" matches "#FFAA00". A colour outside the palette marks
            // no dot, not even the one for no colour.
            const bool selected = current && current->toUpper() == key.toUpper();
            auto *dot = new SpatialColorDot(colorOfHex(key), selected, wrap);
            dot->setObjectName(QStringLiteral("swatch_") + key);
            // The key passed to close becomes the result of the awaited menu below.
            QObject::connect(dot, &QAbstractButton::clicked, wrap, [close, key] { close(QVariant(key)); });
            // Fills row by row: index 9 goes to row 1, column 1. Eight 24 px dots and seven 6 px
            // gaps take 234 px, which fits the fixed 246.
            grid->addWidget(dot, i / columns, i % columns);
            ++i;
        }
        // The dot for no colour takes the next cell after the palette and is marked when the edge
        // has no colour.
        auto *none = new SpatialColorDot(std::nullopt, !current.has_value(), wrap);
        none->setObjectName(QStringLiteral("swatch_none"));
        QObject::connect(none, &QAbstractButton::clicked, wrap,
                         [close] { close(QVariant(QString::fromLatin1(kCanvasClearColor))); });
        grid->addWidget(none, i / columns, i % columns);
        return wrap;
    };
    std::vector<FrostedMenuEntry> entries;
    entries.push_back(std::move(swatches));
    FrostedMenuOptions options;
    options.width = 280;
    options.globalPosition = globalPoint;
    // The view can be destroyed while the menu is open. The guard is tested right after the wait,
    // before the state is used again.
    QPointer<InfiniteCanvasWidget> view(&m_state.m_view);
    const QColor ink = m_state.inkColor();
    const QColor paper = m_state.paperColor();
    const std::optional<QVariant> chosen = co_await showFrostedMenu(&m_state.m_view, std::move(entries), ink, paper, options);
    // An empty result means nothing was chosen and leaves the colour alone. Clearing is a choice
    // of its own and arrives as the clear key.
    if (!view || !chosen)
        co_return;
    applyColor(edgeId, chosen->toString());
}

void CanvasEdgeStyling::reverseDirection(const QString &edgeId) {
    for (CanvasEdge &edge : m_state.m_data->edges) {
        if (edge.id != edgeId)
            continue;
        // The sides move with their nodes and the waypoints are reversed, so the route keeps its
        // shape. An edge from A's right to B's left through p1, p2 becomes one from B's left to
        // A's right through p2, p1. The arrow mode is left as it is.
        CanvasEdge turned = edge;
        std::swap(turned.fromNode, turned.toNode);
        std::swap(turned.fromSide, turned.toSide);
        if (turned.waypoints)
            std::reverse(turned.waypoints->begin(), turned.waypoints->end());
        edge = std::move(turned);
        m_state.reportChange();
        return;
    }
}

QString CanvasEdgeStyling::defaultStyle() const {
    return m_state.m_data->viewport.defaultEdgeStyle.value_or(QStringLiteral("bezier"));
}

// Touches only the canvas setting; edges with their own style keep it until applyDefaultStyleToAll
// clears it.
void CanvasEdgeStyling::setDefaultStyle(const QString &style) {
    m_state.m_data->viewport.defaultEdgeStyle = style;
    m_state.reportChange();
}

// Counts an edge even if its own style equals the default.
int CanvasEdgeStyling::customStyleCount() const {
    return int(std::count_if(m_state.m_data->edges.cbegin(), m_state.m_data->edges.cend(),
                             [](const CanvasEdge &e) { return e.style.has_value(); }));
}

void CanvasEdgeStyling::applyDefaultStyleToAll() {
    int cleared = 0;
    for (CanvasEdge &e : m_state.m_data->edges) {
        if (e.style) {
            e.style.reset();
            ++cleared;
        }
    }
    // With nothing cleared the data is unchanged, so no change is reported.
    if (cleared > 0)
        m_state.reportChange();
}

// The count in the question is taken before the wait, while the reset clears whichever edges have
// a style when the answer comes.
QCoro::Task<void> CanvasEdgeStyling::confirmApplyDefaultToAll() {
    const int n = customStyleCount();
    if (n == 0) {
        m_state.toast(localizationsOrEnglish(QLocale())->canvas_no_customized_edges_to_reset());
        co_return;
    }
    const QString title = localizationsOrEnglish(QLocale())->canvas_apply_default_to_all_edges();
    const QString body = localizationsOrEnglish(QLocale())->canvas_reset_customized_edges(n);
    const QString cancel = localizationsOrEnglish(QLocale())->canvas_cancel();
    const QString ok = localizationsOrEnglish(QLocale())->canvas_ok();
    const QColor ink = m_state.inkColor();
    const QColor paper = m_state.paperColor();
    // Captures the texts and colours by copy and uses no member, so building the dialog does not
    // depend on this object.
    DialogBuilder builder = [=](QWidget *parent) -> QWidget * {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(20, 18, 20, 14);
        column->setSpacing(10);
        const QString css = QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb));
        auto *heading = new QLabel(title);
        QFont f = heading->font();
        f.setPixelSize(16);
        f.setWeight(QFont::DemiBold);
        heading->setFont(f);
        heading->setStyleSheet(css);
        auto *text = new QLabel(body);
        text->setObjectName(QStringLiteral("confirmText"));
        text->setWordWrap(true);
        text->setStyleSheet(css);
        column->addWidget(heading);
        column->addWidget(text);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancelButton = new QPushButton(cancel);
        cancelButton->setObjectName(QStringLiteral("confirmCancel"));
        auto *okButton = new QPushButton(ok);
        okButton->setObjectName(QStringLiteral("confirmOk"));
        buttons->addWidget(cancelButton);
        buttons->addWidget(okButton);
        column->addLayout(buttons);
        auto *panel = FrostedPanel::level(FrostStyle::dialog, content, ink, paper, FrostedPanelOptions{}, parent);
        panel->setMaximumWidth(400);
        panel->setObjectName(QStringLiteral("confirmApplyDefaultDialog"));
        // Connected after the panel is made, because the handlers close the dialog through it. The
        // value passed to pop is the answer awaited below.
        QObject::connect(cancelButton, &QPushButton::clicked, panel, [panel] { DialogRoute::pop(panel, QVariant(false)); });
        QObject::connect(okButton, &QPushButton::clicked, panel, [panel] { DialogRoute::pop(panel, QVariant(true)); });
        return panel;
    };
    QPointer<InfiniteCanvasWidget> view(&m_state.m_view);
    const std::optional<QVariant> answer = co_await showFixedDialog(&m_state.m_view, std::move(builder));
    // Stops if the view is gone, if the dialog closed without an answer, or if Cancel gave false.
    // The view is tested first, as the reset needs the canvas state.
    if (!view || !answer || !answer->toBool())
        co_return;
    applyDefaultStyleToAll();
}

CanvasEdge *CanvasEdgeStyling::panelEdge() {
    // Requiring exactly one selected edge also makes first() below valid, since it must not be
    // called on an empty list.
    if (m_state.isReadOnly() || m_state.exportMode || m_state.selectedEdgeIds.size() != 1 || !m_state.selectedNodeIds.isEmpty())
        return nullptr;
    // Points into the canvas data, so use it at once and do not keep it while edges may be added
    // or removed.
    return m_state.m_data->edgeById(m_state.selectedEdgeIds.values().first());
}

} // namespace zd
