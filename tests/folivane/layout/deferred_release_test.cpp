#include "folivane/layout/deferred_release.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace folivane;

namespace {
// Runs the event loop until `done` or two seconds have passed.
template <class Done> bool processEventsUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) QCoreApplication::processEvents();
    return done();
}
} // namespace

// What is kept lives on through the event that let it go and is freed once the event loop
// runs; what is kept while freeing waits for the next round.
TEST(DeferredRelease, FreesAfterTheEvent) {
    DeferredRelease release;
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    const std::weak_ptr<int> firstSeen = first, secondSeen = second;
    release.keep(std::vector<std::shared_ptr<int>>{std::move(first)});
    release.keep(std::move(second));
    EXPECT_FALSE(firstSeen.expired());
    EXPECT_FALSE(secondSeen.expired());
    EXPECT_TRUE(release.holdsAny());
    EXPECT_TRUE(processEventsUntil([&] { return firstSeen.expired() && secondSeen.expired(); }));
    EXPECT_FALSE(release.holdsAny());

    auto again = std::make_shared<int>(3);
    const std::weak_ptr<int> againSeen = again;
    release.keep(std::move(again));
    EXPECT_TRUE(processEventsUntil([&] { return againSeen.expired(); })) << "a second batch is freed too";
}

// Events posted while the edit is handled, after the objects were kept (the repaint it asks
// for), are handled before the freeing.
TEST(DeferredRelease, PostedEventsComeFirst) {
    DeferredRelease release;
    auto kept = std::make_shared<int>(5);
    const std::weak_ptr<int> seen = kept;
    release.keep(std::move(kept));
    std::optional<bool> aliveWhenPosted;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { aliveWhenPosted = !seen.expired(); }, Qt::QueuedConnection);
    EXPECT_TRUE(processEventsUntil([&] { return aliveWhenPosted && seen.expired(); }));
    EXPECT_EQ(aliveWhenPosted, std::optional<bool>(true));
}

// The owner going first frees what it kept, and the pending round finds nothing to do.
TEST(DeferredRelease, FreesWithItsOwner) {
    std::weak_ptr<int> seen;
    {
        DeferredRelease release;
        auto kept = std::make_shared<int>(4);
        seen = kept;
        release.keep(std::move(kept));
        EXPECT_FALSE(seen.expired());
    }
    EXPECT_TRUE(seen.expired());
    QCoreApplication::processEvents();
}
