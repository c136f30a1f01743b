#pragma once
// Waits, running the event loop, until a condition holds or the time-out passes. Use it in
// place of Qt's QTRY_* macros, which report nothing to GoogleTest in these executables:
//
//     ASSERT_TRUE(test::waitUntil([&] { return !window.isVisible(); })) << "window stayed open";
//
// The result carries the time-out in its message, so a wait that never ends fails the test
// in seconds, at the line that waited.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <utility>

namespace zd::test {

// Generous, since a wait ends as soon as its condition holds: an unoptimised build on a busy
// two-core machine can take several times as long as a developer's machine to get there.
inline constexpr std::chrono::milliseconds kDefaultWaitTimeout{30000};

template <typename Predicate>
::testing::AssertionResult waitUntil(Predicate &&condition, std::chrono::milliseconds timeout = kDefaultWaitTimeout) {
    if (QTest::qWaitFor(std::forward<Predicate>(condition), static_cast<int>(timeout.count())))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "condition still false after " << timeout.count() << " ms";
}

} // namespace zd::test
