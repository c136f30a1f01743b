/*
 * Wires the graph widget's timers and animations to its view state and paints that state. State
 * changes request an update, and the paint event then builds a fresh painter from the current
 * fields, so drawing never reads half-applied input. Large inputs reach the painter as shared
 * immutable snapshots, replaced only when their content differs. Hiding the widget stops the
 * simulation and rotation timers, and showing it restarts what still has work to do.
 */
#include "ui/graph/graph_view.h"

#include "core/graph_layout/force_simulation.h"
#include "core/graph_layout/layout_types.h"
#include "models/note/note_entry.h"
#include "ui/common/material_icons.h"
#include "ui/graph/graph_texts.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace zd {

namespace {
// Milliseconds since the first call, which starts the clock; unlike wall-clock time, it is meant
// for measuring intervals only.
qint64 steadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

GraphView::GraphView(QWidget *parent) : QWidget(parent) {
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The clock must be set before the next line calls it; an empty function would throw.
    clockMs = steadyMs;
    layoutStartedAt = clockMs();
    GraphViewState::repaint = [this] { requestRepaint(); };
    notifyViewChange = [this] { bumpViewRevision(); };
    // Layout waits for the next event loop turn and checks size and data only then, as either may
    // change in between. Passing this as context cancels the call if the widget is destroyed
    // first.
    scheduleLayout = [this] {
        QTimer::singleShot(0, this, [this] {
            if (!viewportSize.isEmpty() && graphData)
                initializeLayout(true);
        });
    };
    fadeHoverOut = [this] { runHoverFade(0); };

    m_hoverFadeController = new QVariantAnimation(this);
    m_hoverFadeController->setDuration(200);
    m_hoverFadeController->setStartValue(0.0);
    m_hoverFadeController->setEndValue(1.0);
    connect(m_hoverFadeController, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        hoverFade = v.toDouble();
        requestRepaint();
    });

    m_flightController = new QVariantAnimation(this);
    m_flightController->setDuration(350);
    m_flightController->setStartValue(0.0);
    m_flightController->setEndValue(1.0);
    connect(m_flightController, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Easing is applied here, while the animation itself runs linearly: halfway through the
        // time, the view has covered 87.5% of the way.
        const double t = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(v.toDouble());
        // Pan and zoom are checked separately, so a flight may move one and leave the other alone.
        if (flightFromPan && flightToPan)
            pan = *flightFromPan + (*flightToPan - *flightFromPan) * t;
        if (flightFromZoom && flightToZoom)
            zoom = *flightFromZoom + (*flightToZoom - *flightFromZoom) * t;
        requestRepaint();
        bumpViewRevision();
    });
    m_layerFade = new QVariantAnimation(this);
    m_layerFade->setDuration(220);
    // Here the animation eases by itself, so the handler takes the value as it comes.
    m_layerFade->setEasingCurve(QEasingCurve::OutCubic);
    m_layerFade->setStartValue(0.0);
    m_layerFade->setEndValue(1.0);
    connect(m_layerFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_layerOpacity = v.toDouble();
        update();
    });
    m_tapTimer = new QTimer(this);
    m_tapTimer->setSingleShot(true);
    m_longPressTimer = new QTimer(this);
    m_longPressTimer->setSingleShot(true);
}

GraphView::~GraphView() {
    // Cleared first, so that a rotation step checking this flag does nothing during teardown.
    mounted = false;
    // The guarded pointer is null if the card has already been deleted, which prevents a second
    // delete.
    if (infoCard)
        delete infoCard.data();
}

// Fades from the present value rather than from an end, so reversing midway does not jump. The
// duration shrinks with the distance: from 0.75 to 0 takes 150 ms. The lower bound of 1 ms keeps a
// tiny remainder from getting a zero duration.
void GraphView::runHoverFade(double to) {
    const double from = hoverFade;
    m_hoverFadeController->stop();
    if (std::abs(from - to) < 1e-9)
        return;
    m_hoverFadeController->setStartValue(from);
    m_hoverFadeController->setEndValue(to);
    m_hoverFadeController->setDuration(std::max(1, int(200 * std::abs(to - from))));
    m_hoverFadeController->start();
}

std::unique_ptr<GraphPainter> GraphView::makePainter() const {
    GraphPainterInputs in;
    in.data = graphData;
    in.zoom = zoom;
    in.pan = pan;
    // A hovered node takes precedence over a focused one, and the neighbour set below must follow
    // the same choice or the highlight would mix two nodes.
    in.focusNodeId = hoveredNodeId ? hoveredNodeId : focusedNodeId;
    const QSet<QString> &neighbours = hoveredNodeId ? hoverNeighbours : focusNeighbours;
    // The source copy tells when the set has changed. A change makes a new snapshot instead of
    // editing the old one, which an earlier painter may still hold.
    if (!m_neighbourSnapshot || neighbours != m_neighbourSource) {
        m_neighbourSource = neighbours;
        m_neighbourSnapshot = std::make_shared<const QSet<QString>>(neighbours);
    }
    in.neighbourIds = m_neighbourSnapshot;
    in.hoverFade = hoverFade;
    in.colorScheme = colorScheme;
    in.labelMode = labelMode;
    in.hubThreshold = hubThreshold;
    in.colorMode = colorMode;
    in.nodeShape = effectiveShape();
    in.edgeStyle = edgeStyle;
    if (simulation)
        for (const QString &id : simulation->pinnedNodeIds())
            in.pinnedNodeIds.insert(id);
    // Bundled routes belong to the network layout alone; the other layouts pass their own edge
    // routes below.
    in.bundleRoutes = isNetwork() && bundleSimilarEdges ? bundleRoutes : nullptr;
    in.searchQuery = searchQuery;
    in.searchMatches = searchMatches;
    in.currentMatchId = currentMatchId;
    in.dimmedNodeIds = dimmedNodeIds;
    in.layoutMode = layoutMode;
    in.layoutCenter = layoutCenter;
    if (!isNetwork()) {
        if (!m_edgeRouteSnapshot || *m_edgeRouteSnapshot != edgeRoutes)
            m_edgeRouteSnapshot = std::make_shared<const QHash<QString, QList<QPointF>>>(edgeRoutes);
        if (!m_edgeAlphaSnapshot || *m_edgeAlphaSnapshot != edgeAlpha)
            m_edgeAlphaSnapshot = std::make_shared<const QHash<QString, double>>(edgeAlpha);
        in.edgeRoutes = m_edgeRouteSnapshot;
        in.edgeAlpha = m_edgeAlphaSnapshot;
        if (ringGuides) {
            // Sizes are compared first, so the loop never indexes past the end of the old list; it
            // stops at the first differing radius or label.
            bool same = m_ringSnapshot && m_ringSnapshot->size() == ringGuides->size();
            for (qsizetype i = 0; same && i < ringGuides->size(); ++i)
                same = (*m_ringSnapshot)[i].radius == (*ringGuides)[i].radius && (*m_ringSnapshot)[i].label == (*ringGuides)[i].label;
            if (!same)
                m_ringSnapshot = std::make_shared<const QList<RingGuideLabel>>(*ringGuides);
            in.ringGuides = m_ringSnapshot;
        }
    }
    if (layoutMode == GraphLayoutMode::sphere)
        in.sphereRadius = currentViewRadius();
    in.linkSource = linkSource;
    in.selectedInferredKey = selectedInferredKey;
    in.labelCache = m_labelCache;
    in.dotImages = m_dotImages;
    return std::make_unique<GraphPainter>(std::move(in));
}

void GraphView::requestRepaint() { update(); }

// Builds a painter just to compare it with the last one drawn, then drops it; the paint event
// makes its own. Before the first graph paint there is nothing to compare with, so an update is
// requested.
void GraphView::repaintIfChanged() {
    if (!m_lastPainter || makePainter()->shouldRepaint(*m_lastPainter))
        update();
}

void GraphView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!graphData || graphData->nodes.isEmpty()) {
        // A centred column: the graph icon, "No graph data" and the hint about links.
        const QColor text = colorScheme.onSurfaceVariant.isValid() ? colorScheme.onSurfaceVariant : palette().color(QPalette::Text);
        QColor outline = colorScheme.outline.isValid() ? colorScheme.outline : text;
        outline.setAlphaF(0.5f);
        QFont titleFont = font();
        titleFont.setPixelSize(16);
        QFont hintFont = font();
        hintFont.setPixelSize(14);
        const int titleH = QFontMetrics(titleFont).height();
        const int hintH = QFontMetrics(hintFont).height();
        // Icon, gap, title, gap and hint are summed to centre the column. With a height of 400, a
        // title of 20 and a hint of 18, the total is 126 and the column starts at 137.
        const double total = 64 + 16 + titleH + 8 + hintH;
        double y = (height() - total) / 2;
        p.setFont(MaterialIcons::font(64));
        p.setPen(outline);
        p.drawText(QRectF(0, y, width(), 64), Qt::AlignCenter, MaterialIcons::text(0xE268));
        y += 64 + 16;
        p.setPen(text);
        p.setFont(titleFont);
        p.drawText(QRectF(0, y, width(), titleH), Qt::AlignCenter, emptyTitleText());
        y += titleH + 8;
        p.setFont(hintFont);
        p.drawText(QRectF(0, y, width(), hintH), Qt::AlignCenter, emptyHintText());
        return;
    }
    // Stored even while the graph is held back during arranging, so repaintIfChanged compares with
    // the newest state.
    m_lastPainter = makePainter();
    ++m_paintCount;
    if (!arranging) {
        p.setOpacity(m_layerOpacity);
        m_lastPainter->paint(p, QSizeF(size()));
        p.setOpacity(1);
    }
    if (arranging && showArrangingLabel) {
        p.setPen(colorScheme.onSurfaceVariant);
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, arrangingText());
    }
}

// The texts are looked up on each call, so a changed languageCode shows at the next paint.
QString GraphView::emptyTitleText() const {
    return GraphTexts(languageCode)->graph_no_graph_data();
}

QString GraphView::emptyHintText() const {
    return GraphTexts(languageCode)->graph_use_links_in_notes_to();
}

QString GraphView::arrangingText() const { return GraphTexts(languageCode)->graph_arranging(); }

// Restarts from fully transparent, even when an earlier fade is still under way.
void GraphView::revealLayer() {
    m_layerFade->stop();
    m_layerOpacity = 0;
    m_layerFade->start();
}

void GraphView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    const bool running = (animationTimer && animationTimer->isActive()) || (autoRotateTimer() && autoRotateTimer()->isActive());
    // Returning here leaves m_pausedByHide as it was, so a second hide event does not forget an
    // earlier pause.
    if (!running)
        return;
    m_pausedByHide = true;
    if (animationTimer)
        animationTimer->stop();
    // Kept in step with the stopped timer.
    animating = false;
    stopAutoRotate();
}

void GraphView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only timers that hiding stopped are resumed; an idle view stays idle.
    if (!m_pausedByHide)
        return;
    m_pausedByHide = false;
    if (layoutMode == GraphLayoutMode::sphere)
        startAutoRotate();
    // A converged simulation needs no more ticks unless a node is still being dragged.
    if (simulation && (!simulation->converged() || simulation->draggedNodeId())) {
        if (arranging)
            layoutStartedAt = clockMs();
        startAnimation();
    }
}

void GraphView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    setViewportSize(QSizeF(size()));
}

// Searches linearly, skipping null entries, and returns null when the id is absent. The pointer is
// borrowed from the notes list, so it must not be kept beyond the life of that entry.
const NoteEntry *GraphView::noteById(const QString &id) const {
    for (const auto &n : notes)
        if (n && n->id() == id)
            return n.get();
    return nullptr;
}

} // namespace zd
