/*
 * Checks when a first-use hint may still appear. canShow combines a master switch with what has
 * been seen: three hints take that from the AppSettings record, while the AI teaching hint and the
 * graph link hint take it from the small FirstUseHintCopies value. resetSeen returns a new record,
 * from which fresh copies must be built before asking again, since copies made earlier still hold
 * the old counts.
 */
#include "core/settings/first_use_hints.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(FirstUseHints, TheMasterSwitchAndTheSeenRecordsDecide) {
    AppSettings fresh;
    const FirstUseHintCopies on{true, 0, false};
    for (FirstUseHint hint : {FirstUseHint::blockDrag, FirstUseHint::pageInkGesture, FirstUseHint::sectionOverview,
                              FirstUseHint::aiGhostTeaching, FirstUseHint::graphLinkSourcePlusN}) {
        EXPECT_TRUE(FirstUseHints::canShow(hint, on, &fresh)) << int(hint);
        EXPECT_FALSE(FirstUseHints::canShow(hint, FirstUseHintCopies{false, 0, false}, &fresh)) << int(hint);
    }
    // Without a record the record-kept hints count as seen.
    EXPECT_FALSE(FirstUseHints::canShow(FirstUseHint::blockDrag, on, nullptr));
    // This hint depends on the count in the copies, so a missing record does not hold it back.
    EXPECT_TRUE(FirstUseHints::canShow(FirstUseHint::aiGhostTeaching, on, nullptr));
    AppSettings seen;
    seen.blockDragHintShown = true;
    seen.sectionOverviewHintShown = true;
    EXPECT_FALSE(FirstUseHints::canShow(FirstUseHint::blockDrag, on, &seen));
    EXPECT_FALSE(FirstUseHints::canShow(FirstUseHint::sectionOverview, on, &seen));
    EXPECT_TRUE(FirstUseHints::canShow(FirstUseHint::pageInkGesture, on, &seen));
    EXPECT_FALSE(FirstUseHints::canShow(FirstUseHint::graphLinkSourcePlusN, FirstUseHintCopies{true, 0, true}));
}

TEST(FirstUseHints, TheAiTeachingHintShowsThreeTimes) {
    for (int count : {0, 1, 2})
        EXPECT_TRUE(FirstUseHints::canShow(FirstUseHint::aiGhostTeaching, FirstUseHintCopies{true, count, false})) << count;
    // Counts 0, 1 and 2 still allow the hint; 3 is the first that does not.
    EXPECT_FALSE(FirstUseHints::canShow(FirstUseHint::aiGhostTeaching, FirstUseHintCopies{true, 3, false}));
}

TEST(FirstUseHints, ResettingMakesEveryHintUnseen) {
    AppSettings seen;
    seen.blockDragHintShown = seen.pageInkGestureHintShown = seen.sectionOverviewHintShown = true;
    // 5 lies beyond the limit of three, so the hint returns only if the count goes back below it.
    seen.aiGhostHintShownCount = 5;
    seen.graphLinkSourceHintSeen = true;
    seen.firstUseHintsEnabled = true;
    const AppSettings reset = FirstUseHints::resetSeen(seen);
    const FirstUseHintCopies copies = FirstUseHintCopies::of(reset);
    for (FirstUseHint hint : {FirstUseHint::blockDrag, FirstUseHint::pageInkGesture, FirstUseHint::sectionOverview,
                              FirstUseHint::aiGhostTeaching, FirstUseHint::graphLinkSourcePlusN})
        EXPECT_TRUE(FirstUseHints::canShow(hint, copies, &reset)) << int(hint);
}

} // namespace
} // namespace zd
