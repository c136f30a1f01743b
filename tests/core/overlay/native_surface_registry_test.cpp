/*
 * Checks a set of markers that signals each real change and falls silent after dispose. Markers
 * are told apart by address alone, so the tests use the addresses of local integers.
 */
#include "core/overlay/native_surface_registry.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zd;

TEST(NativeSurfaceRegistry, NotifiesOnlyWhenTheSetChanges) {
    NativeSurfaceRegistry registry;
    QSignalSpy changed(&registry, &NativeSurfaceRegistry::changed);
    int a = 0, b = 0;
    registry.registerMarker(&a);
    registry.registerMarker(&a);
    EXPECT_EQ(changed.size(), 1) << "a second registration of the same marker is silent";
    registry.unregisterMarker(&b);
    EXPECT_EQ(changed.size(), 1) << "removing a marker that is not there is silent";
    registry.registerMarker(&b);
    EXPECT_EQ(changed.size(), 2);
    registry.unregisterMarker(&a);
    EXPECT_FALSE(registry.isEmpty()) << "two markers: still not empty after one leaves";
    registry.unregisterMarker(&b);
    EXPECT_TRUE(registry.isEmpty());
    // One signal each for a and b arriving and for a and b leaving.
    EXPECT_EQ(changed.size(), 4);
}

TEST(NativeSurfaceRegistry, IgnoresEverythingOnceDisposed) {
    NativeSurfaceRegistry registry;
    int a = 0;
    registry.registerMarker(&a);
    int told = 0;
    QObject::connect(&registry, &NativeSurfaceRegistry::changed, [&] { ++told; });
    registry.dispose();
    registry.unregisterMarker(&a);
    registry.registerMarker(&told);
    EXPECT_EQ(told, 0);
    // Dispose freezes the set instead of emptying it: a stays although its removal was asked for,
    // and the new marker is not taken in.
    EXPECT_TRUE(registry.contains(&a));
    EXPECT_FALSE(registry.contains(&told));
}
