// How the graph view starts, follows the page's parameters, the derived index and the
// embedding progress, pauses while its page is hidden, and fetches, attaches and reports the
// inferred links.
#include "ui/graph/graph_view.h"

#include "core/derived/derived_service.h"
#include "core/tags/tag_service.h"
#include "core/graph_layout/force_simulation.h"
#include "models/note/note_entry.h"
#include "models/note/note_tag_resolver.h"
#include "services/graph/inferred_relation_service.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace zd {

namespace {
// Each further index event within this time restarts the wait, so a burst of events ends in one
// rebuild half a second after the last.
constexpr int kDerivedDebounceMs = 500;

// Identity of an inferred link for change reports, with direction: A to B with anchor "x" gives
// "A->B|x", and B to A gives another key. A missing anchor and an empty one give the same key. AI
// confirmation is not part of it; attachInferredAndReport counts that separately.
QString reportKey(const GraphEdge &e) {
    return e.source + QStringLiteral("->") + e.target + QStringLiteral("|") + e.anchor.value_or(QString());
}
} // namespace

// Going through the event loop keeps the page's answer, which may be another setParameters, from
// re-entering the build or attach step that raised the call.
void GraphView::postToPage(std::function<void()> call) {
    // After the current frame, and only while the view is still there.
    QTimer::singleShot(0, this, [this, call = std::move(call)] {
        // The context object covers deletion of the view; `mounted` covers the time between
        // dispose() and deletion.
        if (mounted && call)
            call();
    });
}

// The first call copies the parameters and starts the view; each later one also compares them with
// the previous set, which is why that set is moved aside before it is overwritten.
void GraphView::setParameters(GraphViewParams params) {
    GraphViewParams old = std::move(m_params);
    m_params = std::move(params);
    const GraphViewParams &p = m_params;
    notes = p.notes;
    currentNoteId = p.currentNoteId;
    onOpenNote = p.onOpenNote;
    labelMode = p.labelMode;
    hubThreshold = p.hubThreshold;
    hideIsolated = p.hideIsolated;
    colorMode = p.colorMode;
    nodeShape = p.nodeShape;
    edgeStyle = p.edgeStyle;
    bundleSimilarEdges = p.bundleSimilarEdges;
    searchQuery = p.searchQuery;
    // The shared set is replaced only when its contents differ, so an unchanged pointer means
    // unchanged matches. The dimmed ids below follow the same rule.
    if (!searchMatches || *searchMatches != p.searchMatches)
        searchMatches = std::make_shared<const QSet<QString>>(p.searchMatches);
    currentMatchId = p.currentMatchId;
    if (!dimmedNodeIds || *dimmedNodeIds != p.dimmedNodeIds)
        dimmedNodeIds = std::make_shared<const QSet<QString>>(p.dimmedNodeIds);
    active = p.active;
    layoutMode = p.layoutMode;
    linkSource = p.linkSource;
    allNotes = p.allNotes;
    onAdoptInferred = p.onAdoptInferred;
    onAskAi = p.onAskAi;
    obscuredInsets = p.obscuredInsets;
    if (!m_started) {
        m_started = true;
        initState();
        // A view that starts hidden still builds its graph once and is paused afterwards.
        if (!active)
            pauseForInactive();
        return;
    }
    // Runs after the copying above because the steps it calls read the members, not m_params.
    onParametersChanged(old);
    repaintIfChanged();
}

void GraphView::initState() {
    if (!inference)
        inference = &kg::InferredRelationService::instance();
    refreshInferred = [this] { return runInferred(); };
    // Ignoring an inferred link stores its dismissal through the service.
    if (!dismissPair)
        dismissPair = [this](kg::InferredEdge edge) -> QCoro::Task<bool> {
            if (!inference) {
                qWarning().noquote() << "[GraphView] no inference service to store a dismissal";
                // The enclosing lambda is not a coroutine, so a small one is called on the spot to
                // produce a task holding false. It captures nothing, so nothing dangles once the
                // lambda object is gone.
                return []() -> QCoro::Task<bool> { co_return false; }();
            }
            return inference->dismiss(std::move(edge));
        };
    // Has to be in place before buildGraphData() below, which attaches the links through this
    // hook.
    attachInferredHook = [this] { attachInferredAndReport(); };
    m_derivedDebounce = new QTimer(this);
    m_derivedDebounce->setSingleShot(true);
    m_derivedDebounce->setInterval(kDerivedDebounceMs);
    connect(m_derivedDebounce, &QTimer::timeout, this, [this] {
        if (!mounted)
            return;
        rebuildFromLifecycle();
        runInferred();
        requestRepaint();
    });
    // Comes after the timer is created, since the subscription's handler starts it.
    subscribeDerived();
    ++m_lifecycleBuilds;
    buildGraphData();
    runInferred();
    // Progress already present at the start counts as a running embedding, so that clearing it
    // later makes onEmbedProgress() infer again.
    embeddingRunning = embedProgress.has_value();
}

void GraphView::rebuildFromLifecycle() {
    ++m_lifecycleBuilds;
    buildGraphData();
}

// Connects at most once. While the index is not initialized it does nothing, and
// onParametersChanged() tries again with each new parameter set until a connection exists.
void GraphView::subscribeDerived() {
    if (m_derivedSubscription || !derived || !derived->isInitialized())
        return;
    m_derivedSubscription = connect(derived, &DerivedService::updates, this, [this](const DerivedIndexEvent &event) {
        if (event.type == DerivedIndexEventType::rebuildStarted || event.type == DerivedIndexEventType::rebuildFailed)
            return;
        // While hidden, one flag stands for however many events arrive, and resumeFromInactive()
        // answers them with a single rebuild.
        if (active)
            m_derivedDebounce->start(); // a running debounce starts again
        else
            rebuildPending = true;
    });
}

void GraphView::setEmbedProgress(std::optional<std::pair<int, int>> progress) {
    embedProgress = progress;
    onEmbedProgress();
}

// Only the change from running to finished starts inference. Progress (3, 10), then (4, 10), then
// none gives two "building" reports and one run; a second "none" does nothing.
void GraphView::onEmbedProgress() {
    if (embedProgress) {
        embeddingRunning = true;
        reportSemantic(kg::SemanticState{kg::SemanticStatus::building, embedProgress->first, embedProgress->second});
        return;
    }
    if (!embeddingRunning)
        return;
    embeddingRunning = false;
    if (active)
        runInferred();
    else
        rebuildPending = true;
}

// Runs may overlap, and only the latest may store its result. Each takes a new generation number:
// if run 5 is still waiting when run 6 starts, run 5 wakes to find 6 and leaves without touching
// the view.
QCoro::Task<void> GraphView::runInferred() {
    QPointer<GraphView> self(this);
    const int g = ++inferredGeneration;
    // This reference into a member is used only before the first co_await, so a later parameter
    // change cannot swap the list during the loop.
    const QList<std::shared_ptr<NoteEntry>> &source = allNotes.isEmpty() ? notes : allNotes;
    QList<kg::InferenceNote> input;
    input.reserve(source.size());
    const NoteTagResolver &shown = tagsOrUnloaded(tags);
    for (const auto &note : source)
        if (note)
            input.append(kg::InferenceNote::fromEntry(*note, shown));
    if (!inference && !inferSource)
        co_return;
    std::optional<kg::InferredResult> result;
    try {
        auto running = inferSource ? inferSource(std::move(input)) : inference->inferredEdges(std::move(input));
        result = co_await std::move(running);
    } catch (const std::exception &e) {
        // `self` is tested first because the view may have been deleted during the wait, and the
        // other two are its members. On failure the links of the previous run stay.
        if (self && mounted && inferredGeneration == g)
            qWarning().noquote() << QStringLiteral("[GraphView] inferred relations failed: ") + QString::fromUtf8(e.what());
        co_return;
    }
    if (!self || !mounted || inferredGeneration != g)
        co_return;
    inferredEdges = result->edges;
    // While embedding runs, the "building" state stays the reported one; the run started at its
    // end reports the final state.
    if (!embedProgress)
        reportSemantic(result->semantic);
    // With isolated notes hidden, the inferred links decide which nodes exist, so the graph is
    // rebuilt. That build attaches and reports through the hook, so both branches report.
    if (hideIsolated && linkSource == GraphLinkSource::inferred)
        rebuildFromLifecycle();
    else
        attachInferredAndReport();
    requestRepaint();
}

void GraphView::attachInferredAndReport() {
    if (!graphData)
        return;
    QList<GraphEdge> list;
    list.reserve(inferredEdges.size());
    for (const kg::InferredEdge &e : inferredEdges)
        list.append(GraphEdge::fromInferred(e));
    // Unlike the plain attachment in GraphViewState, this does not consult linkSource, so the page
    // gets its counts even when the source is `mine`.
    graphData->setInferredEdges(list);
    // Outside the network layout the geometry is worked out again with the new links in place,
    // provided a layout centre is already known.
    if (!isNetwork() && layoutCenter) {
        if (layoutMode == GraphLayoutMode::rings)
            layoutRings(*graphData, *layoutCenter, viewRadius > 0 ? viewRadius : currentViewRadius());
        else
            projectSphere();
    }
    // Read back from the graph, so the reports describe what it holds rather than what was passed
    // in. The copy also gives the posted call its own snapshot.
    const QList<GraphEdge> attached = graphData->inferredEdges;
    const int n = int(attached.size());
    if (n != reportedInferredCount) {
        reportedInferredCount = n;
        postToPage([this, n] {
            if (m_params.onInferredCountChanged)
                m_params.onInferredCountChanged(n);
        });
    }
    QSet<QString> keys;
    for (const GraphEdge &e : attached)
        keys.insert(reportKey(e));
    // Equal size plus containment means equal sets. With nothing reported yet the first pass
    // always reports, even an empty list.
    if (!reportedInferredKeys || reportedInferredKeys->size() != keys.size() || !reportedInferredKeys->contains(keys)) {
        reportedInferredKeys = keys;
        postToPage([this, attached] {
            if (m_params.onInferredEdgesChanged)
                m_params.onInferredEdgesChanged(attached);
        });
    }
    int a = 0;
    for (const GraphEdge &e : attached)
        a += e.aiConfirmed() ? 1 : 0;
    if (a != reportedAiConfirmedCount) {
        reportedAiConfirmedCount = a;
        postToPage([this, a] {
            if (m_params.onAiConfirmedCountChanged)
                m_params.onAiConfirmedCountChanged(a);
        });
    }
}

void GraphView::reportSemantic(kg::SemanticState state) {
    if (reportedSemanticState && *reportedSemanticState == state)
        return;
    reportedSemanticState = state;
    postToPage([this, state] {
        if (m_params.onSemanticStateChanged)
            m_params.onSemanticStateChanged(state);
    });
    update();
}

void GraphView::onParametersChanged(const GraphViewParams &old) {
    const GraphViewParams &p = m_params;
    // New insets refit the view only if the user has not moved it; a hidden view remembers the
    // refit for its return.
    if (old.obscuredInsets != p.obscuredInsets && !userMovedView && graphData && !viewportSize.isEmpty()) {
        if (active)
            QTimer::singleShot(0, this, [this] { refitForObscured(); });
        else
            refitPending = true;
    }
    if (old.active && !p.active)
        pauseForInactive();
    else if (!old.active && p.active)
        resumeFromInactive();
    // isSharedWith compares the lists' storage, not their contents. That is cheap, but an equal
    // list built afresh counts as changed.
    if (!old.notes.isSharedWith(p.notes) || old.currentNoteId != p.currentNoteId || old.hideIsolated != p.hideIsolated) {
        if (active) {
            rebuildFromLifecycle();
            runInferred();
        } else {
            rebuildPending = true;
        }
    }
    if (old.linkSource != p.linkSource) {
        dismissInfoCard();
        // The set of nodes depends on the source only when isolated notes are hidden and one side
        // of the switch is `inferred`; between `mine` and `mixed` it stays the same.
        if (hideIsolated && (old.linkSource == GraphLinkSource::inferred || p.linkSource == GraphLinkSource::inferred))
            rebuildFromLifecycle();
    }
    if (old.colorMode != p.colorMode)
        assignNodeColors();
    if (old.layoutMode != p.layoutMode)
        onLayoutModeChanged();
    if (old.bundleSimilarEdges != p.bundleSimilarEdges && !animating)
        recomputeBundling();
    if (!m_derivedSubscription)
        subscribeDerived();
}

// The simulation itself is kept, so resumeFromInactive() can carry on from the same positions if
// it has not converged.
void GraphView::pauseForInactive() {
    dismissInfoCard();
    if (animationTimer)
        animationTimer->stop();
    stopAutoRotate();
    animating = false;
    if (m_derivedDebounce)
        m_derivedDebounce->stop();
}

void GraphView::resumeFromInactive() {
    if (layoutMode == GraphLayoutMode::sphere)
        startAutoRotate();
    if (refitPending) {
        refitPending = false;
        if (!userMovedView)
            QTimer::singleShot(0, this, [this] { refitForObscured(); });
    }
    if (rebuildPending) {
        rebuildPending = false;
        // Set before the rebuild, because buildGraphData() clears it again when the graph turns
        // out unchanged and no layout follows.
        keepViewportOnNextLayout = true;
        rebuildFromLifecycle();
        runInferred();
    }
    if (simulation && !simulation->converged()) {
        // Restarting the clock keeps the hidden time from counting as layout time.
        if (arranging)
            layoutStartedAt = clockMs();
        startAnimation();
    }
}

void GraphView::dispose() {
    dismissInfoCard();
    if (m_derivedSubscription)
        disconnect(m_derivedSubscription);
    m_derivedSubscription = {};
    if (m_derivedDebounce)
        m_derivedDebounce->stop();
    embedProgress.reset();
    if (animationTimer)
        animationTimer->stop();
    stopAutoRotate();
    stopFlight();
    // From here on, calls still queued by postToPage() and inference runs still waiting end
    // without effect.
    mounted = false;
}

bool GraphView::hasPinnedNodes() const { return simulation && !simulation->pinnedNodeIds().isEmpty(); }

// Pins are released before the restart so that the freed nodes take part in the new layout, after
// which the view is fitted.
void GraphView::resetPins() {
    if (!simulation)
        return;
    for (const QString &id : simulation->pinnedNodeIds())
        simulation->unpinNode(id);
    simulation->restart();
    fitAfterLayout = true;
    startAnimation();
    requestRepaint();
}

void GraphView::centerOnCurrentNote() {
    if (!graphData || !currentNoteId)
        return;
    const GraphNode *n = graphData->getNode(*currentNoteId);
    if (!n)
        return;
    // A point appears at point * zoom + offset, so this offset puts the node in the middle. With
    // centre (400, 300), node (100, 50) and zoom 2 it is (200, 200), and 100 * 2 + 200 = 400.
    flyTo(viewRect().center() - QPointF(n->x, n->y) * zoom);
}

void GraphView::resetView() { flyTo(QPointF(0, 0), 1.0); }

void GraphView::flyToPoint(QPointF graphPoint) { flyTo(viewRect().center() - graphPoint * zoom); }

} // namespace zd
