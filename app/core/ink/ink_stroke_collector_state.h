#pragma once
// The live state of a stroke collector: follows one pointer at a time over an ink
// surface, samples its events into points (position, pen pressure and tilt, time),
// smooths positions and hands the owner a fresh `InkStroke` snapshot when the stroke
// starts, as it grows and when it completes; a cancelled stroke is only announced.
// The collector gives a stroke no meaning: the owner decides by its tool.
#include "core/ink/ink_model.h"
#include "core/ink/one_euro_filter.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <optional>

namespace zd {

enum class InkPointerKind { mouse, touch, pen, invertedPen, other };

// One pointer event as the collector reads it; the view fills it from the platform's
// mouse, touch and tablet events.
struct InkPointerSample {
    quint64 pointerId = 0;
    InkPointerKind kind = InkPointerKind::mouse;
    QPointF position;         // in the collector's local coordinates
    qint64 timestampUs = 0;   // event time
    std::optional<double> pressure;
    std::optional<double> tiltX;
    bool primaryButton = true; // for a mouse press: the primary button is down
};

// The owner's handle for cancelling the stroke in progress.
class InkStrokeCollectorController : public QObject {
public:
    using QObject::QObject;
    void cancelActiveStroke() {
        if (m_abortHook)
            m_abortHook();
    }
    void setAbortHook(std::function<void()> hook) { m_abortHook = std::move(hook); }
    bool hasAbortHook() const { return bool(m_abortHook); }

private:
    std::function<void()> m_abortHook;
};

struct InkStrokeCollectorConfig {
    InkTool tool = InkTool::pen;
    quint32 color = 0xFF000000;
    double width = 2;          // nominal width chosen by the user
    int layerId = 0;
    std::function<qint64()> allocateId;
    std::function<void(const InkStroke &)> onStrokeStart; // may be empty
    std::function<void(const InkStroke &)> onStrokeUpdate;
    std::function<void(const InkStroke &)> onStrokeComplete;
    std::function<void()> onStrokeCancel;
    bool allowFinger = true;
    qint64 minSampleIntervalUs = 8000;
    bool smoothing = true;
    double minCutoff = 2.5;
    double beta = 0.03;
    // The owner the callbacks belong to: a cancel announced after disposal is dropped when
    // it is gone by then.
    QPointer<QObject> context;
};

class InkStrokeCollectorState {
public:
    InkStrokeCollectorState(InkStrokeCollectorConfig config, InkStrokeCollectorController *controller);
    // Clears the controller's hook; a stroke still active is announced as cancelled from
    // the event loop, after the current frame.
    ~InkStrokeCollectorState();
    InkStrokeCollectorState(const InkStrokeCollectorState &) = delete;
    InkStrokeCollectorState &operator=(const InkStrokeCollectorState &) = delete;

    // A rebuilt configuration; a different controller takes over the abort hook.
    void reconfigure(InkStrokeCollectorConfig config, InkStrokeCollectorController *controller);

    void begin(const InkPointerSample &event);
    void update(const InkPointerSample &event);
    void end(const InkPointerSample &event, bool cancelled);
    std::optional<InkPoint> sampleFrom(const InkPointerSample &event, bool forceInclude = false, bool smooth = true);
    InkStroke snapshot() const;
    void abortActiveStroke();

    bool isDrawing() const { return m_activePointer.has_value(); }
    std::optional<InkPointerKind> activeKind() const { return m_activeKind; }
    // Wall clock in microseconds; tests set their own.
    void setWallClock(std::function<qint64()> nowUs) { m_nowUs = std::move(nowUs); }

private:
    void installHook();
    void clearHook();
    void reset();
    QList<InkPoint> pointsSnapshot() const;

    InkStrokeCollectorConfig m_config;
    QPointer<InkStrokeCollectorController> m_controller;
    std::function<qint64()> m_nowUs;

    std::optional<quint64> m_activePointer;
    std::optional<InkPointerKind> m_activeKind;
    std::optional<qint64> m_strokeId;
    std::optional<qint64> m_startTimeUs;
    std::optional<qint64> m_lastSampleUs;
    QList<InkPoint> m_points;
    std::optional<PointSmoother> m_smoother;
    std::optional<InkTool> m_effectiveTool;
    // The point lists of the last few snapshots. Once the owner has let go of one (nobody
    // else shares it), it is the next snapshot's list: it already holds every point but
    // the newest, so a sample costs its own points, not a copy of the whole stroke.
    mutable QList<QList<InkPoint>> m_recentSnapshots;
};

} // namespace zd
