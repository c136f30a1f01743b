// The host's font reading beside start-up: it must never hold the host up, whichever way
// the start-up ends.
#include "host/font_preload.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <chrono>
#include <future>
#include <memory>

using zd::host::FontPreload;

namespace {

// Runs `step` on its own thread; false when it has not ended within the time-out (the
// thread is then left behind, so a hang fails the test instead of stalling the run).
bool endsWithin(std::function<void()> step, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([step = std::move(step), done] {
        step();
        done->set_value();
    }).detach();
    return ended.wait_for(timeout) == std::future_status::ready;
}

} // namespace

TEST(FontPreload, EndsWhenTheHostQuitsBeforeItsApplicationIsReady) {
    // The host returns early (no App library) before it reports its application ready.
    EXPECT_TRUE(endsWithin([] {
        FontPreload fonts;
        fonts.waitForConfiguration();
        fonts.join();
    }));
    EXPECT_TRUE(endsWithin([] { FontPreload fonts; }));
}

TEST(FontPreload, FillsTheFontDatabaseOnceTheApplicationIsReady) {
    EXPECT_TRUE(endsWithin([] {
        FontPreload fonts;
        fonts.applicationReady();
        fonts.waitForConfiguration();
        fonts.join();
        fonts.join(); // a second join is harmless
    }));
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}
