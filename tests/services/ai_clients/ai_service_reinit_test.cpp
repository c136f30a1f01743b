/*
 * Checks that overlapping requests to reconfigure the AI service run one at a time and that the
 * newest one ends up in force. The fake service supplies a switch coroutine that records its start
 * and then suspends on a gate of its own; the tests open one gate per poll until the reinitialiser
 * is no longer busy. The last test uses the shared instance and the real service, without gates.
 */
#include "services/ai_clients/ai_service_reinit.h"

#include "core/ai/ai_service.h"
#include "../../support/wait_until.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>

namespace zd {
namespace {

// A switch that stays suspended until the test opens its gate.
struct Gate {
    bool open = false;
    std::coroutine_handle<> waiting;
    void release() {
        open = true;
        // The handle is taken out before it is resumed, so a second release finds nothing to
        // resume. If nobody waits yet, the open flag alone lets a later wait pass without
        // suspending.
        if (auto h = std::exchange(waiting, {}))
            h.resume();
    }
};

// What a switch awaits; it may be copied on the way, so it only points at its gate.
struct GateWait {
    // Not owned: the coroutine and the list of gates each hold a shared pointer that keeps it
    // alive.
    Gate *gate;
    bool await_ready() const noexcept { return gate->open; }
    void await_suspend(std::coroutine_handle<> h) const noexcept { gate->waiting = h; }
    void await_resume() const noexcept {}
};

struct FakeService {
    std::deque<std::shared_ptr<Gate>> gates;
    QStringList started;  // models, in the order the switches began
    QString finalModel;   // the model of the switch that finished last
    int inFlight = 0;
    int maxInFlight = 0;

    AiServiceReinit::Switcher switcher() {
        // The configuration is taken by value because it is read again after the suspension. The
        // closure's this is used then too, so both the closure and the fake must outlive a running
        // switch.
        return [this](AiConfig config, std::optional<AiConfig>) -> QCoro::Task<void> {
            auto gate = std::make_shared<Gate>();
            gates.push_back(gate);
            started << config.model;
            // Two overlapping switches would raise the maximum to 2.
            maxInFlight = std::max(maxInFlight, ++inFlight);
            const GateWait wait{gate.get()};
            co_await wait;
            --inFlight;
            finalModel = config.model;
            // Thrown after the bookkeeping, so a failed switch still counts as finished.
            if (config.model == QLatin1String("boom"))
                throw std::runtime_error("provider refused");
        };
    }
    void releaseOldestOpen() {
        std::shared_ptr<Gate> next;
        for (const auto &g : gates)
            if (!g->open) {
                next = g;
                break;
            }
        // Releasing runs the switch on, which may add a gate: not while iterating.
        if (next)
            next->release();
    }
};

AiConfig withModel(const char *model) {
    AiConfig c;
    c.model = QString::fromLatin1(model);
    return c;
}

TEST(AiServiceReinit, TheNewestConfigurationWinsOverOverlappingRequests) {
    FakeService service;
    AiServiceReinit reinit(service.switcher());
    reinit.request(withModel("first"), std::nullopt);
    reinit.request(withModel("second"), std::nullopt);
    reinit.request(withModel("third"), std::nullopt);
    EXPECT_TRUE(reinit.busy());
    // The first switch starts within request itself; the others have to wait for it.
    EXPECT_EQ(service.started, QStringList{"first"});

    // Release every switch as it comes, newest first where several are waiting.
    ASSERT_TRUE(test::waitUntil([&] {
        service.releaseOldestOpen();
        return !reinit.busy();
    }));
    EXPECT_EQ(service.finalModel, "third");
    // The second request was replaced by the third before it could start, so three were requested
    // but only two applied.
    EXPECT_EQ(service.started, (QStringList{"first", "third"}));
    EXPECT_EQ(service.maxInFlight, 1);
    EXPECT_EQ(reinit.requested(), 3);
    EXPECT_EQ(reinit.applied(), 2);
}

TEST(AiServiceReinit, AFailedSwitchIsLoggedAndTheNextRequestStillRuns) {
    FakeService service;
    AiServiceReinit reinit(service.switcher());
    int settled = 0;
    QObject::connect(&reinit, &AiServiceReinit::settled, [&] { ++settled; });
    reinit.request(withModel("boom"), std::nullopt);
    reinit.request(withModel("after"), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] {
        service.releaseOldestOpen();
        return !reinit.busy();
    }));
    EXPECT_EQ(service.finalModel, "after");
    // The signal came once for the failed switch and its successor together: it marks the end of a
    // busy spell, not of each switch.
    EXPECT_EQ(settled, 1);
    reinit.request(withModel("again"), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] {
        service.releaseOldestOpen();
        return !reinit.busy();
    }));
    EXPECT_EQ(service.finalModel, "again");
    EXPECT_EQ(settled, 2);
}

TEST(AiServiceReinit, TheSharedInstanceConfiguresTheAiService) {
    AiServiceReinit &reinit = AiServiceReinit::instance();
    AiConfig backup = withModel("backup-model");
    reinit.request(withModel("one"), std::nullopt);
    reinit.request(withModel("two"), backup);
    ASSERT_TRUE(test::waitUntil([&] { return !reinit.busy(); }));
    EXPECT_EQ(AiService::instance().config().model, "two");
}

} // namespace
} // namespace zd
