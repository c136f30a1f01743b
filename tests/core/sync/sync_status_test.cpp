// The published sync status when conflicts are settled between rounds.
#include "core/sync/sync_status.h"

#include <gtest/gtest.h>

namespace zd::sync {
namespace {

TEST(SyncStatusConflicts, SettlingBetweenRoundsFollowsTheCountAndKeepsTheRoundsTime) {
    SyncStatusService status;
    int told = 0;
    status.addListener([&](const SyncStatus &) { ++told; });
    status.setConflict(2);
    const std::optional<QDateTime> roundAt = status.status().lastSyncAt;
    ASSERT_TRUE(roundAt.has_value());

    status.setConflictCountBetweenRounds(1);
    EXPECT_EQ(status.status().state, SyncState::conflict);
    EXPECT_EQ(status.status().conflictCount, 1);
    status.setConflictCountBetweenRounds(0);
    EXPECT_EQ(status.status().state, SyncState::synced) << "the last conflict settled";
    EXPECT_EQ(status.status().conflictCount, 0);
    EXPECT_EQ(status.status().lastSyncAt, roundAt) << "no round ran";
    EXPECT_EQ(told, 3);

    // A round in progress keeps its state; only the count follows.
    status.setSyncing();
    status.setConflictCountBetweenRounds(0);
    EXPECT_EQ(status.status().state, SyncState::syncing);
    status.setConflictCountBetweenRounds(-3);
    EXPECT_EQ(status.status().conflictCount, 0);
    // An error stays an error when nothing is left open.
    status.setError(QStringLiteral("offline"));
    status.setConflictCountBetweenRounds(0);
    EXPECT_EQ(status.status().state, SyncState::error);
}

} // namespace
} // namespace zd::sync
