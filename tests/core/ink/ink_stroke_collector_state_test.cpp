// The stroke collector's state: one pointer at a time, 8 ms sampling, smoothed points,
// snapshots at start, growth and completion, cancel without a snapshot, and the pen
// taking over from a finger.
#include "core/ink/ink_pen_look.h"
#include "core/ink/ink_stroke_collector_state.h"

#include "support/wait_until.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// Collects what the collector reports: calls keeps the order across all callbacks, while the lists
// keep a copy of each snapshot for later comparison. It is a QObject so that it can serve as the
// config's context. The callbacks capture this, so the tests declare the recorder before the
// state, which is then destroyed first.
struct Recorder : QObject {
    QStringList calls;
    QList<InkStroke> starts, updates, completes;
    quint64 nextId = 100;

    InkStrokeCollectorConfig config(InkTool tool = InkTool::pen, double width = 2) {
        InkStrokeCollectorConfig c;
        c.tool = tool;
        c.width = width;
        c.color = 0xFF112233;
        c.layerId = 4;
        // The first stroke gets 100 and the next 101, so an id taken for an ignored press would
        // show up as a gap.
        c.allocateId = [this] { return nextId++; };
        c.onStrokeStart = [this](const InkStroke &s) {
            calls << "start";
            starts << s;
        };
        c.onStrokeUpdate = [this](const InkStroke &s) {
            calls << "update";
            updates << s;
        };
        c.onStrokeComplete = [this](const InkStroke &s) {
            calls << "complete";
            completes << s;
        };
        c.onStrokeCancel = [this] { calls << "cancel"; };
        // Ties late callbacks to the recorder's lifetime; the two disposal tests depend on it.
        c.context = this;
        return c;
    }
};

// Takes milliseconds for readable tests and stores microseconds. Tilt is given only along with
// pressure, so a sample without pressure has neither.
InkPointerSample ev(InkPointerKind kind, quint64 id, double x, double y, qint64 ms, std::optional<double> pressure = {}) {
    InkPointerSample s;
    s.kind = kind;
    s.pointerId = id;
    s.position = {x, y};
    s.timestampUs = ms * 1000;
    s.pressure = pressure;
    s.tiltX = pressure ? std::optional<double>(0.3) : std::nullopt;
    return s;
}

} // namespace

TEST(InkStrokeCollectorState, MouseStrokeReportsStartGrowthAndCompletion) {
    Recorder r;
    InkStrokeCollectorController controller;
    InkStrokeCollectorState state(r.config(), &controller);
    // A clock in microseconds moved by hand. It advances by 20,000 for each event, in step with
    // the 20 ms between the event stamps, so the expected offsets are exact.
    qint64 wall = 5'000'000;
    state.setWallClock([&] { return wall; });
    state.begin(ev(InkPointerKind::mouse, 1, 10, 10, 0));
    wall += 20'000;
    state.update(ev(InkPointerKind::mouse, 1, 20, 10, 20));
    wall += 20'000;
    state.end(ev(InkPointerKind::mouse, 1, 30, 10, 40), false);
    // The press itself reports both a start and an update. The release adds its point but reports
    // only the completion, so three points come with two updates.
    EXPECT_EQ(r.calls, QStringList({"start", "update", "update", "complete"}));
    ASSERT_EQ(r.completes.size(), 1);
    const InkStroke &s = r.completes[0];
    EXPECT_EQ(s.id, 100u);
    EXPECT_EQ(s.layerId, 4);
    EXPECT_EQ(s.color, 0xFF112233);
    EXPECT_EQ(s.tool, InkTool::pen);
    // The configured width 2 is nominal; the stroke carries the base width worked out for its
    // tool.
    EXPECT_EQ(s.width, pkBaseWidthForNominal(InkTool::pen, 2));
    ASSERT_EQ(s.points.size(), 3);
    // The whole point is compared. The time of 0 is set explicitly, since the first point carries
    // an offset of 0 and not a missing one.
    EXPECT_EQ(s.points[0], [] {
        InkPoint p = InkPoint::at(10, 10);
        p.timeOffset = 0;
        return p;
    }());
    // Times count in microseconds from the start of the stroke, not from the previous point.
    EXPECT_EQ(s.points[1].timeOffset, 20'000u);
    EXPECT_EQ(s.points[2].timeOffset, 40'000u);
    for (const InkPoint &p : s.points) {
        EXPECT_FALSE(p.pressure);
        EXPECT_FALSE(p.tiltX);
        EXPECT_FALSE(p.tiltY);
    }
    // The filters first see the second point, so it is raw; the last point lags behind.
    EXPECT_EQ(s.points[1].x, 20);
    // Smoothing keeps the end between the previous point and the pointer, so the finished stroke
    // stops short of the release position.
    EXPECT_LT(s.points[2].x, 30);
    EXPECT_GT(s.points[2].x, 20);
    // Earlier snapshots keep what they had.
    EXPECT_EQ(r.updates[0].points.size(), 1);
    // This snapshot was taken with two points and must still have two after the release added a
    // third.
    EXPECT_EQ(r.updates[1].points.size(), 2);
    EXPECT_FALSE(state.isDrawing());
}

TEST(InkStrokeCollectorState, SamplesCloserThanEightMillisecondsAreDropped) {
    Recorder r;
    InkStrokeCollectorState state(r.config(), nullptr);
    state.begin(ev(InkPointerKind::mouse, 1, 0, 0, 0));
    // The gap is measured from the last kept sample, not the last received one: after 9, the
    // samples at 12 and 15 are 3 and 6 ms later and are dropped, and 18 is kept.
    for (int ms = 3; ms <= 30; ms += 3)
        state.update(ev(InkPointerKind::mouse, 1, ms, 0, ms));
    // Kept: 0 (forced), 9, 18, 27.
    ASSERT_EQ(r.updates.size(), 4);
    // The release comes only 1 ms after the sample kept at 27, yet it is added as the fifth point;
    // the 8 ms rule must not cut off the end of a stroke.
    state.end(ev(InkPointerKind::mouse, 1, 31, 0, 28), false);
    ASSERT_EQ(r.completes.size(), 1);
    EXPECT_EQ(r.completes[0].points.size(), 5);
}

TEST(InkStrokeCollectorState, PenPointsCarryPressureAndTiltXOnly) {
    Recorder r;
    InkStrokeCollectorState state(r.config(InkTool::pencil, 2), nullptr);
    state.begin(ev(InkPointerKind::pen, 9, 0, 0, 0, 0.7));
    state.end(ev(InkPointerKind::pen, 9, 5, 0, 10, 0.2), false);
    ASSERT_EQ(r.completes.size(), 1);
    const InkStroke &s = r.completes[0];
    EXPECT_EQ(s.tool, InkTool::pencil);
    EXPECT_EQ(s.width, pkBaseWidthForNominal(InkTool::pencil, 2));
    // Pressure must come through exactly as given, so the smoothing applies to positions only.
    EXPECT_EQ(s.points[0].pressure, 0.7);
    EXPECT_EQ(s.points[1].pressure, 0.2);
    EXPECT_EQ(s.points[1].tiltX, 0.3);
    EXPECT_FALSE(s.points[1].tiltY);
}

// The tool chosen in the config and the tool the stroke must really get when it is drawn with the
// inverted end.
struct EraserEndCase {
    InkTool configured;
    InkTool drawn;
};

class EraserEnd : public testing::TestWithParam<EraserEndCase> {};

TEST_P(EraserEnd, TurnsInkToolsIntoTheVectorEraser) {
    Recorder r;
    InkStrokeCollectorState state(r.config(GetParam().configured, 6), nullptr);
    // The stroke stays open on purpose, because the start snapshot already shows the tool.
    state.begin(ev(InkPointerKind::invertedPen, 2, 0, 0, 0, 0.5));
    ASSERT_EQ(r.starts.size(), 1);
    EXPECT_EQ(r.starts[0].tool, GetParam().drawn);
    // The width follows the replaced tool, not the configured one, although the nominal 6 is the
    // same.
    EXPECT_EQ(r.starts[0].width, pkBaseWidthForNominal(GetParam().drawn, 6));
}

// The last row is the exception: a pixel eraser is already an eraser and stays what it is.
INSTANTIATE_TEST_SUITE_P(Tools, EraserEnd,
                         testing::Values(EraserEndCase{InkTool::pencil, InkTool::eraserVector},
                                         EraserEndCase{InkTool::pen, InkTool::eraserVector},
                                         EraserEndCase{InkTool::marker, InkTool::eraserVector},
                                         EraserEndCase{InkTool::highlighter, InkTool::eraserVector},
                                         EraserEndCase{InkTool::eraserPixel, InkTool::eraserPixel}));

TEST(InkStrokeCollectorState, PenTakesOverFromAFingerButNothingElseInterrupts) {
    Recorder r;
    InkStrokeCollectorState state(r.config(), nullptr);
    state.begin(ev(InkPointerKind::touch, 1, 0, 0, 0));
    state.begin(ev(InkPointerKind::touch, 2, 5, 5, 10)); // second finger: ignored
    state.begin(ev(InkPointerKind::mouse, 3, 5, 5, 12)); // mouse: ignored
    EXPECT_EQ(r.calls, QStringList({"start", "update"}));
    // The pen first cancels the finger's stroke and then starts its own, so the owner never has
    // two open strokes.
    state.begin(ev(InkPointerKind::pen, 4, 7, 7, 20, 0.5));
    EXPECT_EQ(r.calls, QStringList({"start", "update", "cancel", "start", "update"}));
    // The id 101 also shows that the two ignored presses took no id, and the single point that
    // nothing of the finger's stroke is carried over.
    EXPECT_EQ(r.starts[1].id, 101u);
    EXPECT_EQ(r.starts[1].points.size(), 1);
    state.begin(ev(InkPointerKind::touch, 5, 0, 0, 30)); // finger during pen: ignored
    // The finger that lost its stroke is still on the surface and keeps sending events; its id no
    // longer matches the active pointer.
    state.update(ev(InkPointerKind::touch, 1, 9, 9, 40)); // the old finger: ignored
    state.end(ev(InkPointerKind::pen, 4, 8, 8, 50, 0.5), false);
    ASSERT_EQ(r.completes.size(), 1);
    EXPECT_EQ(r.completes[0].points.size(), 2);
    // The first point is the pen's own press at 7, and only its release was added after it.
    EXPECT_EQ(r.completes[0].points[0].x, 7);
}

TEST(InkStrokeCollectorState, RefusedPressesStartNothing) {
    Recorder r;
    InkStrokeCollectorConfig c = r.config();
    c.allowFinger = false;
    InkStrokeCollectorState state(c, nullptr);
    state.begin(ev(InkPointerKind::touch, 1, 0, 0, 0));
    InkPointerSample right = ev(InkPointerKind::mouse, 2, 0, 0, 0);
    // The mouse itself is allowed; only the missing primary button refuses this press.
    right.primaryButton = false;
    state.begin(right);
    EXPECT_TRUE(r.calls.isEmpty());
    EXPECT_FALSE(state.isDrawing());
    // Refusing fingers does not refuse this kind, and the pressure of 0.9 that it reports is not
    // stored.
    state.begin(ev(InkPointerKind::other, 3, 0, 0, 0, 0.9));
    ASSERT_EQ(r.starts.size(), 1);
    EXPECT_FALSE(r.starts[0].points[0].pressure);
}

TEST(InkStrokeCollectorState, CancelAfterTenSamplesTellsOnlyCancelAndStartsAfreshNextTime) {
    Recorder r;
    InkStrokeCollectorState state(r.config(), nullptr);
    state.begin(ev(InkPointerKind::touch, 1, 0, 0, 0));
    for (int i = 1; i <= 9; ++i)
        state.update(ev(InkPointerKind::touch, 1, i, 0, i * 10));
    // The press and nine moves 10 ms apart, each beyond the 8 ms limit, so none was dropped.
    EXPECT_EQ(r.updates.last().points.size(), 10);
    // The true marks the release as cancelled, so the ten collected points are given up without a
    // completion.
    state.end(ev(InkPointerKind::touch, 1, 10, 0, 100), true);
    EXPECT_TRUE(r.completes.isEmpty());
    EXPECT_EQ(r.calls.last(), "cancel");
    state.begin(ev(InkPointerKind::mouse, 7, 3, 3, 200));
    // A single point proves that the cancelled points were cleared and don't leak into the next
    // stroke.
    EXPECT_EQ(r.starts.last().points.size(), 1);
}

TEST(InkStrokeCollectorState, ControllerCancelsOnlyAnActiveStroke) {
    Recorder r;
    InkStrokeCollectorController controller;
    InkStrokeCollectorState state(r.config(), &controller);
    // Without an open stroke the controller's request has no effect, so callers need not ask
    // first.
    controller.cancelActiveStroke();
    EXPECT_TRUE(r.calls.isEmpty());
    state.begin(ev(InkPointerKind::mouse, 1, 0, 0, 0));
    controller.cancelActiveStroke();
    EXPECT_EQ(r.calls.last(), "cancel");
    EXPECT_FALSE(state.isDrawing());

    InkStrokeCollectorController other;
    // The hook moves with the controller: the old one must lose it, or it could still reach into a
    // state that it no longer belongs to.
    state.reconfigure(r.config(), &other);
    EXPECT_FALSE(controller.hasAbortHook());
    EXPECT_TRUE(other.hasAbortHook());
}

TEST(InkStrokeCollectorState, DisposalDuringAStrokeCancelsFromTheEventLoop) {
    Recorder r;
    InkStrokeCollectorController controller;
    {
        InkStrokeCollectorState state(r.config(), &controller);
        state.begin(ev(InkPointerKind::mouse, 1, 0, 0, 0));
    }
    // The state is destroyed at the end of the block while the controller lives on, so its hook
    // must be gone by then.
    EXPECT_FALSE(controller.hasAbortHook());
    // The cancel is not delivered from within the destructor; it arrives only while the wait below
    // runs.
    EXPECT_EQ(r.calls.count("cancel"), 0);
    EXPECT_TRUE(test::waitUntil([&] { return r.calls.count("cancel") == 1; }));
}

TEST(InkStrokeCollectorState, CancelAfterDisposalIsDroppedWhenTheOwnerIsGone) {
    QStringList calls;
    {
        // Locals are destroyed in reverse order: the state goes first and leaves a cancel pending
        // while the owner still lives, then the owner goes before the cancel can be delivered.
        // Swapping the declarations would change what is tested.
        auto owner = std::make_unique<Recorder>();
        InkStrokeCollectorConfig c = owner->config();
        // Writes to the outer list, which outlives the owner, so a cancel delivered by mistake
        // would be seen.
        c.onStrokeCancel = [&calls] { calls << "cancel"; };
        InkStrokeCollectorState state(c, nullptr);
        state.begin(ev(InkPointerKind::mouse, 1, 0, 0, 0));
    }
    // Gives a pending cancel its chance to run; without this the check would pass even if the
    // cancel were still waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
}

TEST(InkStrokeCollectorState, EarlierSnapshotsKeepTheirPointsWhileTheStrokeGrows) {
    // Snapshots the owner keeps never change; those it let go of are reused.
    QList<InkStroke> kept;
    InkStroke latest;
    // Only the update callback is set; the collector must cope without an id source, the other
    // callbacks and a context.
    InkStrokeCollectorConfig c;
    c.onStrokeUpdate = [&](const InkStroke &s) {
        latest = s;
        // Keeps the snapshots with 7, 14 and so on up to 56 points, eight in all, while latest is
        // overwritten with each update.
        if (s.points.size() % 7 == 0)
            kept << s;
    };
    InkStrokeCollectorState state(c, nullptr);
    state.begin(ev(InkPointerKind::mouse, 1, 0, 0, 0));
    for (int i = 1; i < 60; ++i)
        state.update(ev(InkPointerKind::mouse, 1, i * 3, i, i * 10));
    ASSERT_EQ(latest.points.size(), 60);
    ASSERT_FALSE(kept.isEmpty());
    // Each kept snapshot must equal the beginning of the final stroke, which fails if later growth
    // or reuse writes into its points.
    for (const InkStroke &s : kept)
        EXPECT_EQ(s.points, latest.points.mid(0, s.points.size()));
    // The pointer moves steadily to the right, so the smoothed points may lag behind but must not
    // stand still or step back.
    for (qsizetype i = 1; i < latest.points.size(); ++i)
        EXPECT_GT(latest.points[i].x, latest.points[i - 1].x);
}
