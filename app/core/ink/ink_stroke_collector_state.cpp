/*
 * Turns the pointer samples of one contact into an ink stroke and reports it through the
 * configured callbacks. A stroke opens in begin, grows in update and closes in end, or is dropped
 * by a cancel or the controller's abort hook; samples from other pointers are ignored meanwhile.
 * The callbacks receive snapshots of the stroke, and the state is reset before the completing or
 * cancelling callback runs.
 */
#include "core/ink/ink_stroke_collector_state.h"

#include "core/ink/ink_pen_look.h"

#include <QTimer>
#include <chrono>

namespace zd {

namespace {

qint64 systemNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isPen(InkPointerKind kind) { return kind == InkPointerKind::pen || kind == InkPointerKind::invertedPen; }

bool isInkTool(InkTool tool) {
    return tool == InkTool::pen || tool == InkTool::pencil || tool == InkTool::marker || tool == InkTool::highlighter;
}

} // namespace

InkStrokeCollectorState::InkStrokeCollectorState(InkStrokeCollectorConfig config,
                                                 InkStrokeCollectorController *controller)
    : m_config(std::move(config)), m_controller(controller), m_nowUs(systemNowUs) {
    installHook();
}

// The hook captures this object, so it must be removed first. The cancel is posted as a copy
// instead of being called here, so it runs after destruction and does not touch the dying members;
// with a context, Qt drops it if the context goes first.
InkStrokeCollectorState::~InkStrokeCollectorState() {
    clearHook();
    if (isDrawing() && m_config.onStrokeCancel) {
        auto cancel = m_config.onStrokeCancel;
        if (m_config.context)
            QTimer::singleShot(0, m_config.context.data(), [cancel] { cancel(); });
        else
            QTimer::singleShot(0, [cancel] { cancel(); });
    }
}

// A stroke in progress goes on. Its next snapshot takes the new colour, width and layer, but the
// tool and the smoother's settings stay as begin fixed them.
void InkStrokeCollectorState::reconfigure(InkStrokeCollectorConfig config, InkStrokeCollectorController *controller) {
    if (controller != m_controller) {
        clearHook();
        m_controller = controller;
    }
    m_config = std::move(config);
    installHook();
}

void InkStrokeCollectorState::installHook() {
    if (m_controller)
        m_controller->setAbortHook([this] { abortActiveStroke(); });
}

void InkStrokeCollectorState::clearHook() {
    if (m_controller)
        m_controller->setAbortHook({});
}

void InkStrokeCollectorState::reset() {
    m_activePointer.reset();
    m_activeKind.reset();
    m_strokeId.reset();
    m_startTimeUs.reset();
    m_lastSampleUs.reset();
    m_points.clear();
    m_smoother.reset();
    m_effectiveTool.reset();
    // Spare lists may only be extended within their own stroke, so they must not outlive it.
    m_recentSnapshots.clear();
}

void InkStrokeCollectorState::begin(const InkPointerSample &event) {
    // A pen takes over from a finger, whose stroke is cancelled first; otherwise a second pointer
    // is ignored until the current stroke ends.
    if (isDrawing()) {
        if (isPen(event.kind) && m_activeKind == InkPointerKind::touch)
            abortActiveStroke();
        else
            return;
    }
    if (event.kind == InkPointerKind::mouse && !event.primaryButton)
        return;
    if (event.kind == InkPointerKind::touch && !m_config.allowFinger)
        return;
    m_activePointer = event.pointerId;
    m_activeKind = event.kind;
    // The eraser end of a pen replaces only the inking tools; with another tool selected it acts
    // as that tool.
    m_effectiveTool = event.kind == InkPointerKind::invertedPen && isInkTool(m_config.tool) ? InkTool::eraserVector
                                                                                              : m_config.tool;
    m_strokeId = m_config.allocateId ? m_config.allocateId() : 0;
    m_startTimeUs = m_nowUs();
    m_lastSampleUs.reset();
    m_smoother.emplace(m_config.minCutoff, m_config.beta);
    m_points.clear();
    // The first sample is always kept and bypasses the smoother, so the stroke starts exactly
    // where the pointer went down.
    if (auto first = sampleFrom(event, true, false))
        m_points.append(*first);
    if (m_config.onStrokeStart)
        m_config.onStrokeStart(snapshot());
    if (m_config.onStrokeUpdate)
        m_config.onStrokeUpdate(snapshot());
}

void InkStrokeCollectorState::update(const InkPointerSample &event) {
    if (!isDrawing() || event.pointerId != *m_activePointer)
        return;
    if (auto point = sampleFrom(event)) {
        m_points.append(*point);
        if (m_config.onStrokeUpdate)
            m_config.onStrokeUpdate(snapshot());
    }
}

void InkStrokeCollectorState::end(const InkPointerSample &event, bool cancelled) {
    if (!isDrawing() || event.pointerId != *m_activePointer)
        return;
    // The callbacks may rebuild or cancel; keep them while the state is reset.
    const auto config = m_config;
    if (cancelled) {
        reset();
        if (config.onStrokeCancel)
            config.onStrokeCancel();
        return;
    }
    // Forced past the sampling interval, so that the stroke includes the point where the pointer
    // lifted.
    if (auto last = sampleFrom(event, true))
        m_points.append(*last);
    // Must be taken before the reset, which clears the id and the points.
    const InkStroke finished = snapshot();
    reset();
    if (config.onStrokeComplete)
        config.onStrokeComplete(finished);
}

std::optional<InkPoint> InkStrokeCollectorState::sampleFrom(const InkPointerSample &event, bool forceInclude,
                                                            bool smooth) {
    const qint64 t = event.timestampUs;
    // The interval counts from the last kept sample: with 4000, samples at 0, 3000 and 5000 keep
    // the first and third. Skipped samples never reach the smoother.
    if (!forceInclude && m_lastSampleUs && t - *m_lastSampleUs < m_config.minSampleIntervalUs)
        return std::nullopt;
    m_lastSampleUs = t;
    InkPoint point;
    if (isPen(event.kind)) {
        point.pressure = event.pressure;
        point.tiltX = event.tiltX;
    }
    const qint64 elapsed = m_nowUs() - m_startTimeUs.value_or(m_nowUs());
    // The system clock can be set back during a stroke; the offset then stays at 0 instead of
    // going negative.
    point.timeOffset = std::max<qint64>(elapsed, 0);
    QPointF position = event.position;
    if (smooth && m_config.smoothing && m_smoother)
        position = m_smoother->apply(position, t);
    point.x = position.x();
    point.y = position.y();
    return point;
}

InkStroke InkStrokeCollectorState::snapshot() const {
    InkStroke stroke;
    stroke.id = m_strokeId.value_or(0);
    stroke.layerId = m_config.layerId;
    stroke.tool = m_effectiveTool.value_or(m_config.tool);
    stroke.color = m_config.color;
    stroke.width = pkBaseWidthForNominal(stroke.tool, m_config.width);
    stroke.points = pointsSnapshot();
    stroke.pencilTexture = false;
    return stroke;
}

// Avoids copying the whole stroke for each update by reusing lists handed out earlier. Once the
// receiver has let go of one, only the newer points are added: a spare of 498 points needs two
// more to reach 500.
QList<InkPoint> InkStrokeCollectorState::pointsSnapshot() const {
    constexpr qsizetype kKept = 3;
    for (qsizetype i = 0; i < m_recentSnapshots.size(); ++i) {
        QList<InkPoint> &spare = m_recentSnapshots[i];
        // A list still shared would be copied in full on the first append, which is the cost to be
        // avoided.
        if (!spare.isDetached() || spare.size() > m_points.size())
            continue;
        QList<InkPoint> points = std::move(spare);
        m_recentSnapshots.removeAt(i);
        // Points never change once taken, so the spare list is a prefix of them.
        for (qsizetype k = points.size(); k < m_points.size(); ++k)
            points.append(m_points[k]);
        m_recentSnapshots.append(points);
        return points;
    }
    QList<InkPoint> points;
    // The points are copied, not shared, so that the next append to m_points need not detach. The
    // extra capacity leaves room for later extensions.
    points.reserve(m_points.capacity());
    points.append(m_points);
    m_recentSnapshots.append(points);
    // The newest lists sit at the end, so the oldest is dropped.
    if (m_recentSnapshots.size() > kKept)
        m_recentSnapshots.removeFirst();
    return points;
}

void InkStrokeCollectorState::abortActiveStroke() {
    if (!isDrawing())
        return;
    // Copied first because the callback may replace the configuration while it runs.
    const auto cancel = m_config.onStrokeCancel;
    reset();
    if (cancel)
        cancel();
}

} // namespace zd
